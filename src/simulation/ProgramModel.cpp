// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramModel.h"

#include "AsciiCase.h"

#include <cmath>
#include <limits>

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

std::array<double, 2> ProgramModel::TraceAndDeterminant(double V, double /*U*/) const
{
    // With p = tau g (2V - Vr - Vt) / Cap, q = tau a, r = tau^2 a b / Cap:
    // trace = 2 + p - q - r, det = (1 + p)(1 - q).
    const double tau = m->tau, cap = m->Cap, a = m->a, b = m->b;
    const double p = tau * Gain() * (2 * V - m->Vr - m->Vt) / cap;
    const double q = tau * a;
    const double r = tau * tau * a * b / cap;
    return {2 + p - q - r, (1 + p) * (1 - q)};
}

double ProgramModel::Linear() const
{
    // In double, as every primitive here: the float difference would round.
    return Gain() * (double(m->Vr) - double(m->Vt)) - m->b;
}

std::vector<double> ProgramModel::FixedPointVoltages(double I) const
{
    // With a = 0 every point of the v-nullcline is fixed: no isolated points to report.
    if (m->a == 0 || !(m->Cap > 0) || !(m->tau > 0))
        return {};
    std::vector<double> vs;
    for (double x : QuadraticRoots(Gain(), Linear(), I))
        vs.push_back(m->Vr + x);
    return vs;
}

bool ProgramModel::FixedPointsMergeAt(double V, double I) const
{
    // The double root of the quadratic, as QuadraticRoots finds it.
    const double g = Gain(), B = Linear();
    return B * B - 4 * g * I == 0 && V == m->Vr + -B / (2 * g);
}

std::optional<RestBifurcation> ProgramModel::RestLoss() const
{
    // The rest point is the lower fixed point (the one on the branch through V = Vr at I = 0);
    // along that branch the Jacobian's p = tau g (2V - Vr - Vt) / Cap grows with the current, so
    // the stability conditions of a 2x2 map (|det| < 1, |trace| < 1 + det) cut out one interval of
    // p, whose upper end gives the current in closed form. None when that branch is nowhere
    // stable, for a = 0, or when the loss would lie at or above vpeak. Period doubling needs
    // tau a > 2, which no setting of the bars reaches.
    const double Cap = m->Cap, tau = m->tau, a = m->a, b = m->b, Vr = m->Vr, Vt = m->Vt;
    const double g = Gain();
    if (!(Cap > 0) || !(tau > 0) || a == 0)
        return std::nullopt;

    const double q = tau * a;
    const double r = tau * tau * a * b / Cap;
    // The rest point lies below the fold, where f'(V) < b, i.e. p < pFold. There the condition
    // "no eigenvalue +1", q (pFold - p) > 0, holds exactly when q > 0.
    const double pFold = tau * b / Cap;
    if (!(q > 0))
        return std::nullopt;

    constexpr double inf = std::numeric_limits<double>::infinity();
    double lower = -inf;
    double upper = pFold;
    BifurcationKind kind = BifurcationKind::SaddleNode;

    // No eigenvalue -1: (2 - q) p + (4 - 2q - r) > 0.
    const double flipConst = 4 - 2 * q - r;
    if (q < 2) {
        lower = std::max(lower, -flipConst / (2 - q));
    } else if (q > 2) {
        const double pFlip = flipConst / (q - 2);
        if (pFlip < upper) {
            upper = pFlip;
            kind = BifurcationKind::PeriodDoubling;
        }
    } else if (!(flipConst > 0)) {
        return std::nullopt;
    }

    // det < 1: q - (1 - q) p > 0. Where this bound and the fold's coincide the point merges
    // before it could oscillate: saddle-node.
    if (q < 1) {
        const double pHopf = q / (1 - q);
        if (pHopf < upper) {
            upper = pHopf;
            kind = BifurcationKind::AndronovHopf;
        }
    } else if (q > 1) {
        lower = std::max(lower, q / (1 - q));
    }

    if (!(lower < upper))
        return std::nullopt;

    const double B = Linear();
    RestBifurcation loss {};
    loss.kind = kind;
    if (kind == BifurcationKind::SaddleNode) {
        const double x = -B / (2 * g);
        loss.current = B * B / (4 * g);
        loss.v = Vr + x;
        loss.u = b * x;
    } else {
        const double V = (upper * Cap / (tau * g) + Vr + Vt) / 2;
        const double x = V - Vr;
        loss.current = -(g * x + B) * x;
        loss.v = V;
        loss.u = b * x;
    }
    if (!(loss.v < m->vpeak))
        return std::nullopt;
    return loss;
}
