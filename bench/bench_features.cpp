// SPDX-License-Identifier: GPL-3.0-or-later
// Time for the Features window's twenty plots, in units of the 10 ms tick. Printed as key=value
// lines:
//   features_ticks=         the twenty sweeps computed, as the window's thread computes them
//                           (goal <= 2)
//   features_window_ticks=  from the window's request until every plot has its sweep and has been
//                           drawn (offscreen), the hand-back to the GUI thread included
//   features_sweeps_ms=     CPU time of the twenty sweeps in lanes (the widest this processor
//                           runs), as ComputeAllFeatureSweeps gives them
//   features_sweeps_alone_ms=  the same sweeps, each feature on an engine of its own
//   features_sweeps_ratio=  lanes / alone (paired runs, one after the other); _<width> for each
//                           lane width
// Each figure is the median of several runs; the single runs are printed before it.

#include "FeatureSweep.h"
#include "FeaturesWindow.h"
#include "HeadlessViews.h"
#include "RunHost.h"
#include "SweepRecorder.h"

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr double TickMs = 10;
constexpr int Runs = 9;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// CPU time of the calling thread, ms.
double CpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

template<class Work> double CpuMsOf(Work work)
{
    const double start = CpuMs();
    work();
    return CpuMs() - start;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The run the window belongs to: a bare engine and its sweeps, no main window.
struct BenchRun
{
    TimerOnlyView control;
    RunEngine engine {control};
    SweepRecorder sweeps;
    RunHost host {engine, sweeps};
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::vector<double> compute;
    for (int run = 0; run < Runs; ++run) {
        const Clock::time_point start = Clock::now();
        const std::vector<FeatureSweepResult> sweeps = ComputeAllFeatureSweeps();
        compute.push_back(Ms(start));
        std::printf("run %d: %.3f ms, %zu sweeps\n", run, compute.back(), sweeps.size());
    }

    // The sweeps in lanes against each feature on an engine of its own, in pairs run one after
    // the other, so that both see the same machine.
    constexpr int PairedRuns = 41;
    std::vector<double> alone;
    std::vector<std::vector<double>> lanes(LaneWidths().size());
    for (int run = 0; run < PairedRuns; ++run) {
        alone.push_back(CpuMsOf([] { return ComputeAllFeatureSweepsAlone(); }));
        for (std::size_t w = 0; w < lanes.size(); ++w)
            lanes[w].push_back(CpuMsOf([w] { return ComputeAllFeatureSweeps(LaneWidths()[w]); }));
    }

    BenchRun bench;
    std::vector<double> window;
    for (int run = 0; run < Runs; ++run) {
        TfrmFeatures w(bench.host);
        w.resize(1000, 820);
        QEventLoop loop;
        QObject::connect(&w, &TfrmFeatures::FeaturesComputed, &loop, &QEventLoop::quit);
        const Clock::time_point start = Clock::now();
        w.Compute();
        loop.exec();
        // The plots redraw in queued events of their own.
        QCoreApplication::processEvents();
        window.push_back(Ms(start));
        std::printf("window run %d: %.3f ms\n", run, window.back());
    }

    const double computeMs = Median(compute);
    const double windowMs = Median(window);
    std::printf("features_ms=%.3f\nfeatures_window_ms=%.3f\n", computeMs, windowMs);
    std::printf("features_ticks=%.4f (goal <= 2)\nfeatures_window_ticks=%.4f\n", computeMs / TickMs,
                windowMs / TickMs);
    // Each ratio is the median of the pairs' ratios.
    const auto ratio = [&](const std::vector<double> &lanesMs) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < alone.size(); ++i)
            ratios.push_back(lanesMs[i] / alone[i]);
        return Median(ratios);
    };
    for (std::size_t w = 0; w < lanes.size(); ++w)
        std::printf("features_sweeps_ms_%s=%.4f\nfeatures_sweeps_ratio_%s=%.4f\n",
                    LaneWidthName(LaneWidths()[w]), Median(lanes[w]),
                    LaneWidthName(LaneWidths()[w]), ratio(lanes[w]));
    // The widest, BestLaneWidth(): what the window computes.
    std::printf("features_sweeps_alone_ms=%.4f\nfeatures_sweeps_ms=%.4f\n"
                "features_sweeps_ratio=%.4f\n",
                Median(alone), Median(lanes.back()), ratio(lanes.back()));
    return 0;
}
