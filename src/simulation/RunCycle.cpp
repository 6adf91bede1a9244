#include "RunCycle.h"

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

// Outside the input window the cell still gets 1 pA, not 0.
constexpr float CurrentOff = 1.0f;

} // namespace

RunCycle::RunCycle(NeuronModel &model, RunInputs &inputs, ChartOps &chart, Readouts &readouts,
                   SpikeClickSink &click, RunControlView &view)
    : model(model)
    , inputs(inputs)
    , chart(chart)
    , readouts(readouts)
    , click(click)
    , view(view)
{ }

void RunCycle::tmrCycleTimer()
{
    chart.SetSuppressPaint(true);

    // Both comparisons strict: the current is off at the window's two ends.
    const int minPosition = inputs.MinPosition();
    const int maxPosition = inputs.MaxPosition();
    if (minPosition < DataCnt && DataCnt < maxPosition)
        model.I = inputs.CurrentSetPoint();
    else
        model.I = CurrentOff;

    if (!model.NeuronStep(model.LastV, model.LastU, model.I, model.NextV, model.NextU)) {
        // A runaway value must neither be drawn nor become running state; the paint
        // suppression opened above is closed before the run is stopped. The state it ran away
        // from is just as unusable (the step before the overflow is typically around 1e35), and
        // a new run continues from the running state, so it is put back where a sweep starts:
        // otherwise every later run, even with sane parameters, would stop at its first tick.
        chart.SetSuppressPaint(false);
        model.LastV = 0;
        model.LastU = model.u;
        StopRun();
        if (OnDiverged)
            OnDiverged(DataCnt);
        return;
    }

    const double startTime = DataCnt - static_cast<double>(model.tau);

    chart.SetActiveLayer(4);
    chart.SetDataColor(PhaseColor);
    chart.SetLineWidth(PhaseWidth);
    chart.MoveTo(model.LastV, model.LastU);
    chart.DrawTo(model.NextV, model.NextU);

    chart.SetActiveLayer(3);
    chart.SetDataColor(RecoveryColor);
    chart.SetLineWidth(RecoveryWidth);
    chart.MoveTo(startTime, model.LastU);
    chart.DrawTo(DataCnt, model.NextU);

    chart.SetActiveLayer(2);
    chart.SetDataColor(CurrentColor);
    chart.SetLineWidth(CurrentWidth);
    chart.MoveTo(startTime, model.I);
    chart.DrawTo(DataCnt, model.I);

    // Layer 1 is drawn last so that it stays active for the mouse readout between ticks.
    chart.SetActiveLayer(1);
    chart.SetDataColor(MembraneColor);
    chart.SetLineWidth(MembraneWidth);
    chart.MoveTo(startTime, model.LastV);
    chart.DrawTo(DataCnt, model.NextV);

    if (static_cast<double>(model.T) >= DataCnt) {
        DataCnt = DataCnt + static_cast<double>(model.tau);
        model.LastU = model.NextU;
        model.LastV = model.NextV;
    } else {
        // The sweep has passed T: the next one starts from 0 mV and the rest recovery value,
        // and this tick's results are dropped.
        chart.ClearGraf();
        DataCnt = 0;
        model.LastV = 0;
        model.LastU = model.u;
    }

    UpdateReadouts(model.LastV, model.I);
    chart.SetSuppressPaint(false);
    click.SpikeClick(model.LastV, model.Vt, model.c);
}

void RunCycle::StartRun()
{
    chart.ClearGraf();
    // The membrane axis keeps whatever range it has; only the time axis follows T.
    chart.SetRange(1, 0, chart.Scale1YRangeLow(), static_cast<double>(model.T),
                   chart.Scale1YRangeHigh());
    DataCnt = 0;
    view.SetButtonEnabled(RunButton::Start, false);
    view.SetButtonEnabled(RunButton::Stop, true);
    view.SetButtonEnabled(RunButton::Resume, true);
    view.SetButtonCaption(RunButton::Resume, "Pause");
    view.SetTimerEnabled(true);
}

void RunCycle::StopRun()
{
    view.SetTimerEnabled(false);
    view.SetButtonCaption(RunButton::Start, "ReStart");
    view.SetButtonEnabled(RunButton::Start, true);
    view.SetButtonEnabled(RunButton::Stop, false);
    view.SetButtonEnabled(RunButton::Resume, true);
    view.SetButtonCaption(RunButton::Resume, "Paused");
}

void RunCycle::PauseResume()
{
    view.SetButtonEnabled(RunButton::Stop, true);
    if (view.TimerEnabled()) {
        view.SetTimerEnabled(false);
        view.SetButtonCaption(RunButton::Resume, "Resume");
    } else {
        view.SetTimerEnabled(true);
        view.SetButtonCaption(RunButton::Resume, "Pause");
    }
}

void RunCycle::FormClose()
{
    view.SetTimerEnabled(false);
    view.SetButtonEnabled(RunButton::Start, true);
    view.SetButtonEnabled(RunButton::Stop, false);
}

void RunCycle::UpdateReadouts(float V, float I)
{
    readouts.SetMembrain(V);
    readouts.SetCurrentIn(I);
    readouts.SetRecovery(model.NextU);
}
