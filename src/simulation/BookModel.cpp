// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookModel.h"

#include "AsciiCase.h"

#include <algorithm>
#include <cmath>

namespace {

// Where the thalamic cells switch b, mV.
constexpr double ThalamicSwitch = -65;
// FS's recovery threshold, mV, and the gain of its cubic recovery, pA/mV^3.
constexpr double FsThreshold = -55;
constexpr double FsGain = 0.025;
// The moving peak and reset of TC and LTS follow u by these factors (mV/pA).
constexpr double TcPeakFactor = 0.1;
constexpr double LtsPeakFactor = 0.1;
constexpr double LtsResetFactor = 0.04;
// LTS's cap on u after a spike, pA.
constexpr double LtsCap = 670;

} // namespace

bool BookStep(const BookParameters &p, double dt, const PreciseState &from, double I,
              PreciseStep &out)
{
    const double v = from.v;
    const double u = from.u;

    // Written out left to right, as the book's expressions evaluate.
    double dv = p.k * (v - p.vr);
    dv = dv * (v - p.vt);
    dv = dv - u;
    dv = dv + I;
    dv = dt * dv;
    dv = dv / p.C;
    const double vNew = v + dv;

    double target = 0; // what u relaxes to: b * (v - vr), or FS's U
    switch (p.rule) {
    case BookRule::FS:
        if (vNew < FsThreshold) {
            target = 0;
        } else {
            const double x = v - FsThreshold;
            target = FsGain * (x * x * x);
        }
        break;
    case BookRule::TC:
    case BookRule::RTN: {
        const double b = vNew > ThalamicSwitch ? p.bAbove : p.b;
        target = b * (v - p.vr);
        break;
    }
    case BookRule::Plain:
    case BookRule::LTS:
        target = p.b * (v - p.vr);
        break;
    }
    const double uNew = u + dt * p.a * (target - u);

    // A runaway is caught before a spike's reset could hide it.
    if (!std::isfinite(vNew) || !std::isfinite(uNew))
        return false;

    PreciseStep step;
    step.shownV = vNew;
    step.next = {vNew, uNew};
    switch (p.rule) {
    case BookRule::TC: {
        const double peak = p.vpeak + TcPeakFactor * uNew;
        if (vNew > peak) {
            step.spike = true;
            step.shownV = peak;
            step.next = {p.c - TcPeakFactor * uNew, uNew + p.d};
        }
        break;
    }
    case BookRule::LTS: {
        const double peak = p.vpeak - LtsPeakFactor * uNew;
        if (vNew > peak) {
            step.spike = true;
            step.shownV = peak;
            step.next = {p.c + LtsResetFactor * uNew, std::min(uNew + p.d, LtsCap)};
        }
        break;
    }
    case BookRule::FS:
        if (vNew >= p.vpeak) {
            step.spike = true;
            step.shownV = p.vpeak;
            step.next = {p.c, uNew};
        }
        break;
    case BookRule::Plain:
    case BookRule::RTN:
        if (vNew >= p.vpeak) {
            step.spike = true;
            step.shownV = p.vpeak;
            step.next = {p.c, uNew + p.d};
        }
        break;
    }
    if (!std::isfinite(step.shownV) || !std::isfinite(step.next.v) || !std::isfinite(step.next.u))
        return false;
    out = step;
    return true;
}

namespace {

// clang-format off
const std::array<BookType, 9> Types { {
    //  code   name
    //  C    k     vr   vt   vpeak a      b    c    d    b above  rule             min    max   default
    { "RS",  "Regular Spiking",
      { 100, 0.7,  -60, -40, 35,   0.03,  -2,  -50, 100, 0,       BookRule::Plain }, 0,     150,  70 },
    { "IB",  "Intrinsically Bursting",
      { 150, 1.2,  -75, -45, 50,   0.01,  5,   -56, 130, 0,       BookRule::Plain }, 0,     800,  550 },
    { "CH",  "Chattering",
      { 50,  1.5,  -60, -40, 25,   0.03,  1,   -40, 150, 0,       BookRule::Plain }, 0,     800,  400 },
    // b is not used: FS's u follows U(v).
    { "FS",  "Fast Spiking",
      { 20,  1,    -55, -40, 25,   0.2,   0,   -45, 0,   0,       BookRule::FS },    0,     500,  100 },
    { "LTS", "Low-Threshold Spiking",
      { 100, 1,    -56, -42, 40,   0.03,  8,   -53, 20,  0,       BookRule::LTS },   0,     400,  125 },
    { "LS",  "Late Spiking (soma)",
      { 20,  0.3,  -66, -40, 30,   0.17,  5,   -45, 100, 0,       BookRule::Plain }, 0,     300,  130 },
    { "TC",  "Thalamocortical",
      { 200, 1.6,  -60, -50, 35,   0.01,  15,  -60, 10,  0,       BookRule::TC },    -1500, 300,  100 },
    { "RTN", "Reticular Thalamic Nucleus",
      { 40,  0.25, -65, -45, 0,    0.015, 10,  -55, 50,  2,       BookRule::RTN },   -500,  200,  70 },
    { "MSN", "Neostriatal spiny projection neuron",
      { 50,  1,    -80, -25, 40,   0.01,  -20, -55, 150, 0,       BookRule::Plain }, 0,     700,  450 },
} };
// clang-format on

} // namespace

const std::array<BookType, 9> &BookTypes()
{
    return Types;
}

const BookType *FindBookType(std::string_view code)
{
    for (const BookType &type : Types) {
        if (EqualsIgnoringCase(code, type.code))
            return &type;
    }
    return nullptr;
}

std::optional<Protocol> BookReboundProtocol(const BookType &type)
{
    double level = 0;
    if (type.parameters.rule == BookRule::TC)
        level = -1200;
    else if (type.parameters.rule == BookRule::RTN)
        level = -350;
    else
        return std::nullopt;
    // The slider's step covers every sweep from its start; the pre-pulse, later in the list,
    // wins where both are active: -1 < t < 120.
    Epoch slider;
    slider.shape = EpochShape::Step;
    slider[EpochField::Start].value = -1;
    slider[EpochField::Duration].value = ProtocolMaxMagnitude;
    slider[EpochField::Level].binding = Binding::Slider;
    Epoch prePulse;
    prePulse.shape = EpochShape::Step;
    prePulse[EpochField::Start].value = -1;
    prePulse[EpochField::Duration].value = 121;
    prePulse[EpochField::Level].value = level;
    Protocol protocol;
    protocol.holding = 0;
    protocol.epochs = {slider, prePulse};
    return protocol;
}
