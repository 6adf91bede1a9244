// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BookModel.h"
#include "FeatureModel.h"
#include "ModelKind.h"
#include "ParameterBars.h"
#include "Presets.h"
#include "Protocol.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class RunEngine;
struct ModelEntry;

// A run's settings as the batch mode, parameter files and the f-I sweep hand them over: a model
// and a type, then what differs from it. Applied to a fresh engine in the window's own order: the
// window's start-up, the type's load, then the time base, the current-on window, the current and
// the parameter bars, each through the control's own rules.
struct RunSetup
{
    const NeuronPreset *type = nullptr;
    std::optional<int> timeBase; // ms, the time-base bar's position (clamped into 100..3000)
    std::optional<std::pair<int, int>> window; // [min, max], ms of sweep time
    std::optional<float> current; // pA, clamped and snapped by the current slider's rules
    std::vector<std::pair<BarId, int>> bars; // bar positions, applied in order
    // The stimulus, applied last and at once; none keeps the engine's (the default on a fresh
    // engine).
    std::optional<Protocol> protocol;

    // The model: the program's (type above), the book's (bookType; type is then its program
    // namesake or nullptr, for MSN) or a feature's (the feature sets its stimulus and duration).
    ModelKind model = ModelKind::Program;
    const BookType *bookType = nullptr;
    const Feature *feature = nullptr;
    // Parameters of the book's or the features' model by name (RunEngine::SetPreciseValue), as
    // exact values, applied in order after the bars.
    std::vector<std::pair<std::string, double>> values;
    // The features' model: its u rule. Its duration T is timeBase there.
    std::optional<FeatureURule> featureURule;
};

// The settings that make a fresh engine run as this one does now: its model and type, time base,
// window, current, the eight parameter bars, for the book's or the features' model every
// parameter's value, and, unless it is the default, the protocol the next sweep runs. nullopt
// when nothing was loaded.
std::optional<RunSetup> SetupOf(const RunEngine &engine);

// Brings a fresh engine up as the window comes up (StartUp), then applies setup (type load first;
// a setup without a type only applies its changes). A window that does not fit the time base
// in force (1 <= min <= max <= T) is refused: nothing after the time base is applied, and the
// result is false. The run is not started again: the caller does that once all is set.
bool ApplyRunSetup(RunEngine &engine, const RunSetup &setup);

// Applies only what setup changes, on an engine that is set up already: the type's load (when
// setup has a type), then the changes in the same order. Same refusal as above.
bool ApplyRunChanges(RunEngine &engine, const RunSetup &setup);

// Names a cell type of a registered model (by code, any case) as the setup's model and type;
// false, with the setup unchanged, for a code the model's catalogue has not.
bool SetSetupType(RunSetup &setup, const ModelEntry &entry, std::string_view code);

// The code of the cell type a setup loads, of its model's catalogue; nullptr for none.
const char *SetupTypeCode(const RunSetup &setup);

// Two set-ups that make the same run: every field equal.
bool SameRun(const RunSetup &a, const RunSetup &b);
