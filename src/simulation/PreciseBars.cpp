// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreciseBars.h"

#include "ModelRegistry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

// Translates between slider positions and the double parameters of a model, and formats such
// values as text. A bar is first looked up in the model's table; its divisor and range then drive
// the conversions both ways. Going from value to position loses what lies between positions, so
// the exact value is read from the model itself.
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
    // front() needs a catalogue with at least one type; a null model yields nullopt.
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
    // NaN would fail both range tests below and reach the int cast, which is undefined for it.
    if (std::isnan(scaled))
        return bar.Min;
    const double rounded = std::nearbyint(scaled);
    // Clamping while still in double keeps infinities and huge values out of the cast.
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

double PreciseValueOf(const Model &model, const PreciseBar &bar)
{
    return model.Value(bar.name).value_or(NAN);
}
