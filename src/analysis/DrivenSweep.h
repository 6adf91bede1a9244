// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RunSetup.h"

#include <cstddef>
#include <vector>

// One sweep of the model driven as a recorded cell was (RecordingRun.h prepares the drive), and
// what it gives: the piece that the comparison, the fit and the lanes (LaneRuns.h) all run, kept
// below each of them.

// What runs the model for one recorded sweep.
struct DrivenSweep
{
    RunSetup setup; // the caller's, with time base, window and this sweep's stimulus
    int runSweeps = 1; // sweeps to run; the last one is the recorded sweep's
};

struct RecordingDrive
{
    std::vector<DrivenSweep> sweeps; // one per sweep of the recording, in its order
    double stepMs = 1; // the model's step: the spacing of the model's traces
};

// The model's potential over one sweep, from t = 0 a step apart. A step that spiked is drawn at
// the peak, as a recorded spike is, so that the model's spikes are found as the recording's are,
// as upward crossings of 0 mV.
struct ModelSweep
{
    std::vector<float> v;
    bool diverged = false;
    double divergedAtMs = 0; // sweep time of the step that left the model's range
};

// Runs one driven sweep on a fresh engine. extra, applied after the sweep's own set-up, carries
// the parameters under test (bars and values are appended in order). maxSamples, when not 0,
// ends the run once the trace holds that many samples.
ModelSweep RunDrivenSweep(const DrivenSweep &sweep, const RunSetup *extra = nullptr,
                          std::size_t maxSamples = 0);
