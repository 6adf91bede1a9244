// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Model.h"
#include "NeuronModel.h"

#include <array>
#include <complex>
#include <memory>
#include <optional>
#include <vector>

// Nullclines and fixed points of the model as the program integrates it: the map that one step
// of tau ms makes of (V, U), not the differential equations. Units: V in mV, U and currents in pA.
//
// The step's gain is not k: g = 7.0 when Vt < v (v being the rest state, the Vr of the last
// rest-state setting), otherwise the float nearest 0.7. All computation here is in double.
//
// Nullclines for an injected current I (the set-point while the current is on, 1 pA when off):
//   v-nullcline (v' = V):  U = g (V - Vr) (V - Vt) + I
//   u-nullcline (u' = U):  U = b (V - Vr)
//   reset line V = c, peak line V = vpeak.
//
// Fixed points: both nullclines at once. With x = V - Vr:  g x^2 + B x + I = 0,
// B = g (Vr - Vt) - b, solved with the cancellation-free form of the quadratic formula. Only
// points below vpeak are fixed points of the map: at or above it the step resets.
//
// Stability is that of the map with its semi-implicit recovery update
//   v' = V + tau (g (V - Vr)(V - Vt) - U + I) / Cap
//   u' = U + tau a (b (v' - Vr) - U)
// whose Jacobian at V, with p = tau g (2V - Vr - Vt) / Cap, q = tau a, r = tau^2 a b / Cap, is
//   J = [ 1 + p            -tau / Cap  ]     trace = 2 + p - q - r
//       [ q b (1 + p)      1 - q - r   ]     det   = (1 + p)(1 - q)
// and depends on V only. Kinds follow the eigenvalues' moduli against 1:
//   real eigenvalues: both inside -> stable node, both outside -> unstable node, one of each ->
//   saddle. A negative real eigenvalue (the iterate flips sides each step) counts by its modulus
//   like a positive one: inside the unit circle it is still a node here.
//   complex pair: modulus inside -> stable focus, outside -> unstable focus.
//   An eigenvalue of modulus exactly 1 (in double) -> non-hyperbolic; so is the single point
//   where two fixed points merge (the saddle-node current), whose eigenvalue is exactly 1.
//
// Needs Cap > 0, tau > 0 and a != 0 (every setting of the program): with a = 0 every point of
// the v-nullcline is fixed and there are no isolated fixed points to report.

enum class FixedPointKind {
    StableNode,
    StableFocus,
    Saddle,
    UnstableNode,
    UnstableFocus,
    NonHyperbolic
};

// "stable node", "stable focus", "saddle", "unstable node", "unstable focus", "non-hyperbolic".
const char *FixedPointKindName(FixedPointKind kind);

struct FixedPoint
{
    double v; // mV
    double u; // pA
    FixedPointKind kind;
    // Eigenvalues of the map's Jacobian, the larger modulus first.
    std::complex<double> lambda1;
    std::complex<double> lambda2;
};

// How the rest point is lost as the current rises: SaddleNode, it merges with the saddle above
// it and disappears; AndronovHopf, a complex pair leaves the unit circle (the map's
// Neimark-Sacker point); PeriodDoubling, an eigenvalue passes -1, which needs tau a > 2 and so
// no setting of the program reaches.
enum class BifurcationKind { SaddleNode, AndronovHopf, PeriodDoubling };

// "saddle-node", "Andronov–Hopf", "period-doubling".
const char *BifurcationKindName(BifurcationKind kind);

struct RestBifurcation
{
    double current; // pA
    BifurcationKind kind;
    double v; // the rest point at that current, mV
    double u; // pA
};

class PhasePlane
{
public:
    // Takes the parameters (Cap, Vr, Vt, a, b, c, vpeak, tau) and the gain rule's rest state v.
    explicit PhasePlane(const NeuronModel &model);

    double Gain() const { return g; }

    double VNullcline(double V, double I) const; // U on the v-nullcline, pA
    double UNullcline(double V) const; // U on the u-nullcline, pA

    // count points evenly spaced from vFrom to vTo (both included); empty when count < 1, vFrom
    // alone when count is 1.
    std::vector<PlanePoint> VNullclinePolyline(double I, double vFrom, double vTo, int count) const;
    std::vector<PlanePoint> UNullclinePolyline(double vFrom, double vTo, int count) const;
    std::array<PlanePoint, 2> ResetLine(double uFrom, double uTo) const; // V = c
    std::array<PlanePoint, 2> PeakLine(double uFrom, double uTo) const; // V = vpeak

    // The fixed points of the map for current I, by ascending V: none, one (where two merge) or
    // two; only those below vpeak.
    std::vector<FixedPoint> FixedPoints(double I) const;

    // Kind and eigenvalues of the map linearised at (V, U); U does not enter the Jacobian.
    FixedPoint Linearise(double V, double U) const;

    // The lowest current at which the stable rest point, rising from the rest state with the
    // current, disappears or loses stability, with its kind and the point itself. The rest point
    // is the lower fixed point (the one on the branch through V = Vr at I = 0); along that branch
    // the Jacobian's p grows with the current, so the stability conditions of a 2x2 map
    // (|det| < 1, |trace| < 1 + det) cut out one interval of p, whose upper end gives the
    // current in closed form. None when that branch is nowhere stable, for a = 0, or when the
    // loss would lie at or above vpeak (out of reach of the parameter panel's ranges).
    std::optional<RestBifurcation> RestLoss() const;

private:
    double Slope(double V) const; // p at V
    double VAtSlope(double p) const; // inverse of Slope
    double Linear() const; // B of the quadratic in x = V - Vr

    double g;
    double Cap;
    double Vr;
    double Vt;
    double a;
    double b;
    double c;
    double vpeak;
    double tau;
};

// Nullclines and fixed points of a model in double (the book's, the features'), from the
// primitives it states beside its step (Model.h): the nullclines, the switches of its u rule,
// the reset and peak lines, where it spikes and the Jacobian of its map. Units as in the models'
// headers (the features' model: its own current units).
//
// Fixed points lie on both nullclines, below the peak: the model names the candidates of each
// piece of its u-nullcline; here they are sorted, merged and classified. Stability is that of the
// step's map; kinds follow the eigenvalues' moduli against 1, as for the program's map. A cell
// with a dendrite is seen in the plane of (v, u) at the dendrite's present potential.
class PrecisePhasePlane
{
public:
    explicit PrecisePhasePlane(const Model &model);
    PrecisePhasePlane(const PrecisePhasePlane &other);
    PrecisePhasePlane &operator=(const PrecisePhasePlane &) = delete;

    double VNullcline(double V, double I) const; // U on the v-nullcline
    double UNullcline(double V) const; // U on the u-nullcline (NaN for accommodation's rule)
    // Accommodation's rule: the u-nullcline is the vertical line V = -65.
    bool UNullclineIsVertical() const;

    std::vector<PlanePoint> VNullclinePolyline(double I, double vFrom, double vTo, int count) const;
    // count points; for the vertical u-nullcline two points from uFrom to uTo at V = -65. The
    // jump of TC's and RTN's b at -65 mV is kept as a vertical piece of the line.
    std::vector<PlanePoint> UNullclinePolyline(double vFrom, double vTo, double uFrom, double uTo,
                                               int count) const;
    std::array<PlanePoint, 2> ResetLine(double uFrom, double uTo) const;
    std::array<PlanePoint, 2> PeakLine(double uFrom, double uTo) const;

    // By ascending V; only those below the peak line.
    std::vector<FixedPoint> FixedPoints(double I) const;
    FixedPoint Linearise(double V, double U) const;

private:
    std::unique_ptr<Model> model;
};
