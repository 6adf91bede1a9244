// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ParameterBars.h"
#include "Protocol.h"
#include "Sample.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class LaneStepper;

// One model of a neuron behind one interface: its parameter table, its cell types, its state and
// step, and the pieces of its phase plane that restate the step's rules. The engine, the bars,
// parameter files, the command line, the fit and the phase plane ask the model instead of
// asking which model is in force. The registry (ModelRegistry.h) lists the models.
//
// Units are the model's own (see each model's header); potentials in mV, time in ms.

// The state a step starts from, and what it computed. vd is the dendrite's potential (mV) of a
// cell with one and 0 for every other.
struct PreciseState
{
    double v = 0; // mV
    double u = 0; // pA (the features' model: its own units)
    double vd = 0; // mV
};

struct PreciseStep
{
    double shownV = 0; // what the step's sample shows: the new v, or the peak at a spike
    PreciseState next; // what the next step starts from, after any reset
    bool spike = false;
};

// Whether the engine takes a value of a step: the listeners draw in single precision, so a value
// beyond float's range, or not a number, counts as a runaway, as it does for the program's model.
inline bool FitsFloat(double x)
{
    return std::fabs(x) <= double(FLT_MAX);
}

// Whether the engine takes a step: the model's step succeeded (ok) and what it hands out fits a
// float.
inline bool EngineTakes(bool ok, const PreciseStep &out)
{
    return ok && FitsFloat(out.shownV) && FitsFloat(out.next.v) && FitsFloat(out.next.u);
}

// What the sample of a step of a model in double shows of the step: from `from` at sweep time t
// with the current I (the fields of the run around it, tick, on, sweep and sweepEnd, are the
// caller's).
inline void SetPreciseSample(Sample &sample, double t, double I, const PreciseState &from,
                             const PreciseStep &step, bool dendrite)
{
    sample.t = t;
    sample.precise = true;
    sample.IPrecise = I;
    sample.vPrecise = step.shownV;
    sample.uPrecise = step.next.u;
    sample.dendrite = dendrite;
    sample.vdPrecise = step.next.vd;
    sample.I = static_cast<float>(std::clamp(I, -double(FLT_MAX), double(FLT_MAX)));
    sample.v = static_cast<float>(step.shownV);
    sample.u = static_cast<float>(step.next.u);
    sample.v0 = static_cast<float>(from.v);
    sample.u0 = static_cast<float>(from.u);
    sample.spike = step.spike;
}

// Where a parameter's bar stands for its value: position p means p / divisor (divided in
// double), over Min..Max positions.
struct PreciseBar
{
    const char *name; // the parameter's key: "Cap", "Vr", ..., "vpeak"
    int Min; // positions
    int Max;
    int divisor;
    int LargeChange;
};

// One row of a model's parameter table.
struct ModelParameter
{
    const char *key; // as files and --set write it: "Cap", "Vr", "g_dend"; matched in any case
    const char *unit; // "pF", "mV", "1/ms", "" for none
    double min; // what a value may be, both ends included
    double max;
    // The grid a value lies on: the step between two values (the program's bars), or 0 for an
    // exact value (any double in range).
    double grid;
    double fitLow; // the range a fit searches by default
    double fitHigh;
    const char *hint; // one line for the panel and --help
    // The bar of the parameter panel that shows it (the nine bars, or none: vpeak has a bar of
    // its own, see bar below).
    std::optional<BarId> panelBar = std::nullopt;
    // How that bar (or the vpeak bar) maps positions onto values, for a model in double.
    std::optional<PreciseBar> bar = std::nullopt;
};

// Phase-portrait axes: v from below the reset to above the peak, u over what a run spans.
struct PhaseAxes
{
    double vLow, vHigh; // mV
    double uLow, uHigh; // pA
};

// A point of the (V, U) plane.
struct PlanePoint
{
    double v;
    double u;
};

// How a rest point is lost as the current rises: SaddleNode, it merges with the saddle above it
// and disappears; AndronovHopf, a complex pair leaves the unit circle (the map's Neimark-Sacker
// point); PeriodDoubling, an eigenvalue passes -1.
enum class BifurcationKind { SaddleNode, AndronovHopf, PeriodDoubling };

struct RestBifurcation
{
    double current; // pA
    BifurcationKind kind;
    double v; // the rest point at that current, mV
    double u; // pA
};

// One cell type of a model's catalogue.
struct CellTypeInfo
{
    const char *code; // "RS", "tonic-spiking"
    const char *caption; // "Regular Spiking", "Tonic spiking"
    double minCurrent; // pA (the features' model: its own units)
    double maxCurrent;
    double defaultCurrent;
    // Its own stimulus, in place of the default protocol; none where the current slider and the
    // current-on window drive it.
    std::optional<Protocol> stimulus;
    int T; // its time base, ms; 0 keeps the time base in force
    // Grid steps of the current slider over minCurrent..maxCurrent; 0 for a type whose stimulus
    // alone drives it (the slider keeps what it had).
    int currentSteps = 0;
    // Whether a sweep lasts T, its own duration, instead of the time base of the T bar (a
    // stimulus of its own and T then come with every load).
    bool ownDuration = false;
};

class Model
{
public:
    virtual ~Model() = default;
    virtual std::unique_ptr<Model> Clone() const = 0;

    // The registry's name of the model ("program", "book", "features") and the code of the cell
    // type it was made for.
    virtual const char *Name() const = 0;
    virtual const char *TypeCode() const = 0;

    // ---- parameters
    // The table of the cell type in force: every parameter a file, --set, the panel and the fit
    // may read or write, in the order files list them.
    virtual const std::vector<ModelParameter> &Table() const = 0;
    // By key in any case; nullopt for a key the table has not.
    virtual std::optional<double> Value(std::string_view key) const = 0;
    // From the next step on (a start state: from the next sweep on). False, with nothing
    // changed, for another key, a value that is not finite, out of range or off the grid.
    virtual bool SetValue(std::string_view key, double value) = 0;
    // The row of a key, any case; nullptr when there is none.
    const ModelParameter *Find(std::string_view key) const;

    // ---- time
    // Steps per tick of the window's 10 ms timer (a tick is 1 ms of model time for a model in
    // double, one step of the time base's tau for the program's).
    virtual int StepsPerTick() const = 0;
    virtual double Dt() const = 0; // ms
    virtual double StepTime(std::int64_t step) const = 0;
    // The steps of a sweep of T ms.
    virtual std::int64_t StepsPerSweep(int T) const = 0;
    // Samples in double and a sweep clock counted in steps (the book's, the features'), or in
    // float with the program's own sweep rules (time base, tau, the step's results dropped at
    // the sweep's end).
    virtual bool InDouble() const { return true; }

    // ---- state and step
    virtual const PreciseState &State() const = 0;
    virtual const PreciseState &Start() const = 0;
    // Puts the state where a test or a phase portrait wants to step from.
    virtual void SetState(const PreciseState &to) = 0;
    // One step from State() with the current I; on success State() becomes out.next. False,
    // with the state and out untouched, when the model ran away.
    virtual bool Step(double I, PreciseStep &out) = 0;
    // A new sweep: the state goes back to where each sweep starts.
    virtual void StartSweep() = 0;
    // The potential a spike's sample shows, mV.
    virtual double SpikePeak() const = 0;
    // The levels the click decides on: a spike above Vt clicks; c is the level below it.
    virtual void ClickLevels(float &Vt, float &c) const = 0;
    // Whether its current is in pA, as a recording's is (the features' model counts units of its
    // own).
    virtual bool CurrentInPicoamperes() const { return true; }
    // Whether every load of a cell type brings the stimulus it runs, which no control of the
    // window drives (a feature's protocol); otherwise the default stimulus follows the current
    // slider and the current-on window.
    virtual bool OwnStimulus() const { return false; }
    // Whether a recording fit may search its table (the features' model is a catalogue of fixed
    // cells, not fitted).
    virtual bool Fitted() const { return true; }
    // Whether the model has a dendrite whose potential its samples carry (vd in PreciseState).
    virtual bool HasDendrite() const { return false; }
    // The hint of a panel bar its table has no row for, after the bar's name and ": " (short
    // part|long part).
    virtual const char *AbsentBarHint() const
    {
        return "not in this model|Not a parameter of this model";
    }
    // The hint of the time-base bar (T), which the panel disables, while a cell type of its own
    // duration (CellTypeInfo::ownDuration) is in force.
    virtual const char *OwnDurationHint() const
    {
        return "T: the type's own duration|This cell type runs for the duration it was published "
               "with; the time base returns with the next cell type";
    }
    // The axes that suit the cell type (v from below its reset to above its peak, u over what a
    // run spans): a window's phase portrait takes them and widens its membrane and recovery axes
    // to them. nullopt for a model whose window keeps its declared axes (the program's, whose
    // types bring their phase axes with them).
    virtual std::optional<PhaseAxes> Axes() const { return std::nullopt; }
    // Its step as it stands now (parameters, step length), for many independent sweeps side by
    // side (LaneStep.h); nullptr for a model whose step the lanes do not take (the program's, in
    // long double). Every lane gives what Step gives, bit for bit.
    virtual std::unique_ptr<LaneStepper> Lanes() const;

    // ---- the phase plane, restating the step's rules (at the dendrite's potential vd for a cell
    // with one)
    // U on the v-nullcline at V, for current I.
    virtual double VNullcline(double V, double I) const = 0;
    // U on the u-nullcline at V; NaN where it is vertical (see VerticalUNullcline).
    virtual double UNullcline(double V) const = 0;
    // The V of a vertical u-nullcline, when it is one.
    virtual std::optional<double> VerticalUNullcline() const { return std::nullopt; }
    // The points where the u-nullcline's rule switches (kinks and both sides of a jump), by
    // ascending V; drawn exactly where they lie.
    virtual std::vector<PlanePoint> UNullclineSwitches() const { return {}; }
    virtual PlanePoint ResetAt(double U) const = 0; // the reset line at U
    virtual PlanePoint PeakAt(double U) const = 0; // the peak line at U
    // Where a step does not spike.
    virtual bool BelowPeak(double V, double U) const = 0;
    // The Jacobian of the step's map at (V, U): {J11, J12, J21, J22}.
    virtual std::array<double, 4> Jacobian(double V, double U) const = 0;
    // Its trace and determinant, what the kind of a fixed point follows from.
    virtual std::array<double, 2> TraceAndDeterminant(double V, double U) const
    {
        const std::array<double, 4> j = Jacobian(V, U);
        return {j[0] + j[3], j[0] * j[3] - j[1] * j[2]};
    }
    // The V of every fixed point candidate for current I (on both nullclines, each in the piece
    // it belongs to); unsorted, may hold duplicates and points above the peak.
    virtual std::vector<double> FixedPointVoltages(double I) const = 0;
    // Whether two fixed points merge at that candidate (its piece's equation has a double root
    // there): one eigenvalue is exactly 1, whatever rounding makes of the Jacobian.
    virtual bool FixedPointsMergeAt(double /*V*/, double /*I*/) const { return false; }
    // Whether it states where its rest point is lost (RestLoss), in closed form.
    virtual bool StatesRestLoss() const { return false; }
    // The lowest current at which its stable rest point disappears or loses stability; nullopt
    // when it is not lost within the model's range, or not stated.
    virtual std::optional<RestBifurcation> RestLoss() const { return std::nullopt; }
};

// A model that steps in double, 1 / stepsPerMs ms a step (the book's, the features'): its time,
// its state, and its values by key (dt sets the step; every other key of its table goes to its
// slot when the table's range holds it).
class PreciseModel : public Model
{
public:
    int StepsPerTick() const override { return stepsPerMs; }
    double Dt() const override { return 1.0 / stepsPerMs; }
    double StepTime(std::int64_t step) const override { return double(step) / stepsPerMs; }
    const PreciseState &State() const override { return state; }
    const PreciseState &Start() const override { return start; }
    void SetState(const PreciseState &to) override { state = to; }
    std::optional<double> Value(std::string_view key) const override;
    bool SetValue(std::string_view key, double value) override;

protected:
    PreciseModel(int stepsPerMs, const PreciseState &start);
    // Where a key of the table other than dt is kept; nullptr for any other key.
    virtual double *Slot(std::string_view key) = 0;
    // A step's result becomes the state when the step succeeded.
    bool Took(bool ok, const PreciseStep &out)
    {
        if (ok)
            state = out.next;
        return ok;
    }

    int stepsPerMs;
    PreciseState start;
    PreciseState state;
};

// The finest step a model in double may take: 1 / MaxStepsPerMs ms.
constexpr int MaxStepsPerMs = 1000;
// Sets stepsPerMs from a step of value ms, which must be 1 / n ms for a whole n in
// 1..MaxStepsPerMs, as every published step is (so that sweep times t = i / n are exact). False,
// with nothing changed, for another value.
bool SetPreciseStep(int &stepsPerMs, double value);

// The real roots of alpha y^2 + beta y + gamma = 0 (alpha != 0), ascending, without
// cancellation; a double root once. Shared by the models' fixed points.
std::vector<double> QuadraticRoots(double alpha, double beta, double gamma);

// Roots of h on [from, to]: grid points where h is exactly 0, and one bisected root (to the last
// bit) in every grid interval whose ends differ in sign.
std::vector<double> BracketedRoots(const std::function<double(double)> &h, double from, double to,
                                   int intervals);
