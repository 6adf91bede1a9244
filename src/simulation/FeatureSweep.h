// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FeatureModel.h"
#include "LaneStep.h"
#include "Protocol.h"
#include "Sample.h"

#include <cstdint>
#include <optional>
#include <vector>

class RunEngine;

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

// All twenty, in the order of Features(), stepped side by side in lanes of the given width, each
// lane with its feature's own parameters, step, length and stimulus: every sweep what
// ComputeFeatureSweep gives, Sample by Sample.
std::vector<FeatureSweepResult> ComputeAllFeatureSweeps(LaneWidth width = BestLaneWidth());
// The same, each feature on an engine of its own, one after another.
std::vector<FeatureSweepResult> ComputeAllFeatureSweepsAlone();

// What the next sweep of an engine with the features' model in force computes, taken from it at
// a sweep's start (after a load or StartRun): the model's parameters and state, its step, the
// sweep's steps, the stimulus in force and the controls it reads. nullopt with another model.
struct FeatureSweepSetup
{
    FeatureParameters parameters;
    PreciseState start;
    int stepsPerMs = 1; // tau = 1 / stepsPerMs ms
    std::int64_t steps = 0;
    Protocol protocol;
    ProtocolControls controls;
};

std::optional<FeatureSweepSetup> FeatureSweepSetupOf(const RunEngine &engine);

// Sweeps of any set-ups side by side, one lane each: a lane that ends or runs away leaves the
// others, which go on. Each result is what the engine the set-up was taken from steps.
std::vector<FeatureSweepResult> ComputeFeatureSweeps(const std::vector<FeatureSweepSetup> &setups,
                                                     LaneWidth width = BestLaneWidth());
