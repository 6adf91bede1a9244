// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Recording.h"
#include "RecordingComparison.h"
#include "RunSetup.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The model driven as a recorded cell was, sweep by sweep: what --compare, --fit and the fit
// window share, so that every one of them runs the model the same way.
//
// - One time base for every sweep: the longest recorded sweep's, in whole ms (at least 100).
// - The stimulus: the protocol given (--protocol; recorded sweep n runs sweep n mod N of its
//   family), else the recording's step family, else each sweep's recorded current as a waveform
//   at the model's step. Without a given protocol the current-on window is the time base's own:
//   a recorded stimulus is not bound to it.
// - Each sweep runs on a fresh headless engine from the model's start state, so sweeps can run
//   in any order and on any thread. Family sweep n is run as a family of one sweep with every
//   field at its value in sweep n; where a field follows a control and changes from sweep to
//   sweep (which no single sweep can say), the family runs from its sweep 0 and only sweep n is
//   kept.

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

// Prepares the drive. protocolGiven: setup.protocol is the user's (--protocol) and drives every
// sweep; otherwise the recording's stimulus does. nullopt with *error where a sweep has no
// stimulus to drive it and none is given.
std::optional<RecordingDrive> DriveRecording(const RunSetup &setup, const Recording &recording,
                                             bool protocolGiven, std::string *error = nullptr);

// The model alone over `sweeps` family sweeps of the protocol setup puts in force (its own time
// base and window), each driven as a recorded sweep is: sweep n runs family sweep n mod N.
RecordingDrive DriveFamily(const RunSetup &setup, int sweeps);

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

// The comparison of a recorded sweep with its model run (both from t = 0).
SweepComparison CompareDrivenSweep(const RecordedSweep &recorded, const ModelSweep &model,
                                   double stepMs);

// The recording against the model of setup: every sweep run and compared, as --compare prints
// them. Stops at the first sweep that diverges (divergedSweep its index; sweeps.size() when none).
struct RecordingRunResult
{
    std::vector<SweepComparison> sweeps; // those run before any divergence
    std::size_t divergedSweep = 0;
    double divergedAtMs = 0;
};
RecordingRunResult CompareRecording(const RecordingDrive &drive, const Recording &recording,
                                    const RunSetup *extra = nullptr);
