// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunEngine.h"

#include "AsciiCase.h"
#include "CurrentGrid.h"
#include "ModelRegistry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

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
    const int steps = StepsPerTick();
    for (int i = 0; i < steps; ++i) {
        if (!Step())
            return;
    }
}

bool RunEngine::Step()
{
    const auto toListeners = [this](const Sample &sample) {
        for (SampleListener *listener : listeners)
            listener->OnSample(sample);
    };
    return InForce().InDouble() ? PreciseStepOnce(toListeners) : ProgramStep(toListeners);
}

bool RunEngine::StepInto(Sample &sample)
{
    bool failed = false;
    return StepsInto(&sample, 1, failed) == 1;
}

std::size_t RunEngine::StepsInto(Sample *samples, std::size_t count, bool &failed)
{
    // Which model steps is decided once for the whole run of steps, and each sample is made
    // where the caller keeps it (a copy of a sample just made would wait on its fresh stores).
    failed = false;
    std::size_t made = 0;
    if (InForce().InDouble()) {
        if (count == 0)
            return 0;
        const PreciseRunFacts run = PreciseRun();
        double t = precise->StepTime(sweepStep);
        while (made < count) {
            if (!PreciseStepOnce(MakeIn {samples[made], t, run})) {
                failed = true;
                break;
            }
            // Nothing between two steps of this loop moves the sweep's clock.
            t = DataCnt;
            if (samples[made++].sweepEnd)
                break;
        }
        return made;
    }
    while (made < count) {
        if (!ProgramStep(MakeIn {samples[made], 0, {}})) {
            failed = true;
            break;
        }
        if (samples[made++].sweepEnd)
            break;
    }
    return made;
}

RunEngine::PreciseRunFacts RunEngine::PreciseRun() const
{
    return {precise->Dt(), precise->StepsPerSweep(SweepLength()), precise->HasDendrite()};
}

template<class Sink>
inline __attribute__((always_inline)) Sample &RunEngine::SampleOf(Sink &sink, Sample &own)
{
    if constexpr (std::is_same_v<std::decay_t<Sink>, MakeIn>) {
        sink.sample = Sample();
        return sink.sample;
    } else {
        return own;
    }
}

template<class Sink> void RunEngine::Deliver(Sink &sink, const Sample &sample)
{
    if constexpr (!std::is_same_v<std::decay_t<Sink>, MakeIn>)
        sink(sample);
}

template<class Sink> bool RunEngine::ProgramStep(Sink &&sink)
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
        return false;
    }

    Sample own;
    Sample &sample = SampleOf(sink, own);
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
    Deliver(sink, sample);
    return true;
}

template<class Sink> bool RunEngine::PreciseStepOnce(Sink &&sink)
{
    ::Model &m = *precise;
    // A headless caller knows what stays the same from step to step of its run.
    constexpr bool known = std::is_same_v<std::decay_t<Sink>, MakeIn>;
    double t = 0;
    PreciseRunFacts run;
    if constexpr (known) {
        t = sink.t;
        run = sink.run;
    } else {
        t = m.StepTime(sweepStep);
    }
    DataCnt = t;
    // The protocol's current as it computes it, in double: only the program's model takes it
    // as a float.
    bool on = false;
    const double I = runner.Current(t, known ? run.dt : m.Dt(), Controls(), &on);

    const PreciseState from = m.State();
    PreciseStep step;
    if (!EngineTakes(m.Step(I, step), step)) {
        // As with the program's model: nothing of the runaway is shown or kept, and the next
        // run starts a fresh sweep.
        sweepStep = 0;
        m.StartSweep();
        StopRun();
        if (OnDiverged)
            OnDiverged(t);
        return false;
    }

    Sample own;
    Sample &sample = SampleOf(sink, own);
    sample.tick = TickCount++;
    SetPreciseSample(sample, t, I, from, step, known ? run.dendrite : m.HasDendrite());
    sample.on = on;
    sample.sweep = runner.FamilySweep();

    if (++sweepStep >= (known ? run.stepsPerSweep : m.StepsPerSweep(SweepLength()))) {
        // The sweep's last step: the next starts again where every sweep starts.
        sample.sweepEnd = true;
        sweepStep = 0;
        m.StartSweep();
        NextSweep();
    }
    DataCnt = m.StepTime(sweepStep);
    Deliver(sink, sample);
    return true;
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
    if (precise) {
        // Every run of the precise models starts a sweep from its start state.
        sweepStep = 0;
        precise->StartSweep();
    }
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

bool RunEngine::LoadType(std::string_view name, std::string_view code)
{
    const ModelEntry *to = FindModel(name);
    const CellTypeInfo *info = to ? FindCellType(*to, code) : nullptr;
    std::unique_ptr<::Model> made = info ? to->make(info->code) : nullptr;
    if (!made)
        return false;
    StopRun();
    // A type's own stimulus goes with it, unless it was changed since; one in another model's
    // current units never stays (a feature's counts units of its own).
    const bool bringsStimulus = info->stimulus && info->T > 0;
    const bool ownStimulusInForce
        = typeInfo && typeInfo->stimulus && typeInfo->T > 0 && protocol == *typeInfo->stimulus;
    if (!bringsStimulus
        && (ownStimulusInForce || InForce().CurrentInPicoamperes() != made->CurrentInPicoamperes()))
        SetProtocol(DefaultProtocol());
    entry = to;
    typeInfo = info;
    Install(std::move(made));
    if (info->currentSteps > 0) {
        current.Steps = info->currentSteps;
        // The maximum first: while it is applied the range still has the previous minimum.
        SetMaxCurrent(float(info->maxCurrent));
        SetMinCurrent(float(info->minCurrent));
        SetCurrent(float(info->defaultCurrent));
    }
    // A type with its own stimulus and time base brings them (the book's LS: its figure; a
    // feature: its protocol, in the form a user can change and save, and its duration).
    if (bringsStimulus) {
        SetProtocol(*info->stimulus);
        if (info->ownDuration) {
            ownDuration = info->T;
            view->TimeBaseApplied(info->T);
        } else {
            SetBarPosition(BarId::T, info->T);
        }
    }
    view->ModelLoaded(entry->kind);
    if (!precise) {
        view->PresetCaption(*loadedPreset);
        view->PhasePortraitAxes(*loadedPreset);
        ResetModel();
    }
    StartRun();
    return true;
}

void RunEngine::Install(std::unique_ptr<::Model> made)
{
    sweepStep = 0;
    DataCnt = 0;
    if (const auto *bound = dynamic_cast<const ProgramModel *>(made.get())) {
        precise.reset();
        loadedPreset = bound->Preset();
        program.SetPreset(loadedPreset);
        WritePresetParameters(model, *loadedPreset);
        return;
    }
    precise = std::move(made);
}

const BookType *RunEngine::LoadedBookType() const
{
    const auto *book = dynamic_cast<const BookModel *>(precise.get());
    return book ? &book->Type() : nullptr;
}

const Feature *RunEngine::LoadedFeature() const
{
    const auto *features = dynamic_cast<const FeatureModel *>(precise.get());
    return features ? &features->Type() : nullptr;
}

int RunEngine::SweepLength() const
{
    if (typeInfo && typeInfo->ownDuration)
        return ownDuration;
    return model.T;
}

float RunEngine::SpikePeak() const
{
    return float(InForce().SpikePeak());
}

bool RunEngine::SetValue(std::string_view key, double value)
{
    if (!precise) {
        const ModelParameter *tableRow = program.Find(key);
        if (!tableRow || !tableRow->panelBar || !std::isfinite(value) || value < tableRow->min
            || value > tableRow->max)
            return false;
        SetBarPosition(*tableRow->panelBar, BarPositionFor(*tableRow->panelBar, value));
        return true;
    }
    if (!precise->SetValue(key, value))
        return false;
    view->PreciseValueChanged();
    return true;
}

bool RunEngine::SetPreciseValue(std::string_view name, double value)
{
    return precise && SetValue(name, value);
}

bool RunEngine::SetFeatureURule(FeatureURule rule)
{
    auto *features = dynamic_cast<FeatureModel *>(precise.get());
    if (!features)
        return false;
    features->SetURule(rule);
    view->PreciseValueChanged();
    return true;
}

bool RunEngine::SetFeatureDuration(int T)
{
    if (!typeInfo || !typeInfo->ownDuration || T < 1 || T > MaxFeatureDuration)
        return false;
    ownDuration = T;
    view->TimeBaseApplied(T);
    return true;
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
