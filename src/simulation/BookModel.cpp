// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookModel.h"

#include "AsciiCase.h"
#include "LaneStep.h"
#include "Protocol.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace BookRules;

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
    if (p.rule == BookRule::LS)
        dv = dv + p.gDend * (from.vd - v);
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
    case BookRule::LS:
        target = p.b * (v - p.vr);
        break;
    }
    const double uNew = u + dt * p.a * (target - u);
    const double vdNew = p.rule == BookRule::LS ? from.vd + dt * p.aDend * (v - from.vd) : from.vd;

    // A runaway is caught before a spike's reset could hide it.
    if (!std::isfinite(vNew) || !std::isfinite(uNew) || !std::isfinite(vdNew))
        return false;

    PreciseStep step;
    step.shownV = vNew;
    step.next = {vNew, uNew, vdNew};
    switch (p.rule) {
    case BookRule::TC: {
        const double peak = p.vpeak + TcPeakFactor * uNew;
        if (vNew > peak) {
            step.spike = true;
            step.shownV = peak;
            step.next = {p.c - TcPeakFactor * uNew, uNew + p.d, vdNew};
        }
        break;
    }
    case BookRule::LTS: {
        const double peak = p.vpeak - LtsPeakFactor * uNew;
        if (vNew > peak) {
            step.spike = true;
            step.shownV = peak;
            step.next = {p.c + LtsResetFactor * uNew, std::min(uNew + p.d, LtsCap), vdNew};
        }
        break;
    }
    case BookRule::FS:
        if (vNew >= p.vpeak) {
            step.spike = true;
            step.shownV = p.vpeak;
            step.next = {p.c, uNew, vdNew};
        }
        break;
    case BookRule::Plain:
    case BookRule::RTN:
    case BookRule::LS:
        if (vNew >= p.vpeak) {
            step.spike = true;
            step.shownV = p.vpeak;
            step.next = {p.c, uNew + p.d, vdNew};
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
    // g_dend 1.2 pA/mV, a_dend 0.01 /ms; its own stimulus over 1100 ms.
    { "LS",  "Late Spiking",
      { 20,  0.3,  -66, -40, 30,   0.17,  5,   -45, 100, 0,       BookRule::LS, 1.2, 0.01 },
      0,     300,  140,  1100 },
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
    if (type.parameters.rule == BookRule::LS) {
        // The slider's value from 500 to 1000 ms, 0 pA elsewhere.
        Epoch step;
        step.shape = EpochShape::Step;
        step[EpochField::Start].value = 500;
        step[EpochField::Duration].value = 500;
        step[EpochField::Level].binding = Binding::Slider;
        Protocol protocol;
        protocol.holding = 0;
        protocol.epochs = {step};
        return protocol;
    }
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

// ---------------------------------------------------------------------------------------------
// The book's model behind the model interface

namespace {

// What a value of the book's model may be: finite and no larger than this in magnitude.
constexpr double Limit = 1e6;
// The smallest capacitance, pF: the step divides by it.
constexpr double MinCap = std::numeric_limits<double>::denorm_min();

// clang-format off
//   key       unit     min     max    grid fit low fit high  hint                                          panel bar     its bar
const std::vector<ModelParameter> &PlainTable()
{
    static const std::vector<ModelParameter> table {
        { "Cap",   "pF",    MinCap, Limit, 0, 10,     400,  "membrane capacitance",          BarId::Cap, PreciseBar { "Cap",   1,    500, 1,    10 } },
        { "Vr",    "mV",    -Limit, Limit, 0, -90,    -40,  "resting potential",             BarId::Vr,  PreciseBar { "Vr",    -100, 0,   1,    5 } },
        { "Vt",    "mV",    -Limit, Limit, 0, -70,    -20,  "instantaneous threshold",       BarId::Vt,  PreciseBar { "Vt",    -100, 0,   1,    5 } },
        { "k",     "nS/mV", -Limit, Limit, 0, 0.05,   3,    "gain of the quadratic",         BarId::K,   PreciseBar { "k",     1,    300, 100,  10 } },
        { "a",     "1/ms",  -Limit, Limit, 0, 0.001,  0.5,  "recovery rate",                 BarId::A,   PreciseBar { "a",     1,    500, 1000, 10 } },
        { "b",     "nS",    -Limit, Limit, 0, -25,    25,   "recovery sensitivity to v",     BarId::B,   PreciseBar { "b",     -300, 300, 10,   10 } },
        { "c",     "mV",    -Limit, Limit, 0, -70,    -30,  "reset potential",               BarId::C,   PreciseBar { "c",     -100, 0,   1,    5 } },
        { "d",     "pA",    -Limit, Limit, 0, 0,      300,  "recovery increment at a spike", BarId::D,   PreciseBar { "d",     -100, 500, 1,    10 } },
        { "vpeak", "mV",    -Limit, Limit, 0, 0,      60,   "spike cut-off",                 std::nullopt, PreciseBar { "vpeak", -20, 80,  1,    5 } },
    };
    return table;
}
// clang-format on

// The step is no property of the cell, and only 1 / n ms may be set: no fit searches it.
const ModelParameter DtRow {"dt", "ms", 0.001, 1, 0, 0, 0, "the step: 1 / n ms, n in 1..1000"};

std::vector<ModelParameter> WithDt(std::vector<ModelParameter> table)
{
    table.push_back(DtRow);
    return table;
}

const std::vector<ModelParameter> &DendriteTable()
{
    static const std::vector<ModelParameter> table = [] {
        std::vector<ModelParameter> rows = PlainTable();
        rows.push_back(
            {"g_dend", "pA/mV", -Limit, Limit, 0, 0, 5, "coupling of soma and dendrite"});
        rows.push_back({"a_dend", "1/ms", -Limit, Limit, 0, 0.001, 0.1, "rate of the dendrite"});
        return WithDt(rows);
    }();
    return table;
}

const std::vector<ModelParameter> &SomaTable()
{
    static const std::vector<ModelParameter> table = WithDt(PlainTable());
    return table;
}

} // namespace

BookModel::BookModel(const BookType &type)
    : PreciseModel(BookStepsPerMs, {})
    , type(&type)
    , parameters(type.parameters)
{
    StartSweep();
}

const std::vector<ModelParameter> &BookModel::Table() const
{
    return parameters.rule == BookRule::LS ? DendriteTable() : SomaTable();
}

double *BookModel::Slot(std::string_view key)
{
    BookParameters &p = parameters;
    const auto is = [&](const char *name) { return EqualsIgnoringCase(key, name); };
    const bool ls = p.rule == BookRule::LS;
    return is("Cap")         ? &p.C
        : is("Vr")           ? &p.vr
        : is("Vt")           ? &p.vt
        : is("k")            ? &p.k
        : is("a")            ? &p.a
        : is("b")            ? &p.b
        : is("c")            ? &p.c
        : is("d")            ? &p.d
        : is("vpeak")        ? &p.vpeak
        : ls && is("g_dend") ? &p.gDend
        : ls && is("a_dend") ? &p.aDend
                             : nullptr;
}

void BookModel::StartSweep()
{
    start = {parameters.vr, 0, parameters.rule == BookRule::LS ? parameters.vr : 0};
    state = start;
}

void BookModel::ClickLevels(float &Vt, float &c) const
{
    // A click above the type's threshold, the next once the potential fell a mV below it: the
    // moving resets of TC and LTS need not reach below c.
    Vt = float(parameters.vt);
    c = float(parameters.vt - 1);
}

double BookModel::VNullcline(double V, double I) const
{
    const BookParameters &p = parameters;
    if (p.rule == BookRule::LS)
        return p.k * (V - p.vr) * (V - p.vt) + I + p.gDend * (state.vd - V);
    return p.k * (V - p.vr) * (V - p.vt) + I;
}

std::array<double, 2> BookModel::URelaxation(double V) const
{
    const BookParameters &p = parameters;
    switch (p.rule) {
    case BookRule::FS: {
        if (V < FsThreshold)
            return {0, 0};
        const double x = V - FsThreshold;
        return {FsGain * (x * x * x), 3 * FsGain * x * x};
    }
    case BookRule::TC:
    case BookRule::RTN: {
        const double b = V > ThalamicSwitch ? p.bAbove : p.b;
        return {b * (V - p.vr), b};
    }
    case BookRule::Plain:
    case BookRule::LTS:
    case BookRule::LS:
        break;
    }
    return {p.b * (V - p.vr), p.b};
}

double BookModel::UNullcline(double V) const
{
    return URelaxation(V)[0];
}

std::vector<PlanePoint> BookModel::UNullclineSwitches() const
{
    const BookParameters &p = parameters;
    if (p.rule == BookRule::FS)
        return {{FsThreshold, UNullcline(FsThreshold)}};
    if (p.rule == BookRule::TC || p.rule == BookRule::RTN)
        // Both sides of the jump of b, at the same V.
        return {{ThalamicSwitch, UNullcline(ThalamicSwitch)},
                {ThalamicSwitch, p.bAbove * (ThalamicSwitch - p.vr)}};
    return {};
}

PlanePoint BookModel::ResetAt(double U) const
{
    const BookParameters &p = parameters;
    if (p.rule == BookRule::TC)
        return {p.c - TcPeakFactor * U, U};
    if (p.rule == BookRule::LTS)
        return {p.c + LtsResetFactor * U, U};
    return {p.c, U};
}

PlanePoint BookModel::PeakAt(double U) const
{
    const BookParameters &p = parameters;
    if (p.rule == BookRule::TC)
        return {p.vpeak + TcPeakFactor * U, U};
    if (p.rule == BookRule::LTS)
        return {p.vpeak - LtsPeakFactor * U, U};
    return {p.vpeak, U};
}

bool BookModel::BelowPeak(double V, double U) const
{
    // The strict rules (TC, LTS) spike only above their peak, the others from it on.
    const BookParameters &p = parameters;
    if (p.rule == BookRule::TC)
        return V <= p.vpeak + TcPeakFactor * U;
    if (p.rule == BookRule::LTS)
        return V <= p.vpeak - LtsPeakFactor * U;
    return V < p.vpeak;
}

std::array<double, 4> BookModel::Jacobian(double V, double /*U*/) const
{
    // u is updated with the old v (explicit Euler); the dendrite, held at its present potential,
    // adds -g_dend to the slope of the soma.
    const BookParameters &p = parameters;
    const double dt = Dt();
    const double coupling = p.rule == BookRule::LS ? p.gDend : 0;
    const double j11 = p.rule == BookRule::LS
        ? 1 + dt * (p.k * (2 * V - p.vr - p.vt) - coupling) / p.C
        : 1 + dt * p.k * (2 * V - p.vr - p.vt) / p.C;
    return {j11, -dt / p.C, dt * p.a * URelaxation(V)[1], 1 - dt * p.a};
}

std::vector<double> BookModel::FixedPointVoltages(double I) const
{
    const BookParameters &p = parameters;
    std::vector<double> vs;
    if (p.a == 0 || !(p.C > 0))
        return vs;
    const auto add = [&](double V, bool inPiece) {
        if (inPiece && std::isfinite(V))
            vs.push_back(V);
    };
    // The dendrite at its present potential adds g_dend (vd - vr - x) to the soma's current.
    const double g = p.rule == BookRule::LS ? p.gDend : 0;
    const double J = p.rule == BookRule::LS ? I + g * (state.vd - p.vr) : I;
    // A straight piece U = bp (V - vr): k x^2 + (k (vr - vt) - bp) x + I = 0, x = V - vr.
    const auto straight = [&](double bp, auto inPiece) {
        if (p.k == 0) {
            const double slope = p.rule == BookRule::LS ? -bp - g : -bp;
            if (slope != 0)
                add(p.vr - J / slope, inPiece(p.vr - J / slope));
            return;
        }
        const double linear
            = p.rule == BookRule::LS ? p.k * (p.vr - p.vt) - bp - g : p.k * (p.vr - p.vt) - bp;
        for (double x : QuadraticRoots(p.k, linear, J))
            add(p.vr + x, inPiece(p.vr + x));
    };
    const auto any = [](double) { return true; };
    switch (p.rule) {
    case BookRule::Plain:
    case BookRule::LTS:
    case BookRule::LS:
        straight(p.b, any);
        break;
    case BookRule::TC:
    case BookRule::RTN:
        straight(p.b, [](double V) { return V <= ThalamicSwitch; });
        straight(p.bAbove, [](double V) { return V > ThalamicSwitch; });
        break;
    case BookRule::FS: {
        straight(0, [](double V) { return V < FsThreshold; });
        // The cubic piece, up to the peak (no fixed point lies above it).
        if (p.vpeak > FsThreshold) {
            const auto h = [&](double V) { return VNullcline(V, I) - UNullcline(V); };
            for (double V : BracketedRoots(h, FsThreshold, p.vpeak, 4096))
                add(V, true);
        }
        break;
    }
    }
    return vs;
}

std::unique_ptr<LaneStepper> BookModel::Lanes() const
{
    return BookLanes(parameters, Dt());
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

// Phase-portrait axes that suit a book type: v from below its reset and rest potentials (and the
// hyperpolarisation of its rebound protocol, for TC and RTN) to above its peak, u over what one
// second at its default current spans. Round numbers, so that the scale reads well.
PhaseAxes BookPhaseAxes(const BookType &type);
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

} // namespace

std::optional<PhaseAxes> BookModel::Axes() const
{
    return BookPhaseAxes(*type);
}
