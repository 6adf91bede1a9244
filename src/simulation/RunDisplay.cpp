// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunDisplay.h"

#include "RunEngine.h"

namespace {

// Trace colours and widths of the four chart layers.
constexpr Rgb MembraneColor {0, 0, 255}; // layer 1
constexpr Rgb CurrentColor {255, 0, 0}; // layer 2
constexpr Rgb RecoveryColor {0, 128, 0}; // layer 3
constexpr Rgb PhaseColor {0, 0, 0}; // layer 4

constexpr int MembraneWidth = 1;
constexpr int CurrentWidth = 2;
constexpr int RecoveryWidth = 1;
constexpr int PhaseWidth = 1;

} // namespace

RunDisplay::RunDisplay(const NeuronModel &model, ChartOps &chart, Readouts &readouts,
                       SpikeClickSink &click)
    : model(model)
    , chart(chart)
    , readouts(readouts)
    , click(click)
{ }

void RunDisplay::OnRunStart()
{
    havePrevious = false;
    chart.ClearGraf();
    // The membrane axis keeps whatever range it has; only the time axis follows T.
    const int T = engine ? engine->SweepLength() : model.T;
    chart.SetRange(1, 0, chart.Scale1YRangeLow(), static_cast<double>(T), chart.Scale1YRangeHigh());
}

void RunDisplay::OnSample(const Sample &s)
{
    chart.SetSuppressPaint(true);

    const double startTime
        = s.t - (s.precise && engine ? engine->StepLength() : static_cast<double>(model.tau));

    chart.SetActiveLayer(4);
    chart.SetDataColor(PhaseColor);
    chart.SetLineWidth(PhaseWidth);
    chart.MoveTo(s.v0, s.u0);
    chart.DrawTo(s.v, s.u);

    chart.SetActiveLayer(3);
    chart.SetDataColor(RecoveryColor);
    chart.SetLineWidth(RecoveryWidth);
    chart.MoveTo(startTime, s.u0);
    chart.DrawTo(s.t, s.u);

    chart.SetActiveLayer(2);
    chart.SetDataColor(CurrentColor);
    chart.SetLineWidth(CurrentWidth);
    if (joinCurrent && havePrevious && previousI != s.I) {
        chart.MoveTo(startTime, previousI);
        chart.DrawTo(startTime, s.I);
    }
    chart.MoveTo(startTime, s.I);
    chart.DrawTo(s.t, s.I);
    previousI = s.I;
    havePrevious = !s.sweepEnd;

    chart.SetActiveLayer(1);
    chart.SetDataColor(MembraneColor);
    chart.SetLineWidth(MembraneWidth);
    chart.MoveTo(startTime, s.v0);
    chart.DrawTo(s.t, s.v);

    // A sweep's last tick clears everything, its own segments included; the next sweep starts
    // from 0 mV, which the membrane label and the click see.
    if (s.sweepEnd)
        chart.ClearGraf();
    const float runningV = s.sweepEnd ? 0.0f : s.v;

    UpdateReadouts(runningV, s.I, s.u);
    chart.SetSuppressPaint(false);
    click.SpikeClick(runningV, model.Vt, model.c);
}

void RunDisplay::UpdateReadouts(float V, float I, float NextU)
{
    readouts.SetMembrain(V);
    readouts.SetCurrentIn(I);
    readouts.SetRecovery(NextU);
}
