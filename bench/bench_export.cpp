// SPDX-License-Identifier: GPL-3.0-or-later
// What keeping a run's results costs: the sweep recorder's share of a tick, and the chart of a
// full 3000 ms sweep of the real window as PNG and PDF (time per picture; counter "bytes" is the
// file's size).

#include "ChartExport.h"
#include "LayerChart.h"
#include "SweepRecorder.h"
#include "uModels.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLocale>
#include <QScrollBar>
#include <QTimer>

#include <memory>

namespace {

// Every tick hands the recorder one sample; sweeps of the longest time base end every 3002.
void BM_SweepRecorderSample(benchmark::State &state)
{
    SweepRecorder recorder;
    Sample sample;
    std::int64_t tick = 0;
    for (auto _ : state) {
        sample.tick = tick;
        sample.t = double(tick % 3002);
        sample.sweepEnd = tick % 3002 == 3001;
        recorder.OnSample(sample);
        ++tick;
        benchmark::DoNotOptimize(recorder.Size());
    }
}
BENCHMARK(BM_SweepRecorderSample);

// Made on first use, gone before the application object.
std::unique_ptr<TfrmModels> window;

// The main window with Regular Spiking over a time base of 3000 ms, the recovery trace shown,
// ticked to the last tick before the sweep ends: the chart holds a whole sweep on three layers.
TfrmModels &FullSweepWindow()
{
    if (!window) {
        window = std::make_unique<TfrmModels>();
        window->findChild<QTimer *>(QStringLiteral("tmrCycle"))->setInterval(24 * 3600 * 1000);
        window->show();
        window->findChild<QScrollBar *>(QStringLiteral("sbT"))->setValue(3000);
        window->SetShowRecovery(true);
        window->btnStartClick();
        for (int i = 0; i < 3001; ++i)
            window->tmrCycleTimer();
        QApplication::processEvents();
    }
    return *window;
}

void BM_FullSweepChart(benchmark::State &state)
{
    const auto format = PictureFormat(state.range(0));
    LayerChart &chart = *FullSweepWindow().findChild<LayerChart *>(QStringLiteral("Chart"));
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = std::size_t(ChartExport::Encode(chart, format).size());
    state.counters["bytes"] = double(bytes);
    state.counters["elements"] = double(chart.ElementCount(1) + chart.ElementCount(2)
                                        + chart.ElementCount(3) + chart.ElementCount(4));
}
BENCHMARK(BM_FullSweepChart)
    ->ArgName("format")
    ->Arg(int(PictureFormat::Png))
    ->Arg(int(PictureFormat::PngDouble))
    ->Arg(int(PictureFormat::Pdf))
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.reset();
    return 0;
}
