// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BookModel.h"
#include "FeatureModel.h"

#include <cstdint>
#include <memory>
#include <vector>

// One step of many independent sweeps of the book's or the features' model at once ("lanes"):
// their states side by side in arrays, one loop over the lanes that the compiler turns into
// vector code. Each lane computes what BookStep and FeatureStep compute, operation for operation
// (this file's kernels are built without contraction into fused multiply-adds and without
// reassociation), as long as the lane neither spikes nor leaves the range of float; a lane that
// may do either is flagged, and its caller steps it again with BookStep or FeatureStep from the
// same state, which decides, so that every lane ends bit for bit where one sweep would. The
// book's LS carries its dendrite's potential in a lane of its own (vd).
//
// Widths: One steps a lane at a time (the reference), Sse2 the baseline of every x86-64 (two
// lanes per instruction), Avx2 four per instruction where the processor has it (chosen at run
// time: the package runs on every x86-64).

enum class LaneWidth { One, Sse2, Avx2 };

// The widest this processor runs.
LaneWidth BestLaneWidth();
// Every width this processor runs, narrowest first.
std::vector<LaneWidth> LaneWidths();
const char *LaneWidthName(LaneWidth width);

// The arrays of one step: the state each lane starts from (v, u, and vd for a model with a
// dendrite), its current (I[i], or sharedI for every lane when I is null), what the step gives
// when it neither spikes nor runs away (vNext, uNext, vdNext), and flag[i] is 1 where the lane
// needs its model's own step instead, else 0. Returns whether any lane was flagged. The flags are
// doubles, as in FeatureLaneSet, so that the loop is vector code at every width. No two arrays
// overlap (here and in LaneRun).
struct LaneArrays
{
    const double *v = nullptr;
    const double *u = nullptr;
    const double *vd = nullptr; // only for a model with a dendrite
    const double *I = nullptr;
    double sharedI = 0;
    double *vNext = nullptr;
    double *uNext = nullptr;
    double *vdNext = nullptr;
    double *flag = nullptr;
    int count = 0;
};

// False for a rule the lanes do not step (the caller then steps each sweep alone). Every rule of
// the book is stepped today.
bool BookLanesSupported(const BookParameters &p);
bool StepBookLanes(LaneWidth width, const BookParameters &p, double dt, const LaneArrays &lanes);
bool StepFeatureLanes(LaneWidth width, const FeatureParameters &p, double tau,
                      const LaneArrays &lanes);

// Lanes of the features' model whose parameters differ from lane to lane: lane i steps from
// (v[i], u[i]) with the current I[i], its own a[i], b[i], e[i], f[i] and tau[i] (ms), and the
// accommodation rule where accommodation[i] != 0, the standard one elsewhere (c and d come in
// only at a spike, which the caller's FeatureStep takes). What the step gives when it neither
// spikes nor runs away goes to vNext, uNext; flag[i] is 1 where the lane needs FeatureStep
// instead, else 0. The choice of rule and the flags are doubles: SSE2 turns a compare of doubles
// into doubles, not into 64-bit integers, so only thus is its loop vector code. No two arrays
// overlap.
struct FeatureLaneSet
{
    const double *a = nullptr;
    const double *b = nullptr;
    const double *e = nullptr;
    const double *f = nullptr;
    const double *tau = nullptr;
    const double *accommodation = nullptr;
    const double *v = nullptr;
    const double *u = nullptr;
    const double *I = nullptr;
    double *vNext = nullptr;
    double *uNext = nullptr;
    double *flag = nullptr;
    int count = 0;
};

void StepFeatureLaneSet(LaneWidth width, const FeatureLaneSet &lanes);

// Many steps of every lane while none is flagged: step i of lane k takes the current
// I[i * count + k] and, when no lane of the step is flagged, its v (as a float, what the step's
// sample shows) goes to trace[i * count + k] and its state to v, u (and vd). Stops before the
// first step that flags a lane, leaving the state as that step starts from (vNext, uNext and
// vdNext are scratch). Returns the steps done: `steps` when none was flagged. Feature or book as
// above.
struct LaneRun
{
    double *v = nullptr;
    double *u = nullptr;
    double *vd = nullptr; // only for a model with a dendrite
    const double *I = nullptr;
    float *trace = nullptr;
    double *vNext = nullptr;
    double *uNext = nullptr;
    double *vdNext = nullptr;
    int count = 0;
    std::int64_t steps = 0;
};

std::int64_t RunBookLanes(LaneWidth width, const BookParameters &p, double dt, const LaneRun &run);
std::int64_t RunFeatureLanes(LaneWidth width, const FeatureParameters &p, double tau,
                             const LaneRun &run);

// The lanes of the model in force, as the model gives them (Model::Lanes): what a run of many
// sweeps asks instead of asking which model it is.
class LaneStepper
{
public:
    virtual ~LaneStepper() = default;
    // Whether the lanes carry a dendrite's potential: vd and vdNext must then be given.
    virtual bool Dendrite() const { return false; }
    virtual bool Step(LaneWidth width, const LaneArrays &lanes) const = 0;
    virtual std::int64_t Run(LaneWidth width, const LaneRun &run) const = 0;
    // The model's own step of one lane, as the engine takes it: false where the engine stops the
    // run (a result not finite, or beyond the range of float).
    virtual bool StepOne(const PreciseState &from, double I, PreciseStep &out) const = 0;
};

// nullptr for a rule the lanes do not step.
std::unique_ptr<LaneStepper> BookLanes(const BookParameters &p, double dt);
std::unique_ptr<LaneStepper> FeatureLanes(const FeatureParameters &p, double tau);
