// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterSetup.h"

#include "ModelRegistry.h"

#include <memory>

namespace {

// Converts a parameter file's values to a run set-up and back, and lays one set-up over another.
// Going in, each model parameter that is present becomes a bar position; going out, positions
// become values again, with the help of the model that the set-up's type names. The merge appends
// lists and replaces single settings, so it relies on later entries overriding earlier ones.
const BarId ModelBars[]
    = {BarId::Cap, BarId::Vr, BarId::Vt, BarId::K, BarId::A, BarId::B, BarId::C, BarId::D};

} // namespace

RunSetup SetupFromParameters(const ParameterSet &parameters)
{
    RunSetup setup;
    setup.model = parameters.model;
    setup.bookType = parameters.bookType;
    setup.feature = parameters.feature;
    setup.values = parameters.values;
    setup.featureURule = parameters.uRule;
    setup.type = parameters.type;
    setup.timeBase = parameters.timeBase;
    setup.window = parameters.window;
    setup.current = parameters.current;
    for (BarId id : ModelBars) {
        if (const std::optional<float> &value = parameters.Parameter(id))
            setup.bars.emplace_back(id, BarPositionFor(id, *value));
    }
    setup.protocol = parameters.protocol;
    return setup;
}

ParameterSet ParametersFromSetup(const RunSetup &setup)
{
    // bookType wins over feature and feature over type; type is dereferenced without a test, so
    // one of the three must be set.
    ParameterSet parameters = setup.bookType ? ParameterSet(*setup.bookType)
        : setup.feature                      ? ParameterSet(*setup.feature)
                                             : ParameterSet(*setup.type);
    const ModelEntry &entry = EntryFor(setup.model);
    const char *code = SetupTypeCode(setup);
    const CellTypeInfo *info = code ? FindCellType(entry, code) : nullptr;
    const std::unique_ptr<Model> model = code ? entry.make(code) : nullptr;
    parameters.values = setup.values;
    parameters.uRule = setup.featureURule;
    parameters.timeBase = setup.timeBase;
    // A type whose stimulus alone drives it has neither a current nor a window.
    if (info && info->currentSteps > 0) {
        parameters.window = setup.window;
        parameters.current = setup.current;
    }
    // The bars hold the values of a model on their grid; a model in double keeps exact values.
    if (model && !model->InDouble()) {
        // Applied in list order, so of two positions for one bar the later stays, which suits the
        // way SetupFollowedBy appends.
        for (const auto &[id, position] : setup.bars) {
            if (id != BarId::T)
                parameters.Parameter(id) = BarValue(id, position);
        }
    }
    parameters.protocol = setup.protocol;
    return parameters;
}

RunSetup SetupFollowedBy(const RunSetup &first, const RunSetup &then)
{
    RunSetup setup = first;
    if (then.timeBase) {
        // With no time base in `first` and a type whose T is 200, a `then` of 200 keeps the window
        // and 100 drops it.
        const int inForce = first.timeBase ? *first.timeBase : first.type ? first.type->T : 0;
        if (*then.timeBase != inForce)
            setup.window.reset();
        setup.timeBase = then.timeBase;
    }
    // Must come after the reset above, or a window given together with a new time base would be
    // lost.
    if (then.window)
        setup.window = then.window;
    if (then.current)
        setup.current = then.current;
    setup.bars.insert(setup.bars.end(), then.bars.begin(), then.bars.end());
    setup.values.insert(setup.values.end(), then.values.begin(), then.values.end());
    if (then.featureURule)
        setup.featureURule = then.featureURule;
    if (then.protocol)
        setup.protocol = then.protocol;
    return setup;
}
