// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FiCurve.h"
#include "LaneStep.h"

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
