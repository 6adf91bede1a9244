// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhasePlane.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Computes nullclines, fixed points and rest-state loss for maps that advance a neuron's (V, U) by
// one time step. PhasePlane serves one model and PrecisePhasePlane two others; both copy their
// parameters on construction, so queries may come in any order and later edits to the source model
// have no effect. In either class FixedPoints first finds candidate V where the nullclines meet,
// discards those from which a step would spike, and hands the rest to Linearise. That method forms
// the trace and determinant of the step's Jacobian, and ClassifyMap turns them into eigenvalues
// and a kind, so both classes judge stability alike.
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
    // Reached only by a value outside the enumeration. With no default label, compilers that check
    // enum switches can still report an enumerator that has no case.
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

// Setting the bracket of the V update to zero and solving for U gives this parabola. With g = 0.7,
// Vr = -60, Vt = -40 and I = 50, V = -50 gives 0.7 * 10 * (-10) + 50 = -20.
double PhasePlane::VNullcline(double V, double I) const
{
    return g * (V - Vr) * (V - Vt) + I;
}

double PhasePlane::UNullcline(double V) const
{
    return b * (V - Vr);
}

namespace {

// Both ends are pushed as given, so they carry no rounding, and from may exceed to. Grid(-80, 40,
// 4) gives -80, -40, 0, 40.
std::vector<double> Grid(double from, double to, int count)
{
    std::vector<double> grid;
    if (count < 1)
        return grid;
    // The count is at least 1 here, so the conversion to an unsigned size cannot wrap.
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
    // Zero midway between Vr and Vt, negative below. With tau = 1, g = 0.7, Cap = 100, Vr = -60
    // and Vt = -40, V = -60 gives 0.7 * (-20) / 100 = -0.14.
    return tau * g * (2 * V - Vr - Vt) / Cap;
}

// Divides by tau * g, so RestLoss rejects a non-positive tau before it calls this.
double PhasePlane::VAtSlope(double p) const
{
    return (p * Cap / (tau * g) + Vr + Vt) / 2;
}

double PhasePlane::Linear() const
{
    // Comes from putting V = Vr + x into both nullclines and collecting the terms in x. With g =
    // 0.7, Vr - Vt = -20 and b = -2 it is -14 + 2 = -12.
    return g * (Vr - Vt) - b;
}

namespace {

// The kind and eigenvalues of a 2x2 map's fixed point from its Jacobian's trace and determinant.
FixedPoint ClassifyMap(double V, double U, double trace, double det)
{
    // Discriminant of lambda^2 - trace * lambda + det; below zero the eigenvalues are a complex
    // pair.
    const double disc = trace * trace - 4 * det;

    // Starts as non-hyperbolic so that a complex pair with det exactly 1, which neither test below
    // matches, keeps that kind.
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
    // large is 0 only when the trace and the discriminant both are, and then both eigenvalues are
    // 0; the test avoids 0 / 0. Trace 1.7 and det 0.72 give large = (1.7 + 0.1) / 2 = 0.9 and
    // small = 0.72 / 0.9 = 0.8, a stable node.
    const double small = large != 0 ? det / large : 0.0;
    point.lambda1 = large;
    point.lambda2 = small;
    const double m1 = std::fabs(large);
    const double m2 = std::fabs(small);
    // Must come before the other tests: a modulus of exactly 1 is neither inside nor outside and
    // would otherwise end up in the saddle branch.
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
    // With tau = 1, a = 0.03, b = -2, Cap = 100 and p = -0.14: q = 0.03, r = -0.0006, trace =
    // 1.8306 and det = 0.86 * 0.97 = 0.8342. The eigenvalues are about 0.975 and 0.856, so the
    // point is a stable node.
    const double trace = 2 + p - q - r;
    // The closed form of the determinant; the product of the entries would cancel.
    const double det = (1 + p) * (1 - q);
    return ClassifyMap(V, U, trace, det);
}

std::vector<FixedPoint> PhasePlane::FixedPoints(double I) const
{
    std::vector<FixedPoint> points;
    // The negated comparisons also turn away NaN. Cap must be positive before Linearise divides by
    // it.
    if (!(Cap > 0) || !(tau > 0) || a == 0)
        return points;

    const double B = Linear();
    const double disc = B * B - 4 * g * I;
    // A negative discriminant means the current has lifted the parabola clear of the line, so the
    // nullclines no longer meet.
    if (!(disc >= 0))
        return points;

    std::vector<double> roots; // x = V - Vr
    if (disc == 0) {
        roots.push_back(-B / (2 * g));
    } else {
        // B and the square root are added with the same sign, so no digits cancel and half is
        // never 0 here. The other root follows from the product of the roots, I / g. With g = 0.7,
        // B = -12 and I = 50: disc = 4, half = 7, and the roots are 10 and 50 / 7, about 7.14.
        const double half = -(B + std::copysign(std::sqrt(disc), B)) / 2;
        roots.push_back(half / g);
        roots.push_back(I / half);
        // Which of the two roots is larger depends on the signs of B and I, while callers are
        // promised ascending V.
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

// Works in p, the scaled slope, rather than in current: each stability condition is linear in p,
// so together they leave one open interval. The condition that sets its upper end names the
// bifurcation, and that end is then turned back into V, U and current.
std::optional<RestBifurcation> PhasePlane::RestLoss() const
{
    if (!(Cap > 0) || !(tau > 0) || a == 0)
        return std::nullopt;

    const double q = tau * a;
    const double r = tau * tau * a * b / Cap;
    // The rest point lies below the fold, where f'(V) < b, i.e. p < pFold. There the condition
    // "no eigenvalue +1", q (pFold - p) > 0, holds exactly when q > 0.
    const double pFold = tau * b / Cap;
    // With q at or below 0 the condition on eigenvalue +1 fails everywhere below the fold, so no
    // part of the branch is stable.
    if (!(q > 0))
        return std::nullopt;

    constexpr double inf = std::numeric_limits<double>::infinity();
    // The interval starts with the fold as its upper end. Every condition below may only narrow
    // it, and kind must change together with upper.
    double lower = -inf;
    double upper = pFold;
    BifurcationKind kind = BifurcationKind::SaddleNode;

    // No eigenvalue -1: (2 - q) p + (4 - 2q - r) > 0.
    const double flipConst = 4 - 2 * q - r;
    // Dividing by 2 - q keeps the inequality's direction when q < 2, which bounds p from below,
    // and reverses it when q > 2, which bounds p from above. At q = 2 the p term drops out and
    // only the constant decides.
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
        // With tau = 1, a = 0.03 and Cap = 100 this is 0.03 / 0.97, about 0.0309. For b = -2 the
        // fold at -0.02 comes first, a saddle-node; for b = 5 the fold moves to 0.05 and the
        // Andronov-Hopf point is reached first.
        const double pHopf = q / (1 - q);
        if (pHopf < upper) {
            upper = pHopf;
            kind = BifurcationKind::AndronovHopf;
        }
    } else if (q > 1) {
        // The division by a negative 1 - q turns the condition into a lower bound: q = 1.5
        // requires p > -3. At q = 1 the determinant is 0 whatever p is, so that case adds no
        // bound.
        lower = std::max(lower, q / (1 - q));
    }

    // An empty interval means no point of the lower branch is stable, so there is no stability to
    // lose.
    if (!(lower < upper))
        return std::nullopt;

    const double B = Linear();
    RestBifurcation loss {};
    loss.kind = kind;
    if (kind == BifurcationKind::SaddleNode) {
        // At the fold the quadratic has a double root, so 4 g I = B^2. With B = -12 and g = 0.7
        // the current is 144 / 2.8, about 51.4, and x = 12 / 1.4, about 8.57.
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
// The book's and the features' models

namespace {

// Where TC and RTN switch b, and FS's recovery threshold and gain (see BookModel.h).
constexpr double ThalamicSwitch = -65;
constexpr double FsThreshold = -55;
constexpr double FsGain = 0.025;
// The moving peak and reset of TC and LTS, mV per pA.
constexpr double TcPeakFactor = 0.1;
// These factors are magnitudes; ResetLine, PeakLine and BelowPeak apply the signs, which differ
// between TC and LTS.
constexpr double LtsPeakFactor = 0.1;
constexpr double LtsResetFactor = 0.04;
// Accommodation's u-nullcline, mV.
constexpr double AccommodationV = -65;

// The real roots of alpha y^2 + beta y + gamma = 0, ascending, without cancellation; a double
// root once. alpha != 0.
std::vector<double> QuadraticRoots(double alpha, double beta, double gamma)
{
    std::vector<double> roots;
    const double disc = beta * beta - 4 * alpha * gamma;
    if (!(disc >= 0))
        return roots;
    if (disc == 0) {
        roots.push_back(-beta / (2 * alpha));
        return roots;
    }
    const double half = -(beta + std::copysign(std::sqrt(disc), beta)) / 2;
    roots.push_back(half / alpha);
    // The second root comes from the product of the roots, or from their sum if half is 0. For
    // 0.04 y^2 + 4.8 y + 140 the discriminant is 0.64, half is -2.8, and the roots are -70 and 140
    // / -2.8 = -50.
    roots.push_back(half != 0 ? gamma / half : -beta / alpha - half / alpha);
    std::sort(roots.begin(), roots.end());
    return roots;
}

// Roots of h on [from, to]: grid points where h is exactly 0, and one bisected root in every grid
// interval whose ends differ in sign.
template<class F> std::vector<double> BracketedRoots(F h, double from, double to, int intervals)
{
    std::vector<double> roots;
    double x0 = from;
    double h0 = h(x0);
    if (h0 == 0)
        roots.push_back(x0);
    for (int i = 1; i <= intervals; ++i) {
        // The last grid point is the end value itself, so a root exactly there is not missed
        // through rounding.
        const double x1 = i == intervals ? to : from + (to - from) * double(i) / intervals;
        const double h1 = h(x1);
        // A zero on a grid point is recorded once, as the right end of its interval; the h0 != 0
        // test then keeps the next interval from reporting it again.
        if (h1 == 0) {
            roots.push_back(x1);
        } else if (h0 != 0 && (h0 < 0) != (h1 < 0)) {
            double lo = x0, hi = x1, hlo = h0;
            for (int k = 0; k < 200; ++k) {
                const double mid = lo + (hi - lo) / 2;
                // Once lo and hi are neighbouring doubles the midpoint equals one of them, and
                // halving further would change nothing.
                if (mid <= lo || mid >= hi)
                    break;
                const double hm = h(mid);
                if (hm == 0) {
                    lo = hi = mid;
                    break;
                }
                // Keeps h(lo) and h(hi) of opposite sign, so the root stays enclosed.
                if ((hm < 0) == (hlo < 0)) {
                    lo = mid;
                    hlo = hm;
                } else {
                    hi = mid;
                }
            }
            roots.push_back(lo + (hi - lo) / 2);
        }
        x0 = x1;
        h0 = h1;
    }
    return roots;
}

} // namespace

PrecisePhasePlane::PrecisePhasePlane(const PreciseModel &model)
    : model(model)
{ }

bool PrecisePhasePlane::UNullclineIsVertical() const
{
    return !Book() && model.feature.uRule == FeatureURule::Accommodation;
}

double PrecisePhasePlane::VNullcline(double V, double I) const
{
    if (Book()) {
        const BookParameters &p = model.book;
        return p.k * (V - p.vr) * (V - p.vt) + I;
    }
    const FeatureParameters &p = model.feature;
    // With e = 5, f = 140 and I = 0, V = -70 gives 196 - 350 + 140 = -14, which is also b V for b
    // = 0.2, so the nullclines cross there.
    return 0.04 * V * V + p.e * V + p.f + I;
}

double PrecisePhasePlane::UNullcline(double V) const
{
    if (Book()) {
        const BookParameters &p = model.book;
        switch (p.rule) {
        case BookRule::FS: {
            if (V < FsThreshold)
                return 0;
            const double x = V - FsThreshold;
            return FsGain * (x * x * x);
        }
        case BookRule::TC:
        case BookRule::RTN:
            // V = -65 itself takes the lower b. USlope and the pieces in FixedPoints draw the
            // boundary the same way and must change together with this.
            return (V > ThalamicSwitch ? p.bAbove : p.b) * (V - p.vr);
        case BookRule::Plain:
        case BookRule::LTS:
            break;
        }
        return p.b * (V - p.vr);
    }
    // This rule has no single U for a V, so callers in this class test UNullclineIsVertical before
    // they use the value.
    if (UNullclineIsVertical())
        return std::numeric_limits<double>::quiet_NaN();
    return model.feature.b * V;
}

double PrecisePhasePlane::USlope(double V) const
{
    if (Book()) {
        const BookParameters &p = model.book;
        switch (p.rule) {
        case BookRule::FS: {
            if (V < FsThreshold)
                return 0;
            const double x = V - FsThreshold;
            // The derivative of the cubic in UNullcline: 10 mV above the threshold, 3 * 0.025 *
            // 100 = 7.5.
            return 3 * FsGain * x * x;
        }
        case BookRule::TC:
        case BookRule::RTN:
            return V > ThalamicSwitch ? p.bAbove : p.b;
        case BookRule::Plain:
        case BookRule::LTS:
            break;
        }
        return p.b;
    }
    return model.feature.b;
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
    if (UNullclineIsVertical()) {
        line.push_back({AccommodationV, uFrom});
        line.push_back({AccommodationV, uTo});
        return line;
    }
    // The kinks and jumps lie exactly on the line: FS's threshold, the thalamic switch.
    double edge = std::numeric_limits<double>::quiet_NaN();
    if (Book() && model.book.rule == BookRule::FS)
        edge = FsThreshold;
    else if (Book() && (model.book.rule == BookRule::TC || model.book.rule == BookRule::RTN))
        edge = ThalamicSwitch;
    // The walk must ascend, because the edge is inserted before the first grid point that exceeds
    // it; a reversed range therefore comes out in ascending order too.
    const double low = std::min(vFrom, vTo);
    const double high = std::max(vFrom, vTo);
    // With edge still NaN both comparisons are false, so a rule without an edge counts as done
    // from the start.
    bool edgeDone = !(edge > low && edge < high);
    for (double V : Grid(low, high, count)) {
        if (!edgeDone && V > edge) {
            const BookParameters &p = model.book;
            // Gives the value on the lower side. With vr = -60, b = 10 and bAbove = 2 the line
            // gets -50 and then -10 at V = -65. The inserted points come on top of count.
            line.push_back({edge, UNullcline(edge)});
            // The other side of the thalamic jump, at the same V.
            if (p.rule != BookRule::FS)
                line.push_back({edge, p.bAbove * (edge - p.vr)});
            edgeDone = true;
        }
        line.push_back({V, UNullcline(V)});
    }
    return line;
}

std::array<PlanePoint, 2> PrecisePhasePlane::ResetLine(double uFrom, double uTo) const
{
    if (!Book())
        return {PlanePoint {model.feature.c, uFrom}, PlanePoint {model.feature.c, uTo}};
    const BookParameters &p = model.book;
    // V is linear in U along this line, so its two ends define it. For TC with c = -60, U = 100
    // moves the reset to -70.
    const auto at = [&](double U) {
        if (p.rule == BookRule::TC)
            return PlanePoint {p.c - TcPeakFactor * U, U};
        if (p.rule == BookRule::LTS)
            return PlanePoint {p.c + LtsResetFactor * U, U};
        return PlanePoint {p.c, U};
    };
    return {at(uFrom), at(uTo)};
}

std::array<PlanePoint, 2> PrecisePhasePlane::PeakLine(double uFrom, double uTo) const
{
    if (!Book())
        return {PlanePoint {FeaturePeak, uFrom}, PlanePoint {FeaturePeak, uTo}};
    const BookParameters &p = model.book;
    const auto at = [&](double U) {
        if (p.rule == BookRule::TC)
            return PlanePoint {p.vpeak + TcPeakFactor * U, U};
        if (p.rule == BookRule::LTS)
            return PlanePoint {p.vpeak - LtsPeakFactor * U, U};
        return PlanePoint {p.vpeak, U};
    };
    return {at(uFrom), at(uTo)};
}

bool PrecisePhasePlane::BelowPeak(double V, double U) const
{
    // Where the step does not spike: the strict rules (TC, LTS, the features) spike only above
    // their peak, the others from it on.
    if (!Book())
        return V <= FeaturePeak;
    const BookParameters &p = model.book;
    if (p.rule == BookRule::TC)
        return V <= p.vpeak + TcPeakFactor * U;
    if (p.rule == BookRule::LTS)
        return V <= p.vpeak - LtsPeakFactor * U;
    return V < p.vpeak;
}

FixedPoint PrecisePhasePlane::Linearise(double V, double U) const
{
    const double dt = model.Dt();
    if (Book()) {
        const BookParameters &p = model.book;
        const double p1 = 1 + dt * p.k * (2 * V - p.vr - p.vt) / p.C;
        const double j12 = -dt / p.C;
        // This step updates u from the old V, so the entry lacks the factor 1 + p found in the
        // features' model.
        const double j21 = dt * p.a * USlope(V);
        const double j22 = 1 - dt * p.a;
        return ClassifyMap(V, U, p1 + j22, p1 * j22 - j12 * j21);
    }
    const FeatureParameters &p = model.feature;
    const double p1 = 1 + dt * (0.08 * V + p.e);
    // In the features' determinants the dt^2 a b terms of the two products cancel, leaving p1 here
    // and p1 * (1 - dt a) for the other rules.
    if (p.uRule == FeatureURule::Accommodation)
        return ClassifyMap(V, U, p1 + 1 - dt * dt * p.a * p.b, p1);
    return ClassifyMap(V, U, p1 + 1 - dt * p.a - dt * dt * p.a * p.b, p1 * (1 - dt * p.a));
}

std::vector<FixedPoint> PrecisePhasePlane::FixedPoints(double I) const
{
    std::vector<double> vs; // candidate V, each checked against its piece
    const auto add = [&](double V, bool inPiece) {
        if (inPiece && std::isfinite(V))
            vs.push_back(V);
    };
    if (Book()) {
        const BookParameters &p = model.book;
        if (p.a == 0 || !(p.C > 0))
            return {};
        // A straight piece U = bp (V - vr): k x^2 + (k (vr - vt) - bp) x + I = 0, x = V - vr.
        const auto straight = [&](double bp, auto inPiece) {
            // With k = 0 the v-nullcline is flat and the quadratic becomes a straight line, which
            // QuadraticRoots cannot take. A zero slope then has either no solution or every V as
            // one, so nothing is added.
            if (p.k == 0) {
                const double slope = -bp; // (k (vr - vt) - bp) with k = 0
                if (slope != 0)
                    add(p.vr - I / slope, inPiece(p.vr - I / slope));
                return;
            }
            // The quadratic knows nothing of where its piece ends, so a root that lies on the far
            // side of the edge is dropped by inPiece.
            for (double x : QuadraticRoots(p.k, p.k * (p.vr - p.vt) - bp, I))
                add(p.vr + x, inPiece(p.vr + x));
        };
        const auto any = [](double) { return true; };
        switch (p.rule) {
        case BookRule::Plain:
        case BookRule::LTS:
            straight(p.b, any);
            break;
        case BookRule::TC:
        case BookRule::RTN:
            straight(p.b, [](double V) { return V <= ThalamicSwitch; });
            straight(p.bAbove, [](double V) { return V > ThalamicSwitch; });
            break;
        case BookRule::FS: {
            // Leaves out -55 itself, which the cubic search covers as its first grid point.
            straight(0, [](double V) { return V < FsThreshold; });
            // The cubic piece, up to the peak (no fixed point lies above it).
            const auto h = [&](double V) { return VNullcline(V, I) - UNullcline(V); };
            if (p.vpeak > FsThreshold) {
                for (double V : BracketedRoots(h, FsThreshold, p.vpeak, 4096))
                    add(V, true);
            }
            break;
        }
        }
    } else {
        const FeatureParameters &p = model.feature;
        if (p.a == 0)
            return {};
        if (p.uRule == FeatureURule::Accommodation) {
            // With b = 0 this rule never changes u, so fixed points would not be isolated.
            if (p.b != 0)
                add(AccommodationV, true);
        } else {
            for (double V : QuadraticRoots(0.04, p.e - p.b, p.f + I))
                add(V, true);
        }
    }
    std::sort(vs.begin(), vs.end());
    // unique removes only adjacent equal values, hence the sort first; nearly equal roots stay
    // separate.
    vs.erase(std::unique(vs.begin(), vs.end()), vs.end());

    std::vector<FixedPoint> points;
    for (double V : vs) {
        // On the vertical nullcline U must come from the v-nullcline. BelowPeak needs it too,
        // since the peaks of TC and LTS move with U.
        const double U = UNullclineIsVertical() ? VNullcline(V, I) : UNullcline(V);
        if (!BelowPeak(V, U))
            continue;
        points.push_back(Linearise(V, U));
    }
    return points;
}
