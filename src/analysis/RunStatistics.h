// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IsiMoments.h"
#include "Sample.h"
#include "SpikeStats.h"
#include "SweepStatistics.h"

#include <cstdint>
#include <optional>

// Spike statistics of a run of several sweeps, fed sample by sample; the sweep ends at the
// sample that carries sweepEnd (that sample still belongs to the sweep it ends).
//
// Result() covers every sample fed since the last reset, the sweep in progress included:
// spikes and on-time add up over the sweeps and the rate comes from the sums; first_spike_ms is
// that of the first sweep fed; the ISIs are pooled in run order, never across a sweep's end
// (definitions and units in SpikeStats.h).
//
// The live window shows the last complete sweep and the sweep in progress separately; both are
// kept here. As a listener of a run it starts again with every new run.
class RunStatistics : public SampleListener
{
public:
    explicit RunStatistics(double tauMs = 1);

    void Add(const Sample &sample);
    // SweepStatistics::AddQuietOnTicks for the sweep in progress (they end no sweep).
    void AddQuietOnTicks(std::int64_t count, double firstT)
    {
        current.AddQuietOnTicks(count, firstT);
    }
    SpikeStats Result() const;
    void Reset();

    std::int64_t CompletedSweeps() const { return completedSweeps; }
    // The last sweep that ended; nullptr until one has.
    const SweepStatistics *LastCompleteSweep() const;
    // The sweep being fed; empty right after a sweep's end.
    const SweepStatistics &SweepInProgress() const { return current; }

    void OnRunStart() override { Reset(); }
    void OnSample(const Sample &sample) override { Add(sample); }

private:
    double tau; // ms
    SweepStatistics current;
    SweepStatistics lastComplete;
    std::int64_t completedSweeps = 0;
    // Totals of the completed sweeps; the sweep in progress is added in Result().
    std::int64_t spikes = 0;
    std::int64_t onTicks = 0;
    std::optional<double> firstSweepFirstSpike;
    IsiMoments runIsis; // all ISIs so far, the sweep in progress included
};
