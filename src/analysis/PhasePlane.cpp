// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhasePlane.h"

#include <algorithm>
#include <cmath>
#include <limits>

const char *FixedPointKindName(FixedPointKind kind)
{
    switch (kind) {
    case FixedPointKind::StableNode:
        return "stable node";
    case FixedPointKind::StableFocus:
        return "stable focus";
    case FixedPointKind::Saddle:
        return "saddle";
    case FixedPointKind::UnstableNode:
        return "unstable node";
    case FixedPointKind::UnstableFocus:
        return "unstable focus";
    case FixedPointKind::NonHyperbolic:
        return "non-hyperbolic";
    }
    return "";
}

const char *BifurcationKindName(BifurcationKind kind)
{
    switch (kind) {
    case BifurcationKind::SaddleNode:
        return "saddle-node";
    case BifurcationKind::AndronovHopf:
        return "Andronov–Hopf";
    case BifurcationKind::PeriodDoubling:
        return "period-doubling";
    }
    return "";
}

PhasePlane::PhasePlane(const NeuronModel &model)
    // The same comparison and the same float 0.7 as the step.
    : g(model.Vt < model.v ? 7.0 : double(0.7f))
    , Cap(model.Cap)
    , Vr(model.Vr)
    , Vt(model.Vt)
    , a(model.a)
    , b(model.b)
    , c(model.c)
    , vpeak(model.vpeak)
    , tau(model.tau)
{ }

double PhasePlane::VNullcline(double V, double I) const
{
    return g * (V - Vr) * (V - Vt) + I;
}

double PhasePlane::UNullcline(double V) const
{
    return b * (V - Vr);
}

namespace {

std::vector<double> Grid(double from, double to, int count)
{
    std::vector<double> grid;
    if (count < 1)
        return grid;
    grid.reserve(std::size_t(count));
    grid.push_back(from);
    for (int i = 1; i < count - 1; ++i)
        grid.push_back(from + (to - from) * double(i) / double(count - 1));
    if (count > 1)
        grid.push_back(to);
    return grid;
}

} // namespace

std::vector<PlanePoint> PhasePlane::VNullclinePolyline(double I, double vFrom, double vTo,
                                                       int count) const
{
    std::vector<PlanePoint> line;
    for (double V : Grid(vFrom, vTo, count))
        line.push_back({V, VNullcline(V, I)});
    return line;
}

std::vector<PlanePoint> PhasePlane::UNullclinePolyline(double vFrom, double vTo, int count) const
{
    std::vector<PlanePoint> line;
    for (double V : Grid(vFrom, vTo, count))
        line.push_back({V, UNullcline(V)});
    return line;
}

std::array<PlanePoint, 2> PhasePlane::ResetLine(double uFrom, double uTo) const
{
    return {PlanePoint {c, uFrom}, PlanePoint {c, uTo}};
}

std::array<PlanePoint, 2> PhasePlane::PeakLine(double uFrom, double uTo) const
{
    return {PlanePoint {vpeak, uFrom}, PlanePoint {vpeak, uTo}};
}

double PhasePlane::Slope(double V) const
{
    return tau * g * (2 * V - Vr - Vt) / Cap;
}

double PhasePlane::VAtSlope(double p) const
{
    return (p * Cap / (tau * g) + Vr + Vt) / 2;
}

double PhasePlane::Linear() const
{
    return g * (Vr - Vt) - b;
}

namespace {

// The kind and eigenvalues of a 2x2 map's fixed point from its Jacobian's trace and determinant.
FixedPoint ClassifyMap(double V, double U, double trace, double det)
{
    const double disc = trace * trace - 4 * det;

    FixedPoint point {V, U, FixedPointKind::NonHyperbolic, {}, {}};
    if (disc < 0) {
        const double im = std::sqrt(-disc) / 2;
        point.lambda1 = {trace / 2, im};
        point.lambda2 = {trace / 2, -im};
        // The pair's squared modulus is det.
        if (det < 1)
            point.kind = FixedPointKind::StableFocus;
        else if (det > 1)
            point.kind = FixedPointKind::UnstableFocus;
        return point;
    }

    // The larger root first, without cancellation; the smaller from the product of the roots.
    const double large = (trace + std::copysign(std::sqrt(disc), trace)) / 2;
    const double small = large != 0 ? det / large : 0.0;
    point.lambda1 = large;
    point.lambda2 = small;
    const double m1 = std::fabs(large);
    const double m2 = std::fabs(small);
    if (m1 == 1 || m2 == 1)
        point.kind = FixedPointKind::NonHyperbolic;
    else if (m1 < 1 && m2 < 1)
        point.kind = FixedPointKind::StableNode;
    else if (m1 > 1 && m2 > 1)
        point.kind = FixedPointKind::UnstableNode;
    else
        point.kind = FixedPointKind::Saddle;
    return point;
}

} // namespace

FixedPoint PhasePlane::Linearise(double V, double U) const
{
    const double p = Slope(V);
    const double q = tau * a;
    const double r = tau * tau * a * b / Cap;
    const double trace = 2 + p - q - r;
    // The closed form of the determinant; the product of the entries would cancel.
    const double det = (1 + p) * (1 - q);
    return ClassifyMap(V, U, trace, det);
}

std::vector<FixedPoint> PhasePlane::FixedPoints(double I) const
{
    std::vector<FixedPoint> points;
    if (!(Cap > 0) || !(tau > 0) || a == 0)
        return points;

    const double B = Linear();
    const double disc = B * B - 4 * g * I;
    if (!(disc >= 0))
        return points;

    std::vector<double> roots; // x = V - Vr
    if (disc == 0) {
        roots.push_back(-B / (2 * g));
    } else {
        const double half = -(B + std::copysign(std::sqrt(disc), B)) / 2;
        roots.push_back(half / g);
        roots.push_back(I / half);
        std::sort(roots.begin(), roots.end());
    }

    for (double x : roots) {
        const double V = Vr + x;
        if (!(V < vpeak))
            continue;
        FixedPoint point = Linearise(V, b * x);
        // Two fixed points merged: an eigenvalue is exactly 1 there, whatever rounding says.
        if (roots.size() == 1)
            point.kind = FixedPointKind::NonHyperbolic;
        points.push_back(point);
    }
    return points;
}

std::optional<RestBifurcation> PhasePlane::RestLoss() const
{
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
        const double V = VAtSlope(upper);
        const double x = V - Vr;
        loss.current = -(g * x + B) * x;
        loss.v = V;
        loss.u = b * x;
    }
    if (!(loss.v < vpeak))
        return std::nullopt;
    return loss;
}

// ---------------------------------------------------------------------------------------------
// Any model in double, through its primitives

PrecisePhasePlane::PrecisePhasePlane(const Model &model)
    : model(model.Clone())
{ }

PrecisePhasePlane::PrecisePhasePlane(const PrecisePhasePlane &other)
    : model(other.model->Clone())
{ }

bool PrecisePhasePlane::UNullclineIsVertical() const
{
    return model->VerticalUNullcline().has_value();
}

double PrecisePhasePlane::VNullcline(double V, double I) const
{
    return model->VNullcline(V, I);
}

double PrecisePhasePlane::UNullcline(double V) const
{
    return model->UNullcline(V);
}

std::vector<PlanePoint> PrecisePhasePlane::VNullclinePolyline(double I, double vFrom, double vTo,
                                                              int count) const
{
    std::vector<PlanePoint> line;
    for (double V : Grid(vFrom, vTo, count))
        line.push_back({V, VNullcline(V, I)});
    return line;
}

std::vector<PlanePoint> PrecisePhasePlane::UNullclinePolyline(double vFrom, double vTo,
                                                              double uFrom, double uTo,
                                                              int count) const
{
    std::vector<PlanePoint> line;
    if (const std::optional<double> vertical = model->VerticalUNullcline()) {
        line.push_back({*vertical, uFrom});
        line.push_back({*vertical, uTo});
        return line;
    }
    // The kinks and jumps lie exactly on the line.
    const std::vector<PlanePoint> switches = model->UNullclineSwitches();
    const double low = std::min(vFrom, vTo);
    const double high = std::max(vFrom, vTo);
    std::size_t next = 0;
    while (next < switches.size() && !(switches[next].v > low))
        ++next;
    for (double V : Grid(low, high, count)) {
        while (next < switches.size() && V > switches[next].v && switches[next].v < high)
            line.push_back(switches[next++]);
        line.push_back({V, UNullcline(V)});
    }
    return line;
}

std::array<PlanePoint, 2> PrecisePhasePlane::ResetLine(double uFrom, double uTo) const
{
    return {model->ResetAt(uFrom), model->ResetAt(uTo)};
}

std::array<PlanePoint, 2> PrecisePhasePlane::PeakLine(double uFrom, double uTo) const
{
    return {model->PeakAt(uFrom), model->PeakAt(uTo)};
}

FixedPoint PrecisePhasePlane::Linearise(double V, double U) const
{
    const std::array<double, 2> td = model->TraceAndDeterminant(V, U);
    return ClassifyMap(V, U, td[0], td[1]);
}

std::vector<FixedPoint> PrecisePhasePlane::FixedPoints(double I) const
{
    std::vector<double> vs = model->FixedPointVoltages(I);
    std::sort(vs.begin(), vs.end());
    vs.erase(std::unique(vs.begin(), vs.end()), vs.end());

    std::vector<FixedPoint> points;
    for (double V : vs) {
        const double U = UNullclineIsVertical() ? VNullcline(V, I) : UNullcline(V);
        if (!model->BelowPeak(V, U))
            continue;
        points.push_back(Linearise(V, U));
    }
    return points;
}
