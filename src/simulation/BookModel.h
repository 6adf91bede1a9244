// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Model.h"
#include "Protocol.h"

#include <array>
#include <optional>
#include <string_view>

// The simple model as the textbook's figure code integrates it ("Book (2007)"), beside the
// program's own model (NeuronModel), which stays as it is.
//
// Units: C in pF, k in nS/mV, potentials in mV, a in 1/ms, b in nS, currents, d and u in pA,
// time in ms. Double precision throughout; the current is taken as the protocol computes it.
//
// One forward step of dt ms from (v, u) with the current I, in this order and evaluated left to
// right exactly as written (the replay tool in tools/ follows the same order, which fixes the
// last bit):
//   v_new = v + dt * (k * (v - vr) * (v - vt) - u + I) / C
//   u_new = u + dt * a * (b * (v - vr) - u)                 -- the OLD v
//   spike when v_new >= vpeak: the sample shows vpeak, then v = c, u = u_new + d
// and the type rules, which replace a part of that:
//   FS   U = 0 if v_new < -55, else 0.025 * (v + 55)^3 with the old v, cubed as x * x * x;
//        u_new = u + dt * a * (U - u); no increment of u at a spike (d = 0 anyway)
//   TC   b = 0 if v_new > -65, else b (15), in the same step's u update; spike when
//        v_new > vpeak + 0.1 * u_new: the sample shows that moving peak, then
//        v = c - 0.1 * u_new, u = u_new + d
//   RTN  b = 2 if v_new > -65, else b (10)
//   LTS  spike when v_new > vpeak - 0.1 * u_new: the sample shows that moving peak, then
//        v = c + 0.04 * u_new, u = min(u_new + d, 670)
//   LS   two compartments: the soma's step gains g_dend * (vd - v) after I, the dendrite follows
//        vd_new = vd + dt * (a_dend * (v - vd)), both from the old v, vd and u; a spike leaves vd
//        as it is
// A sweep starts at v = vr, u = 0 (and vd = vr).

enum class BookRule { Plain, FS, TC, RTN, LTS, LS };

// The constants of the rules above, for BookStep and every other stepper of the book's cells.
namespace BookRules {
// Where the thalamic cells switch b, mV.
inline constexpr double ThalamicSwitch = -65;
// FS's recovery threshold, mV, and the gain of its cubic recovery, pA/mV^3.
inline constexpr double FsThreshold = -55;
inline constexpr double FsGain = 0.025;
// The moving peak and reset of TC and LTS follow u by these factors (mV/pA).
inline constexpr double TcPeakFactor = 0.1;
inline constexpr double LtsPeakFactor = 0.1;
inline constexpr double LtsResetFactor = 0.04;
// LTS's cap on u after a spike, pA.
inline constexpr double LtsCap = 670;
} // namespace BookRules

struct BookParameters
{
    double C = 100;
    double k = 0.7;
    double vr = -60;
    double vt = -40;
    double vpeak = 35;
    double a = 0.03;
    double b = -2; // for TC and RTN: the b below -65 mV
    double c = -50;
    double d = 100;
    // TC and RTN: the b at potentials above -65 mV (0 and 2); unused by the other rules.
    double bAbove = 0;
    BookRule rule = BookRule::Plain;
    // LS: the coupling of soma and dendrite (pA/mV) and the dendrite's rate (1/ms).
    double gDend = 0;
    double aDend = 0;

    bool operator==(const BookParameters &o) const
    {
        return C == o.C && k == o.k && vr == o.vr && vt == o.vt && vpeak == o.vpeak && a == o.a
            && b == o.b && c == o.c && d == o.d && bAbove == o.bAbove && rule == o.rule
            && gDend == o.gDend && aDend == o.aDend;
    }
};

// One step of the book's model. Returns false, and leaves out untouched, when a result is not
// finite: a runaway must never become running state.
bool BookStep(const BookParameters &p, double dt, const PreciseState &from, double I,
              PreciseStep &out);

// The book's step, in ms: four steps per millisecond.
constexpr double BookDt = 0.25;
constexpr int BookStepsPerMs = 4;

// A cell type of the book's model with the current range that covers the book's figures.
struct BookType
{
    const char *code; // "RS", ..., "MSN"
    const char *name; // "Regular Spiking", "Neostriatal spiny projection neuron"
    BookParameters parameters;
    double minCurrent; // pA
    double maxCurrent;
    double defaultCurrent;
    int T = 0; // its own time base, ms; 0 keeps the time-base bar's
};

// In the menus' order: RS, IB, CH, FS, LTS, LS (soma and dendrite), TC, RTN, then MSN.
const std::array<BookType, 9> &BookTypes();

// By code, case-insensitively; nullptr for anything else.
const BookType *FindBookType(std::string_view code);

// A type's own stimulus. The thalamic rebound: TC -1200 pA, RTN -350 pA for the first 120 ms of
// each sweep (0 <= t < 120), then the current slider's value. LS, as the book's figure: 0 pA,
// then the current slider's value from 500 to 1000 ms. nullopt for the other types.
std::optional<Protocol> BookReboundProtocol(const BookType &type);

// The book's model behind the model interface: a type's parameters, its step and its phase plane.
class BookModel final : public PreciseModel
{
public:
    explicit BookModel(const BookType &type);
    std::unique_ptr<Model> Clone() const override { return std::make_unique<BookModel>(*this); }
    const char *Name() const override { return "book"; }
    const char *TypeCode() const override { return type->code; }
    const BookType &Type() const { return *type; }
    const BookParameters &Parameters() const { return parameters; }

    const std::vector<ModelParameter> &Table() const override;

    // T / dt steps: t = 0 .. T - dt.
    std::int64_t StepsPerSweep(int T) const override { return std::int64_t(T) * stepsPerMs; }

    bool Step(double I, PreciseStep &out) override
    {
        return Took(BookStep(parameters, Dt(), state, I, out), out);
    }
    // The start follows vr as it is now.
    void StartSweep() override;
    double SpikePeak() const override { return parameters.vpeak; }
    void ClickLevels(float &Vt, float &c) const override;
    bool HasDendrite() const override { return parameters.rule == BookRule::LS; }
    std::optional<PhaseAxes> Axes() const override;
    std::unique_ptr<LaneStepper> Lanes() const override;

    double VNullcline(double V, double I) const override;
    double UNullcline(double V) const override;
    std::vector<PlanePoint> UNullclineSwitches() const override;
    PlanePoint ResetAt(double U) const override;
    PlanePoint PeakAt(double U) const override;
    bool BelowPeak(double V, double U) const override;
    std::array<double, 4> Jacobian(double V, double U) const override;
    std::vector<double> FixedPointVoltages(double I) const override;

private:
    double *Slot(std::string_view key) override;
    // What u relaxes to at V under the type's rule (the u-nullcline: b (V - vr) with the b in
    // force, or FS's U(V)), and its slope dU/dV.
    std::array<double, 2> URelaxation(double V) const;

    const BookType *type;
    BookParameters parameters;
};
