#pragma once

#include "NeuronModel.h"

#include <cstdint>
#include <functional>
#include <string>

// The timer-driven run cycle and its start / stop / pause control. It talks to the window only
// through the small interfaces below, so it runs the same behind the real widgets, behind
// recording fakes in the tests and without any window in batch mode.

struct Rgb
{
    std::uint8_t r, g, b;
    friend bool operator==(Rgb x, Rgb y) { return x.r == y.r && x.g == y.g && x.b == y.b; }
};

// The chart operations the cycle uses. Layers are numbered from 1; coordinates are world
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

// What the tick reads from the controls.
class RunInputs
{
public:
    virtual ~RunInputs() = default;
    virtual int MinPosition() const = 0; // input window, ms of sweep time
    virtual int MaxPosition() const = 0;
    virtual float CurrentSetPoint() const = 0; // pA, already limited by its slider
};

enum class RunButton { Start, Stop, Resume };

// The run has no state variable of its own: its state is the timer's enabled flag together with
// the enabled flags and captions of the three buttons, all owned by the view.
class RunControlView
{
public:
    virtual ~RunControlView() = default;
    virtual bool TimerEnabled() const = 0;
    virtual void SetTimerEnabled(bool enabled) = 0;
    virtual void SetButtonEnabled(RunButton button, bool enabled) = 0;
    virtual void SetButtonCaption(RunButton button, const std::string &caption) = 0;
};

class RunCycle
{
public:
    RunCycle(NeuronModel &model, RunInputs &inputs, ChartOps &chart, Readouts &readouts,
             SpikeClickSink &click, RunControlView &view);

    // One tick of the 10 ms timer.
    void tmrCycleTimer();

    void StartRun();
    void StopRun();
    void PauseResume();
    void FormClose();
    void UpdateReadouts(float V, float I);

    // Sweep time of the present tick, ms.
    double DataCnt = 0;

    // Raised after a tick whose step left the model's range: the run has been stopped, nothing of
    // that tick was drawn or shown. The argument is the sweep time of that tick, ms.
    std::function<void(double dataCnt)> OnDiverged;

private:
    NeuronModel &model;
    RunInputs &inputs;
    ChartOps &chart;
    Readouts &readouts;
    SpikeClickSink &click;
    RunControlView &view;
};
