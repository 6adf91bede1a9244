// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

// How close a model run comes to a recorded sweep: spike times, the coincidence factor and the
// error of the subthreshold potential. Times in ms, potentials in mV, rates in Hz.
//
// - A spike is an upward crossing of 0 mV (a sample below 0 followed by one at or above it); a
//   crossing after a spike counts as the next spike only when the potential was below 0 mV for at
//   least 2 ms without a break before it. Its time is the crossing, interpolated linearly between
//   the two samples (so traces sampled at different rates give comparable times).
// - Coincidence factor with the precision window D = 4 ms:
//     G = (N_coinc - <N_coinc>) / (1/2 (N_rec + N_model)) * 1 / (1 - 2 nu_rec D),
//   N_coinc the model spikes within +-D (inclusive) of a recorded spike, each recorded spike
//   matched at most once (the largest such matching: model spikes in time order each take the
//   earliest recorded spike still free within the window); <N_coinc> = 2 nu_rec D N_model, nu_rec
//   the recorded spikes per ms of the sweep. G = 1 where neither fires, 0 where only one does.
//   Where 2 nu_rec D >= 1 (a recorded rate of 125 Hz and more) chance alone explains every
//   coincidence and G is not defined: NaN.
// - The subthreshold error is the RMS difference of the potentials at the recorded samples that
//   lie more than 5 ms from every spike of either train, the model's potential interpolated
//   linearly at the recorded sample's time; NaN where no sample qualifies.
// - A sweep spans the recorded samples: duration = samples x interval, from its first sample.
//   Model spikes outside that span are not counted, and model samples outside it not compared.
// - All sweeps together: the counts (spikes, coincidences, qualifying samples and their squared
//   differences) and the durations are summed over the sweeps, and the same formulas applied to
//   the sums.

constexpr double SpikeThresholdMv = 0;
constexpr double SpikeMinBelowMs = 2;
constexpr double CoincidenceWindowMs = 4;
constexpr double SubthresholdMarginMs = 5;

// A potential trace on a uniform grid: sample i at startMs + i x intervalMs. Views the samples,
// which must outlive it.
struct TraceView
{
    double startMs = 0;
    double intervalMs = 0;
    const float *v = nullptr;
    std::size_t size = 0;

    double DurationMs() const { return double(size) * intervalMs; }
};

// Spike times (ms, increasing) of a trace by the definition above.
std::vector<double> DetectSpikes(const TraceView &trace);

// Counts and the factor of two spike trains (times increasing, ms) over durationMs.
struct Coincidence
{
    int recorded = 0;
    int model = 0;
    int coincident = 0;
    double expected = 0; // <N_coinc>
    double gamma = 0;
};
Coincidence CoincidenceFactor(const std::vector<double> &recorded, const std::vector<double> &model,
                              double durationMs, double windowMs = CoincidenceWindowMs);

struct SweepComparison
{
    std::vector<double> recordedSpikes;
    std::vector<double> modelSpikes;
    double durationMs = 0;
    Coincidence coincidence;
    double recordedRateHz = 0;
    double modelRateHz = 0;
    double rmseSubMv = 0; // NaN where no sample qualifies
    double sumSquaresSub = 0; // mV^2, for pooling
    std::size_t samplesSub = 0;
};

// The recorded sweep and the model's run of it, both in sweep time.
SweepComparison CompareSweep(const TraceView &recorded, const TraceView &model);
// The same with the recorded trace's spikes already found (DetectSpikes(recorded)), for a caller
// that compares one recorded sweep with many runs.
SweepComparison CompareSweep(const TraceView &recorded, const std::vector<double> &recordedSpikes,
                             const TraceView &model);

// A trace whose samples lie stride apart in v: one lane of several stepped side by side, whose
// samples are v[0], v[stride], ... (size of them).
struct StridedTraceView
{
    double startMs = 0;
    double intervalMs = 0;
    const float *v = nullptr;
    std::size_t size = 0;
    std::size_t stride = 1;
};
// The same as CompareSweep on a copy of the lane's samples, without the copy.
SweepComparison CompareSweep(const TraceView &recorded, const std::vector<double> &recordedSpikes,
                             const StridedTraceView &model);

// All sweeps together (see above). Its spike lists stay empty.
SweepComparison PoolComparisons(const std::vector<SweepComparison> &sweeps);
