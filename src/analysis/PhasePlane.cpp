// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhasePlane.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Answers questions about a model's phase plane by asking the model for its primitives and shaping
// the answers into sampled nullclines, reset and peak lines, and classified fixed points.
// FixedPoints takes candidate voltages from the model, gives each its u, drops those not below the
// peak and passes the rest to Linearise. Linearise gets the trace and determinant of the map's
// Jacobian from the model, and ClassifyMap turns them into eigenvalues and a kind. The one piece
// of state is the plane's own clone of the model.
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
    // Reached only by a value that is none of the enumerators, such as a cast integer.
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

namespace {

// Evenly spaced values with both ends pushed as given, so rounding can't move them: -80 to -40
// with count 5 gives -80, -70, -60, -50, -40. A count of 1 gives only `from`, a smaller one
// nothing.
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

namespace {

// The kind and eigenvalues of a 2x2 map's fixed point from its Jacobian's trace and determinant.
FixedPoint ClassifyMap(double V, double U, double trace, double det)
{
    // The eigenvalues solve x^2 - trace x + det = 0. With trace 1.7 and det 0.72, disc is 0.01,
    // the roots are 0.9 and 0.8, and the point is a stable node.
    const double disc = trace * trace - 4 * det;

    // This initial kind stays for a complex pair whose det is exactly 1.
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
    // A zero larger root means both roots are zero; dividing would give NaN.
    const double small = large != 0 ? det / large : 0.0;
    point.lambda1 = large;
    point.lambda2 = small;
    const double m1 = std::fabs(large);
    const double m2 = std::fabs(small);
    // Tested first, because the last branch calls everything left over a saddle.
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

// ---------------------------------------------------------------------------------------------
// Any model, through its primitives

PhasePlane::PhasePlane(const Model &model)
    : model(model.Clone())
{ }

// Clones again, so that two planes never share one model.
PhasePlane::PhasePlane(const PhasePlane &other)
    : model(other.model->Clone())
{ }

bool PhasePlane::UNullclineIsVertical() const
{
    return model->VerticalUNullcline().has_value();
}

double PhasePlane::VNullcline(double V, double I) const
{
    return model->VNullcline(V, I);
}

double PhasePlane::UNullcline(double V) const
{
    return model->UNullcline(V);
}

std::vector<PlanePoint> PhasePlane::VNullclinePolyline(double I, double vFrom, double vTo,
                                                       int count) const
{
    std::vector<PlanePoint> line;
    for (double V : Grid(vFrom, vTo, count))
        line.push_back({V, VNullcline(V, I)});
    return line;
}

std::vector<PlanePoint> PhasePlane::UNullclinePolyline(double vFrom, double vTo, double uFrom,
                                                       double uTo, int count) const
{
    std::vector<PlanePoint> line;
    // A vertical line has no single u per V, so its two ends are returned and the V range and
    // count go unused.
    if (const std::optional<double> vertical = model->VerticalUNullcline()) {
        line.push_back({*vertical, uFrom});
        line.push_back({*vertical, uTo});
        return line;
    }
    // The kinks and jumps lie exactly on the line.
    const std::vector<PlanePoint> switches = model->UNullclineSwitches();
    // The ends may come in either order; the walk below needs V ascending, and the switches too.
    const double low = std::min(vFrom, vTo);
    const double high = std::max(vFrom, vTo);
    std::size_t next = 0;
    while (next < switches.size() && !(switches[next].v > low))
        ++next;
    for (double V : Grid(low, high, count)) {
        // Switches go in before the first grid point strictly beyond them: between -70 and -60,
        // one at -65 lands in the middle. Two at the same v draw a jump, and the line then has
        // more than count points.
        while (next < switches.size() && V > switches[next].v && switches[next].v < high)
            line.push_back(switches[next++]);
        line.push_back({V, UNullcline(V)});
    }
    return line;
}

std::array<PlanePoint, 2> PhasePlane::ResetLine(double uFrom, double uTo) const
{
    return {model->ResetAt(uFrom), model->ResetAt(uTo)};
}

std::array<PlanePoint, 2> PhasePlane::PeakLine(double uFrom, double uTo) const
{
    return {model->PeakAt(uFrom), model->PeakAt(uTo)};
}

FixedPoint PhasePlane::Linearise(double V, double U) const
{
    const std::array<double, 2> td = model->TraceAndDeterminant(V, U);
    return ClassifyMap(V, U, td[0], td[1]);
}

std::vector<FixedPoint> PhasePlane::FixedPoints(double I) const
{
    std::vector<double> vs = model->FixedPointVoltages(I);
    // Sorted first, since unique drops only neighbouring equals; a voltage named by two pieces
    // then gives one point.
    std::sort(vs.begin(), vs.end());
    vs.erase(std::unique(vs.begin(), vs.end()), vs.end());

    std::vector<FixedPoint> points;
    for (double V : vs) {
        // Both nullclines meet here, so either gives u, but a vertical one can't.
        const double U = UNullclineIsVertical() ? VNullcline(V, I) : UNullcline(V);
        if (!model->BelowPeak(V, U))
            continue;
        FixedPoint point = Linearise(V, U);
        // Rounding can leave the eigenvalue just off 1, so the model's word overrides the computed
        // kind; the eigenvalues stay as computed.
        if (model->FixedPointsMergeAt(V, I))
            point.kind = FixedPointKind::NonHyperbolic;
        points.push_back(point);
    }
    return points;
}
