// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IsiMoments.h"
#include "Sample.h"
#include "SpikeStats.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Spike statistics of one sweep, fed sample by sample (definitions and units in SpikeStats.h).
//
// The accumulator does not look at sweepEnd: whoever feeds it decides where a sweep ends
// (RunStatistics splits a run's stream there). Sweep times within one sweep must not decrease.
// Add costs O(1) (amortised: the spike times are kept for the instantaneous-rate plot).
class SweepStatistics
{
public:
    // tauMs: the step, so that on-time = on-ticks x tauMs (1 ms for the program's model, 0.25 for
    // the book's, a feature's tau).
    explicit SweepStatistics(double tauMs = 1);

    void Add(const Sample &sample);
    // What `count` Adds of on-tick samples without a spike do, the first of them at sweep time
    // firstT: for callers that step many sweeps at once and see only their spikes one by one.
    void AddQuietOnTicks(std::int64_t count, double firstT);
    SpikeStats Result() const;
    // Empties the sweep; keeps the step and the spike list's storage.
    void Reset();

    std::int64_t Spikes() const { return static_cast<std::int64_t>(spikeTimes.size()); }
    std::int64_t OnTicks() const { return onTicks; }
    // Sweep times (ms) of the spikes on on-ticks, in order.
    const std::vector<double> &SpikeTimes() const { return spikeTimes; }
    const IsiMoments &Isis() const { return isis; }
    std::optional<double> FirstSpikeMs() const;

    // The instantaneous rate of each ISI, 1000 / ISI (Hz), placed at the sweep time (ms) of the
    // spike that closes the interval: first = time, second = rate.
    std::vector<std::pair<double, double>> InstantaneousRate() const;

private:
    double tau; // ms
    std::int64_t onTicks = 0;
    std::optional<double> firstOnTime;
    std::vector<double> spikeTimes;
    IsiMoments isis;
};
