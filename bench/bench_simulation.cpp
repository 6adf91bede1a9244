// Cost of the model step and of one whole tick of the run cycle, against the 10 ms the timer
// allows per tick. The counter "of_10ms" is the fraction of that interval one call takes.

#include "NeuronModel.h"
#include "Presets.h"
#include "RunCycle.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double TickInterval = 0.010; // s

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
    double Scale1YRangeLow() const override { return -90; }
    double Scale1YRangeHigh() const override { return 50; }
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

struct FixedInputs : RunInputs
{
    int MinPosition() const override { return 11; }
    int MaxPosition() const override { return 990; }
    float CurrentSetPoint() const override { return 65; }
};

struct TimerOnlyView : RunControlView
{
    bool timer = false;
    bool TimerEnabled() const override { return timer; }
    void SetTimerEnabled(bool enabled) override { timer = enabled; }
    void SetButtonEnabled(RunButton, bool) override { }
    void SetButtonCaption(RunButton, const std::string &) override { }
};

NeuronModel RegularSpiking()
{
    NeuronModel model;
    WritePresetParameters(model, *FindPreset("RS"));
    model.SetRestState();
    return model;
}

void SetRatio(benchmark::State &state)
{
    state.counters["of_10ms"]
        = benchmark::Counter(double(state.iterations()) * TickInterval,
                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_NeuronStep(benchmark::State &state)
{
    const NeuronModel model = RegularSpiking();
    float V = -60;
    float U = 0;
    int time = 0;
    for (auto _ : state) {
        const float I = (time > 11 && time < 990) ? 65.f : 1.f;
        float nextV = 0;
        float nextU = 0;
        model.NeuronStep(V, U, I, nextV, nextU);
        V = nextV;
        U = nextU;
        time = time > 1000 ? 0 : time + 1;
        benchmark::DoNotOptimize(V);
        benchmark::DoNotOptimize(U);
    }
    SetRatio(state);
}
BENCHMARK(BM_NeuronStep);

void BM_Tick(benchmark::State &state)
{
    NeuronModel model = RegularSpiking();
    FixedInputs inputs;
    NullChart chart;
    NullReadouts readouts;
    NullClick click;
    TimerOnlyView view;
    RunCycle cycle(model, inputs, chart, readouts, click, view);
    cycle.StartRun();
    for (auto _ : state) {
        cycle.tmrCycleTimer();
        benchmark::DoNotOptimize(model.LastV);
    }
    SetRatio(state);
}
BENCHMARK(BM_Tick);

} // namespace

BENCHMARK_MAIN();
