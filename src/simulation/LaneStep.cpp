// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaneStep.h"

#include <cfloat>
#include <utility>

// Built with -ffp-contract=off (see CMakeLists.txt): every product and sum rounds on its own, as
// in BookStep and FeatureStep.

using namespace BookRules;

namespace {

// Within the range of float, as the engine requires of every value it hands out (NaN fails).
#define LANE_FITS(x) (__builtin_fabs(x) <= double(FLT_MAX))

// The dendrite's lanes are read and written only where the rule has one.
template<BookRule Rule> constexpr bool HasDendrite = Rule == BookRule::LS;

template<bool Dendrite> __attribute__((always_inline)) inline double Load(const double *x, int i)
{
    if constexpr (Dendrite)
        return x[i];
    else
        return 0;
}

template<bool Dendrite>
__attribute__((always_inline)) inline void Store(double *x, int i, double value)
{
    if constexpr (Dendrite)
        x[i] = value;
}

// A lane's flag, 1.0 where it needs its model's own step, else 0.0: a double, because SSE2 (as
// GCC 12 targets it) has neither a compare of 64-bit integers nor a select between them, so a
// flag that is a 64-bit integer keeps the whole loop scalar at that width, while a select between
// doubles is vector code.
__attribute__((always_inline)) inline double Flag(bool flagged)
{
    return flagged ? 1.0 : 0.0;
}

// "Is any lane flagged", carried through a lane loop as a double: any = Flagged(flag, any). A
// select between doubles that is either 1 or what it was is a reduction the compiler vectorises
// at every width without reassociating anything (an integer OR would bring back the 64-bit
// select, a sum of doubles would need reassociation or go lane by lane).
__attribute__((always_inline)) inline double Flagged(double flag, double any)
{
    return flag != 0 ? 1.0 : any;
}

template<BookRule Rule>
__attribute__((always_inline)) inline double BookLane(const BookParameters &p, double dt, double v,
                                                      double u, double vd, double I, double &vOut,
                                                      double &uOut, double &vdOut)
{
    double dv = p.k * (v - p.vr);
    dv = dv * (v - p.vt);
    dv = dv - u;
    dv = dv + I;
    if constexpr (HasDendrite<Rule>)
        dv = dv + p.gDend * (vd - v);
    dv = dt * dv;
    dv = dv / p.C;
    const double vNew = v + dv;

    double target;
    if constexpr (Rule == BookRule::FS) {
        const double x = v - FsThreshold;
        target = vNew < FsThreshold ? 0.0 : FsGain * (x * x * x);
    } else if constexpr (Rule == BookRule::TC || Rule == BookRule::RTN) {
        const double b = vNew > ThalamicSwitch ? p.bAbove : p.b;
        target = b * (v - p.vr);
    } else {
        target = p.b * (v - p.vr);
    }
    const double uNew = u + dt * p.a * (target - u);
    bool runaway = !LANE_FITS(vNew) | !LANE_FITS(uNew);
    if constexpr (HasDendrite<Rule>) {
        const double vdNew = vd + dt * p.aDend * (v - vd);
        vdOut = vdNew;
        runaway = runaway | !LANE_FITS(vdNew);
    }

    bool spike;
    if constexpr (Rule == BookRule::TC)
        spike = vNew > p.vpeak + TcPeakFactor * uNew;
    else if constexpr (Rule == BookRule::LTS)
        spike = vNew > p.vpeak - LtsPeakFactor * uNew;
    else
        spike = vNew >= p.vpeak;
    vOut = vNew;
    uOut = uNew;
    return Flag(spike | runaway);
}

template<FeatureURule Rule>
__attribute__((always_inline)) inline double
FeatureLane(const FeatureParameters &p, double tau, double v, double u, double /*vd*/, double I,
            double &vOut, double &uOut, double & /*vdOut*/)
{
    double dv = 0.04 * (v * v);
    dv = dv + p.e * v;
    dv = dv + p.f;
    dv = dv - u;
    dv = dv + I;
    const double vNew = v + tau * dv;
    double uNew;
    if constexpr (Rule == FeatureURule::Accommodation)
        uNew = u + tau * p.a * (p.b * (vNew + 65));
    else
        uNew = u + tau * p.a * (p.b * vNew - u);
    vOut = vNew;
    uOut = uNew;
    return Flag((vNew > FeaturePeak) | !LANE_FITS(vNew) | !LANE_FITS(uNew));
}

// A lane of its own parameters: FeatureLane's expressions with the lane's values, both rules
// evaluated as FeatureStep writes them and the lane's taken (the other's result, whatever it is,
// is dropped and changes nothing).
__attribute__((always_inline)) inline double FeatureSetLane(double a, double b, double e, double f,
                                                            double tau, double accommodation,
                                                            double v, double u, double I,
                                                            double &vOut, double &uOut)
{
    double dv = 0.04 * (v * v);
    dv = dv + e * v;
    dv = dv + f;
    dv = dv - u;
    dv = dv + I;
    const double vNew = v + tau * dv;
    const double uStandard = u + tau * a * (b * vNew - u);
    const double uAccommodation = u + tau * a * (b * (vNew + 65));
    const double uNew = accommodation != 0 ? uAccommodation : uStandard;
    vOut = vNew;
    uOut = uNew;
    return Flag((vNew > FeaturePeak) | !LANE_FITS(vNew) | !LANE_FITS(uNew));
}

__attribute__((always_inline)) inline void FeatureSetLoop(const FeatureLaneSet &l)
{
    const double *__restrict a = l.a;
    const double *__restrict b = l.b;
    const double *__restrict e = l.e;
    const double *__restrict f = l.f;
    const double *__restrict tau = l.tau;
    const double *__restrict accommodation = l.accommodation;
    const double *__restrict v = l.v;
    const double *__restrict u = l.u;
    const double *__restrict I = l.I;
    double *__restrict vNext = l.vNext;
    double *__restrict uNext = l.uNext;
    double *__restrict flag = l.flag;
#pragma GCC ivdep
    for (int i = 0; i < l.count; ++i)
        flag[i] = FeatureSetLane(a[i], b[i], e[i], f[i], tau[i], accommodation[i], v[i], u[i], I[i],
                                 vNext[i], uNext[i]);
}

__attribute__((target("avx2"))) void FeatureSetAvx2(const FeatureLaneSet &l)
{
    FeatureSetLoop(l);
}

__attribute__((noinline)) void FeatureSetSse2(const FeatureLaneSet &l)
{
    FeatureSetLoop(l);
}

__attribute__((noinline)) double FeatureSetOneLane(const FeatureLaneSet &l, int i)
{
    return FeatureSetLane(l.a[i], l.b[i], l.e[i], l.f[i], l.tau[i], l.accommodation[i], l.v[i],
                          l.u[i], l.I[i], l.vNext[i], l.uNext[i]);
}

void FeatureSetOne(const FeatureLaneSet &l)
{
    for (int i = 0; i < l.count; ++i)
        l.flag[i] = FeatureSetOneLane(l, i);
}

// The loops. The parameters are copied into locals so that the compiler knows the stores to the
// lanes' arrays cannot change them.
template<bool Dendrite, typename StepLane>
__attribute__((always_inline)) inline bool StepLoop(const LaneArrays &l, StepLane stepLane)
{
    const double *__restrict v = l.v;
    const double *__restrict u = l.u;
    const double *__restrict vd = l.vd;
    const double *__restrict I = l.I;
    double *__restrict vNext = l.vNext;
    double *__restrict uNext = l.uNext;
    double *__restrict vdNext = l.vdNext;
    double *__restrict flag = l.flag;
    double any = 0;
    // The lanes' arrays never overlap (the callers' contract): no checks for it in the loops.
    if (I) {
#pragma GCC ivdep
        for (int i = 0; i < l.count; ++i) {
            double vdOut = 0;
            const double flagged
                = stepLane(v[i], u[i], Load<Dendrite>(vd, i), I[i], vNext[i], uNext[i], vdOut);
            flag[i] = flagged;
            any = Flagged(flagged, any);
            Store<Dendrite>(vdNext, i, vdOut);
        }
    } else {
        const double shared = l.sharedI;
#pragma GCC ivdep
        for (int i = 0; i < l.count; ++i) {
            double vdOut = 0;
            const double flagged
                = stepLane(v[i], u[i], Load<Dendrite>(vd, i), shared, vNext[i], uNext[i], vdOut);
            flag[i] = flagged;
            any = Flagged(flagged, any);
            Store<Dendrite>(vdNext, i, vdOut);
        }
    }
    return any != 0;
}

template<BookRule Rule>
__attribute__((always_inline)) inline bool BookLoop(const BookParameters &parameters, double dt,
                                                    const LaneArrays &l)
{
    const BookParameters p = parameters;
    return StepLoop<HasDendrite<Rule>>(
        l, [&](double v, double u, double vd, double I, double &vOut, double &uOut, double &vdOut) {
            return BookLane<Rule>(p, dt, v, u, vd, I, vOut, uOut, vdOut);
        });
}

template<FeatureURule Rule>
__attribute__((always_inline)) inline bool FeatureLoop(const FeatureParameters &parameters,
                                                       double tau, const LaneArrays &l)
{
    const FeatureParameters p = parameters;
    return StepLoop<false>(
        l, [&](double v, double u, double vd, double I, double &vOut, double &uOut, double &vdOut) {
            return FeatureLane<Rule>(p, tau, v, u, vd, I, vOut, uOut, vdOut);
        });
}

// One step of a run from (v, u, vd) into (vNext, uNext, vdNext): whether a lane was flagged.
template<bool Dendrite, typename StepLane>
__attribute__((always_inline)) inline bool
RunStep(const double *__restrict v, const double *__restrict u, const double *__restrict vd,
        const double *__restrict I, double *__restrict vNext, double *__restrict uNext,
        double *__restrict vdNext, int count, StepLane stepLane)
{
    double any = 0;
#pragma GCC ivdep
    for (int k = 0; k < count; ++k) {
        double vdOut = 0;
        any = Flagged(stepLane(v[k], u[k], Load<Dendrite>(vd, k), I[k], vNext[k], uNext[k], vdOut),
                      any);
        Store<Dendrite>(vdNext, k, vdOut);
    }
    return any != 0;
}

// The samples of a step, in a loop of their own: with the floats in it, the step's loop would
// hold two widths, which its reduction of the flags does not allow.
__attribute__((always_inline)) inline void RunSamples(const double *__restrict v,
                                                      float *__restrict trace, int count)
{
#pragma GCC ivdep
    for (int k = 0; k < count; ++k)
        trace[k] = float(v[k]);
}

// Steps until a lane is flagged (see RunBookLanes). The state goes from one set of arrays to the
// other and back, with no loop that copies it: a copy loop is vectorised at another width than
// the step's (the samples' floats make it four lanes wide) and stores what the next step loads in
// pieces of another size; a load that spans two stores waits for both to reach the cache, and
// with a few lanes (a fit's sweeps) that wait is the better part of a step.
template<bool Dendrite, typename StepLane>
__attribute__((always_inline)) inline std::int64_t RunLoop(const LaneRun &r, StepLane stepLane)
{
    double *v = r.v, *u = r.u, *vd = r.vd;
    double *vNext = r.vNext, *uNext = r.uNext, *vdNext = r.vdNext;
    const int count = r.count;
    std::int64_t s = 0;
    for (; s < r.steps; ++s) {
        if (RunStep<Dendrite>(v, u, vd, r.I + s * count, vNext, uNext, vdNext, count, stepLane))
            break;
        RunSamples(vNext, r.trace + s * count, count);
        std::swap(v, vNext);
        std::swap(u, uNext);
        std::swap(vd, vdNext);
    }
    if (v != r.v) {
        // The state the run ends on is in the scratch arrays: where the caller expects it.
        for (int k = 0; k < count; ++k) {
            r.v[k] = v[k];
            r.u[k] = u[k];
            Store<Dendrite>(r.vd, k, Load<Dendrite>(vd, k));
        }
    }
    return s;
}

template<BookRule Rule>
__attribute__((always_inline)) inline std::int64_t BookRunLoop(const BookParameters &parameters,
                                                               double dt, const LaneRun &r)
{
    const BookParameters p = parameters;
    return RunLoop<HasDendrite<Rule>>(
        r, [&](double v, double u, double vd, double I, double &vOut, double &uOut, double &vdOut) {
            return BookLane<Rule>(p, dt, v, u, vd, I, vOut, uOut, vdOut);
        });
}

template<FeatureURule Rule>
__attribute__((always_inline)) inline std::int64_t
FeatureRunLoop(const FeatureParameters &parameters, double tau, const LaneRun &r)
{
    const FeatureParameters p = parameters;
    return RunLoop<false>(
        r, [&](double v, double u, double vd, double I, double &vOut, double &uOut, double &vdOut) {
            return FeatureLane<Rule>(p, tau, v, u, vd, I, vOut, uOut, vdOut);
        });
}

#define LANE_BOOK_SWITCH(loop) \
    switch (p.rule) { \
    case BookRule::Plain: \
        return loop<BookRule::Plain>(p, dt, l); \
    case BookRule::FS: \
        return loop<BookRule::FS>(p, dt, l); \
    case BookRule::TC: \
        return loop<BookRule::TC>(p, dt, l); \
    case BookRule::RTN: \
        return loop<BookRule::RTN>(p, dt, l); \
    case BookRule::LTS: \
        return loop<BookRule::LTS>(p, dt, l); \
    case BookRule::LS: \
        return loop<BookRule::LS>(p, dt, l); \
    default: \
        return false; \
    }

#define LANE_FEATURE_SWITCH(loop) \
    return p.uRule == FeatureURule::Accommodation ? loop<FeatureURule::Accommodation>(p, tau, l) \
                                                  : loop<FeatureURule::Standard>(p, tau, l);

// The same loops built for AVX2 (four doubles per instruction); called only where the processor
// has it. The SSE2 ones (two per instruction) stay functions of their own, so that their code can
// be told apart in the object file.
__attribute__((target("avx2"))) bool BookAvx2(const BookParameters &p, double dt,
                                              const LaneArrays &l)
{
    LANE_BOOK_SWITCH(BookLoop)
}

__attribute__((target("avx2"))) bool FeatureAvx2(const FeatureParameters &p, double tau,
                                                 const LaneArrays &l)
{
    LANE_FEATURE_SWITCH(FeatureLoop)
}

__attribute__((target("avx2"))) std::int64_t BookRunAvx2(const BookParameters &p, double dt,
                                                         const LaneRun &l)
{
    LANE_BOOK_SWITCH(BookRunLoop)
}

__attribute__((target("avx2"))) std::int64_t FeatureRunAvx2(const FeatureParameters &p, double tau,
                                                            const LaneRun &l)
{
    LANE_FEATURE_SWITCH(FeatureRunLoop)
}

__attribute__((noinline)) std::int64_t BookRunSse2(const BookParameters &p, double dt,
                                                   const LaneRun &l)
{
    LANE_BOOK_SWITCH(BookRunLoop)
}

__attribute__((noinline)) std::int64_t FeatureRunSse2(const FeatureParameters &p, double tau,
                                                      const LaneRun &l)
{
    LANE_FEATURE_SWITCH(FeatureRunLoop)
}

__attribute__((noinline)) bool BookSse2(const BookParameters &p, double dt, const LaneArrays &l)
{
    LANE_BOOK_SWITCH(BookLoop)
}

__attribute__((noinline)) bool FeatureSse2(const FeatureParameters &p, double tau,
                                           const LaneArrays &l)
{
    LANE_FEATURE_SWITCH(FeatureLoop)
}

// One lane at a time: each lane's step in a call of its own, so that nothing is vectorised.
template<BookRule Rule>
__attribute__((noinline)) double BookOneLane(const BookParameters &p, double dt,
                                             const LaneArrays &l, int i)
{
    constexpr bool dendrite = HasDendrite<Rule>;
    double vdOut = 0;
    const double flag = BookLane<Rule>(p, dt, l.v[i], l.u[i], Load<dendrite>(l.vd, i),
                                       l.I ? l.I[i] : l.sharedI, l.vNext[i], l.uNext[i], vdOut);
    Store<dendrite>(l.vdNext, i, vdOut);
    return flag;
}

template<BookRule Rule> bool BookLoopOne(const BookParameters &p, double dt, const LaneArrays &l)
{
    bool any = false;
    for (int i = 0; i < l.count; ++i) {
        l.flag[i] = BookOneLane<Rule>(p, dt, l, i);
        any = any || l.flag[i] != 0;
    }
    return any;
}

template<FeatureURule Rule>
__attribute__((noinline)) double FeatureOneLane(const FeatureParameters &p, double tau,
                                                const LaneArrays &l, int i)
{
    double vdOut = 0;
    return FeatureLane<Rule>(p, tau, l.v[i], l.u[i], 0, l.I ? l.I[i] : l.sharedI, l.vNext[i],
                             l.uNext[i], vdOut);
}

template<FeatureURule Rule>
bool FeatureLoopOne(const FeatureParameters &p, double tau, const LaneArrays &l)
{
    bool any = false;
    for (int i = 0; i < l.count; ++i) {
        l.flag[i] = FeatureOneLane<Rule>(p, tau, l, i);
        any = any || l.flag[i] != 0;
    }
    return any;
}

bool BookOne(const BookParameters &p, double dt, const LaneArrays &l)
{
    LANE_BOOK_SWITCH(BookLoopOne)
}

bool FeatureOne(const FeatureParameters &p, double tau, const LaneArrays &l)
{
    LANE_FEATURE_SWITCH(FeatureLoopOne)
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

} // namespace

LaneWidth BestLaneWidth()
{
    return HasAvx2() ? LaneWidth::Avx2 : LaneWidth::Sse2;
}

std::vector<LaneWidth> LaneWidths()
{
    std::vector<LaneWidth> widths {LaneWidth::One, LaneWidth::Sse2};
    if (HasAvx2())
        widths.push_back(LaneWidth::Avx2);
    return widths;
}

const char *LaneWidthName(LaneWidth width)
{
    switch (width) {
    case LaneWidth::One:
        return "one";
    case LaneWidth::Sse2:
        return "sse2";
    case LaneWidth::Avx2:
        return "avx2";
    }
    return "";
}

bool BookLanesSupported(const BookParameters &p)
{
    switch (p.rule) {
    case BookRule::Plain:
    case BookRule::FS:
    case BookRule::TC:
    case BookRule::RTN:
    case BookRule::LTS:
    case BookRule::LS:
        return true;
    default:
        return false;
    }
}

bool StepBookLanes(LaneWidth width, const BookParameters &p, double dt, const LaneArrays &lanes)
{
    if (width == LaneWidth::Avx2 && HasAvx2())
        return BookAvx2(p, dt, lanes);
    if (width == LaneWidth::One)
        return BookOne(p, dt, lanes);
    return BookSse2(p, dt, lanes);
}

bool StepFeatureLanes(LaneWidth width, const FeatureParameters &p, double tau,
                      const LaneArrays &lanes)
{
    if (width == LaneWidth::Avx2 && HasAvx2())
        return FeatureAvx2(p, tau, lanes);
    if (width == LaneWidth::One)
        return FeatureOne(p, tau, lanes);
    return FeatureSse2(p, tau, lanes);
}

void StepFeatureLaneSet(LaneWidth width, const FeatureLaneSet &lanes)
{
    if (width == LaneWidth::Avx2 && HasAvx2())
        FeatureSetAvx2(lanes);
    else if (width == LaneWidth::One)
        FeatureSetOne(lanes);
    else
        FeatureSetSse2(lanes);
}

namespace {

// A run a step at a time through a one-lane kernel: the step that fails, or run.steps.
template<class Kernel> std::int64_t RunOneLane(const LaneRun &run, Kernel kernel)
{
    for (std::int64_t s = 0; s < run.steps; ++s) {
        LaneArrays step;
        step.v = run.v;
        step.u = run.u;
        step.vd = run.vd;
        step.I = run.I + s * run.count;
        step.vNext = run.vNext;
        step.uNext = run.uNext;
        step.vdNext = run.vdNext;
        std::vector<double> flag(std::size_t(run.count));
        step.flag = flag.data();
        step.count = run.count;
        if (kernel(step))
            return s;
        for (int k = 0; k < run.count; ++k) {
            run.v[k] = run.vNext[k];
            run.u[k] = run.uNext[k];
            if (run.vd)
                run.vd[k] = run.vdNext[k];
            run.trace[s * run.count + k] = float(run.vNext[k]);
        }
    }
    return run.steps;
}

} // namespace

std::int64_t RunBookLanes(LaneWidth width, const BookParameters &p, double dt, const LaneRun &run)
{
    if (width == LaneWidth::Avx2 && HasAvx2())
        return BookRunAvx2(p, dt, run);
    if (width == LaneWidth::One)
        return RunOneLane(run, [&](const LaneArrays &step) { return BookOne(p, dt, step); });
    return BookRunSse2(p, dt, run);
}

std::int64_t RunFeatureLanes(LaneWidth width, const FeatureParameters &p, double tau,
                             const LaneRun &run)
{
    if (width == LaneWidth::Avx2 && HasAvx2())
        return FeatureRunAvx2(p, tau, run);
    if (width == LaneWidth::One)
        return RunOneLane(run, [&](const LaneArrays &step) { return FeatureOne(p, tau, step); });
    return FeatureRunSse2(p, tau, run);
}

namespace {

// A model's lane steps over its parameters and its step length (dt, the features' tau): each
// width's step and run, and the one-lane step a flagged lane takes.
template<class Parameters, auto StepLanes, auto RunLanes, auto StepAlone>
class ParameterStepper : public LaneStepper
{
public:
    ParameterStepper(const Parameters &p, double dt)
        : p(p)
        , dt(dt)
    { }
    bool Step(LaneWidth width, const LaneArrays &lanes) const override
    {
        return StepLanes(width, p, dt, lanes);
    }
    std::int64_t Run(LaneWidth width, const LaneRun &run) const override
    {
        return RunLanes(width, p, dt, run);
    }
    bool StepOne(const PreciseState &from, double I, PreciseStep &out) const override
    {
        return EngineTakes(StepAlone(p, dt, from, I, out), out);
    }

protected:
    Parameters p;
    double dt;
};

class BookStepper final
    : public ParameterStepper<BookParameters, StepBookLanes, RunBookLanes, BookStep>
{
public:
    using ParameterStepper::ParameterStepper;
    bool Dendrite() const override { return p.rule == BookRule::LS; }
};

using FeatureStepper
    = ParameterStepper<FeatureParameters, StepFeatureLanes, RunFeatureLanes, FeatureStep>;

} // namespace

std::unique_ptr<LaneStepper> BookLanes(const BookParameters &p, double dt)
{
    if (!BookLanesSupported(p))
        return nullptr;
    return std::make_unique<BookStepper>(p, dt);
}

std::unique_ptr<LaneStepper> FeatureLanes(const FeatureParameters &p, double tau)
{
    return std::make_unique<FeatureStepper>(p, tau);
}
