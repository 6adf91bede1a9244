// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the chart the way the run cycle does: one tick draws a move-to / draw-to pair on each
// of four layers (4, 3, 2, 1) with painting suppressed, then resumes painting and lets the event
// loop paint. Reports how the tick cost at the end of a 3000 ms sweep compares with its start,
// how it compares with replotting the same data in a plain QCustomPlot, and how the resident
// memory grows over ten further sweeps.
//
//   bench_chart              full run; the last three lines are flatness, vs_full_replot and
//                            memory_growth_kib
//   bench_chart --callgrind  two sweeps only; instruction counting (callgrind started with
//                            --collect-atstart=no) covers 1000 ticks late in the second sweep

#include "LayerChart.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace {

constexpr int SweepT = 3000; // ms
constexpr int TicksPerSweep = SweepT + 2; // DataCnt 0 .. T, then the tick that wraps

// A regular-spiking neuron, so that the traces have the spikes and steps of a real run.
struct Neuron
{
    double v = -60;
    double u = 0;
    double lastV = 0;
    double lastU = 0;
    double I = 0;
    void Step(double t)
    {
        I = (t > 11 && t < SweepT - 10) ? 70.0 : 1.0;
        lastV = v;
        lastU = u;
        const double nv = v + (0.7 * (v + 60) * (v + 40) - u + I) / 100;
        const double nu = u + 0.03 * (-2 * (v + 60) - u);
        v = nv;
        u = nu;
        if (v >= 35) {
            v = -50;
            u += 100;
        }
    }
};

// Counts paint events of the widgets it watches, to show that every tick really painted.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

long RssKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void SetUpChart(LayerChart &chart)
{
    chart.resize(553, 316);
    chart.SetMargins(QMargins(60, 20, 80, 40));
    chart.SetCaption(QStringLiteral("Time[mSec]"));
    chart.SetRange(2, 0, 0, 1, 100);
    chart.SetRange(3, 0, -40, 1, 80);
    chart.SetRange(4, -60, -40, 40, 80);
    // Joined after their own ranges, as the window does: they take layer 1's time axis.
    chart.SetXControlledBy(2, 1);
    chart.SetXControlledBy(3, 1);
    chart.SetRange(1, 0, -70, SweepT, 40);
    chart.ScaleX(1).SetVisible(true);
    chart.ScaleY(1).SetVisible(true);
    chart.ScaleY(2).SetSide(ScaleSide::Right);
    chart.ScaleY(2).SetVisible(true);
    chart.ScaleY(3).SetSide(ScaleSide::Right);
    chart.ScaleY(3).SetOffset(40);
    chart.ScaleY(3).SetVisible(true);
    chart.SetLayerVisible(4, false);
    chart.SetCrossHair(1, 1, true, QColor(0, 128, 128), 1);
    chart.SetCrossHairPosX(1, 11);
    chart.SetCrossHair(2, 1, true, QColor(0, 128, 128), 1);
    chart.SetCrossHairPosX(2, SweepT - 10);
}

// One tick of the run cycle against the chart; returns false when it ended the sweep.
bool ChartTick(LayerChart &chart, Neuron &n, double &t)
{
    chart.SetSuppressPaint(true);
    n.Step(t);
    struct Segment
    {
        int layer;
        QColor color;
        int width;
        double x0, y0, x1, y1;
    };
    const Segment segments[] = {
        {4, QColor(0, 0, 0), 1, n.lastV, n.lastU, n.v, n.u},
        {3, QColor(0, 128, 0), 1, t - 1, n.lastU, t, n.u},
        {2, QColor(255, 0, 0), 2, t - 1, n.I, t, n.I},
        {1, QColor(0, 0, 255), 1, t - 1, n.lastV, t, n.v},
    };
    for (const Segment &s : segments) {
        chart.SetActiveLayer(s.layer);
        chart.SetDataColor(s.color);
        chart.SetLineWidth(s.width);
        chart.MoveTo(s.x0, s.y0);
        chart.DrawTo(s.x1, s.y1);
    }
    bool goesOn = true;
    if (SweepT >= t) {
        t += 1;
    } else {
        chart.ClearGraf();
        t = 0;
        n.v = 0;
        goesOn = false;
    }
    chart.SetSuppressPaint(false);
    QCoreApplication::processEvents();
    return goesOn;
}

// The same sweep drawn by a plain QCustomPlot that replots everything on every tick.
std::vector<double> FullReplotSweep()
{
    QCustomPlot plot;
    plot.resize(553, 316);
    plot.axisRect()->setAutoMargins(QCP::msNone);
    plot.axisRect()->setMargins(QMargins(60, 20, 80, 40));
    plot.xAxis->setRange(0, SweepT);
    plot.yAxis->setRange(-70, 40);
    QCPAxis *currentAxis = plot.yAxis2;
    currentAxis->setVisible(true);
    currentAxis->setRange(0, 100);
    QCPAxis *recoveryAxis = plot.axisRect()->addAxis(QCPAxis::atRight);
    recoveryAxis->setOffset(40);
    recoveryAxis->setRange(-40, 80);
    QCPGraph *membrane = plot.addGraph(plot.xAxis, plot.yAxis);
    membrane->setPen(QPen(QColor(0, 0, 255), 1));
    QCPGraph *current = plot.addGraph(plot.xAxis, currentAxis);
    current->setPen(QPen(QColor(255, 0, 0), 2));
    QCPGraph *recovery = plot.addGraph(plot.xAxis, recoveryAxis);
    recovery->setPen(QPen(QColor(0, 128, 0), 1));
    auto *phase = new QCPCurve(plot.xAxis2, plot.yAxis);
    phase->setVisible(false);
    plot.show();
    QCoreApplication::processEvents();

    Neuron n;
    std::vector<double> costs;
    costs.reserve(TicksPerSweep);
    QElapsedTimer timer;
    for (int tick = 0; tick < TicksPerSweep; ++tick) {
        const double t = tick;
        timer.start();
        n.Step(t);
        phase->addData(n.v, n.u);
        recovery->addData(t, n.u);
        current->addData(t, n.I);
        membrane->addData(t, n.v);
        plot.replot();
        QCoreApplication::processEvents();
        costs.push_back(timer.nsecsElapsed() / 1e3);
    }
    return costs;
}

} // namespace

int main(int argc, char **argv)
{
    const bool callgrind = argc > 1 && std::strcmp(argv[1], "--callgrind") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    LayerChart chart;
    SetUpChart(chart);
    chart.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    // The trace overlay is the chart's direct child that is not the QCustomPlot.
    PaintCounter overlayPaints;
    for (QWidget *w : chart.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QCustomPlot *>(w))
            w->installEventFilter(&overlayPaints);

    Neuron n;
    double t = 0;
    std::vector<double> firstSweep;
    firstSweep.reserve(TicksPerSweep);
    QElapsedTimer timer;
    for (int tick = 0; tick < TicksPerSweep; ++tick) {
        timer.start();
        ChartTick(chart, n, t);
        firstSweep.push_back(timer.nsecsElapsed() / 1e3);
    }

    const int firstSweepPaints = overlayPaints.paints;

    if (callgrind) {
        // Second sweep: count the instructions of ticks 2000 to 2999, late in the sweep.
        for (int tick = 0; tick < TicksPerSweep; ++tick) {
            if (tick == 2000)
                CALLGRIND_TOGGLE_COLLECT;
            ChartTick(chart, n, t);
            if (tick == 2999)
                CALLGRIND_TOGGLE_COLLECT;
        }
        std::printf("callgrind: 1000 ticks counted; divide the Ir total by 1000\n");
        return 0;
    }

    const long rssAfterFirst = RssKib();
    for (int sweep = 0; sweep < 10; ++sweep)
        for (int tick = 0; tick < TicksPerSweep; ++tick)
            ChartTick(chart, n, t);
    const long rssAfterEleven = RssKib();

    const std::vector<double> full = FullReplotSweep();

    const std::vector<double> first100(firstSweep.begin(), firstSweep.begin() + 100);
    const std::vector<double> last100(firstSweep.end() - 100, firstSweep.end());
    const double medianFirst = Median(first100);
    const double medianLast = Median(last100);
    const double medianTick = Median(firstSweep);
    const double medianFull = Median(full);
    const std::vector<double> fullLast100(full.end() - 100, full.end());

    std::printf("chart tick, median of the sweep: %.4f ms (first 100: %.4f, last 100: %.4f)\n",
                medianTick / 1e3, medianFirst / 1e3, medianLast / 1e3);
    std::printf("full QCustomPlot replot, median of the sweep: %.4f ms (last 100: %.4f)\n",
                medianFull / 1e3, Median(fullLast100) / 1e3);
    std::printf("display-list elements at the end of a sweep: %d per layer\n",
                2 * (TicksPerSweep - 1));
    std::printf("trace paints in the first sweep: %d for %d ticks\n", firstSweepPaints,
                TicksPerSweep);
    std::printf("cache redraws from the display lists over 11 sweeps: %d\n", chart.CacheRebuilds());
    std::printf("rss after sweep 1: %ld KiB, after sweep 11: %ld KiB\n", rssAfterFirst,
                rssAfterEleven);
    std::printf("flatness=%.3f\n", medianLast / medianFirst);
    std::printf("vs_full_replot=%.4f\n", medianTick / medianFull);
    std::printf("memory_growth_kib=%ld\n", rssAfterEleven - rssAfterFirst);
    return 0;
}
