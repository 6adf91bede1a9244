// SPDX-License-Identifier: GPL-3.0-or-later
// The sweeps that stay on the chart: a family's, each in its own colour until the family starts
// over, and the kept ones in grey with what differs from the present settings; both in a saved
// picture, neither costing a tick a redraw.
#include "AnalysisWindow.h"
#include "ChartExport.h"
#include "ChartMenu.h"
#include "LayerChart.h"
#include "ProtocolFamily.h"
#include "SweepOverlay.h"
#include "tst_window_fixture.h"

#include <qcustomplot.h>

#include <QLabel>
#include <QTableWidget>
#include <QtTest>

namespace {

Protocol StepFamily(int sweeps, double delta)
{
    Epoch e;
    e.shape = EpochShape::Step;
    e[EpochField::Start].value = 20;
    e[EpochField::Duration].value = 60;
    e[EpochField::Level].value = 0;
    e[EpochField::Level].delta = delta;
    Protocol p;
    p.sweeps = sweeps;
    p.epochs = {e};
    return p;
}

// Pixels of exactly this colour inside rect.
int CountColor(const QImage &image, const QRect &rect, QRgb color)
{
    int count = 0;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) == (color & 0xffffff))
                ++count;
        }
    }
    return count;
}

} // namespace

class tst_SweepOverlay : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultProtocolDrawsNothingMore();
    void familyStaysUntilItStartsOver();
    void keptSweeps();
    void keptSweepInTheBooksModel();
    void analysisFamilyTable();

private:
    void Tick(int count)
    {
        for (int i = 0; i < count; ++i)
            window->tmrCycleTimer();
    }
    // Ticks until the sweep in progress has ended.
    void EndSweep()
    {
        RunEngine &engine = window->Engine();
        for (int i = 0; i < 10000; ++i) {
            window->tmrCycleTimer();
            if (engine.DataCnt == 0)
                return;
        }
        QFAIL("no sweep end");
    }
    void Settle() { QCoreApplication::processEvents(); }

    LayerChart *chart = nullptr;
    SweepOverlay *overlay = nullptr;
};

void tst_SweepOverlay::init()
{
    CreateWindow();
    window->resize(900, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    chart = child<LayerChart>("Chart");
    overlay = window->Overlay();
    QVERIFY(overlay);
    // Short sweeps: 100 ms.
    window->Engine().SetBarPosition(BarId::T, 100);
}

void tst_SweepOverlay::cleanup()
{
    DestroyWindow();
}

void tst_SweepOverlay::defaultProtocolDrawsNothingMore()
{
    for (int i = 0; i < 3; ++i)
        EndSweep();
    Settle();
    QCOMPARE(overlay->FamilyCount(), 0);
    QVERIFY(chart->Backdrop().Empty());
    QCOMPARE(chart->BackdropPaints(), 0);
}

void tst_SweepOverlay::familyStaysUntilItStartsOver()
{
    RunEngine &engine = window->Engine();
    engine.SetProtocol(StepFamily(3, 400));
    engine.StartRun();
    EndSweep();
    QCOMPARE(overlay->FamilySweeps(), std::vector<int>({0}));
    EndSweep();
    EndSweep();
    QCOMPARE(overlay->FamilySweeps(), std::vector<int>({0, 1, 2}));

    // Three traces in three colours of the palette, and the legend naming the level.
    const ChartBackdrop &backdrop = chart->Backdrop();
    QCOMPARE(backdrop.traces.size(), std::size_t(3));
    QStringList texts;
    for (const ChartBackdrop::LegendEntry &e : backdrop.legend)
        texts << e.text;
    QCOMPARE(texts, QStringList({"0: 0 pA", "1: 400 pA", "2: 800 pA"}));
    QVERIFY(backdrop.traces[0].color != backdrop.traces[1].color);
    QVERIFY(backdrop.traces[1].color != backdrop.traces[2].color);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(backdrop.traces[std::size_t(i)].color, SweepOverlay::FamilyColor(i, 3));

    // On screen: every sweep's colour shows in the plotting area.
    Settle();
    const QImage shown = chart->grab().toImage();
    for (int i = 0; i < 3; ++i)
        QVERIFY2(CountColor(shown, chart->PlotRect(), SweepOverlay::FamilyColor(i, 3)) > 20,
                 qPrintable(QString::number(i)));

    // Ticks of the next sweep draw no backdrop: the family starts over with its first tick, and
    // its sweeps go at once.
    const int paints = chart->BackdropPaints();
    Tick(1);
    Settle();
    QCOMPARE(overlay->FamilyCount(), 0);
    QVERIFY(chart->Backdrop().Empty());
    const int cleared = chart->BackdropPaints();
    QCOMPARE(cleared, paints); // an empty backdrop is not painted
    Tick(20);
    Settle();
    QCOMPARE(chart->BackdropPaints(), cleared);
    EndSweep();
    QCOMPARE(overlay->FamilySweeps(), std::vector<int>({0}));

    // The default protocol again: the family's sweeps go when its first sweep starts.
    engine.QueueProtocol(DefaultProtocol());
    EndSweep();
    QCOMPARE(overlay->FamilySweeps(), std::vector<int>({0, 1})); // it ran to its second sweep
    Tick(1);
    QCOMPARE(overlay->FamilyCount(), 0);
}

void tst_SweepOverlay::keptSweeps()
{
    RunEngine &engine = window->Engine();
    QAction *keep = child<QAction>("actKeepSweep");
    QAction *clear = child<QAction>("actClearKeptSweeps");
    QVERIFY(window->ChartContextMenu()->Menu()->actions().contains(keep));
    QVERIFY(window->ChartContextMenu()->Menu()->actions().contains(clear));

    // Nothing to keep before a sweep ended.
    Tick(5);
    keep->trigger();
    QCOMPARE(overlay->KeptCount(), 0);

    EndSweep();
    const int d = engine.BarPosition(BarId::D);
    keep->trigger();
    QCOMPARE(overlay->KeptCount(), 1);
    QCOMPARE(chart->Backdrop().legend.size(), std::size_t(1));
    QCOMPARE(chart->Backdrop().legend[0].text, QStringLiteral("kept: as now"));

    // The label follows the present settings within a quarter second.
    const int newD = d == 100 ? 150 : 100;
    engine.SetBarPosition(BarId::D, newD);
    QTRY_COMPARE(chart->Backdrop().legend[0].text,
                 QStringLiteral("kept: d %1 → %2").arg(d).arg(newD));

    // Ticks within a sweep draw nothing more.
    EndSweep(); // the last complete sweep now ran with the new d
    Settle();
    const int paints = chart->BackdropPaints();
    Tick(30);
    Settle();
    QCOMPARE(chart->BackdropPaints(), paints);

    // At most ten: the eleventh and twelfth push out the oldest (the one kept with the other d).
    for (int i = 0; i < 11; ++i)
        keep->trigger();
    QCOMPARE(overlay->KeptCount(), SweepOverlay::MaxKept);
    QCOMPARE(chart->Backdrop().traces.size(), std::size_t(SweepOverlay::MaxKept));
    for (const ChartBackdrop::LegendEntry &e : chart->Backdrop().legend)
        QCOMPARE(e.text, QStringLiteral("kept: as now"));

    // In a saved picture, drawn anew at twice the resolution, and on screen.
    Settle();
    const ChartExport::Snapshot snapshot = ChartExport::Take(*chart);
    const QRect plot = chart->PlotRect();
    QVERIFY(CountColor(snapshot.screen, plot, SweepOverlay::KeptColor(0)) > 20);
    // Sweeps against time have no place in the phase portrait's v–u plane.
    window->nlPhaseClick();
    Settle();
    QCOMPARE(CountColor(ChartExport::Take(*chart).screen, plot, SweepOverlay::KeptColor(0)), 0);
    window->nlPhaseClick();
    Settle();
    QVERIFY(CountColor(ChartExport::Take(*chart).screen, plot, SweepOverlay::KeptColor(0)) > 20);
    const QImage twice = ChartExport::Image(*chart, snapshot, 2);
    QVERIFY(
        CountColor(twice, QRect(plot.topLeft() * 2, plot.size() * 2), SweepOverlay::KeptColor(0))
        > 40);

    clear->trigger();
    QCOMPARE(overlay->KeptCount(), 0);
    QVERIFY(chart->Backdrop().Empty());
    Settle();
    QCOMPARE(CountColor(chart->grab().toImage(), plot, SweepOverlay::KeptColor(0)), 0);
}

void tst_SweepOverlay::keptSweepInTheBooksModel()
{
    // The book's model keeps its values apart from the program's bars: the label compares them.
    RunEngine &engine = window->Engine();
    child<QAction>("actModelBook")->trigger();
    QCOMPARE(engine.Model(), ModelKind::Book);
    EndSweep();
    child<QAction>("actKeepSweep")->trigger();
    QCOMPARE(overlay->KeptCount(), 1);
    QCOMPARE(chart->Backdrop().legend[0].text, QStringLiteral("kept: as now"));
    QVERIFY(engine.SetPreciseValue("d", 150));
    QTRY_COMPARE(chart->Backdrop().legend[0].text, QStringLiteral("kept: d 100 → 150"));
}

void tst_SweepOverlay::analysisFamilyTable()
{
    // A step family of three on RS (the type the window starts with): 0, 400 and 800 pA for 60 ms.
    TfrmAnalysis *analysis = window->AnalysisWindow();
    analysis->show();
    QVERIFY(QTest::qWaitForWindowExposed(analysis));
    auto *table = analysis->findChild<QTableWidget *>(QStringLiteral("tblFamily"));
    QVERIFY(table);
    analysis->Refresh();
    QCOMPARE(table->rowCount(), 0);

    RunEngine &engine = window->Engine();
    engine.SetProtocol(StepFamily(3, 400));
    engine.StartRun();
    // Every sweep at once, before the live run has ended one.
    analysis->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(analysis->FamilyUpToDate(), 30000);
    analysis->Refresh();
    QCOMPARE(table->rowCount(), 3);
    const std::vector<FamilySweepResult> &rows = analysis->FamilySweeps();
    QCOMPARE(rows.size(), std::size_t(3));
    // The live run's sweeps, as they end, are the same.
    for (int i = 0; i < 3; ++i)
        EndSweep();
    const std::vector<FamilyStatistics::Row> &live = analysis->FamilySweepStatistics().Rows();
    QCOMPARE(live.size(), std::size_t(3));
    for (std::size_t r = 0; r < 3; ++r) {
        QCOMPARE(rows[r].stats.spikes, live[r].stats.spikes);
        QCOMPARE(rows[r].stats.first_spike_ms, live[r].stats.first_spike_ms);
    }
    const QStringList values {"0 pA", "400 pA", "800 pA"};
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(table->item(r, 0)->text(), QString::number(r));
        QCOMPARE(table->item(r, 1)->text(), values[r]);
        QCOMPARE(table->item(r, 2)->text(), QString::number(rows[std::size_t(r)].stats.spikes));
    }
    // No current, no spikes; more current, more spikes.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("0"));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("—"));
    QVERIFY(rows[1].stats.spikes > 0);
    QVERIFY(rows[2].stats.spikes > rows[1].stats.spikes);

    // The family ignores the slider: the f–I curve is its sweeps, each level against its rate,
    // and the window says that the slider does not drive the run.
    QVERIFY(!analysis->FiFollowsSlider());
    QTRY_VERIFY(analysis->FiUpToDate());
    auto *plot = analysis->findChild<QCustomPlot *>(QStringLiteral("plotFi"));
    QVERIFY(plot);
    QCPGraph *curve = plot->graph(0);
    QCOMPARE(curve->dataCount(), 3);
    QCOMPARE(curve->data()->at(2)->key, 800.0);
    QCOMPARE(curve->data()->at(2)->value, rows[2].stats.rate_hz);
    QCOMPARE(plot->graph(3)->dataCount(), 0);
    QVERIFY(plot->xAxis->range().contains(0) && plot->xAxis->range().contains(800));
    const QString said = analysis->findChild<QLabel *>(QStringLiteral("lblRheobase"))->text();
    QVERIFY2(said.startsWith(QStringLiteral("The current slider does not drive this stimulus")),
             qPrintable(said));
    const QStringList csv = analysis->FamilyCsv().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(csv.size(), 4);
    QCOMPARE(csv[0], QStringLiteral("sweep,value,spikes,on_ms,rate_hz,first_spike_ms"));
    QVERIFY(csv[3].startsWith(QStringLiteral("2,800 pA,") + QString::number(rows[2].stats.spikes)
                              + QLatin1Char(',')));
    analysis->close();
}

QTEST_MAIN(tst_SweepOverlay)
#include "tst_sweepoverlay.moc"
