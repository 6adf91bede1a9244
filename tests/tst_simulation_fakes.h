// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Recording fakes of a run's outside world. Every call lands in one shared log as text,
// with numbers in their shortest round-trip form, so comparing logs compares values bit for bit
// and checks the order of calls across chart, readouts, click and buttons.

#include "RunDisplay.h"
#include "RunEngine.h"

#include <charconv>
#include <initializer_list>
#include <string>
#include <vector>

inline std::string Num(double x)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, result.ptr);
}

inline std::string Call(const std::string &name, std::initializer_list<double> args)
{
    std::string text = name + "(";
    bool first = true;
    for (double arg : args) {
        if (!first)
            text += ",";
        text += Num(arg);
        first = false;
    }
    return text + ")";
}

inline const char *ButtonName(RunButton button)
{
    switch (button) {
    case RunButton::Start:
        return "btnStart";
    case RunButton::Stop:
        return "btnStop";
    case RunButton::Resume:
        return "btnResume";
    }
    return "?";
}

using CallLog = std::vector<std::string>;

class FakeChart : public ChartOps
{
public:
    explicit FakeChart(CallLog &log)
        : log(log)
    { }
    void SetSuppressPaint(bool suppress) override
    {
        log.push_back(Call("Suppress", {double(suppress)}));
    }
    void SetActiveLayer(int layer) override { log.push_back(Call("Layer", {double(layer)})); }
    void SetDataColor(Rgb color) override
    {
        log.push_back(Call("Color", {double(color.r), double(color.g), double(color.b)}));
    }
    void SetLineWidth(int width) override { log.push_back(Call("Width", {double(width)})); }
    void MoveTo(double x, double y) override { log.push_back(Call("MoveTo", {x, y})); }
    void DrawTo(double x, double y) override { log.push_back(Call("DrawTo", {x, y})); }
    void ClearGraf() override { log.push_back("ClearGraf()"); }
    void SetRange(int layer, double lowX, double lowY, double highX, double highY) override
    {
        log.push_back(Call("SetRange", {double(layer), lowX, lowY, highX, highY}));
    }
    double Scale1YRangeLow() const override { return yLow; }
    double Scale1YRangeHigh() const override { return yHigh; }

    double yLow = -90;
    double yHigh = 50;

private:
    CallLog &log;
};

class FakeReadouts : public Readouts
{
public:
    explicit FakeReadouts(CallLog &log)
        : log(log)
    { }
    void SetMembrain(double value) override { log.push_back(Call("Membrain", {value})); }
    void SetCurrentIn(double value) override { log.push_back(Call("CurrentIn", {value})); }
    void SetRecovery(double value) override { log.push_back(Call("Recovery", {value})); }

private:
    CallLog &log;
};

class FakeClick : public SpikeClickSink
{
public:
    explicit FakeClick(CallLog &log)
        : log(log)
    { }
    void SpikeClick(float V, float Vt, float c) override
    {
        log.push_back(Call("SpikeClick", {V, Vt, c}));
    }

private:
    CallLog &log;
};

// Starts as the window is laid out: timer off, "Start" and "Stop" enabled, "Resume" disabled.
class FakeView : public RunControlView
{
public:
    explicit FakeView(CallLog &log)
        : log(log)
    { }
    bool TimerEnabled() const override { return timer; }
    void SetTimerEnabled(bool enabled) override
    {
        timer = enabled;
        log.push_back(Call("Timer", {double(enabled)}));
    }
    void SetButtonEnabled(RunButton button, bool enabled) override
    {
        this->enabled[int(button)] = enabled;
        log.push_back(std::string(ButtonName(button)) + ".Enabled(" + (enabled ? "1" : "0") + ")");
    }
    void SetButtonCaption(RunButton button, const std::string &caption) override
    {
        captions[int(button)] = caption;
        log.push_back(std::string(ButtonName(button)) + ".Caption(" + caption + ")");
    }

    bool timer = false;
    bool enabled[3] = {true, true, false};
    std::string captions[3] = {"Start", "Stop", "Resume"};

private:
    CallLog &log;
};

// A run engine wired to the fakes, sharing one log: the engine's buttons and timer go to the
// view, its samples through a RunDisplay to the chart, readouts and click. The inputs start as
// Regular Spiking runs them: the current-on window [11, 990] of a 1000 ms sweep, 65 pA.
struct Rig
{
    Rig()
    {
        engine.window = {1, 1000, 11, 990};
        engine.current = {0, 100, 65};
        engine.AddListener(&display);
    }

    CallLog log;
    FakeChart chart {log};
    FakeReadouts readouts {log};
    FakeClick click {log};
    FakeView view {log};
    RunEngine engine {view};
    NeuronModel &model = engine.model;
    RunDisplay display {engine.model, chart, readouts, click};
};
