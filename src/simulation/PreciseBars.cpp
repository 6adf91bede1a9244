// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreciseBars.h"

#include "ModelRegistry.h"
#include "Protocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::optional<PreciseBar> PreciseBarFor(const Model &model, std::optional<BarId> id)
{
    for (const ModelParameter &tableRow : model.Table()) {
        if (!tableRow.bar)
            continue;
        // vpeak's bar is the one row with a bar of its own, beside the panel's nine.
        if (id ? tableRow.panelBar == id : !tableRow.panelBar)
            return tableRow.bar;
    }
    return std::nullopt;
}

std::optional<PreciseBar> PreciseBarFor(ModelKind kind, std::optional<BarId> id)
{
    const ModelEntry &entry = EntryFor(kind);
    const std::unique_ptr<Model> model = entry.make(entry.catalogue().front().code);
    return model ? PreciseBarFor(*model, id) : std::nullopt;
}

double PreciseBarValue(const PreciseBar &bar, int position)
{
    return double(position) / double(bar.divisor);
}

int PreciseBarPosition(const PreciseBar &bar, double value)
{
    const double scaled = value * double(bar.divisor);
    if (std::isnan(scaled))
        return bar.Min;
    const double rounded = std::nearbyint(scaled);
    if (rounded <= bar.Min)
        return bar.Min;
    if (rounded >= bar.Max)
        return bar.Max;
    return int(rounded);
}

std::string PreciseNumberText(double value, std::string_view decimalSeparator)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text;
    for (const char *ch = buffer; ch != result.ptr; ++ch) {
        if (*ch == '.')
            text += decimalSeparator;
        else
            text += *ch;
    }
    return text;
}

namespace {

double Floor10(double x)
{
    return std::floor(x / 10) * 10;
}

double Ceil10(double x)
{
    return std::ceil(x / 10) * 10;
}

} // namespace

PhaseAxes BookPhaseAxes(const BookType &type)
{
    // One second of the type at its default current, under its rebound protocol where it has
    // one, as the window runs it after the load.
    BookModel model(type);
    const std::optional<Protocol> rebound = BookReboundProtocol(type);
    const Protocol protocol = rebound ? *rebound : Protocol {};
    ProtocolRunner runner;
    runner.StartSweep(protocol, 0);
    const ProtocolControls controls {type.defaultCurrent, -1, 1e9};
    const BookParameters &p = type.parameters;
    double vLow = std::min(p.vr, p.c), vHigh = p.vpeak;
    double uLow = 0, uHigh = 0;
    const std::int64_t steps = std::int64_t(1000) * model.StepsPerTick();
    for (std::int64_t i = 0; i < steps; ++i) {
        const double t = model.StepTime(i);
        const double I = rebound ? runner.Current(t, model.Dt(), controls) : type.defaultCurrent;
        PreciseStep step;
        if (!model.Step(I, step))
            break;
        vLow = std::min(vLow, step.next.v);
        vHigh = std::max(vHigh, step.shownV);
        uLow = std::min(uLow, step.next.u);
        uHigh = std::max(uHigh, step.next.u);
    }
    const double uMargin = std::max(10.0, 0.1 * (uHigh - uLow));
    return {Floor10(vLow - 5), Ceil10(vHigh + 5), Floor10(uLow - uMargin), Ceil10(uHigh + uMargin)};
}

double PreciseValueOf(const Model &model, const PreciseBar &bar)
{
    return model.Value(bar.name).value_or(NAN);
}
