// SPDX-License-Identifier: GPL-3.0-or-later
#include "CellFeatures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

namespace {

// Rates are compared per sample step, so at 0.1 ms between samples a step has to rise by at least
// 2 mV to belong to the spike's upstroke.
constexpr double ThresholdSlopeMvPerMs = 20;
constexpr double ThresholdLookBackMs = 5;

// Floors: 1 Hz, 1 ms for times, 1 mV for voltages, 5 MOhm, 0.05 for the CV, 0.02 for the
// adaptation index and the sag. A count's floor is one spike; the cell's rheobase and f-I slope
// take 1 pA and 0.01 Hz/pA (1 Hz over 100 pA).
const FeatureInfo SweepInfos[SweepFeatureCount] = {
    {"spike_count", "", 1, false},
    {"mean_rate", "Hz", 1, false},
    {"latency", "ms", 1, false},
    {"first_isi", "ms", 1, false},
    {"mean_isi", "ms", 1, false},
    {"isi_cv", "", 0.05, false},
    {"adaptation_index", "", 0.02, false},
    {"v_base", "mV", 1, false},
    {"v_steady", "mV", 1, false},
    {"v_min", "mV", 1, false},
    {"sag_ratio", "", 0.02, false},
    {"input_resistance", "MOhm", 5, false},
    {"tau_m", "ms", 1, false},
    {"ap_threshold", "mV", 1, true},
    {"ap_amplitude", "mV", 1, true},
    {"ap_half_width", "ms", 1, true},
    {"ahp", "mV", 1, true},
};
// Both tables are indexed by the enumerator's integer value, so the rows must stay in the order of
// SweepFeature and CellFeature; a row out of place would give a feature another one's key, unit
// and floor.
const FeatureInfo CellInfos[CellFeatureCount] = {
    {"rheobase", "pA", 1, false},
    {"fi_slope", "Hz/pA", 0.01, false},
    {"input_resistance", "MOhm", 5, false},
    {"sag_ratio", "", 0.02, false},
    {"tau_m", "ms", 1, false},
};

// Turns NaN and infinity into an empty value, which lets callers divide first and still report a
// zero denominator as "no value".
std::optional<double> Finite(double x)
{
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// The samples [first, last) of a trace whose times lie in [fromMs, toMs).
struct SampleRange
{
    std::size_t first = 0;
    std::size_t last = 0;
    bool Empty() const { return first >= last; }
};

// With samples at 0, 0.5, 1.0, ... ms the window [1, 2) gives first = 2 and last = 4, the samples
// at 1.0 and 1.5. The negated comparisons also turn NaN bounds or a NaN interval into an empty
// range.
SampleRange Within(const TraceView &trace, double fromMs, double toMs)
{
    SampleRange range;
    if (!trace.v || trace.size == 0 || !(trace.intervalMs > 0) || !(fromMs < toMs))
        return range;
    const auto at = [&](std::size_t i) { return trace.startMs + double(i) * trace.intervalMs; };
    // An estimate from the grid, then corrected against the very times the samples have.
    const auto firstAtOrAfter = [&](double t) {
        double x = std::ceil((t - trace.startMs) / trace.intervalMs);
        // Clamped while still a double, because converting a negative or too large value to
        // std::size_t is undefined.
        x = std::clamp(x, 0.0, double(trace.size));
        std::size_t i = std::size_t(x);
        // Rounding in the division can put the estimate beside the right sample. Both ends of a
        // range use this same rule, so windows that meet at a time neither share a sample nor lose
        // one.
        while (i > 0 && at(i - 1) >= t)
            --i;
        while (i < trace.size && at(i) < t)
            ++i;
        return i;
    };
    range.first = firstAtOrAfter(fromMs);
    range.last = firstAtOrAfter(toMs);
    return range;
}

std::optional<double> Mean(const TraceView &trace, SampleRange range)
{
    if (range.Empty())
        return std::nullopt;
    double sum = 0;
    for (std::size_t i = range.first; i < range.last; ++i)
        sum += trace.v[i];
    return sum / double(range.last - range.first);
}

// The sample at or after which the trace crosses 0 mV upward at time t: v[k - 1] < 0 <= v[k].
std::optional<std::size_t> CrossingSample(const TraceView &trace, double t)
{
    // t is interpolated between two samples, so its floor is normally the sample before the
    // crossing: at 0.1 ms from 0, t = 10.04 gives guess 100 and the crossing is at k = 101. Two
    // samples of slack on either side absorb rounding. The trace needs at least 2 samples, or the
    // clamp's bounds would be reversed; MeasureSweep makes sure of that.
    const double x = std::floor((t - trace.startMs) / trace.intervalMs);
    const std::size_t guess = std::size_t(std::clamp(x, 1.0, double(trace.size - 1)));
    // Starts no lower than 1, since the loop reads v[k - 1].
    const std::size_t from = guess > 2 ? guess - 2 : 1;
    for (std::size_t k = from; k < trace.size && k <= guess + 2; ++k) {
        if (trace.v[k - 1] < SpikeThresholdMv && trace.v[k] >= SpikeThresholdMv)
            return k;
    }
    return std::nullopt;
}

// The threshold sample of the spike crossing at sample k (time t): the earliest s within the
// look-back from which every step up to the crossing rises at the threshold slope or faster.
std::optional<std::size_t> ThresholdSample(const TraceView &trace, std::size_t k, double t)
{
    std::optional<std::size_t> s;
    // The test comes before the decrement, so j runs from k - 1 down to 0 without the unsigned
    // index wrapping. With 0.1 ms steps and -50, -49, -40, 5 mV up to k, the rises are 10, 90 and
    // 450 mV/ms; the walk stops at the first of them and the threshold is -49 mV. If even the last
    // step before k is too slow, the result is empty.
    for (std::size_t j = k; j-- > 0;) {
        const double tj = trace.startMs + double(j) * trace.intervalMs;
        if (tj < t - ThresholdLookBackMs)
            break;
        if ((double(trace.v[j + 1]) - trace.v[j]) / trace.intervalMs < ThresholdSlopeMvPerMs)
            break;
        s = j;
    }
    return s;
}

// Where the line through samples j and j + 1 meets level.
double CrossTime(const TraceView &trace, std::size_t j, double level)
{
    // Callers pass only pairs that lie on opposite sides of level, so v1 - v0 is not zero. From
    // -10 to 30 mV, level 10 is met halfway through the interval.
    const double t0 = trace.startMs + double(j) * trace.intervalMs;
    const double v0 = trace.v[j], v1 = trace.v[j + 1];
    return t0 + trace.intervalMs * (level - v0) / (v1 - v0);
}

// Measures the epoch's first spike only. Results are written as they are found, so each early
// return keeps the features already set and leaves the later ones empty.
void MeasureShape(const TraceView &trace, const std::vector<double> &spikes, SampleRange epoch,
                  SweepFeatureValues &out)
{
    if (spikes.empty())
        return;
    const std::optional<std::size_t> k = CrossingSample(trace, spikes[0]);
    if (!k)
        return;
    const std::optional<std::size_t> s = ThresholdSample(trace, *k, spikes[0]);
    if (!s)
        return;
    const double threshold = trace.v[*s];
    out[std::size_t(SweepFeature::ApThreshold)] = threshold;

    // Follows the spike while it stays at or above 0 mV. Afterwards down is the first sample below
    // 0 mV, or trace.size if the recording ends within the spike; of equal peaks the first is
    // kept.
    std::size_t peakAt = *k, down = *k;
    while (down < trace.size && trace.v[down] >= SpikeThresholdMv) {
        if (trace.v[down] > trace.v[peakAt])
            peakAt = down;
        ++down;
    }
    const double peak = trace.v[peakAt];
    out[std::size_t(SweepFeature::ApAmplitude)] = peak - threshold;

    // Threshold -40 and peak 30 mV give a half level of -5 mV. That is below 0 mV, so the falling
    // side may be crossed after down, which is why its search runs on from the peak instead of
    // stopping there.
    const double half = (threshold + peak) / 2;
    if (peak > threshold) {
        std::optional<double> up, fall;
        for (std::size_t j = *s; j < peakAt && !up; ++j) {
            if (trace.v[j] < half && trace.v[j + 1] >= half)
                up = CrossTime(trace, j, half);
        }
        for (std::size_t j = peakAt; j + 1 < trace.size && !fall; ++j) {
            if (trace.v[j] >= half && trace.v[j + 1] < half)
                fall = CrossTime(trace, j, half);
        }
        if (up && fall)
            out[std::size_t(SweepFeature::ApHalfWidth)] = *fall - *up;
    }

    // Down to the next spike's threshold, or the end of the epoch.
    if (down >= trace.size)
        return;
    // The search for the trough must end before the next spike's upstroke. If that spike has no
    // threshold sample, its 0 mV crossing is the limit instead.
    std::size_t end = epoch.last;
    if (spikes.size() > 1) {
        if (const std::optional<std::size_t> k2 = CrossingSample(trace, spikes[1])) {
            const std::optional<std::size_t> s2 = ThresholdSample(trace, *k2, spikes[1]);
            end = std::min(end, s2 ? *s2 : *k2);
        }
    }
    // The spike can outlast the epoch; there is then no sample to search, and min_element would
    // have no valid element to return.
    if (down >= end)
        return;
    // Negative when the trough lies below the threshold: -60 mV after a threshold of -45 mV gives
    // -15.
    const float least = *std::min_element(trace.v + down, trace.v + end);
    out[std::size_t(SweepFeature::Ahp)] = double(least) - threshold;
}

// Least-squares slope of y against x; nullopt without two distinct x.
std::optional<double> Slope(const std::vector<std::pair<double, double>> &points)
{
    if (points.size() < 2)
        return std::nullopt;
    double mx = 0, my = 0;
    for (const auto &[x, y] : points) {
        mx += x;
        my += y;
    }
    mx /= double(points.size());
    my /= double(points.size());
    double sxy = 0, sxx = 0;
    for (const auto &[x, y] : points) {
        sxy += (x - mx) * (y - my);
        sxx += (x - mx) * (x - mx);
    }
    // Zero when every x is the same, which leaves the slope undefined. For (100, 5) and (200, 15),
    // sxy is 500 and sxx 5000, so the slope is 0.1.
    if (!(sxx > 0))
        return std::nullopt;
    return Finite(sxy / sxx);
}

} // namespace

const char *FeatureUnit(const FeatureInfo &info, bool currentInPicoamperes)
{
    if (currentInPicoamperes)
        return info.unit;
    // Wrapped in a string_view so that the comparisons look at the text and not at the pointers.
    const std::string_view unit = info.unit;
    if (unit == "pA")
        return "model units";
    if (unit == "Hz/pA")
        return "Hz/model unit";
    if (unit == "MOhm")
        return "mV/model unit";
    return info.unit;
}

double FeatureValue(const FeatureInfo &info, double value, bool currentInPicoamperes)
{
    // Undoes the factor 1000 that MeasureSweep and MeasureCell put into a resistance: 150 becomes
    // 0.15 mV per model unit. Values with other units pass unchanged.
    return !currentInPicoamperes && std::string_view(info.unit) == "MOhm" ? value / 1000 : value;
}

const FeatureInfo &FeatureInfoOf(SweepFeature feature)
{
    return SweepInfos[int(feature)];
}

const FeatureInfo &FeatureInfoOf(CellFeature feature)
{
    return CellInfos[int(feature)];
}

std::optional<SweepFeature> FindSweepFeature(std::string_view key)
{
    for (int i = 0; i < SweepFeatureCount; ++i) {
        if (key == SweepInfos[i].key)
            return SweepFeature(i);
    }
    return std::nullopt;
}

SweepFeatureValues MeasureSweep(const TraceView &trace, const FeatureEpoch &epoch, bool spikeShape)
{
    SweepFeatureValues out;
    const auto set = [&](SweepFeature f, std::optional<double> value) {
        // Everything stored through here passes Finite, so the formulas below need no checks of
        // their own for a zero denominator.
        out[std::size_t(f)] = value ? Finite(*value) : std::nullopt;
    };
    const double length = epoch.offMs - epoch.onMs;
    // Written as negated comparisons so that a NaN interval or length is refused too. All features
    // stay empty then, even the spike count, which is how MeasureCell recognises a sweep that was
    // not measured.
    if (!trace.v || trace.size < 2 || !(trace.intervalMs > 0) || !(length > 0))
        return out;

    std::vector<double> spikes;
    // Detection runs over the whole trace and the epoch is cut out afterwards, so what precedes
    // the onset still counts in deciding what is a spike.
    for (double t : DetectSpikes(trace)) {
        if (t >= epoch.onMs && t < epoch.offMs)
            spikes.push_back(t);
    }
    const std::size_t n = spikes.size();
    set(SweepFeature::SpikeCount, double(n));
    set(SweepFeature::MeanRate, double(n) * 1000.0 / length);
    if (n >= 1)
        set(SweepFeature::Latency, spikes[0] - epoch.onMs);
    if (n >= 2)
        set(SweepFeature::FirstIsi, spikes[1] - spikes[0]);
    std::vector<double> isis;
    for (std::size_t i = 1; i < n; ++i)
        isis.push_back(spikes[i] - spikes[i - 1]);
    // Two intervals mean three spikes. ISIs of 10 and 20 ms have mean 15 and standard deviation 5,
    // so the CV is 0.33.
    if (isis.size() >= 2) {
        const double mean = std::accumulate(isis.begin(), isis.end(), 0.0) / double(isis.size());
        double squares = 0;
        for (double isi : isis)
            squares += (isi - mean) * (isi - mean);
        set(SweepFeature::MeanIsi, mean);
        set(SweepFeature::IsiCv, std::sqrt(squares / double(isis.size())) / mean);
    }
    // Positive when the intervals lengthen: 10, 15, 20 ms give (5/25 + 5/35) / 2, about 0.17.
    if (isis.size() >= 3) {
        double sum = 0;
        for (std::size_t i = 0; i + 1 < isis.size(); ++i)
            sum += (isis[i + 1] - isis[i]) / (isis[i + 1] + isis[i]);
        set(SweepFeature::AdaptationIndex, sum / double(isis.size() - 1));
    }

    const SampleRange inEpoch = Within(trace, epoch.onMs, epoch.offMs);
    // An onset at 100 ms averages the samples from 90 ms on. An onset at 0 leaves the window
    // empty, and without a baseline the sag, resistance and time constant below stay empty as
    // well.
    const std::optional<double> base = Mean(trace, Within(trace, 0.9 * epoch.onMs, epoch.onMs));
    const std::optional<double> steady
        = Mean(trace, Within(trace, epoch.offMs - 0.1 * length, epoch.offMs));
    std::optional<double> least, most;
    if (!inEpoch.Empty()) {
        least = *std::min_element(trace.v + inEpoch.first, trace.v + inEpoch.last);
        most = *std::max_element(trace.v + inEpoch.first, trace.v + inEpoch.last);
    }
    set(SweepFeature::VBase, base);
    set(SweepFeature::VSteady, steady);
    set(SweepFeature::VMin, least);

    const bool hyperpolarising = epoch.levelPa < epoch.holdingPa;
    const bool stepped = epoch.levelPa != epoch.holdingPa;
    // most is filled together with least, so testing least covers both. The stepped test keeps the
    // current difference in the resistance from being zero.
    if (n == 0 && stepped && base && steady && least) {
        // Base -70, minimum -90 and steady -85 mV give 5 / 20 = 0.25; with a step 100 pA below
        // holding, the resistance is -15 / -100 * 1000 = 150 MOhm.
        if (hyperpolarising)
            set(SweepFeature::SagRatio, (*steady - *least) / (*base - *least));
        set(SweepFeature::InputResistance,
            (*steady - *base) / (epoch.levelPa - epoch.holdingPa) * 1000);
        const double extreme = hyperpolarising ? *least : *most;
        if (extreme != *base) {
            // About 63.2 % of the way: from -70 towards -90 mV the target is near -82.6 mV. If a
            // hyperpolarising step never takes the trace below its baseline, no sample reaches the
            // target and tau_m stays empty.
            const double target = *base + (1 - 1 / std::exp(1.0)) * (extreme - *base);
            const auto covered = [&](std::size_t i) {
                return hyperpolarising ? trace.v[i] <= target : trace.v[i] >= target;
            };
            for (std::size_t i = inEpoch.first; i < inEpoch.last; ++i) {
                if (!covered(i))
                    continue;
                double t = trace.startMs + double(i) * trace.intervalMs;
                // Interpolates only if the sample before had not reached the target. That sample
                // may lie before the onset, so the time found can too, and the max below holds the
                // result at 0.
                if (i > 0 && !covered(i - 1))
                    t = CrossTime(trace, i - 1, target);
                set(SweepFeature::TauM, std::max(0.0, t - epoch.onMs));
                break;
            }
        }
    }
    if (spikeShape)
        MeasureShape(trace, spikes, inEpoch, out);
    return out;
}

CellFeatureValues MeasureCell(const std::vector<SweepFeatureValues> &sweeps,
                              const std::vector<double> &levels)
{
    CellFeatureValues out;
    // Entries without a partner in the other vector are ignored.
    const std::size_t count = std::min(sweeps.size(), levels.size());
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices and not the sweeps, so levels and features stay paired; sweeps at equal levels
    // keep their given order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return levels[a] < levels[b]; });
    const auto value = [&](std::size_t s, SweepFeature f) { return sweeps[s][std::size_t(f)]; };
    const auto spikes = [&](std::size_t s) {
        const std::optional<double> n = value(s, SweepFeature::SpikeCount);
        return n && *n > 0;
    };
    // spikes() is false both for a silent sweep and for one without values; this tells the two
    // apart.
    const auto measured
        = [&](std::size_t s) { return value(s, SweepFeature::SpikeCount).has_value(); };

    // Only neighbours in level are compared. Counts of 0, 0 and 3 at 0, 50 and 100 pA give 100. If
    // the lowest sweep already spikes, or the one just below was not measured, that step up yields
    // no rheobase.
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (measured(order[i - 1]) && !spikes(order[i - 1]) && spikes(order[i])) {
            out[std::size_t(CellFeature::Rheobase)] = levels[order[i]];
            break;
        }
    }
    std::vector<std::pair<double, double>> rates, steady;
    std::optional<std::size_t> lowestQuiet;
    std::vector<double> taus;
    for (std::size_t s : order) {
        if (!measured(s))
            continue;
        if (spikes(s)) {
            if (const std::optional<double> rate = value(s, SweepFeature::MeanRate))
                rates.emplace_back(levels[s], *rate);
            continue;
        }
        // The walk goes up in level, so the first silent sweep is the one with the lowest current.
        if (!lowestQuiet)
            lowestQuiet = s;
        if (const std::optional<double> v = value(s, SweepFeature::VSteady))
            steady.emplace_back(levels[s], *v);
    }
    // No test for spikes is needed, because MeasureSweep sets tau_m only in silent sweeps.
    for (std::size_t s = 0; s < count; ++s) {
        if (const std::optional<double> tau = value(s, SweepFeature::TauM))
            taus.push_back(*tau);
    }
    out[std::size_t(CellFeature::FiSlope)] = Slope(rates);
    if (const std::optional<double> slope = Slope(steady))
        out[std::size_t(CellFeature::InputResistance)] = *slope * 1000;
    // If this sweep has no sag ratio, for instance because its level is not below holding, the
    // cell has none either; no other sweep is tried.
    if (lowestQuiet)
        out[std::size_t(CellFeature::SagRatio)] = value(*lowestQuiet, SweepFeature::SagRatio);
    if (!taus.empty()) {
        std::sort(taus.begin(), taus.end());
        // An even count averages the middle two: 10, 12, 20 and 30 ms give 16.
        const std::size_t m = taus.size() / 2;
        out[std::size_t(CellFeature::TauM)]
            = taus.size() % 2 ? taus[m] : (taus[m - 1] + taus[m]) / 2;
    }
    return out;
}

std::optional<std::size_t> DefaultFeatureEpoch(const Protocol &protocol)
{
    std::optional<std::size_t> firstStep;
    for (std::size_t i = 0; i < protocol.epochs.size(); ++i) {
        const Epoch &epoch = protocol.epochs[i];
        if (epoch.shape != EpochShape::Step)
            continue;
        // A step with a changing level wins at once, even if a constant step came earlier; that
        // one is only remembered as the fallback.
        if (epoch[EpochField::Level].delta != 0)
            return i;
        if (!firstStep)
            firstStep = i;
    }
    return firstStep;
}

std::optional<std::size_t> ChooseFeatureEpoch(const Protocol &protocol, int number,
                                              std::string *error)
{
    const auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (number == 0) {
        if (const std::optional<std::size_t> index = DefaultFeatureEpoch(protocol))
            return index;
        return fail("the stimulus has no step epoch to measure");
    }
    const std::size_t count = protocol.epochs.size();
    // The sign is tested first, since a negative number converted to std::size_t would become
    // huge.
    if (number < 0 || std::size_t(number) > count)
        return fail("epoch " + std::to_string(number) + " does not exist: the stimulus has "
                    + std::to_string(count) + (count == 1 ? " epoch" : " epochs"));
    if (protocol.epochs[std::size_t(number) - 1].shape != EpochShape::Step)
        return fail("epoch " + std::to_string(number) + " is a "
                    + ShapeName(protocol.epochs[std::size_t(number) - 1].shape) + ", not a step");
    return std::size_t(number) - 1;
}

FeatureEpoch ResolveFeatureEpoch(const Protocol &protocol, std::size_t index, int familySweep,
                                 const ProtocolControls &controls)
{
    // at() throws std::out_of_range for a bad index, so pass one that DefaultFeatureEpoch or
    // ChooseFeatureEpoch returned for this same protocol.
    const Epoch &epoch = protocol.epochs.at(index);
    FeatureEpoch out;
    out.onMs = FieldValue(epoch[EpochField::Start], familySweep, controls, EpochField::Start);
    // The end is the start plus the duration, both resolved for this sweep: 100 and 500 ms measure
    // [100, 600).
    out.offMs = out.onMs
        + FieldValue(epoch[EpochField::Duration], familySweep, controls, EpochField::Duration);
    out.levelPa = FieldValue(epoch[EpochField::Level], familySweep, controls, EpochField::Level);
    out.holdingPa = protocol.holding;
    return out;
}

double FeatureSigma(double recorded, double floor)
{
    // With a floor of 1, a recorded 40 Hz has the scale 4 and a recorded 5 Hz the scale 1. The
    // floor also keeps a recorded 0 from causing a division by zero in FeatureScore.
    return std::max(0.1 * std::abs(recorded), floor);
}

std::array<bool, SweepFeatureCount> DefaultFitFeatures()
{
    std::array<bool, SweepFeatureCount> chosen {};
    for (int i = 0; i < SweepFeatureCount; ++i)
        chosen[std::size_t(i)] = !SweepInfos[i].spikeShape;
    return chosen;
}

void FeatureScore::AddSweep(const SweepFeatureValues &recorded, const SweepFeatureValues *model,
                            const std::array<bool, SweepFeatureCount> &chosen)
{
    for (std::size_t i = 0; i < std::size_t(SweepFeatureCount); ++i) {
        // A feature the recording lacks adds neither to the sum nor to the terms, so a model is
        // not penalised for having it.
        if (!chosen[i] || !recorded[i])
            continue;
        const std::optional<double> m = model ? (*model)[i] : std::nullopt;
        // A recorded rate of 40 Hz and a model rate of 46 Hz add 6 / 4 = 1.5. A null model takes
        // the missing score for every feature counted.
        sum += m ? std::abs(*m - *recorded[i]) / FeatureSigma(*recorded[i], SweepInfos[i].floor)
                 : MissingFeatureScore;
        ++terms;
    }
}

void FeatureScore::AddCell(const CellFeatureValues &recorded, const CellFeatureValues *model)
{
    // No selection applies here: every cell feature the recording has is counted, whatever was
    // chosen for the sweeps.
    for (std::size_t i = 0; i < std::size_t(CellFeatureCount); ++i) {
        if (!recorded[i])
            continue;
        const std::optional<double> m = model ? (*model)[i] : std::nullopt;
        sum += m ? std::abs(*m - *recorded[i]) / FeatureSigma(*recorded[i], CellInfos[i].floor)
                 : MissingFeatureScore;
        ++terms;
    }
}

double FamilyScore(const std::vector<SweepFeatureValues> &recorded,
                   const std::vector<std::optional<SweepFeatureValues>> &model,
                   const std::vector<double> &levels,
                   const std::array<bool, SweepFeatureCount> &chosen)
{
    FeatureScore score;
    std::vector<SweepFeatureValues> measured;
    for (std::size_t i = 0; i < recorded.size() && i < model.size(); ++i) {
        score.AddSweep(recorded[i], model[i] ? &*model[i] : nullptr, chosen);
        // A sweep without values still takes its place, so that measured[i] keeps matching
        // levels[i]; MeasureCell then skips it for want of a spike count.
        measured.push_back(model[i] ? *model[i] : SweepFeatureValues {});
    }
    const CellFeatureValues cell = MeasureCell(measured, levels);
    // The recording's cell features are computed by the same function from the same levels, so
    // both sides follow the same definitions.
    score.AddCell(MeasureCell(recorded, levels), &cell);
    return score.Mean();
}
