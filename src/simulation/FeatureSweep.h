// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FeatureModel.h"
#include "Sample.h"

#include <vector>

// One sweep of a feature computed headless, by a run engine of its own loaded with the feature
// exactly as the window loads it: the samples are those a live run shows, bit for bit (t = 0,
// tau, ..., T; T / tau + 1 of them, each with the step's values in double). Thread-safe: nothing
// is shared but the read-only table of features.
struct FeatureSweepResult
{
    std::vector<Sample> samples;
    bool diverged = false; // the model ran away; samples holds the steps before it
};

FeatureSweepResult ComputeFeatureSweep(const Feature &feature);

// All twenty, in the order of Features().
std::vector<FeatureSweepResult> ComputeAllFeatureSweeps();
