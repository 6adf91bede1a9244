// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunSetup.h"

#include "RunEngine.h"

std::optional<RunSetup> SetupOf(const RunEngine &engine)
{
    if (!engine.LoadedPreset())
        return std::nullopt;
    RunSetup setup;
    setup.type = engine.LoadedPreset();
    setup.timeBase = engine.BarPosition(BarId::T);
    setup.window = std::make_pair(engine.window.MinPosition, engine.window.MaxPosition);
    setup.current = engine.current.Value;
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
    if (setup.type)
        engine.LoadPreset(*setup.type);
    if (setup.timeBase)
        engine.SetBarPosition(BarId::T, *setup.timeBase);
    if (setup.window) {
        const auto [low, high] = *setup.window;
        if (low < engine.window.Min || high > engine.window.Max || low > high)
            return false;
        engine.MoveInputWindow(low, high);
    }
    if (setup.current)
        engine.SetCurrent(*setup.current);
    for (const auto &[id, position] : setup.bars)
        engine.SetBarPosition(id, position);
    if (setup.protocol)
        engine.SetProtocol(*setup.protocol);
    return true;
}
