// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordedProtocol.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns the recorded stimulus current into a protocol that can drive the model. A request for one
// sweep first tries to read the whole recording as a family of steps, from the stimulus table if
// it carries one and from the samples otherwise. The result is then held to the limits on sweeps,
// epochs and magnitudes. If that yields nothing, the sweep's own current is resampled at the
// model's step into a single waveform epoch. A refusal travels up as nullopt, with its reason
// written to a string the caller may leave null.
constexpr double StepTolerancePa = 0.5;

// A null out is allowed: DriveForSweep asks for the family without wanting the reason, and the
// text is then dropped.
bool Set(std::string *out, std::string text)
{
    if (out)
        *out = std::move(text);
    return false;
}

Epoch StepEpoch(double start, double startDelta, double duration, double durationDelta,
                double level, double levelDelta)
{
    Epoch epoch;
    epoch.shape = EpochShape::Step;
    epoch[EpochField::Start] = {start, startDelta, Binding::None};
    epoch[EpochField::Duration] = {duration, durationDelta, Binding::None};
    epoch[EpochField::Level] = {level, levelDelta, Binding::None};
    return epoch;
}

bool WithinLimits(double value)
{
    return std::isfinite(value) && std::fabs(value) <= ProtocolMaxMagnitude;
}

// From the file's own table.
std::optional<Protocol> FromTable(const Recording &recording, std::string *why)
{
    // Dereferenced unchecked, so the caller must have seen that the recording carries a table.
    const RecordedStimulusTable &table = *recording.stimulusTable;
    const double dt = recording.sweeps.front().intervalMs;
    Protocol protocol;
    protocol.holding = table.holdingPa;
    protocol.sweeps = int(recording.sweeps.size());
    // Sum of the duration changes of the epochs already passed. When an earlier epoch lengthens by
    // 10 ms per sweep, a later one that starts at 100 ms in sweep 0 starts at 130 ms in sweep 3.
    double startDelta = 0;
    for (const RecordedStepEpoch &e : table.epochs) {
        // An epoch with no duration and no growth never shows, so it adds nothing to the protocol.
        // One that starts at nothing and grows would need a step epoch of zero length in sweep 0,
        // and the whole table is refused.
        if (e.durationMs > 0 || e.durationDeltaMs > 0) {
            if (!(e.durationMs > 0)) {
                Set(why, "an epoch of the table starts at no duration and grows");
                return std::nullopt;
            }
            protocol.epochs.push_back(StepEpoch(e.startMs - dt / 2, startDelta, e.durationMs,
                                                e.durationDeltaMs, e.levelPa, e.levelDeltaPa));
        }
        // Added after the epoch is stored, because an epoch's own growth moves only the epochs
        // behind it.
        startDelta += e.durationDeltaMs;
    }
    return protocol;
}

// Where a sweep's current moves by more than the tolerance from the level its stretch began at.
void AddBoundaries(const std::vector<float> &current, std::vector<std::size_t> &boundaries)
{
    double level = 0;
    for (std::size_t i = 0; i < current.size(); ++i) {
        // Index 0 opens a stretch whatever its value, so the initial level is never compared. The
        // comparison is with the stretch's first sample, not the previous one, so a slow drift
        // also ends a stretch: 0, 0.3, 0.6 pA gives a boundary at index 2.
        if (i == 0 || std::fabs(double(current[i]) - level) > StepTolerancePa) {
            boundaries.push_back(i);
            level = current[i];
        }
    }
}

// From the samples: stretches bounded where any sweep's current moves, constant within each
// sweep and changing by the same amount from sweep to sweep.
std::optional<Protocol> FromSamples(const Recording &recording, std::string *why)
{
    const RecordedSweep &first = recording.sweeps.front();
    std::vector<std::size_t> boundaries;
    for (const RecordedSweep &sweep : recording.sweeps) {
        // The stretches are sample indices shared by all sweeps, and the checks below index every
        // sweep by them. That needs one length, and one interval to turn an index into the same
        // time.
        if (sweep.intervalMs != first.intervalMs
            || sweep.stimulusPa.size() != first.stimulusPa.size()) {
            Set(why, "the sweeps differ in sampling or length");
            return std::nullopt;
        }
        AddBoundaries(sweep.stimulusPa, boundaries);
        if (boundaries.size() > 4 * std::size_t(ProtocolMaxEpochs)) {
            Set(why, "the stimulus changes more often than a protocol has epochs");
            return std::nullopt;
        }
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    // The sweep length closes the last stretch: boundaries 0, 100 and 300 in a sweep of 1000
    // samples give [0, 100), [100, 300) and [300, 1000).
    boundaries.push_back(first.stimulusPa.size());

    struct Stretch
    {
        std::size_t first, end;
        double level, delta;
    };
    std::vector<Stretch> stretches;
    const std::size_t sweeps = recording.sweeps.size();
    for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) {
        // The level is sweep 0's first sample in the stretch, and the change per sweep is what
        // sweep 1 adds to it there. A single sweep keeps a change of 0.
        Stretch r {boundaries[k], boundaries[k + 1], first.stimulusPa[boundaries[k]], 0};
        if (sweeps > 1)
            r.delta = double(recording.sweeps[1].stimulusPa[r.first]) - r.level;
        for (std::size_t n = 0; n < sweeps; ++n) {
            const std::vector<float> &current = recording.sweeps[n].stimulusPa;
            // With a level of -100 pA and a change of 20 pA, sweep 4 must stay within the
            // tolerance of -20 pA throughout the stretch.
            const double expected = r.level + double(n) * r.delta;
            for (std::size_t i = r.first; i < r.end; ++i) {
                if (std::fabs(double(current[i]) - expected) > StepTolerancePa) {
                    Set(why,
                        "sweep " + std::to_string(recording.sweeps[n].number)
                            + " is not a step of a family at sample " + std::to_string(i));
                    return std::nullopt;
                }
            }
        }
        // One epoch for neighbours that only another sweep's noise had parted.
        if (!stretches.empty() && stretches.back().level == r.level
            && stretches.back().delta == r.delta)
            stretches.back().end = r.end;
        else
            stretches.push_back(r);
    }

    const double dt = first.intervalMs;
    Protocol protocol;
    // The holding current is one value for all sweeps, so the first stretch can supply it only if
    // it does not change between them. Otherwise holding is 0 and the first stretch becomes an
    // epoch of its own.
    protocol.holding = stretches.front().delta == 0 ? stretches.front().level : 0;
    protocol.sweeps = int(sweeps);
    for (const Stretch &r : stretches) {
        // The holding current already fills such a stretch. A family of 0, then 100 pA growing by
        // 20, then 0 again needs one epoch.
        if (r.delta == 0 && r.level == protocol.holding)
            continue;
        // Samples [100, 300) at 0.1 ms become a start of 9.95 ms and a duration of 20 ms, which
        // encloses the samples from 10.0 to 29.9 ms. Start and duration get no change per sweep,
        // since all sweeps share the same stretches.
        protocol.epochs.push_back(StepEpoch((double(r.first) - 0.5) * dt, 0,
                                            double(r.end - r.first) * dt, 0, r.level, r.delta));
    }
    return protocol;
}

} // namespace

std::optional<Protocol> StepFamilyProtocol(const Recording &recording, std::string *why)
{
    // Comes first because both builders take the front sweep.
    if (recording.sweeps.empty()) {
        Set(why, "the recording holds no sweep");
        return std::nullopt;
    }
    if (recording.sweeps.size() > std::size_t(ProtocolMaxSweeps)) {
        Set(why, "more than 100 sweeps, the most a protocol's family has");
        return std::nullopt;
    }
    // FromSamples relies on this: a sweep with samples has a boundary at index 0, so there is a
    // first stretch to take the holding current from.
    for (const RecordedSweep &sweep : recording.sweeps) {
        if (sweep.stimulusPa.empty()) {
            Set(why, "sweep " + std::to_string(sweep.number) + " has no stimulus");
            return std::nullopt;
        }
    }
    // A table that is refused ends the attempt; the samples are not tried in its place.
    std::optional<Protocol> protocol
        = recording.stimulusTable ? FromTable(recording, why) : FromSamples(recording, why);
    if (!protocol)
        return std::nullopt;
    if (protocol->epochs.size() > std::size_t(ProtocolMaxEpochs)) {
        Set(why, "more epochs than a protocol has");
        return std::nullopt;
    }
    // Every value of every family sweep within the protocol's limits.
    const double last = double(protocol->sweeps - 1);
    // Values change linearly with the sweep, so if the first and the last fit, those between do
    // too.
    bool fits = WithinLimits(protocol->holding);
    for (const Epoch &e : protocol->epochs) {
        for (EpochField f : {EpochField::Start, EpochField::Duration, EpochField::Level}) {
            fits = fits && WithinLimits(e[f].value) && WithinLimits(e[f].delta)
                && WithinLimits(e[f].value + last * e[f].delta);
        }
        // Both builders give sweep 0 a positive duration, so only the last needs testing. 50 ms
        // shrinking by 10 reaches 0 in the sixth sweep and is refused.
        fits = fits && e[EpochField::Duration].value + last * e[EpochField::Duration].delta > 0;
    }
    if (!fits) {
        Set(why, "a level or a time is beyond what a protocol holds (10^6)");
        return std::nullopt;
    }
    return protocol;
}

std::optional<Protocol> WaveformProtocol(const RecordedSweep &sweep, double hMs, std::string *error)
{
    const std::vector<float> &current = sweep.stimulusPa;
    // Interpolation needs two neighbouring samples.
    if (current.size() < 2 || current.size() != sweep.voltageMv.size()) {
        Set(error, "sweep " + std::to_string(sweep.number) + " has no stimulus");
        return std::nullopt;
    }
    // Written as !(x > 0) so that a NaN is refused too.
    if (!(hMs > 0) || !std::isfinite(hMs) || !(sweep.intervalMs > 0)) {
        Set(error, "the model's step must be greater than 0 ms");
        return std::nullopt;
    }
    const double lastMs = double(current.size() - 1) * sweep.intervalMs;
    // The small addend absorbs rounding: 0.3 / 0.1 comes out just under 3 in doubles, and a bare
    // floor would lose the step at the last sample.
    const double steps = std::floor(lastMs / hMs + 1e-9);
    // Steps 0 to steps make steps + 1 samples, and the closing one makes steps + 2. Tested before
    // the times are built, so a tiny step cannot fill memory.
    if (steps + 2 > ProtocolMaxWaveformSamples) {
        Set(error,
            "sweep " + std::to_string(sweep.number)
                + " needs more than 100000 waveform samples at the model's step");
        return std::nullopt;
    }
    Epoch epoch;
    epoch.shape = EpochShape::Waveform;
    epoch[EpochField::Start] = {0, 0, Binding::None};
    // The model's steps up to the last recorded sample; beyond it the sweep is over. A sweep
    // shorter than one step keeps its two ends.
    std::vector<double> times;
    // Each time is a product rather than a running sum, so rounding errors do not pile up.
    for (double k = 0; k <= steps; ++k)
        times.push_back(k * hMs);
    if (times.size() < 2)
        times.push_back(lastMs);
    for (double s : times) {
        const double x = s / sweep.intervalMs;
        // Capped so that i + 1 exists. At the last of 5 samples x is 4, so i is 3 and f is 1,
        // which gives exactly that sample; at x = 2.5 the result is the mean of samples 2 and 3.
        // The cap on f stops a time rounded past the end from extrapolating.
        const std::size_t i = std::min(std::size_t(x), current.size() - 2);
        const double f = std::min(1.0, x - double(i));
        const double value = current[i] + f * (double(current[i + 1]) - current[i]);
        if (!WithinLimits(value)) {
            Set(error,
                "sweep " + std::to_string(sweep.number) + " holds a current beyond +-10^6 pA");
            return std::nullopt;
        }
        epoch.samples.push_back({s, value});
    }
    // One step more at the last value: the epoch's end is strict, and the step at the last
    // recorded sample must still be inside it.
    epoch.samples.push_back({times.back() + hMs, epoch.samples.back().current});
    Protocol protocol;
    // Read before the epoch is moved into the protocol below.
    protocol.holding = epoch.samples.front().current;
    protocol.sweeps = 1;
    protocol.epochs.push_back(std::move(epoch));
    return protocol;
}

std::optional<RecordedDrive> DriveForSweep(const Recording &recording, std::size_t sweep,
                                           double hMs, std::string *error)
{
    if (sweep >= recording.sweeps.size()) {
        Set(error, "there is no such sweep");
        return std::nullopt;
    }
    // The reason for a refusal is not asked for, because the waveform is still to be tried. The
    // family is judged on the whole recording, so one sweep that does not fit sends every sweep to
    // its waveform.
    if (std::optional<Protocol> family = StepFamilyProtocol(recording)) {
        RecordedDrive drive;
        drive.protocol = std::move(*family);
        // The family keeps the recording's order, so the index carries over unchanged; it is not
        // the sweep's number in the file.
        drive.familySweep = int(sweep);
        drive.stepFamily = true;
        return drive;
    }
    std::optional<Protocol> waveform = WaveformProtocol(recording.sweeps[sweep], hMs, error);
    if (!waveform)
        return std::nullopt;
    // The defaults fit here: a waveform protocol has one sweep, index 0, and is no step family.
    RecordedDrive drive;
    drive.protocol = std::move(*waveform);
    return drive;
}
