// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunEngine.h"

#include <algorithm>

RunEngine::RunEngine(RunControlView &control, EngineView *view)
    : control(control)
    , view(view ? view : &noView)
{
    for (const ParameterBar &bar : ParameterBars())
        barPositions[std::size_t(bar.id)] = bar.DesignPosition;
    runner.StartSweep(protocol, 0);
}

void RunEngine::AddListener(SampleListener *listener)
{
    if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void RunEngine::RemoveListener(SampleListener *listener)
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

// ---------------------------------------------------------------------------------------------
// The run

void RunEngine::Tick()
{
    // The protocol's current in double, taken as a float as the step takes it. The default
    // protocol gives the set-point strictly inside the current-on window and 1 pA elsewhere.
    bool on = false;
    model.I = static_cast<float>(runner.Current(DataCnt, model.tau, Controls(), &on));

    bool spike = false;
    if (!model.NeuronStep(model.LastV, model.LastU, model.I, model.NextV, model.NextU, &spike)) {
        // A runaway value must neither be shown nor become running state. The state it ran away
        // from is just as unusable (the step before the overflow is typically around 1e35), and
        // a new run continues from the running state, so it is put back where a sweep starts:
        // otherwise every later run, even with sane parameters, would stop at its first tick.
        model.LastV = 0;
        model.LastU = model.u;
        StopRun();
        if (OnDiverged)
            OnDiverged(DataCnt);
        return;
    }

    Sample sample;
    sample.tick = TickCount++;
    sample.t = DataCnt;
    sample.I = model.I;
    sample.v = model.NextV;
    sample.u = model.NextU;
    sample.v0 = model.LastV;
    sample.u0 = model.LastU;
    sample.spike = spike;
    sample.on = on;
    sample.sweep = runner.FamilySweep();

    if (static_cast<double>(model.T) >= DataCnt) {
        DataCnt = DataCnt + static_cast<double>(model.tau);
        model.LastU = model.NextU;
        model.LastV = model.NextV;
    } else {
        // The sweep has passed T: the next one starts from 0 mV and the rest recovery value,
        // and this tick's results are dropped.
        DataCnt = 0;
        model.LastV = 0;
        model.LastU = model.u;
        sample.sweepEnd = true;
        NextSweep();
    }

    for (SampleListener *listener : listeners)
        listener->OnSample(sample);
}

void RunEngine::StartRun()
{
    // Listeners clear what they show of the previous run first (the chart: its drawing and the
    // time axis), as the run's start always did before anything else.
    for (SampleListener *listener : listeners)
        listener->OnRunStart();
    DataCnt = 0;
    TickCount = 0;
    if (queued)
        TakeQueued();
    else
        runner.StartSweep(protocol, 0);
    control.SetButtonEnabled(RunButton::Start, false);
    control.SetButtonEnabled(RunButton::Stop, true);
    control.SetButtonEnabled(RunButton::Resume, true);
    control.SetButtonCaption(RunButton::Resume, "Pause");
    control.SetTimerEnabled(true);
}

void RunEngine::StopRun()
{
    control.SetTimerEnabled(false);
    control.SetButtonCaption(RunButton::Start, "ReStart");
    control.SetButtonEnabled(RunButton::Start, true);
    control.SetButtonEnabled(RunButton::Stop, false);
    control.SetButtonEnabled(RunButton::Resume, true);
    control.SetButtonCaption(RunButton::Resume, "Paused");
}

void RunEngine::PauseResume()
{
    control.SetButtonEnabled(RunButton::Stop, true);
    if (control.TimerEnabled()) {
        control.SetTimerEnabled(false);
        control.SetButtonCaption(RunButton::Resume, "Resume");
    } else {
        control.SetTimerEnabled(true);
        control.SetButtonCaption(RunButton::Resume, "Pause");
    }
}

void RunEngine::FormClose()
{
    control.SetTimerEnabled(false);
    control.SetButtonEnabled(RunButton::Start, true);
    control.SetButtonEnabled(RunButton::Stop, false);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void RunEngine::StartUp()
{
    model.LastV = model.v;
    model.LastU = model.u;
    ApplyTimeBase();
}

void RunEngine::LoadPreset(const NeuronPreset &preset)
{
    StopRun();
    loadedPreset = &preset;
    view->PresetCaption(preset);
    // The maximum first: while it is applied the range still has the previous minimum.
    SetMaxCurrent(preset.MaxCurrent);
    SetMinCurrent(preset.MinCurrent);
    SetCurrent(preset.SliderValue);
    WritePresetParameters(model, preset);
    view->PhasePortraitAxes(preset);
    ResetModel();
    StartRun();
}

void RunEngine::ResetModel()
{
    // Each bar goes through its own setter, so only a bar that moves writes its parameter back.
    for (BarId id : {BarId::Cap, BarId::Vr, BarId::Vt, BarId::K, BarId::A, BarId::B, BarId::C,
                     BarId::D, BarId::T})
        SetBarPosition(id, BarPositionFromModel(model, id));
    model.SetRestState();
}

void RunEngine::ApplyTimeBase()
{
    model.T = BarPosition(BarId::T);
    view->TimeBaseApplied(model.T);
    SetInputMax(model.T);
    SetInputMaxPosition(window.Max - 10);
    SetInputMinPosition(window.Min + 10);
}

bool RunEngine::SetBarPosition(BarId id, int position)
{
    const ParameterBar &bar = BarFor(id);
    position = std::clamp(position, bar.Min, bar.Max);
    int &stored = barPositions[std::size_t(id)];
    if (position == stored)
        return false;
    stored = position;
    view->BarMoved(id, position);
    if (id == BarId::T)
        ApplyTimeBase();
    else
        WriteBarValue(model, id, position);
    return true;
}

void RunEngine::SetMaxCurrent(float value)
{
    FMaxCurrent = value;
    ApplyCurrentRange();
}

void RunEngine::SetMinCurrent(float value)
{
    FMinCurrent = value;
    ApplyCurrentRange();
}

void RunEngine::ApplyCurrentRange()
{
    current.SetTo(FMaxCurrent);
    current.SetFrom(FMinCurrent);
    view->CurrentRangeSet(FMinCurrent, FMaxCurrent);
}

void RunEngine::SetCurrent(float value)
{
    current.SetValue(value);
    view->CurrentSet(value);
}

void RunEngine::SetInputMax(int value)
{
    window.SetMax(value);
    view->InputMaxSet(value);
}

void RunEngine::SetInputMinPosition(int value)
{
    if (window.SetMinPosition(value))
        view->InputMinPositionSet(value);
}

void RunEngine::SetInputMaxPosition(int value)
{
    if (window.SetMaxPosition(value))
        view->InputMaxPositionSet(value);
}

void RunEngine::MoveInputWindow(int low, int high)
{
    if (high >= window.MinPosition) {
        SetInputMaxPosition(high);
        SetInputMinPosition(low);
    } else {
        SetInputMinPosition(low);
        SetInputMaxPosition(high);
    }
}

// ---------------------------------------------------------------------------------------------
// The stimulus

ProtocolControls RunEngine::Controls() const
{
    return {static_cast<double>(current.Value), static_cast<double>(window.MinPosition),
            static_cast<double>(window.MaxPosition)};
}

void RunEngine::SetProtocol(const Protocol &p)
{
    queued.reset();
    protocol = p;
    runner.StartSweep(protocol, 0);
    if (OnProtocolChanged)
        OnProtocolChanged();
}

void RunEngine::QueueProtocol(const Protocol &p)
{
    queued = p;
}

void RunEngine::NextSweep()
{
    if (queued) {
        TakeQueued();
        return;
    }
    runner.StartSweep(protocol, (runner.FamilySweep() + 1) % std::max(1, protocol.sweeps));
}

void RunEngine::TakeQueued()
{
    protocol = std::move(*queued);
    queued.reset();
    runner.StartSweep(protocol, 0);
    if (OnProtocolChanged)
        OnProtocolChanged();
}
