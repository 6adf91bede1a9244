// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DrivenSweep.h"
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

// Prepares the drive. protocolGiven: setup.protocol is the user's (--protocol) and drives every
// sweep; otherwise the recording's stimulus does. nullopt with *error where a sweep has no
// stimulus to drive it and none is given.
std::optional<RecordingDrive> DriveRecording(const RunSetup &setup, const Recording &recording,
                                             bool protocolGiven, std::string *error = nullptr);

// The model alone over `sweeps` family sweeps of the protocol setup puts in force (its own time
// base and window), each driven as a recorded sweep is: sweep n runs family sweep n mod N.
RecordingDrive DriveFamily(const RunSetup &setup, int sweeps);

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
