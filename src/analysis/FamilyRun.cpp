// SPDX-License-Identifier: GPL-3.0-or-later
#include "FamilyRun.h"

#include "HeadlessViews.h"
#include "RecordingRun.h"
#include "RunEngine.h"
#include "SweepStatistics.h"

#include <algorithm>
#include <thread>

bool CountsWholeSweep(ModelKind model)
{
    return model == ModelKind::Features;
}

namespace {

// The statistics of the sweep that `skip` sweeps precede.
class SweepMeasure : public SampleListener
{
public:
    SweepMeasure(double step, int skip, bool wholeSweep)
        : stats(step)
        , skip(skip)
        , wholeSweep(wholeSweep)
    { }
    void OnSample(const Sample &s) override
    {
        if (skip > 0) {
            skip -= s.sweepEnd ? 1 : 0;
            return;
        }
        if (ended)
            return;
        stats.Add(CountedSample(s, wholeSweep));
        if (s.on) {
            onCurrent += s.precise ? s.IPrecise : double(s.I);
            ++onSteps;
        }
        ended = s.sweepEnd;
    }

    SweepStatistics stats;
    double onCurrent = 0;
    long long onSteps = 0;
    bool ended = false;

private:
    int skip;
    bool wholeSweep;
};

FamilySweepResult RunSweep(const DrivenSweep &sweep, int familySweep)
{
    TimerOnlyView control;
    RunEngine engine(control);
    ApplyRunSetup(engine, sweep.setup);
    FamilySweepResult result;
    result.sweep = familySweep;
    engine.OnDiverged = [&](double) { result.diverged = true; };
    SweepMeasure measure(engine.StepLength(), sweep.runSweeps - 1,
                         CountsWholeSweep(engine.Model()));
    engine.AddListener(&measure);
    engine.StartRun();
    while (!result.diverged && !measure.ended)
        engine.Step();
    engine.RemoveListener(&measure);
    result.stats = measure.stats.Result();
    if (measure.onSteps > 0)
        result.meanOnCurrent = measure.onCurrent / double(measure.onSteps);
    return result;
}

} // namespace

std::vector<FamilySweepResult> ComputeFamilySweeps(const RunSetup &setup, int threads,
                                                   const std::atomic<bool> *cancel)
{
    int count = 1;
    {
        TimerOnlyView control;
        RunEngine probe(control);
        ApplyRunSetup(probe, setup);
        count = std::max(1, probe.ActiveProtocol().sweeps);
    }
    const std::vector<DrivenSweep> sweeps = DriveFamily(setup, count).sweeps;
    std::vector<FamilySweepResult> results(sweeps.size());
    if (sweeps.empty())
        return results;
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min<int>(threads, int(sweeps.size()));
    std::atomic<std::size_t> next {0};
    const auto work = [&] {
        for (std::size_t i = next++; i < sweeps.size(); i = next++) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return;
            results[i] = RunSweep(sweeps[i], int(i));
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &thread : pool)
        thread.join();
    return results;
}
