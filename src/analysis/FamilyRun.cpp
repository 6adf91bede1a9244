// SPDX-License-Identifier: GPL-3.0-or-later
#include "FamilyRun.h"

#include "HeadlessViews.h"
#include "LaneRuns.h"
#include "OneSweepListener.h"
#include "RecordingRun.h"
#include "RunEngine.h"
#include "SweepStatistics.h"
#include "WorkerPool.h"

#include <algorithm>
#include <thread>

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

} // namespace

FamilySweepResult RunFamilySweepAlone(const DrivenSweep &sweep, int familySweep)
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

namespace {

// Sweeps first..first + count of a family in lanes: each what RunFamilySweepAlone gives. nullopt
// where the lanes do not apply.
std::optional<std::vector<FamilySweepResult>> LaneSweeps(const RecordingDrive &drive,
                                                         std::size_t first, std::size_t count,
                                                         bool wholeSweep, LaneWidth width)
{
    std::vector<std::size_t> sweeps(count);
    for (std::size_t i = 0; i < count; ++i)
        sweeps[i] = first + i;
    const DrivenLanes lanes(drive, sweeps);
    if (!lanes.Usable())
        return std::nullopt;
    std::vector<std::vector<std::int64_t>> spikes;
    const std::optional<std::vector<ModelSweep>> runs
        = lanes.Run(nullptr, std::vector<std::size_t>(count, 0), width, &spikes);
    if (!runs)
        return std::nullopt;
    std::vector<FamilySweepResult> results(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The samples of the sweep as the engine hands them out, to the same statistics.
        const ModelSweep &run = (*runs)[i];
        FamilySweepResult &result = results[i];
        result.sweep = int(first + i);
        result.diverged = run.diverged;
        // Quiet counted steps go to the statistics in runs, each spike on its own, as the
        // samples one by one would.
        SweepStatistics stats(drive.stepMs);
        double onCurrent = 0;
        long long onSteps = 0;
        std::int64_t quiet = 0;
        double quietFrom = 0;
        std::size_t nextSpike = 0;
        for (std::int64_t step = 0; step < std::int64_t(run.v.size()); ++step) {
            const bool on = lanes.On(i, step);
            if (on) {
                onCurrent += lanes.Current(i, step);
                ++onSteps;
            }
            const bool spike = nextSpike < spikes[i].size() && spikes[i][nextSpike] == step;
            nextSpike += spike ? 1 : 0;
            if (!on && !wholeSweep)
                continue;
            if (!spike) {
                if (quiet++ == 0)
                    quietFrom = lanes.StepTime(step);
                continue;
            }
            stats.AddQuietOnTicks(quiet, quietFrom);
            quiet = 0;
            Sample s;
            s.t = lanes.StepTime(step);
            s.on = true;
            s.spike = true;
            stats.Add(s);
        }
        stats.AddQuietOnTicks(quiet, quietFrom);
        result.stats = stats.Result();
        if (onSteps > 0)
            result.meanOnCurrent = onCurrent / double(onSteps);
    }
    return results;
}

// Sweeps per block of lanes at most: enough to fill the widest lanes; fewer where that leaves a
// thread idle (a family is a few sweeps, and each thread should have a block).
constexpr std::size_t FamilyBlock = 8;

} // namespace

std::vector<FamilySweepResult> ComputeFamilySweeps(const RunSetup &setup, int threads,
                                                   const std::atomic<bool> *cancel, LaneWidth width)
{
    int count = 1;
    bool wholeSweep = false;
    {
        TimerOnlyView control;
        RunEngine probe(control);
        ApplyRunSetup(probe, setup);
        count = std::max(1, probe.ActiveProtocol().sweeps);
        wholeSweep = CountsWholeSweep(probe);
    }
    const RecordingDrive drive = DriveFamily(setup, count);
    const std::vector<DrivenSweep> &sweeps = drive.sweeps;
    std::vector<FamilySweepResult> results(sweeps.size());
    // Blocks of sweeps side by side in lanes where the model allows, else each sweep alone.
    const std::size_t cores = std::size_t(threads > 0 ? threads : UsableCores());
    const std::size_t block
        = std::clamp((sweeps.size() + cores - 1) / cores, std::size_t(1), FamilyBlock);
    const std::size_t blocks = (sweeps.size() + block - 1) / block;
    ForEachOnThreads(blocks, threads, cancel, [&](std::size_t b) {
        const std::size_t first = b * block;
        const std::size_t n = std::min(block, sweeps.size() - first);
        if (std::optional<std::vector<FamilySweepResult>> lanes
            = LaneSweeps(drive, first, n, wholeSweep, width)) {
            std::copy(lanes->begin(), lanes->end(), results.begin() + std::ptrdiff_t(first));
            return;
        }
        for (std::size_t i = first; i < first + n; ++i)
            results[i] = RunFamilySweepAlone(sweeps[i], int(i));
    });
    return results;
}
