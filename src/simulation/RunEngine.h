// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BookModel.h"
#include "FeatureModel.h"
#include "InputProtocol.h"
#include "Model.h"
#include "ModelKind.h"
#include "ModelRegistry.h"
#include "NeuronModel.h"
#include "ParameterBars.h"
#include "Presets.h"
#include "ProgramModel.h"
#include "Protocol.h"
#include "Sample.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One run of the simulator: the model's parameters and state, the inputs a tick reads (the
// current-on window and the current set-point), the positions of the nine parameter bars, the
// current range, the sweep time, and the tick itself. The window and the batch mode both drive
// this one object, so a setting made in either ends in the same numbers.
//
// Set-up follows the window's own operations and their order: a type's load stops the run, sets
// the current range and value, writes the parameters, pushes them through the bars (ResetModel),
// which re-applies the time base when its bar moves, and starts a new run. Every change of an
// input is reported to the EngineView as the request it was, so the window can repeat it on its
// control, whose rules are the same; the tick reads only the engine.
//
// A tick is 1 ms of model time: StepsPerTick() steps of the model in use (the program's model:
// one step of tau; the book's: four of 0.25 ms; a feature: 1 / tau). Each step computes one
// Sample and hands it to every listener, in the order they were added.
//
// The engine holds one model (the Model interface) and one cell type of it, and is the only
// holder of the model in force: LoadType loads a cell type of any registered model through its
// registry entry, by the cell type's catalogue (current range, stimulus, time base), the same
// way for every model. Only the program's model reads the parameter bars; the others keep their
// parameters in double (SetValue by key).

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

// What the window shows of the set-up. Each call follows the engine's own change, in order.
class EngineView
{
public:
    virtual ~EngineView() = default;
    // A parameter bar moved to position (already clamped into its range).
    virtual void BarMoved(BarId, int /*position*/) { }
    // The time base T (ms) was applied: the time axis and the T label follow it.
    virtual void TimeBaseApplied(int /*T*/) { }
    // Requests made to the current-on window, each as asked (the control clamps it alike).
    virtual void InputMaxSet(int /*value*/) { }
    virtual void InputMinPositionSet(int /*value*/) { }
    virtual void InputMaxPositionSet(int /*value*/) { }
    // The current range changed (pA): the current slider and the current axis follow it.
    virtual void CurrentRangeSet(float /*minCurrent*/, float /*maxCurrent*/) { }
    // A request to the current set-point (pA), as asked.
    virtual void CurrentSet(float /*value*/) { }
    // Steps of a type's load that only the window shows: the caption, the phase-portrait axes.
    virtual void PresetCaption(const NeuronPreset &) { }
    virtual void PhasePortraitAxes(const NeuronPreset &) { }
    // A load (LoadType) put a cell type of a model in force, whoever asked for it: the menus, a
    // parameter file, another window. Raised once the model, its parameters, current range and
    // own stimulus are in place (for the program's model before the bars are pushed, so that
    // they move in the program's ranges, and before PresetCaption), before the run starts.
    virtual void ModelLoaded(ModelKind) { }
    // SetPreciseValue changed a parameter of the book's or the features' model.
    virtual void PreciseValueChanged() { }
};

class RunEngine
{
public:
    explicit RunEngine(RunControlView &control, EngineView *view = nullptr);
    RunEngine(const RunEngine &) = delete;
    RunEngine &operator=(const RunEngine &) = delete;

    // ---- the run
    // One tick of the 10 ms timer: StepsPerTick() steps, fewer when a step stops the run.
    void Tick();
    // One step of the model in use, one Sample. False when the step ran away (the run is then
    // stopped and OnDiverged raised) or the run is not going.
    bool Step();
    // Step() for a headless caller that consumes the samples itself: the step's sample goes to
    // `sample` (wholly overwritten), not to the listeners, which see none of these steps.
    bool StepInto(Sample &sample);
    // StepInto for up to `count` steps, their samples in samples[0], samples[1] ...: it stops
    // after a step that ends a sweep (its sample the last one made) and at a step that fails
    // (no sample for it; `failed` is then true). Returns how many samples it made. The same
    // steps and samples as as many calls of StepInto, for callers that write many rows.
    std::size_t StepsInto(Sample *samples, std::size_t count, bool &failed);
    int StepsPerTick() const { return InForce().StepsPerTick(); }
    // The step of the model in use, ms: tau (1) for the program's model, 0.25 for the book's, a
    // feature's tau. What on-times and rates are measured in.
    double StepLength() const { return InForce().Dt(); }
    void StartRun();
    void StopRun();
    void PauseResume();
    void FormClose();

    // Listeners are not owned; each must outlive its registration.
    void AddListener(SampleListener *listener);
    void RemoveListener(SampleListener *listener);

    // Raised after a step that left the model's range (for every model: a value beyond single
    // precision, so that every sample can be drawn): the run has been stopped, no sample was
    // handed out. The argument is the sweep time of that step, ms.
    std::function<void(double dataCnt)> OnDiverged;
    // Raised when the protocol in force changes (SetProtocol, or a queued one taking over at a
    // sweep's or a run's start), before the tick's sample is handed out.
    std::function<void()> OnProtocolChanged;

    // ---- set-up, as the window's handlers perform it
    // What the window's creation does to the run before the first type is loaded: the running
    // state from the (zeroed) rest state, then the time base of the bar's declared position.
    void StartUp();
    // LoadType for one model's type each, for callers that hold the type.
    void LoadPreset(const NeuronPreset &preset) { LoadType("program", preset.code); }
    void LoadBookType(const BookType &type) { LoadType("book", type.code); }
    void LoadFeature(const Feature &feature) { LoadType("features", feature.slug); }
    // The modelled type loaded last; nullptr before the first load.
    const NeuronPreset *LoadedPreset() const { return loadedPreset; }

    // ---- the model in force
    // The model and cell type in force (the program's own before anything is loaded).
    const ::Model &InForce() const
    {
        return precise ? *precise : static_cast<const ::Model &>(program);
    }
    // Its registry entry and kind, and the catalogue's line of the cell type in force (nullptr
    // before the first load).
    const ModelEntry &Entry() const { return *entry; }
    ModelKind Model() const { return entry->kind; }
    const CellTypeInfo *TypeInfo() const { return typeInfo; }
    // Loads a cell type of a registered model by its name and the type's code (any case), the
    // same for every model: the run stops; a stimulus that belonged to the type in force (or is
    // in another model's current units) gives way to the default one; the registry makes the
    // model; the type's current range (on its grid) and value are set; a type with a stimulus and
    // time base of its own brings them (the T bar, or its own duration); ModelLoaded; for the
    // program's model its caption and phase axes and the bars (ResetModel); a new run starts.
    // False, with nothing changed, for a model or code the registry does not know.
    bool LoadType(std::string_view model, std::string_view code);
    // Sets a parameter of the model in force by its table's key (any case), from the next step
    // on: a bar of the program's model moves to the position nearest value (its label and
    // handler follow); a model in double takes the value exactly. False, with nothing changed,
    // for a key the table has not or a value it refuses.
    bool SetValue(std::string_view key, double value);
    std::optional<double> Value(std::string_view key) const { return InForce().Value(key); }
    // The book's type or the feature in force; nullptr with another model.
    const BookType *LoadedBookType() const;
    const Feature *LoadedFeature() const;
    // The model in force when it steps in double (the book's, the features'); nullptr with the
    // program's.
    const ::Model *Precise() const { return precise.get(); }
    // SetValue for a model in double only: false with the program's model.
    bool SetPreciseValue(std::string_view name, double value);
    // The features' model: the u rule; a cell type of its own duration: the sweep's duration T
    // (ms, 1..MaxFeatureDuration). False, with nothing changed, with another model or type, or T
    // out of range.
    bool SetFeatureURule(FeatureURule rule);
    bool SetFeatureDuration(int T);
    static constexpr int MaxStepsPerMs = ::MaxStepsPerMs;
    static constexpr int MaxFeatureDuration = 3000;
    // The sweep length of the model in use, ms: the time base, or a type's own duration.
    int SweepLength() const;
    // The potential a spike's sample shows in the model in use, mV: vpeak of the program's or the
    // book's model, the features' cut-off.
    float SpikePeak() const;
    // Pushes the parameters into the bars (each moved bar writes its parameter back, the time
    // base bar re-applies the time base), then sets the rest state.
    void ResetModel();
    void ApplyTimeBase();

    // A bar's setter followed by its change handler: the position is clamped into the bar's
    // range; an unchanged position does nothing. Returns whether the bar moved.
    bool SetBarPosition(BarId id, int position);
    int BarPosition(BarId id) const { return barPositions[std::size_t(id)]; }

    void SetMaxCurrent(float value);
    void SetMinCurrent(float value);
    float MaxCurrent() const { return FMaxCurrent; }
    float MinCurrent() const { return FMinCurrent; }
    void SetCurrent(float value);

    void SetInputMinPosition(int value);
    void SetInputMaxPosition(int value);
    // Moves the thumbs to [low, high], given Min <= low <= high <= Max. Each thumb stops at the
    // other, so the one moving away from the other goes first; both end exactly where asked.
    void MoveInputWindow(int low, int high);

    // ---- the stimulus
    // The protocol in force. SetProtocol takes effect at once, from family sweep 0, as a run's
    // set-up needs; QueueProtocol at the start of the next sweep, as a change made while the
    // neuron runs should (the sweep under way keeps the stimulus it started with).
    void SetProtocol(const Protocol &protocol);
    void QueueProtocol(const Protocol &protocol);
    const Protocol &ActiveProtocol() const { return protocol; }
    // The queued protocol, or the one in force when none is queued: what the next sweep runs.
    const Protocol &NextProtocol() const { return queued ? *queued : protocol; }
    // The family sweep under way, from 0.
    int FamilySweep() const { return runner.FamilySweep(); }
    // What bound fields of the protocol follow now.
    ProtocolControls Controls() const;

    // ---- state, readable by everyone and writable by tests
    NeuronModel model;
    InputWindow window;
    CurrentSetPoint current;
    double DataCnt = 0; // sweep time of the present step, ms
    std::int64_t TickCount = 0; // steps since the run started (one per Sample)

private:
    // Each builds its sample where the compiler sees every field it sets, and hands it to sink
    // (the listeners); with MakeIn the step makes it in the caller's sample instead (a copy of
    // a sample just made would wait on its fresh stores), its sweep time t known.
    // What a model in double keeps from step to step while nothing is set: its step (ms), the
    // steps of its sweep, whether it has a dendrite.
    struct PreciseRunFacts
    {
        double dt = 0;
        std::int64_t stepsPerSweep = 0;
        bool dendrite = false;
    };
    struct MakeIn
    {
        Sample &sample;
        double t; // the precise models: m.StepTime(sweepStep)
        PreciseRunFacts run; // the precise models
    };
    PreciseRunFacts PreciseRun() const;
    template<class Sink> bool ProgramStep(Sink &&sink);
    template<class Sink> bool PreciseStepOnce(Sink &&sink);
    template<class Sink> static Sample &SampleOf(Sink &sink, Sample &own);
    template<class Sink> static void Deliver(Sink &sink, const Sample &sample);
    // Puts a model made by the registry in force: a model in double as it is, the program's
    // into the engine's own NeuronModel, which the window and the tests read.
    void Install(std::unique_ptr<::Model> made);
    void SetInputMax(int value);
    void ApplyCurrentRange();
    // A sweep ended: the next family sweep, or the queued protocol from its sweep 0.
    void NextSweep();
    // Puts the queued protocol in force, from its sweep 0.
    void TakeQueued();

    RunControlView &control;
    EngineView *view;
    EngineView noView;
    std::vector<SampleListener *> listeners;
    std::array<int, 9> barPositions {};
    float FMaxCurrent = 0;
    float FMinCurrent = 0;
    const NeuronPreset *loadedPreset = nullptr;
    Protocol protocol = DefaultProtocol();
    std::optional<Protocol> queued;
    ProtocolRunner runner;
    ProgramModel program {nullptr, &model}; // in force when precise is empty
    std::unique_ptr<::Model> precise;
    const ModelEntry *entry = &Models().front();
    const CellTypeInfo *typeInfo = nullptr;
    int ownDuration = 0; // T of a type of its own duration, ms
    std::int64_t sweepStep = 0; // the precise models: the step's index in its sweep
};
