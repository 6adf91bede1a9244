// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// What one tick of a run computed, handed to every listener of the run engine.
//
// Units: time in ms, potentials in mV, the current and the recovery variable in pA.
struct Sample
{
    std::int64_t tick = 0; // steps since the run started (StartRun), from 0
    double t = 0; // sweep time of the tick: 0 at a sweep's first tick, T + tau at its last
    float I = 0; // injected current of the step, as the protocol set it
    float v = 0; // the step's membrane potential, after any reset
    float u = 0; // the step's recovery variable, after any reset
    float v0 = 0; // the running state the step started from
    float u0 = 0;
    bool spike = false; // the step reached vpeak and reset the potential to c
    bool on
        = false; // an epoch of the protocol was active (the default: inside the current-on window)
    // The tick passed the time base: the sweep ended here, its drawing is cleared, and the next
    // tick starts a new sweep at 0 from 0 mV and the rest recovery value. v and u of this tick
    // are not carried over.
    bool sweepEnd = false;
    int sweep = 0; // the family sweep of the protocol, from 0
    // The book's and the features' models step in double and in steps shorter than a tick: their
    // samples carry the step's values in full here (I, v, u, v0 and u0 above hold them rounded to
    // float for the listeners that draw), t is the step's own start (i / steps per ms), and tick
    // counts steps. The program's model leaves precise false.
    bool precise = false;
    double IPrecise = 0; // pA (the features' model: its own units)
    double vPrecise = 0; // mV: the new v, or the peak at a spike
    double uPrecise = 0; // after any reset
    // A cell with a dendrite (the book's LS): its potential after the step, mV.
    bool dendrite = false;
    double vdPrecise = 0;
};

// Receives the samples of a run. OnSample runs once per tick, in order, on the thread that ticks
// the engine; a listener must not change the engine from inside it.
class SampleListener
{
public:
    virtual ~SampleListener() = default;
    // A new run started (StartRun): tick numbers and the sweep time start again from 0. The
    // running state (v0, u0) is what the previous run reached.
    virtual void OnRunStart() { }
    virtual void OnSample(const Sample &sample) = 0;
};
