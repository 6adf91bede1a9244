// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingRun.h"

#include "HeadlessViews.h"
#include "LaneRuns.h"
#include "RecordedProtocol.h"
#include "RunEngine.h"

#include <algorithm>
#include <cmath>

namespace {

// Family sweep n of protocol as a family of one sweep, where the fields allow it: a field that
// follows a control and changes per sweep cannot be pinned to one value.
std::optional<Protocol> PinnedSweep(const Protocol &protocol, int n)
{
    // Works on a copy, so the caller's family stays whole for the other sweeps.
    Protocol pinned = protocol;
    pinned.sweeps = 1;
    for (Epoch &epoch : pinned.epochs) {
        for (EpochValue &field : epoch.fields) {
            // A control-bound field that stays constant over the family passes here with its
            // binding intact; one that also has a delta makes the whole pin fail.
            if (field.delta == 0)
                continue;
            if (field.binding != Binding::None)
                return std::nullopt;
            // With value 20 and delta 10, sweep 3 is pinned at 50. The delta is then cleared, as
            // the step is already in the value.
            field.value += n * field.delta;
            field.delta = 0;
        }
        // Noise sweep n draws from seed + n.
        if (epoch.shape == EpochShape::Noise)
            epoch[EpochField::Seed].value += n;
    }
    return pinned;
}

} // namespace

std::optional<RecordingDrive> DriveRecording(const RunSetup &setup, const Recording &recording,
                                             bool protocolGiven, std::string *error)
{
    // One time base serves all the sweeps, so it has to cover the longest.
    double longest = 0;
    for (const RecordedSweep &sweep : recording.sweeps)
        longest = std::max(longest, sweep.DurationMs());
    RunSetup base = setup;
    // Whole milliseconds, rounded up, and at least 100: 250.3 ms gives 251. The 1e-9 keeps
    // rounding noise just above 1000 from giving 1001.
    base.timeBase = std::max(100, int(std::ceil(longest - 1e-9)));
    // Otherwise the set-up's own window and protocol would still be in base when the probe and the
    // sweeps take it.
    if (!protocolGiven) {
        base.window.reset();
        base.protocol.reset();
    }

    RecordingDrive drive;
    std::optional<Protocol> family = protocolGiven ? setup.protocol : std::nullopt;
    if (!family)
        family = StepFamilyProtocol(recording);
    {
        // The model's step decides the waveforms' samples and the traces' spacing.
        TimerOnlyView control;
        RunEngine probe(control);
        ApplyRunSetup(probe, base);
        drive.stepMs = probe.StepLength();
    }
    for (std::size_t s = 0; s < recording.sweeps.size(); ++s) {
        DrivenSweep driven;
        driven.setup = base;
        if (family) {
            // A recording longer than the family wraps round: with 5 family sweeps, recorded sweep
            // 6 takes family sweep 1.
            const int n = family->sweeps > 0 ? int(s % std::size_t(family->sweeps)) : 0;
            if (std::optional<Protocol> pinned = PinnedSweep(*family, n)) {
                driven.setup.protocol = std::move(pinned);
            } else {
                // An unpinnable family is kept whole and run for n + 1 sweeps, counted from 0, so
                // that the last one is sweep n.
                driven.setup.protocol = family;
                driven.runSweeps = n + 1;
            }
        } else {
            std::string why;
            std::optional<Protocol> waveform
                = WaveformProtocol(recording.sweeps[s], drive.stepMs, &why);
            if (!waveform) {
                if (error)
                    *error = why;
                // One sweep without a waveform gives up the whole drive, including the sweeps
                // already built.
                return std::nullopt;
            }
            driven.setup.protocol = std::move(waveform);
        }
        drive.sweeps.push_back(std::move(driven));
    }
    return drive;
}

RecordingDrive DriveFamily(const RunSetup &setup, int sweeps)
{
    TimerOnlyView control;
    RunEngine probe(control);
    ApplyRunSetup(probe, setup);
    RecordingDrive drive;
    drive.stepMs = probe.StepLength();
    // Read back from the engine, so it is the protocol in force once setup is applied, even where
    // setup names none.
    const Protocol family = probe.ActiveProtocol();
    for (int s = 0; s < sweeps; ++s) {
        DrivenSweep driven;
        driven.setup = setup;
        const int n = family.sweeps > 0 ? s % family.sweeps : 0;
        if (std::optional<Protocol> pinned = PinnedSweep(family, n)) {
            driven.setup.protocol = std::move(pinned);
        } else {
            driven.setup.protocol = family;
            driven.runSweeps = n + 1;
        }
        drive.sweeps.push_back(std::move(driven));
    }
    return drive;
}

SweepComparison CompareDrivenSweep(const RecordedSweep &recorded, const ModelSweep &model,
                                   double stepMs)
{
    // The two traces keep their own sample spacing; nothing is resampled here. The views point
    // into the callers' vectors.
    const TraceView rec {0, recorded.intervalMs, recorded.voltageMv.data(),
                         recorded.voltageMv.size()};
    const TraceView run {0, stepMs, model.v.data(), model.v.size()};
    return CompareSweep(rec, run);
}

RecordingRunResult CompareRecording(const RecordingDrive &drive, const Recording &recording,
                                    const RunSetup *extra)
{
    RecordingRunResult result;
    // The sweep count stands for "none diverged", being one past the last index.
    result.divergedSweep = recording.sweeps.size();
    // All sweeps at once (in lanes where the model allows); only those before a divergence count.
    const std::vector<ModelSweep> models = RunDrivenSweeps(drive, extra);
    for (std::size_t s = 0; s < recording.sweeps.size() && s < models.size(); ++s) {
        const ModelSweep &model = models[s];
        if (model.diverged) {
            result.divergedSweep = s;
            result.divergedAtMs = model.divergedAtMs;
            // A divergence on sweep 2 leaves the comparisons of sweeps 0 and 1, so result.sweeps
            // still lines up with the recording's indices.
            break;
        }
        result.sweeps.push_back(CompareDrivenSweep(recording.sweeps[s], model, drive.stepMs));
    }
    return result;
}
