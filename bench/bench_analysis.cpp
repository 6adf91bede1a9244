// SPDX-License-Identifier: GPL-3.0-or-later
// Time to compute the Analysis window's f–I curve: 50 currents over the type's current range,
// one sweep each, on all cores, as the window computes it for Regular Spiking at T = 1000 and
// 3000 ms. Printed as key=value lines, in units of the 10 ms tick:
//   fi_ticks=       at T = 1000 (goal <= 1)
//   fi_ticks_3000=  at T = 3000 (goal <= 3)
// Each figure is the median of several runs; the single runs are printed before it.

#include "FiCurve.h"
#include "HeadlessViews.h"
#include "Presets.h"
#include "RunEngine.h"
#include "RunSetup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr double TickMs = 10;
constexpr int Points = 50;
constexpr int Runs = 7;

double MedianFiMs(int timeBase)
{
    // The settings the window hands over: those of a run set up with the type and time base.
    TimerOnlyView control;
    RunEngine engine(control);
    RunSetup wanted;
    wanted.type = FindPreset("RS");
    wanted.timeBase = timeBase;
    ApplyRunSetup(engine, wanted);
    RunSetup setup = *SetupOf(engine);
    setup.current.reset();
    const std::vector<float> currents
        = FiCurrents(engine.MinCurrent(), engine.MaxCurrent(), Points);

    std::vector<double> ms;
    std::int64_t spikes = 0;
    for (int run = 0; run < Runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<FiPoint> curve = ComputeFiCurve(setup, currents);
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        spikes = 0;
        for (const FiPoint &p : curve)
            spikes += p.stats.spikes;
    }
    std::printf("T=%d: %d points, %lld spikes in all; runs (ms):", timeBase, Points,
                static_cast<long long>(spikes));
    for (double m : ms)
        std::printf(" %.2f", m);
    std::printf("\n");
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main()
{
    std::printf("threads: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    const double at1000 = MedianFiMs(1000);
    const double at3000 = MedianFiMs(3000);
    std::printf("fi_ms=%.3f\nfi_ms_3000=%.3f\n", at1000, at3000);
    std::printf("fi_ticks=%.4f\nfi_ticks_3000=%.4f\n", at1000 / TickMs, at3000 / TickMs);
    return 0;
}
