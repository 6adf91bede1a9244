// SPDX-License-Identifier: GPL-3.0-or-later
#include "FamilyRun.h"

#include "HeadlessViews.h"
#include "OneSweepListener.h"
#include "RecordingRun.h"
#include "RunEngine.h"
#include "SweepStatistics.h"
#include "WorkerPool.h"

#include <algorithm>

bool CountsWholeSweep(const RunEngine &engine)
{
    const CellTypeInfo *type = engine.TypeInfo();
    return type && type->ownDuration;
}

namespace {

// The statistics of the sweep that `skip` sweeps precede.
class SweepMeasure : public OneSweepListener
{
public:
    SweepMeasure(double step, int skip, bool wholeSweep)
        : OneSweepListener(skip)
        , stats(step)
        , wholeSweep(wholeSweep)
    { }

    SweepStatistics stats;
    double onCurrent = 0;
    long long onSteps = 0;

protected:
    void OnSweepSample(const Sample &s) override
    {
        stats.Add(CountedSample(s, wholeSweep));
        if (s.on) {
            onCurrent += s.precise ? s.IPrecise : double(s.I);
            ++onSteps;
        }
    }

private:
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
    SweepMeasure measure(engine.StepLength(), sweep.runSweeps - 1, CountsWholeSweep(engine));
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
    ForEachOnThreads(sweeps.size(), threads, cancel,
                     [&](std::size_t i) { results[i] = RunSweep(sweeps[i], int(i)); });
    return results;
}
