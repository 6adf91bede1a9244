// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingComparison.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Scores a model's voltage trace against a recorded one in two ways: how well the spike times
// coincide, and the root mean square voltage difference away from spikes. CompareSweep detects the
// spikes of both traces, matches them in time order, then interpolates the model at the
// recording's sample times. Its result keeps raw counts and sums of squares, from which
// PoolComparisons derives the figures for several sweeps afresh. NaN stands for a figure that
// cannot be formed.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Where the line through (t0, v0) and (t1, v1) crosses the threshold.
double Crossing(double t0, double v0, double t1, double v1)
{
    // Both calls pass voltages on different sides of the threshold, so the divisor is not 0 and
    // the result lies within the sample interval.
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
    // Matches to be expected by chance. With 10 recorded and 8 model spikes, 6 coincident, in 1000
    // ms with a 2 ms window: expected = 2 * 0.01 * 2 * 8 = 0.32, and gamma = (6 - 0.32) / 9 /
    // 0.96, about 0.66.
    c.expected = 2 * nuRec * windowMs * model;
    c.gamma = Gamma(recorded, model, coincident, c.expected, 2 * nuRec * windowMs);
    return c;
}

double RateHz(std::size_t spikes, double durationMs)
{
    return durationMs > 0 ? double(spikes) * 1000.0 / durationMs : 0;
}

} // namespace

namespace {

// A trace whose samples lie side by side, as a strided one.
StridedTraceView Strided(const TraceView &trace)
{
    return {trace.startMs, trace.intervalMs, trace.v, trace.size, 1};
}

// The samples of a trace lie `stride` apart in its v (1: side by side): a view of one lane of
// several stepped together is compared where it lies, without a copy.
std::vector<double> SpikesOf(const StridedTraceView &trace)
{
    const std::size_t stride = trace.stride;
    std::vector<double> spikes;
    if (!trace.v || trace.size < 2)
        return spikes;
    // Held apart from the trace: the spikes written below could otherwise be its samples, and
    // every sample would reload them.
    const float *v = trace.v;
    const std::size_t size = trace.size;
    const double startMs = trace.startMs, intervalMs = trace.intervalMs;
    // Where the present stretch below threshold began; none before the first crossing down.
    bool below = v[0] < SpikeThresholdMv;
    double belowSince = -std::numeric_limits<double>::infinity();
    // Between crossings a sample only tells which side it is on: each stretch is scanned for the
    // sample that ends it, and times are worked out only at a crossing.
    for (std::size_t i = 1; i < size; ++i) {
        if (below) {
            while (i < size && !(double(v[i * stride]) >= SpikeThresholdMv))
                ++i;
        } else {
            while (i < size && !(double(v[i * stride]) < SpikeThresholdMv))
                ++i;
        }
        if (i == size)
            break;
        const double v0 = v[(i - 1) * stride], v1 = v[i * stride];
        const double t0 = startMs + double(i - 1) * intervalMs;
        const double t1 = t0 + intervalMs;
        if (below) {
            const double up = Crossing(t0, v0, t1, v1);
            if (spikes.empty() || up - belowSince >= SpikeMinBelowMs)
                spikes.push_back(up);
            below = false;
        } else {
            belowSince = Crossing(t0, v0, t1, v1);
            below = true;
        }
    }
    return spikes;
}

} // namespace

std::vector<double> DetectSpikes(const TraceView &trace)
{
    return SpikesOf(Strided(trace));
}

Coincidence CoincidenceFactor(const std::vector<double> &recorded, const std::vector<double> &model,
                              double durationMs, double windowMs)
{
    // Model spikes in order each take the earliest free recorded spike within the window: on a
    // line this greedy matching is a largest one, and no recorded spike is counted twice.
    int coincident = 0;
    std::size_t next = 0; // recorded spikes before it are matched or too early for every later
    for (double t : model) {
        // Both lists must ascend: a recorded spike too early for this model spike is then too
        // early for all later ones. With a 2 ms window, recorded 10 and 12 against model 11 and 13
        // gives two matches, because 11 takes 10 and leaves 12 free.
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

namespace {

SweepComparison Compared(const TraceView &recorded, const std::vector<double> &recordedSpikes,
                         const StridedTraceView &model)
{
    const std::size_t stride = model.stride;
    SweepComparison result;
    result.durationMs = recorded.DurationMs();
    const double begin = recorded.startMs;
    const double end = begin + result.durationMs;
    result.recordedSpikes = recordedSpikes;
    for (double t : SpikesOf(model)) {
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
        // In locals, the sums in registers: the spikes' doubles could otherwise be the result's.
        const float *modelV = model.v, *recordedV = recorded.v;
        const double modelStart = model.startMs, modelInterval = model.intervalMs;
        const double recordedStart = recorded.startMs, recordedInterval = recorded.intervalMs;
        const double *spike = spikes.data();
        const std::size_t spikeCount = spikes.size(), last = model.size - 2;
        const double modelLast = modelStart + double(model.size - 1) * modelInterval;
        double sumSquares = 0;
        std::size_t samples = 0;
        for (std::size_t i = 0; i < recorded.size; ++i) {
            const double t = recordedStart + double(i) * recordedInterval;
            if (t < modelStart || t > modelLast)
                continue;
            while (near < spikeCount && spike[near] < t - SubthresholdMarginMs)
                ++near;
            if (near < spikeCount && spike[near] <= t + SubthresholdMarginMs)
                continue;
            const double x = (t - modelStart) / modelInterval;
            const std::size_t k = std::min(std::size_t(x), last);
            const double f = x - double(k);
            const float at = modelV[k * stride], after = modelV[(k + 1) * stride];
            const double v = at + f * (double(after) - at);
            const double d = double(recordedV[i]) - v;
            sumSquares += d * d;
            ++samples;
        }
        result.sumSquaresSub = sumSquares;
        result.samplesSub = samples;
    }
    result.rmseSubMv
        = result.samplesSub > 0 ? std::sqrt(result.sumSquaresSub / double(result.samplesSub)) : NaN;
    return result;
}

} // namespace

SweepComparison CompareSweep(const TraceView &recorded, const std::vector<double> &recordedSpikes,
                             const TraceView &model)
{
    return Compared(recorded, recordedSpikes, Strided(model));
}

SweepComparison CompareSweep(const TraceView &recorded, const std::vector<double> &recordedSpikes,
                             const StridedTraceView &model)
{
    return Compared(recorded, recordedSpikes, model);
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
        // Adding squares and sample counts weights each sweep by its samples. A sum of 90 over 10
        // samples and 0 over 80 pools to sqrt(90 / 90) = 1, whereas averaging the separate errors
        // 3 and 0 would give 1.5.
        pooled.sumSquaresSub += s.sumSquaresSub;
        pooled.samplesSub += s.samplesSub;
    }
    // The factor is formed again from the totals with the pooled rate; the spike time lists stay
    // empty in the pooled result.
    pooled.coincidence
        = FromCounts(recorded, model, coincident, pooled.durationMs, CoincidenceWindowMs);
    pooled.recordedRateHz = RateHz(std::size_t(recorded), pooled.durationMs);
    pooled.modelRateHz = RateHz(std::size_t(model), pooled.durationMs);
    pooled.rmseSubMv
        = pooled.samplesSub > 0 ? std::sqrt(pooled.sumSquaresSub / double(pooled.samplesSub)) : NaN;
    return pooled;
}
