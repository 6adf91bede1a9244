// SPDX-License-Identifier: GPL-3.0-or-later
#include "FeatureModel.h"

#include "AsciiCase.h"
#include "LaneStep.h"

#include <cmath>

bool FeatureStep(const FeatureParameters &p, double tau, const PreciseState &from, double I,
                 PreciseStep &out)
{
    const double v = from.v;
    const double u = from.u;

    // Written out left to right, as the figure's expressions evaluate.
    double dv = 0.04 * (v * v);
    dv = dv + p.e * v;
    dv = dv + p.f;
    dv = dv - u;
    dv = dv + I;
    const double vNew = v + tau * dv;

    double uNew = 0;
    if (p.uRule == FeatureURule::Accommodation)
        uNew = u + tau * p.a * (p.b * (vNew + 65));
    else
        uNew = u + tau * p.a * (p.b * vNew - u);

    // A runaway is caught before a spike's reset could hide it.
    if (!std::isfinite(vNew) || !std::isfinite(uNew))
        return false;

    PreciseStep step;
    step.shownV = vNew;
    step.next = {vNew, uNew};
    if (vNew > FeaturePeak) {
        step.spike = true;
        step.shownV = FeaturePeak;
        step.next = {p.c, uNew + p.d};
    }
    if (!std::isfinite(step.next.v) || !std::isfinite(step.next.u))
        return false;
    out = step;
    return true;
}

namespace {

// The published stimuli are inequalities on t; an epoch is active where start < t < start +
// duration, so:
//   "t > x" over the whole run      an epoch from x whose end lies beyond T (duration T)
//   "x < t < y"                     start x, duration y - x, where x + (y - x) gives y exactly
//                                   (every such pair below is exact in binary, or written as the
//                                   figure writes its end: T1 + 2)
//   "t < y" from the run's start    an epoch from -1 (no step has t <= -1)
//   "|t - 10| < 1"                  9 < t < 11: t - 10 is exact for the t near 10 (Sterbenz)
// A ramp's value is from + (to - from) * s / duration, with s = t - start as the figure forms
// it. With from = 0 and to = slope * duration for a power-of-two duration, (to * s) / duration
// rounds exactly as slope * s does (scaling by a power of two commutes with rounding); with
// to = 8 and duration 200, (8 * s) / 200 is the correctly rounded s / 25, as t / 25 is; and
// with to = 4, duration 12.5, (4 * s) / 12.5 equals s / 12.5 * 4 for the same reason.
// tst_bookmodel checks every step of every feature against the published formulas, bit for bit.

Epoch MakeEpoch(EpochShape shape, double start, double duration)
{
    Epoch epoch;
    epoch.shape = shape;
    epoch[EpochField::Start].value = start;
    epoch[EpochField::Duration].value = duration;
    return epoch;
}

Epoch Step(double start, double duration, double level)
{
    Epoch epoch = MakeEpoch(EpochShape::Step, start, duration);
    epoch[EpochField::Level].value = level;
    return epoch;
}

Epoch Ramp(double start, double duration, double from, double to)
{
    Epoch epoch = MakeEpoch(EpochShape::Ramp, start, duration);
    epoch[EpochField::From].value = from;
    epoch[EpochField::To].value = to;
    return epoch;
}

Protocol Stimulus(double holding, std::vector<Epoch> epochs)
{
    Protocol protocol;
    protocol.holding = holding;
    protocol.sweeps = 1;
    protocol.epochs = std::move(epochs);
    return protocol;
}

// "level if t > start" to the end of a run of T ms.
Protocol After(double start, double level, int T)
{
    return Stimulus(0, {Step(start, T, level)});
}

Protocol Pulses(double level, std::initializer_list<std::pair<double, double>> windows)
{
    std::vector<Epoch> epochs;
    for (const auto &[start, end] : windows)
        epochs.push_back(Step(start, end - start, level));
    return Stimulus(0, std::move(epochs));
}

constexpr FeatureURule Standard = FeatureURule::Standard;

// The integrator's first pulse pair starts at T1 = 100 / 11 ms.
const double IntegratorT1 = 100.0 / 11;
const double IntegratorT2 = IntegratorT1 + 5;

std::vector<Feature> MakeFeatures()
{
    // Inhibition-induced spiking and bursting: 80 before 50 ms and after 250 ms, else 75.
    const auto inhibition = [] { return Stimulus(75, {Step(-1, 51, 80), Step(250, 350, 80)}); };
    // clang-format off
    return {
        // slug, name,
        //   a, b, c, d, e, f, u rule;  V0, u0, steps per ms, tau, T;  stimulus
        { "tonic-spiking", "Tonic spiking",
          {0.02, 0.2, -65, 6, 5, 140, Standard}, -70, -14, 4, 0.25, 100, After(10, 14, 100) },
        { "phasic-spiking", "Phasic spiking",
          {0.02, 0.25, -65, 6, 5, 140, Standard}, -64, -16, 4, 0.25, 200, After(20, 0.5, 200) },
        { "tonic-bursting", "Tonic bursting",
          {0.02, 0.2, -50, 2, 5, 140, Standard}, -70, -14, 4, 0.25, 220, After(22, 15, 220) },
        { "phasic-bursting", "Phasic bursting",
          {0.02, 0.25, -55, 0.05, 5, 140, Standard}, -64, -16, 5, 0.2, 200, After(20, 0.6, 200) },
        { "mixed-mode", "Mixed mode",
          {0.02, 0.2, -55, 4, 5, 140, Standard}, -70, -14, 4, 0.25, 160, After(16, 10, 160) },
        { "spike-frequency-adaptation", "Spike frequency adaptation",
          {0.01, 0.2, -65, 8, 5, 140, Standard}, -70, -14, 4, 0.25, 85, After(8.5, 30, 85) },
        { "class-1-excitable", "Class 1 excitable",
          {0.02, -0.1, -55, 6, 4.1, 108, Standard}, -60, 6, 4, 0.25, 300,
          Stimulus(0, {Ramp(30, 512, 0, 0.075 * 512)}) },
        { "class-2-excitable", "Class 2 excitable",
          {0.2, 0.26, -65, 0, 5, 140, Standard}, -64, -16.64, 4, 0.25, 300,
          Stimulus(-0.5, {Ramp(30, 512, -0.5, -0.5 + 0.015 * 512)}) },
        { "spike-latency", "Spike latency",
          {0.02, 0.2, -65, 6, 5, 140, Standard}, -70, -14, 5, 0.2, 100,
          Pulses(7.04, {{10, 13}}) },
        { "subthreshold-oscillations", "Subthreshold oscillations",
          {0.05, 0.26, -60, 0, 5, 140, Standard}, -62, -16.12, 4, 0.25, 200,
          Pulses(2, {{20, 25}}) },
        { "resonator", "Resonator",
          {0.1, 0.26, -60, -1, 5, 140, Standard}, -62, -16.12, 4, 0.25, 400,
          Pulses(0.65, {{40, 44}, {60, 64}, {280, 284}, {320, 324}}) },
        { "integrator", "Integrator",
          {0.02, -0.1, -55, 6, 4.1, 108, Standard}, -60, 6, 4, 0.25, 100,
          Stimulus(0, {Step(IntegratorT1, 2, 9), Step(IntegratorT2, 2, 9), Step(70, 2, 9),
                       Step(80, 2, 9)}) },
        { "rebound-spike", "Rebound spike",
          {0.03, 0.25, -60, 4, 5, 140, Standard}, -64, -16, 5, 0.2, 200,
          Pulses(-15, {{20, 25}}) },
        { "rebound-burst", "Rebound burst",
          {0.03, 0.25, -52, 0, 5, 140, Standard}, -64, -16, 5, 0.2, 200,
          Pulses(-15, {{20, 25}}) },
        { "threshold-variability", "Threshold variability",
          {0.03, 0.25, -60, 4, 5, 140, Standard}, -64, -16, 4, 0.25, 100,
          Stimulus(0, {Step(10, 5, 1), Step(80, 5, 1), Step(70, 5, -6)}) },
        { "bistability", "Bistability",
          {0.1, 0.26, -60, 0, 5, 140, Standard}, -61, -15.86, 4, 0.25, 300,
          Stimulus(0.24, {Step(37.5, 5, 1.24), Step(216, 5, 1.24)}) },
        { "depolarizing-after-potential", "Depolarizing after-potential",
          {1, 0.2, -60, -21, 5, 140, Standard}, -70, -14, 10, 0.1, 50,
          Pulses(20, {{9, 11}}) },
        { "accommodation", "Accommodation",
          {0.02, 1, -55, 4, 5, 140, FeatureURule::Accommodation}, -65, -16, 2, 0.5, 400,
          Stimulus(0, {Ramp(0, 200, 0, 8), Ramp(300, 12.5, 0, 4)}) },
        { "inhibition-induced-spiking", "Inhibition-induced spiking",
          {-0.02, -1, -60, 8, 5, 140, Standard}, -63.8, 63.8, 2, 0.5, 350, inhibition() },
        { "inhibition-induced-bursting", "Inhibition-induced bursting",
          {-0.026, -1, -45, -2, 5, 140, Standard}, -63.8, 63.8, 2, 0.5, 350, inhibition() },
    };
    // clang-format on
}

} // namespace

const std::vector<Feature> &Features()
{
    static const std::vector<Feature> features = MakeFeatures();
    return features;
}

const Feature *FindFeature(std::string_view slug)
{
    for (const Feature &feature : Features()) {
        if (slug == feature.slug)
            return &feature;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The features' model behind the model interface

namespace {

constexpr double Limit = 1e6;
// Accommodation's u-nullcline, mV: its rule relaxes u towards nothing, it only follows v + 65.
constexpr double AccommodationV = -65;

// clang-format off
const std::vector<ModelParameter> &FeatureTable()
{
    //  key   unit    min     max    grid fit low fit high hint                              panel bar  its bar
    static const std::vector<ModelParameter> table {
        { "a",  "1/ms", -Limit, Limit, 0, -0.1,  1,     "recovery rate",                 BarId::A, PreciseBar { "a", -100,  2000, 1000, 10 } },
        { "b",  "",     -Limit, Limit, 0, -2,    2,     "recovery sensitivity to v",     BarId::B, PreciseBar { "b", -200,  200,  100,  10 } },
        { "c",  "mV",   -Limit, Limit, 0, -100,  0,     "reset potential",               BarId::C, PreciseBar { "c", -100,  0,    1,    5 } },
        { "d",  "",     -Limit, Limit, 0, -30,   30,    "recovery increment at a spike", BarId::D, PreciseBar { "d", -3000, 3000, 100,  50 } },
        { "e",  "",     -Limit, Limit, 0, 3,     6,     "linear term of dv/dt",          std::nullopt },
        { "f",  "",     -Limit, Limit, 0, 80,    160,   "constant term of dv/dt",        std::nullopt },
        { "V0", "mV",   -Limit, Limit, 0, -90,   -50,   "v at a sweep's start",          std::nullopt },
        { "u0", "",     -Limit, Limit, 0, -30,   70,    "u at a sweep's start",          std::nullopt },
        { "dt", "ms",   0.001,  1,     0, 0.001, 1,     "the step: 1 / n ms, n in 1..1000", std::nullopt },
    };
    return table;
}
// clang-format on

} // namespace

FeatureModel::FeatureModel(const Feature &feature)
    : PreciseModel(feature.stepsPerMs, {feature.V0, feature.u0})
    , feature(&feature)
    , parameters(feature.parameters)
{ }

const std::vector<ModelParameter> &FeatureModel::Table() const
{
    return FeatureTable();
}

double *FeatureModel::Slot(std::string_view key)
{
    FeatureParameters &p = parameters;
    const auto is = [&](const char *name) { return EqualsIgnoringCase(key, name); };
    return is("a") ? &p.a
        : is("b")  ? &p.b
        : is("c")  ? &p.c
        : is("d")  ? &p.d
        : is("e")  ? &p.e
        : is("f")  ? &p.f
        : is("V0") ? &start.v
        : is("u0") ? &start.u
                   : nullptr;
}

void FeatureModel::ClickLevels(float &Vt, float &c) const
{
    // The features' spikes are cut at +30 mV and reset to c.
    Vt = 0;
    c = float(parameters.c);
}

double FeatureModel::VNullcline(double V, double I) const
{
    const FeatureParameters &p = parameters;
    return 0.04 * V * V + p.e * V + p.f + I;
}

double FeatureModel::UNullcline(double V) const
{
    if (VerticalUNullcline())
        return std::numeric_limits<double>::quiet_NaN();
    return parameters.b * V;
}

std::optional<double> FeatureModel::VerticalUNullcline() const
{
    if (parameters.uRule == FeatureURule::Accommodation)
        return AccommodationV;
    return std::nullopt;
}

std::array<double, 4> FeatureModel::Jacobian(double V, double /*U*/) const
{
    // u is updated with the NEW v.
    const FeatureParameters &p = parameters;
    const double dt = Dt();
    const double p1 = 1 + dt * (0.08 * V + p.e);
    if (p.uRule == FeatureURule::Accommodation)
        return {p1, -dt, dt * p.a * p.b * p1, 1 - dt * dt * p.a * p.b};
    return {p1, -dt, dt * p.a * p.b * p1, 1 - dt * p.a - dt * dt * p.a * p.b};
}

std::array<double, 2> FeatureModel::TraceAndDeterminant(double V, double /*U*/) const
{
    // In the closed forms of the map, which round as they always did.
    const FeatureParameters &p = parameters;
    const double dt = Dt();
    const double p1 = 1 + dt * (0.08 * V + p.e);
    if (p.uRule == FeatureURule::Accommodation)
        return {p1 + 1 - dt * dt * p.a * p.b, p1};
    return {p1 + 1 - dt * p.a - dt * dt * p.a * p.b, p1 * (1 - dt * p.a)};
}

std::vector<double> FeatureModel::FixedPointVoltages(double I) const
{
    const FeatureParameters &p = parameters;
    if (p.a == 0)
        return {};
    if (p.uRule == FeatureURule::Accommodation)
        return p.b != 0 ? std::vector<double> {AccommodationV} : std::vector<double> {};
    return QuadraticRoots(0.04, p.e - p.b, p.f + I);
}

std::unique_ptr<LaneStepper> FeatureModel::Lanes() const
{
    return FeatureLanes(parameters, Dt());
}
