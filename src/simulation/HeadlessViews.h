// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RunDisplay.h"
#include "RunEngine.h"

#include <string>

// Stand-ins for the window's side of a run where no window exists (the batch mode, the
// benchmarks): they draw, show and click nothing, and keep only the timer flag, which tells a
// caller whether the run is still going (a divergence stops it).

struct NullChart : ChartOps
{
    void SetSuppressPaint(bool) override { }
    void SetActiveLayer(int) override { }
    void SetDataColor(Rgb) override { }
    void SetLineWidth(int) override { }
    void MoveTo(double, double) override { }
    void DrawTo(double, double) override { }
    void ClearGraf() override { }
    void SetRange(int, double, double, double, double) override { }
    // The membrane axis as the window declares it; a run's start hands it back unchanged.
    double Scale1YRangeLow() const override { return -70; }
    double Scale1YRangeHigh() const override { return 40; }
};

struct NullReadouts : Readouts
{
    void SetMembrain(double) override { }
    void SetCurrentIn(double) override { }
    void SetRecovery(double) override { }
};

struct NullClick : SpikeClickSink
{
    void SpikeClick(float, float, float) override { }
};

struct TimerOnlyView : RunControlView
{
    bool TimerEnabled() const override { return timer; }
    void SetTimerEnabled(bool enabled) override { timer = enabled; }
    void SetButtonEnabled(RunButton, bool) override { }
    void SetButtonCaption(RunButton, const std::string &) override { }

    bool timer = false;
};
