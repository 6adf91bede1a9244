// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunStatistics.h"

#include <utility>

// Builds a run's spike statistics by feeding each sample to the sweep in progress and adding that
// sweep to the totals at its end. Result() adds the unfinished sweep to a copy of those sums, so
// it can be asked for at any time. ISIs are pooled as they form and need no such step.
RunStatistics::RunStatistics(double tauMs)
    : tau(tauMs)
    , current(tauMs)
    , lastComplete(tauMs)
{ }

void RunStatistics::Add(const Sample &sample)
{
    // One sample closes at most one ISI, so a changed count means Last() is new.
    const std::int64_t isisBefore = current.Isis().Count();
    current.Add(sample);
    if (current.Isis().Count() != isisBefore)
        runIsis.Add(current.Isis().Last());

    if (!sample.sweepEnd)
        return;
    spikes += current.Spikes();
    onTicks += current.OnTicks();
    if (completedSweeps == 0)
        firstSweepFirstSpike = current.FirstSpikeMs();
    ++completedSweeps;
    // Swapping keeps both spike lists' storage, so a long run does not reallocate every sweep.
    std::swap(current, lastComplete);
    // After the swap current holds the older sweep, which must be emptied before the next sample.
    current.Reset();
}

SpikeStats RunStatistics::Result() const
{
    SpikeStats stats;
    stats.spikes = spikes + current.Spikes();
    stats.on_ms = double(onTicks + current.OnTicks()) * double(tau);
    stats.rate_hz = stats.on_ms > 0 ? double(stats.spikes) * 1000.0 / stats.on_ms : 0.0;
    stats.first_spike_ms = completedSweeps > 0 ? firstSweepFirstSpike : current.FirstSpikeMs();
    runIsis.WriteTo(stats);
    return stats;
}

void RunStatistics::Reset()
{
    current.Reset();
    lastComplete.Reset();
    completedSweeps = 0;
    spikes = 0;
    onTicks = 0;
    firstSweepFirstSpike.reset();
    runIsis.Reset();
}

const SweepStatistics *RunStatistics::LastCompleteSweep() const
{
    return completedSweeps > 0 ? &lastComplete : nullptr;
}
