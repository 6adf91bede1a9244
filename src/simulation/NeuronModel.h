// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The Izhikevich simple model of one spiking neuron, as this simulator integrates it.
//
// Units: potentials in mV, currents and the recovery variable in pA, time in ms.
//
// One forward step of tau ms from (V, U) with the injected current I:
//   1. gain g = 7.0 when Vt < v (the rest state), otherwise 0.7 as single precision.
//      The parameter k is shown and edited but does not enter the step.
//   2. NextV = V + tau * (g * (V - Vr) * (V - Vt) - U + I) / Cap
//   3. NextU = U + tau * a * (b * (NextV - Vr) - U)      -- uses the new V, before any reset
//   4. if NextV >= vpeak: NextV = c, NextU = NextU + d
// Every operation is evaluated in long double (64-bit significand on x86-64), in exactly the
// order written out in NeuronStep, and each result is rounded once to float when stored; the
// order matters for the last bit, so do not "simplify" the expressions.
// What a run is set up with: written by a type's load and the parameter panel, read by the
// step. Kept apart from the running state, so that a set-up can be copied, compared and handed to
// another run (an f-I sweep, a parameter file) without the state of the run it came from.
struct NeuronParameters
{
    float Cap = 0; // membrane capacitance, never below 1 in any setting the program makes
    float Vr = 0; // resting potential, mV
    float Vt = 0; // instantaneous firing threshold, mV
    float k = 0; // edited on the panel; not read by the step
    float a = 0; // recovery rate, 1/ms
    float b = 0; // recovery sensitivity to V
    float c = 0; // reset potential after a spike, mV
    float d = 0; // recovery increment at a spike, pA
    float vpeak = 0; // spike cut-off, mV

    std::int32_t T = 0; // time base: length of one sweep, ms
    std::int32_t tau = 0; // step length, ms (1 in every preset)
};

// The state of a run: the rest state of the last reset, the present current, the step's results
// and the running values the next step starts from.
struct NeuronState
{
    // Rest state: v is the Vr of the last rest-state setting, u is 0. Only SetRestState writes
    // them.
    float v = 0;
    float u = 0;

    float I = 0; // injected current of the present step, pA

    float NextV = 0; // results of the last step
    float NextU = 0;
    float LastV = 0; // running state: what the next step starts from
    float LastU = 0;
};

struct NeuronModel : NeuronParameters, NeuronState
{
    // One step from (V, U) with current I. Returns false, and leaves NextV and NextU untouched,
    // when a result is not finite or does not fit a float: some parameter combinations make the
    // model run away, and such a value must never become running state or reach the screen.
    // reset, when given, tells whether the step reached vpeak and reset the potential to c.
    bool NeuronStep(float V, float U, float I, float &NextV, float &NextU,
                    bool *reset = nullptr) const;

    // The last two actions of ResetModel: v := Vr, u := 0.
    void SetRestState();
};
