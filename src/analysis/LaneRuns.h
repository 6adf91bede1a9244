// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FiCurve.h"
#include "LaneStep.h"
#include "RecordingRun.h"

#include <atomic>
#include <optional>
#include <vector>

// The f-I curve of the book's or the features' model with its sweeps stepped side by side in
// lanes (LaneStep.h): the same points, bit for bit, as ComputeFiPoint gives for each current,
// for a fraction of the time per step.
//
// The points' runs differ only in the current set-point, so they share the sweep clock, the
// protocol's timing and which steps are on; what differs is the current of a step where a step
// epoch whose level follows the slider wins. A protocol with any other field following the
// slider (a ramp's ends, a sine's amplitude, a noise's mean) is not stepped in lanes: nullopt,
// and the caller runs each point alone. So is the program's own model (long double, which does
// not vectorise) and a rule the lanes do not step.
std::optional<std::vector<FiPoint>> ComputeFiLanes(const RunSetup &setup,
                                                   const std::vector<float> &currents,
                                                   RunLength length = {}, int threads = 0,
                                                   const std::atomic<bool> *cancel = nullptr,
                                                   LaneWidth width = BestLaneWidth());

// The driven sweeps of a recording's fit stepped side by side. Each sweep's current is computed
// once (it does not depend on the parameters under test); every Run then steps all the sweeps in
// lanes on the calling thread and gives, for every sweep, what RunDrivenSweep gives.
//
// Usable() is false where lanes do not apply: the program's own model, a rule the lanes do not
// step, a sweep that runs after others of its family (runSweeps > 1), or sweeps whose set-ups
// differ in more than their stimulus. Run also gives nullopt when the parameters under test
// change the step, the sweep's length or the controls the stimulus follows.
class DrivenLanes
{
public:
    DrivenLanes(const RecordingDrive &drive, const std::vector<std::size_t> &sweeps);
    bool Usable() const { return usable; }
    // maxSamples[i] for sweeps[i], as RunDrivenSweep takes it (0: the whole sweep).
    std::optional<std::vector<ModelSweep>> Run(const RunSetup *extra,
                                               const std::vector<std::size_t> &maxSamples,
                                               LaneWidth width = BestLaneWidth()) const;

private:
    bool usable = false;
    RunSetup base; // the sweeps' common set-up, without a stimulus
    std::size_t lanes = 0;
    std::int64_t steps = 0; // per sweep
    double dt = 0;
    int stepsPerMs = 1;
    ProtocolControls controls;
    std::vector<double> currents; // steps x lanes, lane-minor
};

// Every sweep of a drive with the parameters of extra: in lanes where they apply, else each
// sweep alone on up to `threads` threads (0: one per core). The same as RunDrivenSweep for each.
std::vector<ModelSweep> RunDrivenSweeps(const RecordingDrive &drive, const RunSetup *extra,
                                        int threads = 0);
