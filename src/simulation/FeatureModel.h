// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Model.h"
#include "Protocol.h"

#include <string_view>
#include <vector>

// The model of the figure of the twenty neuro-computational features, with each feature's
// parameters, start state, step, duration and stimulus.
//
// Units: the model's own (v in mV, u and I in the model's current units, not pA), time in ms.
// Double precision. One step of tau ms from (v, u) with the current I, evaluated left to right
// as written:
//   v_new = v + tau * (0.04 * (v * v) + e * v + f - u + I)      (e, f) = (5, 140) or (4.1, 108)
//   u_new = u + tau * a * (b * v_new - u)                       -- the NEW v
//   accommodation's rule instead: u_new = u + tau * a * (b * (v_new + 65))
//   spike when v_new > 30 (strictly): the sample shows 30, then v = c, u = u_new + d
// A run starts at v = V0, u = u0 and has the steps t = 0, tau, ..., T (T / tau + 1 of them).

enum class FeatureURule { Standard, Accommodation };

struct FeatureParameters
{
    double a = 0.02;
    double b = 0.2;
    double c = -65;
    double d = 6;
    double e = 5;
    double f = 140;
    FeatureURule uRule = FeatureURule::Standard;

    bool operator==(const FeatureParameters &o) const
    {
        return a == o.a && b == o.b && c == o.c && d == o.d && e == o.e && f == o.f
            && uRule == o.uRule;
    }
};

// The spike cut-off of the features' model, mV, and the value a spike's sample shows.
constexpr double FeaturePeak = 30;

// One step; false, with out untouched, when a result is not finite.
bool FeatureStep(const FeatureParameters &p, double tau, const PreciseState &from, double I,
                 PreciseStep &out);

struct Feature
{
    const char *slug; // "tonic-spiking"
    const char *name; // "Tonic spiking", the title of its plot
    FeatureParameters parameters;
    double V0; // start state
    double u0;
    int stepsPerMs; // 1 / tau
    double tau; // ms, exactly 1.0 / stepsPerMs
    int T; // ms
    // The published stimulus: holding and epochs whose strict ends reproduce its inequalities
    // exactly (see FeatureModel.cpp), in the model's current units.
    Protocol protocol;
};

// The twenty, in the figure's order (row by row, four to a row: A to T).
const std::vector<Feature> &Features();

// By slug, exactly; nullptr for anything else.
const Feature *FindFeature(std::string_view slug);

// The features' model behind the model interface: a feature's parameters, start state, step,
// duration and stimulus, and its phase plane.
class FeatureModel final : public PreciseModel
{
public:
    explicit FeatureModel(const Feature &feature);
    std::unique_ptr<Model> Clone() const override { return std::make_unique<FeatureModel>(*this); }
    const char *Name() const override { return "features"; }
    const char *TypeCode() const override { return feature->slug; }
    const Feature &Type() const { return *feature; }
    const FeatureParameters &Parameters() const { return parameters; }
    void SetURule(FeatureURule rule) { parameters.uRule = rule; }

    const std::vector<ModelParameter> &Table() const override;

    // T / tau + 1 steps: t = 0 .. T, as the figure runs it.
    std::int64_t StepsPerSweep(int T) const override { return std::int64_t(T) * stepsPerMs + 1; }

    bool Step(double I, PreciseStep &out) override
    {
        return Took(FeatureStep(parameters, Dt(), state, I, out), out);
    }
    void StartSweep() override { state = start; }
    double SpikePeak() const override { return FeaturePeak; }
    void ClickLevels(float &Vt, float &c) const override;
    bool CurrentInPicoamperes() const override { return false; }
    bool OwnStimulus() const override { return true; }
    const char *AbsentBarHint() const override
    {
        return "not in the features' model|Not a parameter of the features' model: its equation "
               "(0.04 v² + e v + f - u + I) has no capacitance, rest or threshold potential, "
               "or k";
    }
    const char *OwnDurationHint() const override
    {
        return "T: the feature's duration|A feature runs for the duration it was published with; "
               "the time base returns with the next cell type";
    }
    bool Fitted() const override { return false; }
    // The declared axes, the membrane's down to -90 mV: the rebound and inhibition-induced cells
    // go below -80 mV.
    std::optional<PhaseAxes> Axes() const override { return PhaseAxes {-90, 40, -40, 80}; }
    std::unique_ptr<LaneStepper> Lanes() const override;

    double VNullcline(double V, double I) const override;
    double UNullcline(double V) const override;
    std::optional<double> VerticalUNullcline() const override;
    PlanePoint ResetAt(double U) const override { return {parameters.c, U}; }
    PlanePoint PeakAt(double U) const override { return {FeaturePeak, U}; }
    bool BelowPeak(double V, double /*U*/) const override { return V <= FeaturePeak; }
    std::array<double, 4> Jacobian(double V, double U) const override;
    std::array<double, 2> TraceAndDeterminant(double V, double U) const override;
    std::vector<double> FixedPointVoltages(double I) const override;

private:
    double *Slot(std::string_view key) override;

    const Feature *feature;
    FeatureParameters parameters;
};
