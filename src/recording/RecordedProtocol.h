// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Protocol.h"
#include "Recording.h"

#include <cstddef>
#include <optional>
#include <string>

// The recorded stimulus as a protocol, so that the model is driven as the cell was.
//
// - A step family (every sweep made of the same stretches of constant current, each stretch's
//   level changing by the same amount from sweep to sweep) becomes the step epochs it is made
//   of, with level_delta, and its holding current: one protocol whose family sweep n is the
//   recording's sweep n. The file's own stimulus table (ABF's epoch table) gives it exactly where
//   the recording carries one (durations changing per sweep included, as duration_delta and the
//   start_delta that follows); otherwise the samples do, where every value within a stretch is
//   within 0.5 pA of the stretch's first (a measured, noisy current is no step family).
// - Anything else becomes one `waveform` epoch per sweep, sampled at the model's step: its
//   samples are the recorded current at s = 0, h, 2h, ... (linear between the recorded samples)
//   up to the sweep's last sample, and one step more at the last value (the epoch's end is
//   strict); the holding current is the current at 0, which holds at t = 0 where the strictly
//   bounded epoch is not yet active.
//
// Times: a recorded stretch covers its samples [p, p + n); its step epoch starts half a sample
// before the first (start = (p - 1/2) dt, duration = n dt), so that the strict bounds of an epoch
// take in exactly the samples the recording had at that level, whatever the model's step.

struct RecordedDrive
{
    Protocol protocol;
    int familySweep = 0; // the family sweep of protocol that is the recorded sweep
    bool stepFamily = false;
};

// The step family of the whole recording; nullopt when its stimulus is not one (why says what
// breaks it, for a note beside the chooser). Needs a stimulus on every sweep and at most 100
// sweeps and 64 epochs.
std::optional<Protocol> StepFamilyProtocol(const Recording &recording, std::string *why = nullptr);

// One sweep's stimulus as a waveform at the model's step hMs; nullopt and *error where the sweep
// has no stimulus, needs more than 100000 samples, or holds a current beyond +-10^6 pA.
std::optional<Protocol> WaveformProtocol(const RecordedSweep &sweep, double hMs,
                                         std::string *error = nullptr);

// What drives the model for recorded sweep `sweep` (an index into recording.sweeps): the step
// family where there is one, else the sweep's waveform.
std::optional<RecordedDrive> DriveForSweep(const Recording &recording, std::size_t sweep,
                                           double hMs, std::string *error = nullptr);
