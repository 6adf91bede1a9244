// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of formatting the batch CSV: a million rows of a Regular Spiking run into a sink that only
// counts, so the figure is the writer's alone. "rows_per_s" is to be set against the batch's
// ticks_per_s (bench_simulation), which includes the model.

#include "CsvWriter.h"
#include "NeuronModel.h"
#include "Presets.h"
#include "Sample.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

class CountingSink : public ByteSink
{
public:
    bool Write(const char *, std::size_t size) override
    {
        bytes += size;
        return true;
    }
    int Error() const override { return 0; }

    std::size_t bytes = 0;
};

// One sweep of 1000 ms with the current on inside [11, 990]: spikes, resets and the values
// a real run writes.
std::vector<Sample> OneSweep()
{
    NeuronModel model;
    WritePresetParameters(model, *FindPreset("RS"));
    model.SetRestState();
    float v = model.v;
    float u = model.u;
    std::vector<Sample> samples;
    for (int t = 0; t <= 1001; ++t) {
        Sample sample;
        sample.tick = t;
        sample.t = t;
        sample.I = (t > 11 && t < 990) ? 65.f : 1.f;
        model.NeuronStep(v, u, sample.I, sample.v, sample.u);
        sample.spike = sample.v < v - 20; // the reset after a peak
        v = sample.v;
        u = sample.u;
        samples.push_back(sample);
    }
    return samples;
}

void BM_CsvMillionRows(benchmark::State &state)
{
    constexpr long long Rows = 1000000;
    const std::vector<Sample> sweep = OneSweep();
    const bool withSpike = state.range(0) != 0;
    for (auto _ : state) {
        CountingSink sink;
        CsvWriter writer(sink);
        writer.Header(withSpike);
        Sample sample;
        for (long long row = 0; row < Rows; ++row) {
            sample = sweep[std::size_t(row % (long long)sweep.size())];
            sample.tick = row;
            writer.Row(sample, withSpike);
        }
        writer.Flush();
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.counters["rows_per_s"]
        = benchmark::Counter(double(state.iterations()) * Rows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CsvMillionRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
