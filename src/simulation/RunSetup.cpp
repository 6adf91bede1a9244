// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunSetup.h"

#include "ModelRegistry.h"
#include "RunEngine.h"

// Converts between a running engine and a RunSetup, a plain record of how to repeat its run.
// SetSetupType and SetupOf fill the record, from a type code or from a live engine; ApplyRunSetup
// and ApplyRunChanges play it back through the engine's own setters. Playback is ordered: the type
// load comes first because later steps ask the engine which type it holds, and the time base comes
// before the window that is checked against it.
bool SetSetupType(RunSetup &setup, const ModelEntry &entry, std::string_view code)
{
    const CellTypeInfo *info = FindCellType(entry, code);
    // This model is built only to ask which type it holds and is destroyed on return, so the type
    // addresses kept below must refer to data that outlives it.
    const std::unique_ptr<Model> made = info ? entry.make(info->code) : nullptr;
    if (!made)
        return false;
    setup.model = entry.kind;
    // The program's type, or the book's type's namesake in the program's model (none for MSN)
    // for what reads the type's code.
    setup.type = FindPreset(info->code);
    const auto *book = dynamic_cast<const BookModel *>(made.get());
    const auto *feature = dynamic_cast<const FeatureModel *>(made.get());
    setup.bookType = book ? &book->Type() : nullptr;
    setup.feature = feature ? &feature->Type() : nullptr;
    return true;
}

const char *SetupTypeCode(const RunSetup &setup)
{
    // A book's setup names its program namesake too: the model's own type comes first.
    const ModelEntry &entry = EntryFor(setup.model);
    for (const char *code :
         {setup.bookType ? setup.bookType->code : nullptr,
          setup.feature ? setup.feature->slug : nullptr, setup.type ? setup.type->code : nullptr}) {
        // A code missing from this model's catalogue is passed over and the next candidate is
        // tried.
        if (code && FindCellType(entry, code))
            return code;
    }
    return nullptr;
}

std::optional<RunSetup> SetupOf(const RunEngine &engine)
{
    const CellTypeInfo *info = engine.TypeInfo();
    if (!info)
        return std::nullopt;
    RunSetup setup;
    setup.model = engine.Model();
    setup.bookType = engine.LoadedBookType();
    setup.feature = engine.LoadedFeature();
    if (const Model *precise = engine.Precise()) {
        // Looked up by code as in SetSetupType, so both routes give a book type the same namesake.
        if (setup.bookType)
            setup.type = FindPreset(setup.bookType->code);
        // Every value of the model's table, in its order.
        for (const ModelParameter &tableRow : precise->Table())
            setup.values.emplace_back(tableRow.key, *precise->Value(tableRow.key));
        if (const auto *features = dynamic_cast<const FeatureModel *>(precise))
            setup.featureURule = features->Parameters().uRule;
    } else {
        setup.type = engine.LoadedPreset();
    }
    setup.timeBase = info->ownDuration ? engine.SweepLength() : engine.BarPosition(BarId::T);
    setup.window = std::make_pair(engine.window.MinPosition, engine.window.MaxPosition);
    setup.current = engine.current.Value;
    // T is left out because timeBase already carries it.
    for (BarId id :
         {BarId::Cap, BarId::Vr, BarId::Vt, BarId::K, BarId::A, BarId::B, BarId::C, BarId::D})
        setup.bars.emplace_back(id, engine.BarPosition(id));
    if (engine.NextProtocol() != DefaultProtocol())
        setup.protocol = engine.NextProtocol();
    return setup;
}

bool ApplyRunSetup(RunEngine &engine, const RunSetup &setup)
{
    engine.StartUp();
    return ApplyRunChanges(engine, setup);
}

bool ApplyRunChanges(RunEngine &engine, const RunSetup &setup)
{
    // Without a code the engine keeps its current type, and TypeInfo below then describes that
    // one.
    if (const char *code = SetupTypeCode(setup))
        engine.LoadType(EntryFor(setup.model).name, code);
    // A type of its own duration (a feature) takes the time base as that; the time-base bar
    // belongs to the others.
    const CellTypeInfo *info = engine.TypeInfo();
    if (setup.timeBase && info && info->ownDuration)
        engine.SetFeatureDuration(*setup.timeBase);
    else if (setup.timeBase)
        engine.SetBarPosition(BarId::T, *setup.timeBase);
    if (setup.featureURule)
        engine.SetFeatureURule(*setup.featureURule);
    if (setup.window) {
        const auto [low, high] = *setup.window;
        // With bounds 1 to 500, a window of 100 to 600 is refused. The type, time base and u rule
        // set above stay in force; nothing is rolled back.
        if (low < engine.window.Min || high > engine.window.Max || low > high)
            return false;
        engine.MoveInputWindow(low, high);
    }
    if (setup.current)
        engine.SetCurrent(*setup.current);
    for (const auto &[id, position] : setup.bars)
        engine.SetBarPosition(id, position);
    for (const auto &[name, value] : setup.values)
        engine.SetPreciseValue(name, value);
    if (setup.protocol)
        engine.SetProtocol(*setup.protocol);
    return true;
}

// Types compare by address and lists by order, so the same bars listed in another order count as
// different, as does an unset field against one set to the default.
bool SameRun(const RunSetup &a, const RunSetup &b)
{
    return a.model == b.model && a.bookType == b.bookType && a.feature == b.feature
        && a.values == b.values && a.type == b.type && a.timeBase == b.timeBase
        && a.window == b.window && a.bars == b.bars && a.current == b.current
        && a.protocol == b.protocol && a.featureURule == b.featureURule;
}
