// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RunSetup.h"
#include "SpikeStats.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The f-I curve: for each current, the run the batch mode makes with --current I and the same
// other settings (the same fresh start state, the same clamping and snapping of I to the current
// slider's grid, one sweep of T + 2 steps unless a length is given), measured with the spike
// statistics over the whole run.

// How long each point runs: a number of sweeps (until the N-th has ended) or of ticks.
struct RunLength
{
    enum class Unit { Sweeps, Ticks };
    Unit unit = Unit::Sweeps;
    std::int64_t count = 1;
};

struct FiPoint
{
    float requested = 0; // pA, as asked
    float current = 0; // pA, the set-point the run applied (clamped, snapped)
    SpikeStats stats;
    bool diverged = false; // the model left the range of float; stats cover the ticks before
};

// COUNT currents from `from` to `to`: from + i * (to - from) / (count - 1), computed in double,
// each then narrowed to float as --current narrows it. One current (from) when count is 1.
std::vector<float> FiCurrents(double from, double to, int count);

// Computes the points, in the order of currents, on up to `threads` threads (0: one per core).
// setup's own current is replaced by each point's. A set cancel flag stops the work early; the
// points not computed then have no stats (and the result is not to be used).
std::vector<FiPoint> ComputeFiCurve(const RunSetup &setup, const std::vector<float> &currents,
                                    RunLength length = {}, int threads = 0,
                                    const std::atomic<bool> *cancel = nullptr);

// One point, on the calling thread.
FiPoint ComputeFiPoint(const RunSetup &setup, float current, RunLength length = {});
