// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterBars.h"

#include "AsciiCase.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace {

// clang-format off
const std::array<ParameterBar, 9> Bars { {
    { BarId::Cap, "Cap", "sbCap", "lblCap", 1,   200,  1,    1,   1,   "Cap: ", "Cap:",   "Capacitance| Membrane capacitance" },
    { BarId::Vr,  "Vr",  "sbVr",  "lblVr",  1,   120,  1,    1,   1,   "vr:",   "vr:",    "vr|Resting membrane potential" },
    { BarId::Vt,  "Vt",  "sbVt",  "lblVt",  1,   80,   1,    1,   1,   "vt:",   "vt:",    "vt|Instantaneous firing threshold" },
    { BarId::K,   "k",   "sbK",   "lblK",   1,   200,  1,    1,   1,   "k: ",   "k:",     "k|Calculated from rheobase and input resistance" },
    { BarId::A,   "a",   "sbA",   "lbla",   1,   30,   1,    1,   1,   "a: ",   "a:",     "a|" },
    { BarId::B,   "b",   "sbB",   "lblb",   -10, 10,   1,    1,   1,   "b: ",   "b:",     "b|Amplifying or resonating neuron" },
    { BarId::C,   "c",   "sbc",   "lblc",   1,   100,  1,    1,   1,   "c: ",   "c:",     "c|Voltage reset point" },
    { BarId::D,   "d",   "sbD",   "lbld",   1,   200,  1,    1,   1,   "d: ",   "d:",     "d|Outward minus inward currents during a spike" },
    { BarId::T,   "T",   "sbT",   "lblT",   100, 3000, 1000, 100, 100, "T:",    "T:1000", "T|Time base of simulation" },
} };
// clang-format on

bool IsHundredths(BarId id)
{
    // These positions count hundredths, which lets an integer bar reach fractions: 3 stands for
    // 0.03. BarValue, BarPositionFor and BarNumberText all ask here, so the value, the position
    // and the label keep the same scale.
    return id == BarId::K || id == BarId::A;
}

bool IsNegated(BarId id)
{
    // These bars run over positive positions for negative potentials, so 60 stands for -60 mV. The
    // bar for b is not among them because its own range already spans -10 to 10.
    return id == BarId::Vr || id == BarId::Vt || id == BarId::C;
}

} // namespace

const std::array<ParameterBar, 9> &ParameterBars()
{
    return Bars;
}

const ParameterBar &BarFor(BarId id)
{
    // The enumerator is the index, so the rows of Bars must stay in the order of BarId; a row
    // moved out of place would hand out another parameter's range and label.
    return Bars[static_cast<std::size_t>(id)];
}

const ParameterBar *FindBar(std::string_view name)
{
    for (const ParameterBar &bar : Bars) {
        if (EqualsIgnoringCase(name, bar.name))
            return &bar;
    }
    return nullptr;
}

float BarValue(BarId id, int position)
{
    if (IsHundredths(id))
        return static_cast<float>(static_cast<double>(position) / 100.0);
    if (IsNegated(id))
        return static_cast<float>(-position);
    return static_cast<float>(position);
}

int BarPositionFor(BarId id, double value)
{
    double scaled = value;
    // Undoes the scaling of BarValue. The float nearest 0.7 widens to slightly less than 0.7 and
    // gives about 69.999999, which the rounding below brings back to 70; truncation would give 69.
    if (IsHundredths(id))
        scaled = value * 100.0;
    else if (IsNegated(id))
        scaled = -value;

    const ParameterBar &bar = BarFor(id);
    // NaN fails both range comparisons below and would reach the conversion to int, which is
    // undefined for it.
    if (std::isnan(scaled))
        return bar.Min;
    // Halves go to the even neighbour (default rounding mode), as the panel's Round does.
    const double rounded = std::nearbyint(scaled);
    // The clamp is done in double, before the conversion, because a double outside the range of
    // int has no defined result. Infinities end at Min or Max here too. For Vr, a value of 5
    // scales to -5 and lands on Min, which is 1.
    if (rounded <= bar.Min)
        return bar.Min;
    if (rounded >= bar.Max)
        return bar.Max;
    return static_cast<int>(rounded);
}

float ModelValue(const NeuronModel &model, BarId id)
{
    switch (id) {
    case BarId::Cap:
        return model.Cap;
    case BarId::Vr:
        return model.Vr;
    case BarId::Vt:
        return model.Vt;
    case BarId::K:
        return model.k;
    case BarId::A:
        return model.a;
    case BarId::B:
        return model.b;
    case BarId::C:
        return model.c;
    case BarId::D:
        return model.d;
    case BarId::T:
        return static_cast<float>(model.T);
    }
    return 0;
}

int BarPositionFromModel(const NeuronModel &model, BarId id)
{
    // T is already an integer in the model's own unit, so it is only clamped and needs neither
    // scaling nor rounding: 50 gives 100 and 5000 gives 3000.
    if (id == BarId::T) {
        const ParameterBar &bar = BarFor(id);
        return model.T < bar.Min ? bar.Min : (model.T > bar.Max ? bar.Max : model.T);
    }
    return BarPositionFor(id, static_cast<double>(ModelValue(model, id)));
}

void WriteBarValue(NeuronModel &model, BarId id, int position)
{
    // The position is taken as it comes, without a clamp to the bar's range; a caller that needs
    // the range kept has to pass a position from within it.
    const float value = BarValue(id, position);
    switch (id) {
    case BarId::Cap:
        model.Cap = value;
        break;
    case BarId::Vr:
        model.Vr = value;
        break;
    case BarId::Vt:
        model.Vt = value;
        break;
    case BarId::K:
        model.k = value;
        break;
    case BarId::A:
        model.a = value;
        break;
    case BarId::B:
        model.b = value;
        break;
    case BarId::C:
        model.c = value;
        break;
    case BarId::D:
        model.d = value;
        break;
    case BarId::T:
        // Stores the position itself rather than the float value, so the integer time base takes
        // no detour through floating point.
        model.T = position;
        break;
    }
}

std::string BarNumberText(BarId id, int position, std::string_view decimalSeparator)
{
    // Works on the integer position, so these labels carry no decimal point and position 0 of a
    // negated bar reads "0", not "-0".
    if (!IsHundredths(id))
        return std::to_string(IsNegated(id) ? -position : position);

    // std::to_chars, unlike printf, ignores the C locale, so the separator is only ever the
    // one passed in.
    char buffer[64];
    const double quotient = static_cast<double>(position) / 100.0;
    // Fifteen digits hide the binary error of the quotient, so 70 gives "0.7". The buffer is far
    // larger than a sign, fifteen digits, a point and an exponent can fill, which is why the error
    // code is not tested.
    const auto result
        = std::to_chars(buffer, buffer + sizeof buffer, quotient, std::chars_format::general, 15);
    std::string text;
    for (const char *ch = buffer; ch != result.ptr; ++ch) {
        if (*ch == '.')
            text += decimalSeparator;
        else
            text += *ch;
    }
    return text;
}

std::string BarLabelText(BarId id, int position, std::string_view decimalSeparator)
{
    return BarFor(id).labelPrefix + BarNumberText(id, position, decimalSeparator);
}
