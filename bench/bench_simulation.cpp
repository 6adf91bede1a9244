// Cost of the model step and of one whole tick of the run cycle, against the 10 ms the timer
// allows per tick. The counter "of_10ms" is the fraction of that interval one call takes.

#include "Batch.h"
#include "HeadlessViews.h"
#include "NeuronModel.h"
#include "Presets.h"
#include "RunCycle.h"

#include <benchmark/benchmark.h>

#include <ostream>
#include <sstream>
#include <streambuf>

namespace {

constexpr double TickInterval = 0.010; // s

// The input window and current the window starts Regular Spiking with.
struct FixedInputs : RunInputs
{
    int MinPosition() const override { return 11; }
    int MaxPosition() const override { return 990; }
    float CurrentSetPoint() const override { return 65; }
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

// Counts what it is given and keeps nothing, so the batch pays for formatting but not for I/O.
class DiscardBuffer : public std::streambuf
{
public:
    std::size_t bytes = 0;

protected:
    int_type overflow(int_type ch) override
    {
        ++bytes;
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char *, std::streamsize count) override
    {
        bytes += std::size_t(count);
        return count;
    }
};

// A million ticks of the headless batch mode, CSV included. "ticks_per_s" is the batch's rate,
// "x_live" how many times faster than the window's 100 ticks per second.
void BM_BatchMillionTicks(benchmark::State &state)
{
    constexpr double Ticks = 1e6;
    const std::vector<std::string> args {"--type", "RS", "--ticks", "1000000"};
    for (auto _ : state) {
        DiscardBuffer sink;
        std::ostream out(&sink);
        std::ostringstream err;
        if (RunBatch(args, out, err) != 0)
            state.SkipWithError("the batch run failed");
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.counters["ticks_per_s"]
        = benchmark::Counter(double(state.iterations()) * Ticks, benchmark::Counter::kIsRate);
    state.counters["x_live"] = benchmark::Counter(double(state.iterations()) * Ticks / 100.0,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchMillionTicks)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
