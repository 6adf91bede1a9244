// SPDX-License-Identifier: GPL-3.0-or-later
#include "FiCurve.h"

#include "HeadlessViews.h"
#include "LaneRuns.h"
#include "RunEngine.h"
#include "RunStatistics.h"
#include "WorkerPool.h"

std::vector<float> FiCurrents(double from, double to, int count)
{
    std::vector<float> currents;
    if (count < 1)
        return currents;
    currents.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        // A single current skips the division, which would be by zero. From 0 to 100 with count 5,
        // i = 3 gives 0 + 3 * 100 / 4 = 75.
        const double value = count == 1 ? from : from + i * (to - from) / (count - 1);
        currents.push_back(static_cast<float>(value));
    }
    return currents;
}

FiPoint ComputeFiPoint(const RunSetup &setup, float current, RunLength length)
{
    FiPoint point;
    point.requested = current;

    TimerOnlyView control;
    RunEngine engine(control);
    RunSetup withCurrent = setup;
    withCurrent.current = current;
    ApplyRunSetup(engine, withCurrent);
    point.current = engine.current.Value;

    // Built after the setup is applied, because it takes its step length from the engine.
    RunStatistics statistics(engine.StepLength());
    bool diverged = false;
    engine.OnDiverged = [&](double) { diverged = true; };
    engine.AddListener(&statistics);
    engine.StartRun();
    const bool bySweeps = length.unit == RunLength::Unit::Sweeps;
    // The divergence flag is tested before each step, so stepping ends with the one that raised
    // it. A count of 0 runs no step.
    while (!diverged
           && (bySweeps ? statistics.CompletedSweeps() < length.count
                        : engine.TickCount < length.count))
        engine.Step();

    point.stats = statistics.Result();
    point.diverged = diverged;
    return point;
}

std::vector<FiPoint> ComputeFiCurve(const RunSetup &setup, const std::vector<float> &currents,
                                    RunLength length, int threads, const std::atomic<bool> *cancel)
{
    // Every model's points step together in lanes, bit for bit as alone.
    if (std::optional<std::vector<FiPoint>> lanes
        = ComputeFiLanes(setup, currents, length, threads, cancel))
        return std::move(*lanes);

    // Points are handed out one at a time, so a slow point (a long sweep that fires a lot) does
    // not leave the other threads idle.
    std::vector<FiPoint> points(currents.size());
    ForEachOnThreads(currents.size(), threads, cancel, [&](std::size_t i) {
        points[i] = ComputeFiPoint(setup, currents[i], length);
    });
    return points;
}
