// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterSetup.h"

namespace {

// Converts between the settings held by a parameter file and a run's set-up, and lays one set-up
// over another. For the program's model each value crosses as a scroll bar position; the other two
// models carry named doubles, which pass through unchanged. The merge appends instead of searching
// for duplicates, so later entries must be applied after earlier ones.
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
    if (setup.model != ModelKind::Program) {
        // The bars belong to the program's model; these models keep exact values.
        const bool book = setup.model == ModelKind::Book;
        // Dereferences bookType or feature, so the pointer that belongs to the model must be set.
        ParameterSet parameters
            = book ? ParameterSet(*setup.bookType) : ParameterSet(*setup.feature);
        parameters.values = setup.values;
        parameters.timeBase = setup.timeBase;
        parameters.protocol = setup.protocol;
        if (book) {
            parameters.window = setup.window;
            parameters.current = setup.current;
        } else {
            parameters.uRule = setup.featureURule;
        }
        return parameters;
    }
    ParameterSet parameters(*setup.type);
    parameters.timeBase = setup.timeBase;
    parameters.window = setup.window;
    parameters.current = setup.current;
    // Entries are applied in order, so a bar listed twice ends at its last position. Set-ups
    // joined by SetupFollowedBy rely on this.
    for (const auto &[id, position] : setup.bars) {
        // ParameterSet::Parameter has no place for T; the time base travels in timeBase.
        if (id != BarId::T)
            parameters.Parameter(id) = BarValue(id, position);
    }
    parameters.protocol = setup.protocol;
    return parameters;
}

RunSetup SetupFollowedBy(const RunSetup &first, const RunSetup &then)
{
    RunSetup setup = first;
    if (then.timeBase) {
        // With no time base in first, its type's T is in force: if that is 1000, a then of 1000
        // keeps the window and 500 drops it. Without a type the 0 makes every nonzero time base
        // count as a change.
        const int inForce = first.timeBase ? *first.timeBase : first.type ? first.type->T : 0;
        if (*then.timeBase != inForce)
            setup.window.reset();
        setup.timeBase = then.timeBase;
    }
    // Must follow the reset above, so that a window given together with a new time base survives.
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
