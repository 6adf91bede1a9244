// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramModel.h"

#include "AsciiCase.h"

#include <cmath>

namespace {

// The bar of a key of the program's table; nullopt for vpeak and every other key.
std::optional<BarId> BarOfKey(std::string_view key)
{
    const ParameterBar *bar = FindBar(key);
    if (!bar || bar->id == BarId::T)
        return std::nullopt;
    return bar->id;
}

std::vector<ModelParameter> MakeTable()
{
    std::vector<ModelParameter> table;
    static const char *const Units[] = {"pF", "mV", "mV", "", "1/ms", "", "mV", "pA"};
    static const char *const Hints[] = {"membrane capacitance",    "resting potential",
                                        "instantaneous threshold", "shown, not stepped",
                                        "recovery rate",           "recovery sensitivity to v",
                                        "reset potential",         "recovery increment at a spike"};
    int i = 0;
    for (const ParameterBar &bar : ParameterBars()) {
        if (bar.id == BarId::T)
            continue;
        const double a = BarValue(bar.id, bar.Min), b = BarValue(bar.id, bar.Max);
        const double low = std::min(a, b), high = std::max(a, b);
        const double grid = (bar.id == BarId::K || bar.id == BarId::A) ? 0.01 : 1;
        // k is not stepped, so no fit searches it.
        const bool fitted = bar.id != BarId::K;
        table.push_back({bar.name, Units[i], low, high, grid, fitted ? low : 0, fitted ? high : 0,
                         Hints[i], bar.id});
        ++i;
    }
    return table;
}

} // namespace

ProgramModel::ProgramModel(const NeuronPreset *preset, NeuronModel *bound)
    : preset(preset)
    , m(bound ? bound : &own)
{ }

ProgramModel::ProgramModel(const ProgramModel &other)
    : Model(other)
    , preset(other.preset)
    , own(*other.m)
    , m(&own)
{ }

std::unique_ptr<Model> ProgramModel::Clone() const
{
    return std::make_unique<ProgramModel>(*this);
}

const std::vector<ModelParameter> &ProgramModel::Table() const
{
    static const std::vector<ModelParameter> table = MakeTable();
    return table;
}

std::optional<double> ProgramModel::Value(std::string_view key) const
{
    if (const std::optional<BarId> id = BarOfKey(key))
        return double(ModelValue(*m, *id));
    return std::nullopt;
}

bool ProgramModel::SetValue(std::string_view key, double value)
{
    const std::optional<BarId> id = BarOfKey(key);
    const ModelParameter *tableRow = Find(key);
    if (!id || !tableRow || !std::isfinite(value) || value < tableRow->min || value > tableRow->max)
        return false;
    WriteBarValue(*m, *id, BarPositionFor(*id, value));
    return true;
}

std::int64_t ProgramModel::StepsPerSweep(int T) const
{
    if (m->tau <= 0)
        return 1;
    return std::int64_t(T) / m->tau + 2;
}

const PreciseState &ProgramModel::State() const
{
    view = {m->LastV, m->LastU, 0};
    return view;
}

const PreciseState &ProgramModel::Start() const
{
    view = {0, m->u, 0};
    return view;
}

void ProgramModel::SetState(const PreciseState &to)
{
    m->LastV = float(to.v);
    m->LastU = float(to.u);
}

bool ProgramModel::Step(double I, PreciseStep &out)
{
    m->I = static_cast<float>(I);
    bool spike = false;
    if (!m->NeuronStep(m->LastV, m->LastU, m->I, m->NextV, m->NextU, &spike))
        return false;
    out.shownV = m->NextV;
    out.next = {m->NextV, m->NextU, 0};
    out.spike = spike;
    m->LastV = m->NextV;
    m->LastU = m->NextU;
    return true;
}

void ProgramModel::StartSweep()
{
    // Every sweep from 0 mV and the rest recovery value.
    m->LastV = 0;
    m->LastU = m->u;
}

void ProgramModel::ClickLevels(float &Vt, float &c) const
{
    Vt = m->Vt;
    c = m->c;
}

double ProgramModel::Gain() const
{
    return m->Vt < m->v ? 7.0 : double(0.7f);
}

double ProgramModel::VNullcline(double V, double I) const
{
    return Gain() * (V - m->Vr) * (V - m->Vt) + I;
}

double ProgramModel::UNullcline(double V) const
{
    return m->b * (V - m->Vr);
}

std::array<double, 4> ProgramModel::Jacobian(double V, double /*U*/) const
{
    // The recovery update sees the new v (semi-implicit).
    const double tau = m->tau, cap = m->Cap, a = m->a, b = m->b;
    const double p1 = 1 + tau * Gain() * (2 * V - m->Vr - m->Vt) / cap;
    const double q = tau * a;
    return {p1, -tau / cap, q * b * p1, 1 - q - tau * tau * a * b / cap};
}

std::vector<double> ProgramModel::FixedPointVoltages(double I) const
{
    if (m->a == 0 || !(m->Cap > 0))
        return {};
    const double g = Gain();
    std::vector<double> vs;
    for (double x : QuadraticRoots(g, g * (m->Vr - m->Vt) - m->b, I))
        vs.push_back(m->Vr + x);
    return vs;
}
