// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Model.h"

#include <array>
#include <complex>
#include <memory>
#include <optional>
#include <vector>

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

// "saddle-node", "Andronov–Hopf", "period-doubling".
const char *BifurcationKindName(BifurcationKind kind);

// Nullclines and fixed points of any model, from the primitives it states beside its step
// (Model.h): the nullclines, the switches of its u rule, the reset and peak lines, where it
// spikes and the Jacobian of its map. Units as in the models' headers: V in mV, U and currents in
// pA (the features' model: its own current units). The plane is that of the step's map (one step
// of the model's dt), not of the differential equations: the program's model with its gain rule
// and float parameters, the book's and the features' in double.
//
// Fixed points lie on both nullclines, below the peak: the model names the candidates of each
// piece of its u-nullcline; here they are sorted, merged and classified. Kinds follow the
// eigenvalues' moduli of the map's Jacobian against 1:
//   real eigenvalues: both inside -> stable node, both outside -> unstable node, one of each ->
//   saddle. A negative real eigenvalue (the iterate flips sides each step) counts by its modulus
//   like a positive one: inside the unit circle it is still a node here.
//   complex pair: modulus inside -> stable focus, outside -> unstable focus.
//   An eigenvalue of modulus exactly 1 (in double) -> non-hyperbolic; so is a point where two
//   fixed points merge (the saddle-node current), whose eigenvalue is exactly 1.
// A cell with a dendrite is seen in the plane of (v, u) at the dendrite's present potential.
class PhasePlane
{
public:
    explicit PhasePlane(const Model &model);
    PhasePlane(const PhasePlane &other);
    PhasePlane &operator=(const PhasePlane &) = delete;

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

    // Where the model's rest point is lost as the current rises, for a model that states it
    // (Model::StatesRestLoss: the program's, in closed form).
    bool StatesRestLoss() const { return model->StatesRestLoss(); }
    std::optional<RestBifurcation> RestLoss() const { return model->RestLoss(); }

private:
    std::unique_ptr<Model> model;
};
