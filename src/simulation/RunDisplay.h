// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NeuronModel.h"
#include "Sample.h"

#include <cstdint>

class RunEngine;

// What the window shows of a run, as the chart, the three readouts and the spike click see it.
// RunDisplay turns each sample into exactly the calls a tick makes on them, so the window (and
// the recording fakes of the tests) see the same calls whatever else listens.

struct Rgb
{
    std::uint8_t r, g, b;
    friend bool operator==(Rgb x, Rgb y) { return x.r == y.r && x.g == y.g && x.b == y.b; }
};

// The chart operations a run uses. Layers are numbered from 1; coordinates are world
// coordinates of the active layer.
class ChartOps
{
public:
    virtual ~ChartOps() = default;
    virtual void SetSuppressPaint(bool suppress) = 0; // false repaints once
    virtual void SetActiveLayer(int layer) = 0;
    virtual void SetDataColor(Rgb color) = 0;
    virtual void SetLineWidth(int width) = 0;
    virtual void MoveTo(double x, double y) = 0;
    virtual void DrawTo(double x, double y) = 0;
    virtual void ClearGraf() = 0;
    virtual void SetRange(int layer, double lowX, double lowY, double highX, double highY) = 0;
    virtual double Scale1YRangeLow() const = 0;
    virtual double Scale1YRangeHigh() const = 0;
};

// The three number labels of the status panel.
class Readouts
{
public:
    virtual ~Readouts() = default;
    virtual void SetMembrain(double value) = 0; // mV
    virtual void SetCurrentIn(double value) = 0; // pA
    virtual void SetRecovery(double value) = 0; // pA
};

class SpikeClickSink
{
public:
    virtual ~SpikeClickSink() = default;
    virtual void SpikeClick(float V, float Vt, float c) = 0;
};

// Per tick: painting suppressed; one segment on layers 4, 3, 2, 1 in that order (layer 1 last, so
// that it stays active for the mouse readout between ticks); the drawing cleared when the tick
// ended the sweep; the readouts; painting resumed (one repaint); the spike click with the running
// potential. At a run's start: the drawing cleared and the time axis set to [0, T], the membrane
// axis keeping its range.
class RunDisplay : public SampleListener
{
public:
    // model supplies T, tau, Vt and c as they stand at each call.
    RunDisplay(const NeuronModel &model, ChartOps &chart, Readouts &readouts,
               SpikeClickSink &click);

    void OnRunStart() override;
    void OnSample(const Sample &sample) override;

    // The membrane label shows V, the current label I, the recovery label the step's result.
    void UpdateReadouts(float V, float I, float NextU);

    // Joins the current trace's steps with vertical risers. The program's own stimulus changes
    // twice a sweep and has always been drawn as flat pieces only; a protocol's ramps, sines and
    // noise change at every step, and flat pieces of 1 ms alone would show them as dots.
    void SetJoinCurrent(bool join) { joinCurrent = join; }
    // The run whose samples this shows: its sweep length and step then set the time axis and the
    // segments' start, so that a feature's T and the precise models' steps shorter than 1 ms are
    // drawn where they are. Without it, T and tau come from the model, as they always did.
    void FollowEngine(const RunEngine *run) { engine = run; }

private:
    const NeuronModel &model;
    const RunEngine *engine = nullptr;
    ChartOps &chart;
    Readouts &readouts;
    SpikeClickSink &click;
    bool joinCurrent = false;
    bool havePrevious = false; // a step of this sweep was drawn
    float previousI = 0;
};
