// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LaneStep.h"
#include "RunSetup.h"
#include "Sample.h"
#include "SpikeStats.h"

#include <atomic>
#include <optional>
#include <vector>

class RunEngine;

// Every sweep of the stimulus in force, run at once: what the Analysis window's family table and
// its f–I points under a stimulus that ignores the current slider show, without waiting for the
// live run to reach each sweep.
//
// Family sweep n runs on a fresh headless engine from the set-up, as the recording's sweeps run
// (RecordingRun's DriveFamily): as a family of one with every field at its value in sweep n,
// or, where a field follows a control and changes per sweep, the family from its sweep 0 with
// only sweep n kept. Each sweep is thus bit for bit the live run's sweep n of a run started with
// these settings.

// Whether a run's spikes count over the whole sweep instead of only where an epoch is active: a
// feature's stimulus is part of its figure, and its answer (a rebound burst, a spike after the
// pulse) comes where no epoch is active. That is a cell type that runs its figure for its own
// duration.
bool CountsWholeSweep(const RunEngine &engine);
// The sample as the spike statistics of the model take it: on over the whole sweep where the
// model counts it so.
inline Sample CountedSample(const Sample &sample, bool wholeSweep)
{
    Sample s = sample;
    s.on = s.on || wholeSweep;
    return s;
}

struct FamilySweepResult
{
    int sweep = 0; // the family sweep, from 0
    SpikeStats stats;
    // The mean current over the steps where an epoch was active (the level of a step), pA (a
    // feature: model units); none without such a step.
    std::optional<double> meanOnCurrent;
    bool diverged = false; // stats cover the steps before the model left its range
};

struct DrivenSweep;
// Family sweep familySweep on its own engine, sample by sample: what a model without lanes runs,
// and what the lanes give bit for bit.
FamilySweepResult RunFamilySweepAlone(const DrivenSweep &sweep, int familySweep);

// The protocol of setup (the default without one): every sweep of its family, in order, on up to
// `threads` threads (0: one per core), in blocks of sweeps side by side in lanes of `width`
// (LaneStep.h) where the model allows. A set cancel flag stops the work early; the result is
// then not to be used.
std::vector<FamilySweepResult> ComputeFamilySweeps(const RunSetup &setup, int threads = 0,
                                                   const std::atomic<bool> *cancel = nullptr,
                                                   LaneWidth width = BestLaneWidth());
