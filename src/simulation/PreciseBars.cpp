// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreciseBars.h"

#include "PreciseModel.h"
#include "Protocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// clang-format off
//                               name     Min    Max   divisor Large
constexpr PreciseBar BookCap   { "Cap",   1,     500,  1,      10 };
// Potentials are signed positions here, unlike on the program's bars: position -60 is -60 mV, with
// no negation in either direction.
constexpr PreciseBar BookVr    { "Vr",    -100,  0,    1,      5 };
constexpr PreciseBar BookVt    { "Vt",    -100,  0,    1,      5 };
constexpr PreciseBar BookK     { "k",     1,     300,  100,    10 };
constexpr PreciseBar BookA     { "a",     1,     500,  1000,   10 };
constexpr PreciseBar BookB     { "b",     -300,  300,  10,     10 };
constexpr PreciseBar BookC     { "c",     -100,  0,    1,      5 };
constexpr PreciseBar BookD     { "d",     -100,  500,  1,      10 };
constexpr PreciseBar BookVpeak { "vpeak", -20,   80,   1,      5 };
constexpr PreciseBar FeatureA  { "a",     -100,  2000, 1000,   10 };
constexpr PreciseBar FeatureB  { "b",     -200,  200,  100,    10 };
constexpr PreciseBar FeatureC  { "c",     -100,  0,    1,      5 };
constexpr PreciseBar FeatureD  { "d",     -3000, 3000, 100,    50 };
// clang-format on

} // namespace

std::optional<PreciseBar> PreciseBarFor(ModelKind model, std::optional<BarId> id)
{
    if (model == ModelKind::Book) {
        // BarId has no enumerator for vpeak, so the empty id stands for it. This test must come
        // before the switch, which dereferences id.
        if (!id)
            return BookVpeak;
        switch (*id) {
        case BarId::Cap:
            return BookCap;
        case BarId::Vr:
            return BookVr;
        case BarId::Vt:
            return BookVt;
        case BarId::K:
            return BookK;
        case BarId::A:
            return BookA;
        case BarId::B:
            return BookB;
        case BarId::C:
            return BookC;
        case BarId::D:
            return BookD;
        case BarId::T:
            break;
        }
        return std::nullopt;
    }
    // The features have no vpeak, so an empty id skips this block and ends at the final nullopt,
    // as does every request under the program's model.
    if (model == ModelKind::Features && id) {
        switch (*id) {
        case BarId::A:
            return FeatureA;
        case BarId::B:
            return FeatureB;
        case BarId::C:
            return FeatureC;
        case BarId::D:
            return FeatureD;
        default:
            break;
        }
    }
    return std::nullopt;
}

double PreciseBarValue(const PreciseBar &bar, int position)
{
    return double(position) / double(bar.divisor);
}

int PreciseBarPosition(const PreciseBar &bar, double value)
{
    const double scaled = value * double(bar.divisor);
    // Must precede the comparisons, which NaN would pass through on its way to an undefined
    // conversion to int.
    if (std::isnan(scaled))
        return bar.Min;
    // With divisor 10, a value of 2.54 scales to 25.4 and gives position 25, which reads back as
    // 2.5. The position is therefore only an approximation, and writing it back to the model would
    // lose the digits in between.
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
    // Without a format or precision, to_chars writes the shortest text that converts back to the
    // same double, whatever the C locale is.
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

// Rounds towards minus infinity, so a lower axis end moves outwards for negative values too: -87
// becomes -90, where truncation would give -80.
double Floor10(double x)
{
    return std::floor(x / 10) * 10;
}

// The counterpart for upper ends: 41 becomes 50 and -83 becomes -80.
double Ceil10(double x)
{
    return std::ceil(x / 10) * 10;
}

} // namespace

PhaseAxes BookPhaseAxes(const BookType &type)
{
    // One second of the type at its default current, under its rebound protocol where it has
    // one, as the window runs it after the load.
    PreciseModel model = PreciseModel::Book(type.parameters);
    const std::optional<Protocol> rebound = BookReboundProtocol(type);
    const Protocol protocol = rebound ? *rebound : Protocol {};
    ProtocolRunner runner;
    // The runner is started at step 0 before the loop asks it for currents; without a rebound
    // protocol its current is not used and the default current applies throughout.
    runner.StartSweep(protocol, 0);
    const ProtocolControls controls {type.defaultCurrent, -1, 1e9};
    const BookParameters &p = type.parameters;
    // The bounds start from the rest, reset and peak potentials and from u = 0, so the axes still
    // have a usable extent when the model runs away on its first step.
    double vLow = std::min(p.vr, p.c), vHigh = p.vpeak;
    double uLow = 0, uHigh = 0;
    const std::int64_t steps = std::int64_t(1000) * model.stepsPerMs;
    for (std::int64_t i = 0; i < steps; ++i) {
        const double t = model.StepTime(i);
        const double I = rebound ? runner.Current(t, model.Dt(), controls) : type.defaultCurrent;
        PreciseStep step;
        // A runaway ends the scan, and the axes then cover only the steps that succeeded.
        if (!model.Step(I, step))
            break;
        // The low end follows the state the next step starts from, while the high end follows the
        // potential the step shows.
        vLow = std::min(vLow, step.next.v);
        vHigh = std::max(vHigh, step.shownV);
        uLow = std::min(uLow, step.next.u);
        uHigh = std::max(uHigh, step.next.u);
    }
    // The margin is a tenth of the span but at least 10, so a u that stays at 0 still gets an axis
    // from -10 to 10. A span of 0 to 300 gives -30 to 330.
    const double uMargin = std::max(10.0, 0.1 * (uHigh - uLow));
    return {Floor10(vLow - 5), Ceil10(vHigh + 5), Floor10(uLow - uMargin), Ceil10(uHigh + uMargin)};
}

double PreciseValueOf(const PreciseModel &model, const PreciseBar &bar)
{
    // A string_view makes the comparisons below compare characters; comparing the plain pointers
    // with literals would compare addresses.
    const std::string_view name = bar.name;
    if (model.kind == ModelKind::Features) {
        const FeatureParameters &p = model.feature;
        return name == "a" ? p.a : name == "b" ? p.b : name == "c" ? p.c : name == "d" ? p.d : NAN;
    }
    const BookParameters &p = model.book;
    return name == "Cap"  ? p.C
        : name == "Vr"    ? p.vr
        : name == "Vt"    ? p.vt
        : name == "k"     ? p.k
        : name == "a"     ? p.a
        : name == "b"     ? p.b
        : name == "c"     ? p.c
        : name == "d"     ? p.d
        : name == "vpeak" ? p.vpeak
                          : NAN;
}
