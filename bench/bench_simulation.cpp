// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the model step and of one whole tick of the run cycle, against the 10 ms the timer
// allows per tick. The counter "of_10ms" is the fraction of that interval one call takes.

#include "Batch.h"
#include "BookModel.h"
#include "HeadlessViews.h"
#include "NeuronModel.h"
#include "Presets.h"
#include "RunDisplay.h"
#include "RunEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <streambuf>

namespace {

constexpr double TickInterval = 0.010; // s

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

// Ticks the engine as the window starts Regular Spiking: input window [11, 990], 65 pA.
void TickRegularSpiking(benchmark::State &state, RunEngine &engine)
{
    engine.StartUp();
    engine.LoadType("program", "RS");
    engine.StartRun();
    for (auto _ : state) {
        engine.Tick();
        benchmark::DoNotOptimize(engine.model.LastV);
    }
    SetRatio(state);
}

// One tick of the engine with nobody listening: the batch mode's and the f-I sweep's cost.
void BM_Tick(benchmark::State &state)
{
    TimerOnlyView view;
    RunEngine engine(view);
    TickRegularSpiking(state, engine);
}
BENCHMARK(BM_Tick);

// One tick of the book's model (four steps of 0.25 ms, in double) with nobody listening: against
// BM_Tick, what the book's model costs a live tick.
void BM_TickBook(benchmark::State &state)
{
    TimerOnlyView view;
    RunEngine engine(view);
    engine.StartUp();
    engine.LoadType("book", "RS");
    engine.StartRun();
    for (auto _ : state) {
        engine.Tick();
        benchmark::DoNotOptimize(engine.DataCnt);
    }
    SetRatio(state);
}
BENCHMARK(BM_TickBook);

// One tick with the window's display listening, its chart, readouts and click doing nothing: the
// run's own share of a live tick.
void BM_TickDisplayed(benchmark::State &state)
{
    TimerOnlyView view;
    RunEngine engine(view);
    NullChart chart;
    NullReadouts readouts;
    NullClick click;
    RunDisplay display(engine.model, chart, readouts, click);
    engine.AddListener(&display);
    TickRegularSpiking(state, engine);
}
BENCHMARK(BM_TickDisplayed);

// The longest protocol a file may hold: 64 epochs spread over the sweep and overlapping, so that
// each tick has all of them to choose from. With `transcendental`, the shapes include sines,
// chirps and noise, whose sin, exp and log cost something of their own, whatever the number of
// epochs; without, the piecewise shapes (steps, ramps, pulses) show what the number of epochs
// costs.
Protocol LongProtocol(bool transcendental)
{
    static const EpochShape piecewise[] = {EpochShape::Step, EpochShape::Ramp, EpochShape::Pulses};
    Protocol p;
    p.sweeps = 10;
    for (int i = 0; i < ProtocolMaxEpochs; ++i) {
        Epoch e;
        e.shape = transcendental ? EpochShape(i % 6) : piecewise[i % 3];
        e[EpochField::Start].value = 15 * i;
        e[EpochField::Duration].value = 60;
        for (EpochField f : ShapeFields(e.shape))
            if (f != EpochField::Start && f != EpochField::Duration)
                e[f].value = 1 + i % 5;
        e[EpochField::Seed].value = i;
        e[EpochField::Amplitude].delta = 5;
        p.epochs.push_back(e);
    }
    return p;
}

void BM_TickProtocol64(benchmark::State &state)
{
    TimerOnlyView view;
    RunEngine engine(view);
    engine.SetProtocol(LongProtocol(state.range(0) != 0));
    TickRegularSpiking(state, engine);
}
BENCHMARK(BM_TickProtocol64)->Arg(0)->Arg(1);

// Seconds for `ticks` ticks of Regular Spiking, with the given protocol (none: the default).
double TimeTicks(const Protocol *protocol, int ticks)
{
    TimerOnlyView view;
    RunEngine engine(view);
    engine.StartUp();
    engine.LoadType("program", "RS");
    if (protocol)
        engine.SetProtocol(*protocol);
    engine.StartRun();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ticks; ++i)
        engine.Tick();
    benchmark::DoNotOptimize(engine.model.LastV);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The tick with the longest protocol a file may hold, over the tick with the default one:
    // the best of five interleaved runs of each, so that a busy moment of the machine does not
    // decide the figure.
    const Protocol longProtocol = LongProtocol(false);
    const Protocol mixedProtocol = LongProtocol(true);
    double fastestDefault = 1e9, fastestLong = 1e9, fastestMixed = 1e9;
    for (int round = 0; round < 5; ++round) {
        fastestDefault = std::min(fastestDefault, TimeTicks(nullptr, 2000000));
        fastestLong = std::min(fastestLong, TimeTicks(&longProtocol, 2000000));
        fastestMixed = std::min(fastestMixed, TimeTicks(&mixedProtocol, 2000000));
    }
    std::printf("tick_protocol64_ratio=%.3f (goal <= 1.2)\n", fastestLong / fastestDefault);
    std::printf("tick_protocol64_with_sine_chirp_noise_ratio=%.3f\n",
                fastestMixed / fastestDefault);
    return 0;
}
