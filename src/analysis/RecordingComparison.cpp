// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingComparison.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Where the line through (t0, v0) and (t1, v1) crosses the threshold.
double Crossing(double t0, double v0, double t1, double v1)
{
    return t0 + (t1 - t0) * (SpikeThresholdMv - v0) / (v1 - v0);
}

double Gamma(int recorded, int model, int coincident, double expected, double nuRecWindow2)
{
    if (recorded == 0 && model == 0)
        return 1;
    if (recorded == 0 || model == 0)
        return 0;
    const double normalisation = 1 - nuRecWindow2;
    if (!(normalisation > 0))
        return NaN;
    // Every spike matched gives exactly 1 in exact arithmetic; the divisions may round it a bit
    // above, and a coincidence factor above 1 would read as better than perfect.
    return std::min(1.0, (coincident - expected) / (0.5 * (recorded + model)) / normalisation);
}

Coincidence FromCounts(int recorded, int model, int coincident, double durationMs, double windowMs)
{
    Coincidence c;
    c.recorded = recorded;
    c.model = model;
    c.coincident = coincident;
    const double nuRec = durationMs > 0 ? recorded / durationMs : 0;
    c.expected = 2 * nuRec * windowMs * model;
    c.gamma = Gamma(recorded, model, coincident, c.expected, 2 * nuRec * windowMs);
    return c;
}

double RateHz(std::size_t spikes, double durationMs)
{
    return durationMs > 0 ? double(spikes) * 1000.0 / durationMs : 0;
}

} // namespace

std::vector<double> DetectSpikes(const TraceView &trace)
{
    std::vector<double> spikes;
    if (!trace.v || trace.size < 2)
        return spikes;
    // Where the present stretch below threshold began; none before the first crossing down.
    bool below = trace.v[0] < SpikeThresholdMv;
    double belowSince = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < trace.size; ++i) {
        const double v0 = trace.v[i - 1], v1 = trace.v[i];
        const double t0 = trace.startMs + double(i - 1) * trace.intervalMs;
        const double t1 = t0 + trace.intervalMs;
        if (below && v1 >= SpikeThresholdMv) {
            const double up = Crossing(t0, v0, t1, v1);
            if (spikes.empty() || up - belowSince >= SpikeMinBelowMs)
                spikes.push_back(up);
            below = false;
        } else if (!below && v1 < SpikeThresholdMv) {
            belowSince = Crossing(t0, v0, t1, v1);
            below = true;
        }
    }
    return spikes;
}

Coincidence CoincidenceFactor(const std::vector<double> &recorded, const std::vector<double> &model,
                              double durationMs, double windowMs)
{
    // Model spikes in order each take the earliest free recorded spike within the window: on a
    // line this greedy matching is a largest one, and no recorded spike is counted twice.
    int coincident = 0;
    std::size_t next = 0; // recorded spikes before it are matched or too early for every later
    for (double t : model) {
        while (next < recorded.size() && recorded[next] < t - windowMs)
            ++next;
        if (next < recorded.size() && recorded[next] <= t + windowMs) {
            ++coincident;
            ++next;
        }
    }
    return FromCounts(int(recorded.size()), int(model.size()), coincident, durationMs, windowMs);
}

SweepComparison CompareSweep(const TraceView &recorded, const TraceView &model)
{
    return CompareSweep(recorded, DetectSpikes(recorded), model);
}

SweepComparison CompareSweep(const TraceView &recorded, const std::vector<double> &recordedSpikes,
                             const TraceView &model)
{
    SweepComparison result;
    result.durationMs = recorded.DurationMs();
    const double begin = recorded.startMs;
    const double end = begin + result.durationMs;
    result.recordedSpikes = recordedSpikes;
    for (double t : DetectSpikes(model)) {
        if (t >= begin && t < end)
            result.modelSpikes.push_back(t);
    }
    result.coincidence
        = CoincidenceFactor(result.recordedSpikes, result.modelSpikes, result.durationMs);
    result.recordedRateHz = RateHz(result.recordedSpikes.size(), result.durationMs);
    result.modelRateHz = RateHz(result.modelSpikes.size(), result.durationMs);

    std::vector<double> spikes;
    std::merge(result.recordedSpikes.begin(), result.recordedSpikes.end(),
               result.modelSpikes.begin(), result.modelSpikes.end(), std::back_inserter(spikes));
    std::size_t near = 0; // first spike not earlier than the sample's time - margin
    if (model.v && model.size >= 2 && model.intervalMs > 0) {
        const double modelLast = model.startMs + double(model.size - 1) * model.intervalMs;
        for (std::size_t i = 0; i < recorded.size; ++i) {
            const double t = recorded.startMs + double(i) * recorded.intervalMs;
            if (t < model.startMs || t > modelLast)
                continue;
            while (near < spikes.size() && spikes[near] < t - SubthresholdMarginMs)
                ++near;
            if (near < spikes.size() && spikes[near] <= t + SubthresholdMarginMs)
                continue;
            const double x = (t - model.startMs) / model.intervalMs;
            const std::size_t k = std::min(std::size_t(x), model.size - 2);
            const double f = x - double(k);
            const double v = model.v[k] + f * (double(model.v[k + 1]) - model.v[k]);
            const double d = double(recorded.v[i]) - v;
            result.sumSquaresSub += d * d;
            ++result.samplesSub;
        }
    }
    result.rmseSubMv
        = result.samplesSub > 0 ? std::sqrt(result.sumSquaresSub / double(result.samplesSub)) : NaN;
    return result;
}

SweepComparison PoolComparisons(const std::vector<SweepComparison> &sweeps)
{
    SweepComparison pooled;
    int recorded = 0, model = 0, coincident = 0;
    for (const SweepComparison &s : sweeps) {
        pooled.durationMs += s.durationMs;
        recorded += s.coincidence.recorded;
        model += s.coincidence.model;
        coincident += s.coincidence.coincident;
        pooled.sumSquaresSub += s.sumSquaresSub;
        pooled.samplesSub += s.samplesSub;
    }
    pooled.coincidence
        = FromCounts(recorded, model, coincident, pooled.durationMs, CoincidenceWindowMs);
    pooled.recordedRateHz = RateHz(std::size_t(recorded), pooled.durationMs);
    pooled.modelRateHz = RateHz(std::size_t(model), pooled.durationMs);
    pooled.rmseSubMv
        = pooled.samplesSub > 0 ? std::sqrt(pooled.sumSquaresSub / double(pooled.samplesSub)) : NaN;
    return pooled;
}
