// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Model.h"
#include "NeuronModel.h"
#include "Presets.h"

// The program's own model (NeuronModel: float values, every operation in long double) behind the
// model interface. Its parameters lie on the grid of the parameter panel's bars; its sweeps run
// by the time base T and the step tau, from 0 mV and the rest recovery value, and a sweep's last
// step (the one past T) is shown but not carried over.
//
// The engine binds one to its own NeuronModel (RunEngine::model), which the window and the tests
// read and write directly; a clone owns a copy.
class ProgramModel final : public Model
{
public:
    explicit ProgramModel(const NeuronPreset *preset = nullptr, NeuronModel *bound = nullptr);
    ProgramModel(const ProgramModel &other);
    ProgramModel &operator=(const ProgramModel &) = delete;
    std::unique_ptr<Model> Clone() const override;
    const char *Name() const override { return "program"; }
    const char *TypeCode() const override { return preset ? preset->code : ""; }
    const NeuronPreset *Preset() const { return preset; }
    void SetPreset(const NeuronPreset *loaded) { preset = loaded; }
    NeuronModel &Neuron() { return *m; }
    const NeuronModel &Neuron() const { return *m; }

    const std::vector<ModelParameter> &Table() const override;
    std::optional<double> Value(std::string_view key) const override;
    // Writes the value of the bar position nearest value (the panel's own rounding); the
    // engine moves the bar instead, so that the window follows.
    bool SetValue(std::string_view key, double value) override;

    int StepsPerTick() const override { return 1; }
    double Dt() const override { return double(m->tau); }
    double StepTime(std::int64_t step) const override { return double(step) * double(m->tau); }
    // The steps t = 0, tau, ... up to the first past T.
    std::int64_t StepsPerSweep(int T) const override;
    bool InDouble() const override { return false; }

    const PreciseState &State() const override;
    const PreciseState &Start() const override;
    void SetState(const PreciseState &to) override;
    bool Step(double I, PreciseStep &out) override;
    void StartSweep() override;
    double SpikePeak() const override { return m->vpeak; }
    void ClickLevels(float &Vt, float &c) const override;

    double VNullcline(double V, double I) const override;
    double UNullcline(double V) const override;
    PlanePoint ResetAt(double U) const override { return {m->c, U}; }
    PlanePoint PeakAt(double U) const override { return {m->vpeak, U}; }
    bool BelowPeak(double V, double /*U*/) const override { return V < m->vpeak; }
    std::array<double, 4> Jacobian(double V, double U) const override;
    // In closed form: the determinant from the Jacobian's entries would cancel.
    std::array<double, 2> TraceAndDeterminant(double V, double U) const override;
    std::vector<double> FixedPointVoltages(double I) const override;
    bool FixedPointsMergeAt(double V, double I) const override;
    bool StatesRestLoss() const override { return true; }
    std::optional<RestBifurcation> RestLoss() const override;

private:
    // The step's gain: 7.0 when Vt < v (the rest state), else the float nearest 0.7.
    double Gain() const;
    // B of the fixed points' quadratic g x^2 + B x + I = 0 in x = V - Vr.
    double Linear() const;

    const NeuronPreset *preset;
    NeuronModel own;
    NeuronModel *m;
    mutable PreciseState view; // State() and Start() in double
};
