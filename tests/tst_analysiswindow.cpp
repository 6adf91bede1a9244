// SPDX-License-Identifier: GPL-3.0-or-later
// The Analysis window and the phase portrait's nullclines: opening, the live statistics, the
// f–I curve and its recomputation, the fixed points, and what the nullclines do to the chart's
// picture and to a tick's cost.

#include "AnalysisWindow.h"
#include "Batch.h"
#include "BuiltinProtocols.h"
#include "ChartMenu.h"
#include "FiCurve.h"
#include "LayerChart.h"
#include "PhasePlane.h"
#include "RunSetup.h"
#include "RunStatistics.h"
#include "tst_window_fixture.h"
#include "uModels.h"

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

class tst_AnalysisWindow : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    // Qt Test also runs this pair around each row of a data-driven test, so slider positions, the
    // loaded type and the tick count do not carry over from one row to the next. Tick numbers used
    // in the tests count from here.
    void init() { CreateWindow(); }
    void cleanup() { DestroyWindow(); }

    void opensFromTheContextMenuAndTheShortcut();
    void rightClickOnTheChartShowsTheMenu();
    void runSpeedFromTheChartMenu();
    void liveStatisticsEqualAReferenceFedTheSameSamples_data();
    void liveStatisticsEqualAReferenceFedTheSameSamples();
    void aSweepJoinedLateIsSaidUntilANewRun();
    void fiCurveIsTheBatchCurveAndFollowsAChange();
    void fiCurveVariesWhatFollowsTheSlider();
    void fixedPointsSayWhichCurrent();
    void tablesAreCopiedAndSavedAsCsv();
    void plotsFollowThePalette();
    void fiCurveEqualsTheBatchRows_data();
    void fiCurveEqualsTheBatchRows();
    void fixedPointsArePhasePlanes_data();
    void fixedPointsArePhasePlanes();
    void nullclinesChangeOnlyThePhasePlottingArea();
    void ticksWithNullclinesShownNeverReplot();

private:
    // Looks the chart up by object name at the call, so no pointer outlives the window that
    // cleanup() destroys.
    LayerChart *chart() const { return child<LayerChart>("Chart"); }
    QAction *nullclines() const { return window->ChartContextMenu()->ShowNullclines(); }
    // Opens the window the way the action does, then stops its periodic refresh. Without that, a
    // refresh could run while a test waits in the event loop, and the checks that follow an
    // explicit Refresh() would no longer show what that one call did.
    TfrmAnalysis *openAnalysis()
    {
        window->ShowAnalysis();
        TfrmAnalysis *a = window->AnalysisWindow();
        a->findChild<QTimer *>(QStringLiteral("tmrAnalysisRefresh"))->stop(); // tests refresh
        return a;
    }
    // Calls the timer's handler directly instead of waiting for the timer, so the count of ticks
    // is exact and a thousand of them take no real time. Events queued by the ticks stay queued
    // until a test processes them.
    void tick(int count)
    {
        for (int i = 0; i < count; ++i)
            window->tmrCycleTimer();
    }
    // Reads the texts of one table column from top to bottom. It dereferences the items without a
    // check, so the table must have an item in each row of that column.
    static QStringList column(QTableWidget *table, int c)
    {
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r)
            texts << table->item(r, c)->text();
        return texts;
    }
    static RunSetup withoutCurrent(const RunEngine &engine)
    {
        RunSetup s = *SetupOf(engine);
        s.current.reset();
        return s;
    }
    // Computes the curve again from the engine's present set-up and requires the window's points,
    // the plotted graph and the rheobase text to agree with it. Call it after FiUpToDate() has
    // turned true: before that the window still holds the earlier curve. A failed check returns
    // from this helper only, and the calling test then runs on.
    void compareCurve(TfrmAnalysis *analysis)
    {
        const RunEngine &engine = window->Engine();
        // The grid spans the current range of the loaded type with the window's default number of
        // points, so the expected currents line up with the shown ones index by index.
        const std::vector<FiPoint> expected = ComputeFiCurve(
            withoutCurrent(engine),
            FiCurrents(engine.MinCurrent(), engine.MaxCurrent(), TfrmAnalysis::DefaultFiPoints));
        const std::vector<FiPoint> &shown = analysis->FiCurve();
        // The sizes are checked first because the loop below indexes three containers, the shown
        // points, the expected points and the graph's data, with the same i.
        QCOMPARE(shown.size(), expected.size());
        auto *plot = analysis->findChild<QCustomPlot *>(QStringLiteral("plotFi"));
        QCOMPARE(plot->graph(0)->dataCount(), int(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(shown[i].current, expected[i].current);
            QCOMPARE(shown[i].stats.spikes, expected[i].stats.spikes);
            QCOMPARE(shown[i].stats.rate_hz, expected[i].stats.rate_hz);
            QCOMPARE(shown[i].stats.first_isi_ms, expected[i].stats.first_isi_ms);
            QCOMPARE(shown[i].stats.last_isi_ms, expected[i].stats.last_isi_ms);
            QCOMPARE(plot->graph(0)->data()->at(int(i))->key, double(expected[i].current));
            QCOMPARE(plot->graph(0)->data()->at(int(i))->value, expected[i].stats.rate_hz);
        }
        // Rheobase: the lowest current of the grid with a spike, named in the window.
        std::optional<float> rheobase;
        // The currents are walked in grid order, so the first one with a spike is the lowest. With
        // spike counts 0, 0, 3, 7 the result is the third current; later points are ignored
        // because rheobase is then set.
        for (const FiPoint &p : expected)
            if (p.stats.spikes > 0 && !rheobase)
                rheobase = p.current;
        QCOMPARE(TfrmAnalysis::Rheobase(shown), rheobase);
        // The curve must contain a firing point. This keeps the comparison above from passing on
        // two empty values, and it guards the dereference in the label check.
        QVERIFY(rheobase);
        const QString text = analysis->findChild<QLabel *>(QStringLiteral("lblRheobase"))->text();
        QVERIFY2(text.contains(QLocale().toString(double(*rheobase), 'f', 1) + " pA"),
                 qPrintable(text));
    }
};

// Follows one action through its ways in: the chart's menu, the shortcut, and the check box that
// mirrors the nullclines action. The analysis window is opened, closed and opened again within the
// test, so the last check can tell a kept window from a new one.
void tst_AnalysisWindow::opensFromTheContextMenuAndTheShortcut()
{
    auto *menu = child<QMenu>("mnuChart");
    auto *analysis = child<QAction>("actAnalysis");
    QVERIFY(menu->actions().contains(analysis));
    QCOMPARE(analysis->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    auto *show = child<QAction>("actShowNullclines");
    QVERIFY(menu->actions().contains(show));
    QCOMPARE(show->text(), QStringLiteral("Show Nullclines"));
    QVERIFY(show->isCheckable());
    QVERIFY(!show->isChecked());

    analysis->trigger();
    TfrmAnalysis *w = window->AnalysisWindow();
    QVERIFY(w->isVisible());
    QCOMPARE(w->objectName(), QStringLiteral("frmAnalysis"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Spikarium: Analysis"));
    QVERIFY(!w->isModal());
    // The window's own check and the action follow each other.
    auto *check = w->findChild<QCheckBox *>(QStringLiteral("chkShowNullclines"));
    QVERIFY(check);
    QCOMPARE(check->text(), QStringLiteral("Show Nullclines"));
    QVERIFY(!check->isChecked());
    // The two controls are driven in turn: the box switches the action on, the action switches the
    // box off and then on again. This proves the link in both directions and leaves the nullclines
    // shown for the next check.
    check->click();
    QVERIFY(show->isChecked());
    show->trigger();
    QVERIFY(!check->isChecked());
    show->trigger();
    QVERIFY(check->isChecked());
    // The guides appear on the chart some time after the action, so this waits for them with the
    // event loop running rather than reading the count once.
    QTRY_VERIFY(chart()->LayerGuideCount(4) > 0);

    w->close();
    QVERIFY(!w->isVisible());
    window->show();
    window->activateWindow();
    // Qt matches a shortcut against the active window. Without the wait the key press could arrive
    // before the platform has made the window active, and the shortcut would not fire.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(w->isVisible());
    QCOMPARE(window->AnalysisWindow(), w); // kept, not made again
}

// Sends a context-menu event to the inner plot widget and expects the menu of the outer chart, so
// the event has to find its way up from the child. The window must be exposed first, since the
// plotting rectangle and the global position come from its real layout.
void tst_AnalysisWindow::rightClickOnTheChartShowsTheMenu()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *menu = child<QMenu>("mnuChart");
    QWidget *plot = chart()->findChild<QCustomPlot *>();
    // Near the top, so that the menu fits below the point on a small screen.
    const QPoint at = chart()->PlotRect().topLeft() + QPoint(20, 10);
    // As the window system delivers it: to the widget under the mouse, QCustomPlot's.
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, plot->mapToGlobal(at));
    QApplication::sendEvent(plot, &request);
    QTRY_VERIFY(menu->isVisible());
    // The position is compared with a tolerance of less than 5 pixels in Manhattan distance, so a
    // style or platform that shifts the popup by a pixel or two still passes, while a menu opened
    // at some other corner does not.
    QVERIFY((menu->pos() - plot->mapToGlobal(at)).manhattanLength() < 5);
    menu->hide();
}

// Checks how a speed is split between the timer's interval and the ticks done in one timeout. Ten
// times faster keeps the 10 ms interval and does 10 ticks per timeout; the fastest setting uses
// interval 0 and does more than 10.
void tst_AnalysisWindow::runSpeedFromTheChartMenu()
{
    auto *menu = child<QMenu>("mnuRunSpeed");
    QVERIFY(child<QMenu>("mnuChart")->actions().contains(menu->menuAction()));
    QStringList texts;
    for (const QAction *a : menu->actions())
        texts << a->text() + (a->isChecked() ? QStringLiteral(" *") : QString());
    // The list fixes the order, the texts and the checked entry in one comparison. A star marks a
    // checked action, so real time has to be the one choice in force at the start.
    QCOMPARE(texts, QStringList({"Real time *", "10× faster", "As fast as drawing allows"}));
    auto *timer = child<QTimer>("tmrCycle");
    RunEngine &engine = window->Engine();
    // Measures a timeout by the engine's own counter, read before and after one direct call of
    // RunCycle(). The difference does not depend on how many ticks ran earlier.
    const auto ticksOfOneTimeout = [&] {
        const std::int64_t before = engine.TickCount;
        window->RunCycle();
        return engine.TickCount - before;
    };
    // (The fixture has slowed the timer down; the speeds set the declared 10 ms again.)
    QCOMPARE(ticksOfOneTimeout(), 1);
    child<QAction>("actRunSpeedTenTimes")->trigger();
    QCOMPARE(window->CurrentRunSpeed(), RunSpeed::TenTimes);
    QCOMPARE(timer->interval(), 10);
    QCOMPARE(ticksOfOneTimeout(), 10);
    child<QAction>("actRunSpeedFastest")->trigger();
    QCOMPARE(timer->interval(), 0);
    QVERIFY(ticksOfOneTimeout() > 10);
    // A stopped run stops the batch of ticks at once.
    window->btnStopClick();
    // The fastest speed is still chosen at this point, so a timeout would do more than 10 ticks if
    // the run were going. Zero shows that the stop is looked at before the first tick, not just
    // between ticks.
    QCOMPARE(ticksOfOneTimeout(), 0);
    child<QAction>("actRunSpeedRealTime")->trigger();
    QCOMPARE(timer->interval(), 10);
    QVERIFY(child<QAction>("actRunSpeedRealTime")->isChecked());
    // Choosing real time has set the interval back to 10 ms. This puts it at a day, 86,400,000 ms,
    // which fits an int, so that the timer does not tick by itself before cleanup() runs.
    timer->setInterval(24 * 3600 * 1000);
}

// A sweep at the default time base takes 1002 ticks. So 2500 ticks end 496 into the third sweep,
// 1500 end 498 into the second, 1003 end one tick into the second, and 700 leave the first
// unfinished, the case with no complete sweep to show.
void tst_AnalysisWindow::liveStatisticsEqualAReferenceFedTheSameSamples_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("ticks");
    // Adaptation (RS), none (FS), bursts (CH); mid-sweep, and just past a sweep's end.
    QTest::newRow("RS, in the third sweep") << "RS" << 2500;
    QTest::newRow("FS, in the second sweep") << "FS" << 1500;
    QTest::newRow("CH, one tick into the second sweep") << "CH" << 1003;
    QTest::newRow("RS, first sweep only") << "RS" << 700;
}

// Attaches a second RunStatistics to the engine beside the window's own and compares texts and
// plotted points. Both join before the first tick, so they receive the same samples; if one joined
// later, its first sweep would differ.
void tst_AnalysisWindow::liveStatisticsEqualAReferenceFedTheSameSamples()
{
    QFETCH(QString, type);
    QFETCH(int, ticks);
    // Maps the type name to the window's click handler. The lookup gives a null member pointer for
    // a name not in the map, so a new data row with another type needs an entry here as well.
    const QMap<QString, void (TfrmModels::*)()> load {{"RS", &TfrmModels::mnuRSClick},
                                                      {"FS", &TfrmModels::mnuFSClick},
                                                      {"CH", &TfrmModels::mnuCHClick}};
    (window.get()->*load[type])();
    TfrmAnalysis *analysis = openAnalysis();
    // The reference takes its time step from the model when it is built, so the type has to be
    // loaded before this line.
    RunStatistics reference(window->Model().tau);
    window->Engine().AddListener(&reference);
    tick(ticks);
    analysis->Refresh();
    window->Engine().RemoveListener(&reference);

    auto *table = analysis->findChild<QTableWidget *>(QStringLiteral("tblSpikes"));
    QCOMPARE(table->rowCount(), int(TfrmAnalysis::StatNames().size()));
    const SweepStatistics *last = reference.LastCompleteSweep();
    // The sweep ends with tick 1002, so the rows with 2500, 1500 and 1003 ticks have a complete
    // sweep and the one with 700 has none. The null pointer stands for that case in the lines
    // below.
    QCOMPARE(bool(last), ticks > 1002);
    QCOMPARE(column(table, 0),
             last ? TfrmAnalysis::StatTexts(last->Result())
                  : QStringList(TfrmAnalysis::StatNames().size(), QStringLiteral("—")));
    QCOMPARE(column(table, 1), TfrmAnalysis::StatTexts(reference.SweepInProgress().Result()));
    // Outside the row with 1003 ticks the sweep in progress must hold at least one spike, so that
    // the column comparison is made on real numbers. One tick into a sweep there is nothing to
    // demand yet.
    QVERIFY(reference.SweepInProgress().Spikes() > 0 || ticks == 1003);

    auto *rate = analysis->findChild<QCustomPlot *>(QStringLiteral("plotRate"))->graph(0);
    // With no complete sweep the expected plot is empty. The decltype does not evaluate last, so
    // naming its method there is harmless when the pointer is null; it just yields the container
    // type to build.
    const auto expected = last ? last->InstantaneousRate() : decltype(last->InstantaneousRate())();
    QCOMPARE(rate->dataCount(), int(expected.size()));
    for (int i = 0; i < rate->dataCount(); ++i) {
        QCOMPARE(rate->data()->at(i)->key, expected[std::size_t(i)].first);
        QCOMPARE(rate->data()->at(i)->value, expected[std::size_t(i)].second);
    }

    // Hidden, the window costs the run nothing: it no longer listens.
    analysis->close();
    // The result is kept as a copy before 300 more ticks. On-time is compared as well as spikes,
    // because a listener still attached could count time without a new spike falling in the
    // interval.
    const SpikeStats before = analysis->LiveStatistics().Result();
    tick(300);
    QCOMPARE(analysis->LiveStatistics().Result().spikes, before.spikes);
    QCOMPARE(analysis->LiveStatistics().Result().on_ms, before.on_ms);
}

// The window opens after 300 ticks, so its first sweep lacks the beginning and the column header
// must say so. After a stop and a start the statistics begin with the run, and the mark has to go.
void tst_AnalysisWindow::aSweepJoinedLateIsSaidUntilANewRun()
{
    tick(300);
    TfrmAnalysis *analysis = openAnalysis();
    auto *table = analysis->findChild<QTableWidget *>(QStringLiteral("tblSpikes"));
    auto header = [&](int c) { return table->horizontalHeaderItem(c)->text(); };
    // 300 and 1000 make tick 1300. The first sweep ended at 1002, seen by the window from tick 301
    // on, and the second is 298 ticks old. The second was seen from its start, so its header
    // carries no mark.
    tick(1000); // past the sweep's end at tick 1002
    analysis->Refresh();
    QCOMPARE(header(0), QStringLiteral("last sweep (partial)"));
    QCOMPARE(header(1), QStringLiteral("in progress"));
    auto *rate = analysis->findChild<QCustomPlot *>(QStringLiteral("plotRate"))->graph(0);
    QVERIFY(rate->dataCount() > 0);

    // A new run starts the statistics afresh, from its first sweep, which is whole.
    window->btnStopClick();
    window->btnStartClick();
    tick(200);
    analysis->Refresh();
    QCOMPARE(header(0), QStringLiteral("last sweep"));
    QCOMPARE(header(1), QStringLiteral("in progress"));
    // 200 ticks of the new run do not finish a sweep, so the last-sweep column shows dashes and
    // the rate plot is empty. Values left over from the partial sweep would show up here.
    QCOMPARE(column(table, 0), QStringList(TfrmAnalysis::StatNames().size(), QStringLiteral("—")));
    QCOMPARE(rate->dataCount(), 0);
    // The 200 samples have t = 0 to 199 ms. On-time counts those strictly past the window's lower
    // position, 11 by default, so t = 12 to 199 remain, which is 188.
    QCOMPARE(analysis->LiveStatistics().SweepInProgress().OnTicks(), 200 - 12);
}

// Takes the curve through its states: not ready, ready, stale after a parameter change, ready
// again, and recomputed for another type. It also shows what must not make it stale, a move of the
// current slider, since the curve covers the whole range of currents anyway.
void tst_AnalysisWindow::fiCurveIsTheBatchCurveAndFollowsAChange()
{
    TfrmAnalysis *analysis = openAnalysis();
    auto *status = analysis->findChild<QLabel *>(QStringLiteral("lblFiStatus"));
    auto *plot = analysis->findChild<QCustomPlot *>(QStringLiteral("plotFi"));
    QVERIFY(!analysis->FiUpToDate());
    // The computation finishes while the event loop runs. The limit of 30 seconds is an upper
    // bound for slow machines; the wait ends as soon as the curve is ready.
    QTRY_VERIFY_WITH_TIMEOUT(analysis->FiUpToDate(), 30000);
    compareCurve(analysis);
    const QColor live = plot->graph(0)->pen().color();
    QCOMPARE(live, analysis->palette().color(QPalette::Highlight));

    // The current only moves the marker.
    auto *marker = plot->findChild<QCPItemStraightLine *>(QStringLiteral("fiMarker"));
    QVERIFY(marker);
    window->Engine().SetCurrent(80);
    analysis->Refresh();
    QVERIFY(analysis->FiUpToDate());
    // The marker is compared with the value the engine holds after SetCurrent(), not with 80, so
    // the check stays right if the engine adjusts the value it is given.
    QCOMPARE(marker->point1->coords().x(), double(window->Engine().current.Value));
    QVERIFY(!status->text().startsWith(QStringLiteral("Recomputing")));

    // A parameter change makes the curve stale at once: still there, but grey and so named.
    const std::vector<FiPoint> old = analysis->FiCurve();
    auto *d = child<QScrollBar>("sbD");
    d->setValue(d->value() + 40);
    analysis->Refresh();
    QVERIFY(!analysis->FiUpToDate());
    QVERIFY2(status->text().startsWith(QStringLiteral("Recomputing…")), qPrintable(status->text()));
    QVERIFY(plot->graph(0)->pen().color() != live);
    QCOMPARE(plot->graph(0)->dataCount(), int(old.size()));

    QTRY_VERIFY_WITH_TIMEOUT(analysis->FiUpToDate(), 30000);
    // The live colour returns with the fresh curve, so the grey of the stale state must not stick.
    // compareCurve() then reads the changed parameter from the engine and checks the new points
    // against it.
    QCOMPARE(plot->graph(0)->pen().color(), live);
    compareCurve(analysis);
    bool differs = false;
    for (std::size_t i = 0; i < old.size(); ++i)
        differs |= old[i].stats.spikes != analysis->FiCurve()[i].stats.spikes;
    QVERIFY(differs); // d changes the firing, so the old curve was truly stale

    // A new type recomputes over its own current range.
    window->mnuFSClick();
    analysis->Refresh();
    QVERIFY(!analysis->FiUpToDate());
    QTRY_VERIFY_WITH_TIMEOUT(analysis->FiUpToDate(), 30000);
    compareCurve(analysis);
    // The ends of the grid must be the ends of the new type's range. A grid kept from the former
    // type would still have the right number of points, so the size check could not tell.
    QCOMPARE(analysis->FiCurve().front().current, window->MinCurrent());
    QCOMPARE(analysis->FiCurve().back().current, window->MaxCurrent());
}

// Replaces the stimulus twice and expects the curve to go stale and be computed again for each.
// compareCurve() takes its set-up from the engine, so the reference runs under the same protocol
// as the window's curve.
void tst_AnalysisWindow::fiCurveVariesWhatFollowsTheSlider()
{
    // The built-in step family follows the slider (its level, 25 pA more each sweep): the curve
    // varies the slider under it, and a change of stimulus recomputes it.
    TfrmAnalysis *analysis = openAnalysis();
    QTRY_VERIFY_WITH_TIMEOUT(analysis->FiUpToDate(), 30000);
    const std::vector<FiPoint> step = analysis->FiCurve();
    window->Engine().SetProtocol(*BuiltinProtocol("Step family"));
    analysis->Refresh();
    QVERIFY(analysis->FiFollowsSlider());
    QVERIFY(!analysis->FiUpToDate());
    QTRY_VERIFY_WITH_TIMEOUT(analysis->FiUpToDate(), 30000);
    compareCurve(analysis);
    window->Engine().SetProtocol(*BuiltinProtocol("Ramp"));
    analysis->Refresh();
    QVERIFY(!analysis->FiUpToDate());
    QTRY_VERIFY_WITH_TIMEOUT(analysis->FiUpToDate(), 30000);
    compareCurve(analysis);
    bool differs = false;
    for (std::size_t i = 0; i < step.size(); ++i)
        differs |= step[i].stats.spikes != analysis->FiCurve()[i].stats.spikes;
    // The first curve belongs to the program's own step, the last to the ramp. At least one spike
    // count must differ, or the comparisons could pass with the stimulus ignored on both sides.
    QVERIFY(differs);
    QVERIFY(!analysis->findChild<QLabel *>(QStringLiteral("lblRheobase"))
                 ->text()
                 .contains(QStringLiteral("does not drive")));
}

// Checks that the label, the table and the marks in the phase portrait speak of one and the same
// current. The slider is at 40 pA while the protocol gives -100 pA, so a part that read the slider
// instead would show other points.
void tst_AnalysisWindow::fixedPointsSayWhichCurrent()
{
    // The program's own step: the slider's current. Another stimulus: what it gives now, which
    // the slider may not drive (a pre-pulse of -100 pA at first).
    window->Engine().SetCurrent(40);
    TfrmAnalysis *analysis = openAnalysis();
    analysis->Refresh();
    auto *label = analysis->findChild<QLabel *>(QStringLiteral("lblRestLoss"));
    QVERIFY2(label->text().startsWith(QStringLiteral("Fixed points at I = 40.0 pA (the current "
                                                     "slider's step)")),
             qPrintable(label->text()));
    window->Engine().SetProtocol(*BuiltinProtocol("Hyperpolarising pre-pulse"));
    window->nlPhaseClick();
    nullclines()->setChecked(true);
    window->btnStartClick();
    // After 50 ticks the latest sample is the one at t = 49 ms, since the first has t = 0. That is
    // the time the label names, and it still falls in the pre-pulse.
    tick(50);
    // The portrait is redrawn through the event loop, so the pending events must run before its
    // curves are read.
    QCoreApplication::processEvents();
    analysis->Refresh();
    QVERIFY2(label->text().startsWith(QStringLiteral("Fixed points at I = -100.0 pA (the "
                                                     "stimulus at t = 49 ms)")),
             qPrintable(label->text()));
    const PhasePlane plane(window->Engine().InForce());
    auto *table = analysis->findChild<QTableWidget *>(QStringLiteral("tblFixedPoints"));
    QCOMPARE(table->rowCount(), int(plane.FixedPoints(-100).size()));
    // The phase portrait marks those of the same current, not the slider's.
    QStringList listed;
    for (int row = 0; row < table->rowCount(); ++row)
        listed << table->item(row, 0)->text() + QLatin1Char(' ') + table->item(row, 1)->text()
                + QLatin1Char(' ') + table->item(row, 2)->text();
    auto *plot = window->RunChart()->findChild<QCustomPlot *>();
    int marked = 0;
    // Finds the marks without knowing how the chart stores them: curves that are visible, have a
    // name and draw a scatter shape. The trace and the nullclines fall out by these conditions.
    // The name is the kind of the fixed point, the third column of the table.
    for (int i = 0; i < plot->plottableCount(); ++i) {
        auto *curve = qobject_cast<QCPCurve *>(plot->plottable(i));
        if (!curve || !curve->visible() || curve->name().isEmpty()
            || curve->scatterStyle().shape() == QCPScatterStyle::ssNone)
            continue;
        for (const QCPCurveData &p : *curve->data()) {
            const QString point = QString::number(p.key, 'f', 2) + QLatin1Char(' ')
                + QString::number(p.value, 'f', 2) + QLatin1Char(' ') + curve->name();
            QVERIFY2(listed.contains(point), qPrintable(point));
            ++marked;
        }
    }
    // At least one mark must have been compared, as the loop passes without a check when the
    // portrait draws none.
    QVERIFY(marked > 0);
}

// Checks the exported texts and the ways they leave the window: the clipboard and the save
// actions. 1100 ticks go past the first sweep's end at 1002, so there is a complete sweep for the
// spikes table and the pointer to it is not null.
void tst_AnalysisWindow::tablesAreCopiedAndSavedAsCsv()
{
    TfrmAnalysis *analysis = openAnalysis();
    QTRY_VERIFY_WITH_TIMEOUT(analysis->FiUpToDate(), 30000);
    tick(1100);
    analysis->Refresh();
    // The f–I points in the batch mode's --fi columns, one row a current.
    const QStringList fi = analysis->FiCsv().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header row and one row per grid point. Empty parts are skipped in the split, so the
    // newline at the end of the text adds no row.
    QCOMPARE(fi.size(), TfrmAnalysis::DefaultFiPoints + 1);
    QCOMPARE(fi[0],
             QStringLiteral("I_pA,spikes,on_ms,rate_hz,first_spike_ms,first_isi_ms,last_isi_ms"));
    const FiPoint &last = analysis->FiCurve().back();
    QVERIFY(fi.back().startsWith(QString::number(double(last.current)) + QLatin1Char(',')
                                 + QString::number(last.stats.spikes) + QLatin1Char(',')));
    const QStringList spikes = analysis->SpikesCsv().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header, the last complete sweep and the sweep in progress.
    QCOMPARE(spikes.size(), 3);
    QVERIFY(spikes[1].startsWith(
        QStringLiteral("last,")
        + QString::number(analysis->LiveStatistics().LastCompleteSweep()->Result().spikes)));

    // Ctrl+C in the section copies it, tab-separated; its context menu saves it.
    auto *box = analysis->findChild<QWidget *>(QStringLiteral("gbFi"));
    QAction *copy = analysis->findChild<QAction *>(QStringLiteral("actCopyfICurve"));
    QVERIFY(copy);
    QVERIFY(box->actions().contains(copy));
    QCOMPARE(copy->shortcut(), QKeySequence(QKeySequence::Copy));
    // Clearing first makes sure that what is pasted comes from this action. The clipboard holds
    // two forms: tab-separated plain text, which spreadsheets split into cells, and the CSV text
    // as UTF-8 under its own MIME type.
    QApplication::clipboard()->clear();
    copy->trigger();
    QString pasted = QApplication::clipboard()->text();
    QCOMPARE(pasted.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), fi.size());
    QVERIFY(pasted.startsWith(QStringLiteral("I_pA\tspikes\t")));
    QVERIFY(QApplication::clipboard()->mimeData()->data(QStringLiteral("text/csv"))
            == analysis->FiCsv().toUtf8());
    auto *file = analysis->FileMenu();
    // The actions are looked up by name. If one does not exist, the lookup gives null, the menu
    // does not contain it, and the failure names the action.
    for (const char *name :
         {"actSavefICurve", "actSaveSpikesTable", "actSaveFamilyTable", "actSaveRecordingTable"})
        QVERIFY2(file->actions().contains(analysis->findChild<QAction *>(QLatin1String(name))),
                 name);
}

// A zero leaves the loaded value alone. The threshold is given as the scroll bar's position, which
// is the negated voltage: 45 stands for -45 mV.
void tst_AnalysisWindow::fiCurveEqualsTheBatchRows_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("timeBase"); // 0: as loaded
    QTest::addColumn<int>("d"); // 0: as loaded
    QTest::addColumn<int>("vt");
    QTest::newRow("RS as loaded") << "RS" << 0 << 0 << 0;
    QTest::newRow("RS, T = 2000, d = 140, vt = -45") << "RS" << 2000 << 140 << 45;
    QTest::newRow("FS, T = 600") << "FS" << 600 << 0 << 0;
    QTest::newRow("TC, d = 60") << "TC" << 0 << 60 << 0;
}

// Ties the window to the command line: the settings are made once with the scroll bars and once as
// options, and the two curves must print to the same bytes. The window starts with RS loaded, so
// that type needs no click.
void tst_AnalysisWindow::fiCurveEqualsTheBatchRows()
{
    QFETCH(QString, type);
    QFETCH(int, timeBase);
    QFETCH(int, d);
    QFETCH(int, vt);
    if (type == "FS")
        window->mnuFSClick();
    else if (type == "TC")
        window->mnuThalamocorticalClick();
    if (timeBase)
        child<QScrollBar>("sbT")->setValue(timeBase);
    if (d)
        child<QScrollBar>("sbD")->setValue(d);
    if (vt)
        child<QScrollBar>("sbVt")->setValue(vt);
    TfrmAnalysis *analysis = openAnalysis();
    QTRY_VERIFY_WITH_TIMEOUT(analysis->FiUpToDate(), 30000);

    const RunEngine &engine = window->Engine();
    // Formats a number in the shortest form that reads back to the same value, in the type it is
    // passed. A float must stay a float here, as the double nearest to it would print with more
    // digits. to_chars writes no terminating null, hence the string made from two pointers.
    auto number = [](auto value) {
        char text[48];
        return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
    };
    std::vector<std::string> args {"--type", type.toStdString()};
    if (timeBase)
        args.insert(args.end(), {"--time-base", std::to_string(timeBase)});
    // The window positions are read from the engine after the time base was set, since the
    // window's upper position moves with the time base.
    args.insert(args.end(),
                {"--window",
                 std::to_string(engine.window.MinPosition) + ":"
                     + std::to_string(engine.window.MaxPosition)});
    if (d)
        args.insert(args.end(), {"--set", "d=" + std::to_string(d)});
    if (vt)
        args.insert(args.end(), {"--set", "Vt=" + std::to_string(-vt)});
    args.insert(args.end(),
                {"--fi",
                 number(engine.MinCurrent()) + ":" + number(engine.MaxCurrent()) + ":"
                     + std::to_string(TfrmAnalysis::DefaultFiPoints)});
    std::ostringstream out;
    std::ostringstream err;
    QCOMPARE(RunBatch(args, out, err), 0);

    // The rows as the batch mode prints them, made from the window's curve.
    auto optional = [&](const std::optional<double> &v) { return v ? number(*v) : std::string(); };
    std::string expected = "I_pA,spikes,on_ms,rate_hz,first_spike_ms,first_isi_ms,last_isi_ms\n";
    for (const FiPoint &p : analysis->FiCurve())
        expected += number(p.current) + "," + std::to_string(p.stats.spikes) + ","
            + number(p.stats.on_ms) + "," + number(p.stats.rate_hz) + ","
            + optional(p.stats.first_spike_ms) + "," + optional(p.stats.first_isi_ms) + ","
            + optional(p.stats.last_isi_ms) + "\n";
    QCOMPARE(out.str(), expected);
}

// Gives the window a dark palette with a different colour in each role, then checks which role
// reaches which part of the plots. Distinct colours matter: with two equal ones a mixed-up role
// would pass.
void tst_AnalysisWindow::plotsFollowThePalette()
{
    TfrmAnalysis *analysis = openAnalysis();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Highlight, QColor(80, 160, 255));
    // setPalette() delivers the change event before it returns, so the colours can be read without
    // running the event loop.
    analysis->setPalette(dark);
    for (const char *name : {"plotRate", "plotFi"}) {
        auto *plot = analysis->findChild<QCustomPlot *>(QLatin1String(name));
        QCOMPARE(plot->axisRect()->backgroundBrush().color(), QColor(20, 20, 20));
        QCOMPARE(plot->xAxis->tickLabelColor(), QColor(230, 230, 230));
        QCOMPARE(plot->yAxis->labelColor(), QColor(230, 230, 230));
        QCOMPARE(plot->legend->textColor(), QColor(230, 230, 230));
    }
    auto *rate = analysis->findChild<QCustomPlot *>(QStringLiteral("plotRate"));
    QCOMPARE(rate->graph(0)->pen().color(), QColor(80, 160, 255));
    QCOMPARE(rate->xAxis->label(), QStringLiteral("t (ms)"));
    QCOMPARE(rate->yAxis->label(), QStringLiteral("1000/ISI (Hz)"));
    auto *fi = analysis->findChild<QCustomPlot *>(QStringLiteral("plotFi"));
    QCOMPARE(fi->xAxis->label(), QStringLiteral("I (pA)"));
    QCOMPARE(fi->yAxis->label(), QStringLiteral("rate (Hz)"));
}

// The counts show what the current does to the fixed points: RS has two at 30 pA and none at 65
// pA, where rest and saddle have met and vanished. The empty case also checks that the table drops
// to no rows.
void tst_AnalysisWindow::fixedPointsArePhasePlanes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<float>("current");
    QTest::addColumn<int>("count");
    QTest::newRow("RS below the saddle-node: rest and saddle") << "RS" << 30.0f << 2;
    QTest::newRow("RS above it: none") << "RS" << 65.0f << 0;
    QTest::newRow("TC at rest") << "TC" << 0.0f << 2;
    QTest::newRow("LTS below its Hopf point") << "LTS" << 10.0f << 2;
}

// Compares the table with PhasePlane computed from the parameters in force. The count from the
// data is checked on the reference first, so that an error in PhasePlane does not pass merely
// because the window shares it.
void tst_AnalysisWindow::fixedPointsArePhasePlanes()
{
    QFETCH(QString, type);
    QFETCH(float, current);
    QFETCH(int, count);
    if (type == "TC")
        window->mnuThalamocorticalClick();
    else if (type == "LTS")
        window->mnuLTSClick();
    else
        window->mnuRSClick();
    window->Engine().SetCurrent(current);
    TfrmAnalysis *analysis = openAnalysis();
    analysis->Refresh();

    const PhasePlane plane(window->Engine().InForce());
    // Uses the current the engine holds rather than the one requested, for the window reads that
    // one too.
    const std::vector<FixedPoint> expected = plane.FixedPoints(window->Engine().current.Value);
    QCOMPARE(int(expected.size()), count);
    auto *table = analysis->findChild<QTableWidget *>(QStringLiteral("tblFixedPoints"));
    QCOMPARE(table->rowCount(), count);
    for (int r = 0; r < count; ++r) {
        const FixedPoint &p = expected[std::size_t(r)];
        QCOMPARE(table->item(r, 0)->text(), QLocale().toString(p.v, 'f', 2));
        QCOMPARE(table->item(r, 1)->text(), QLocale().toString(p.u, 'f', 2));
        QCOMPARE(table->item(r, 2)->text(), QString::fromUtf8(FixedPointKindName(p.kind)));
    }
    const std::optional<RestBifurcation> loss = plane.RestLoss();
    QVERIFY(loss);
    const QString text = analysis->findChild<QLabel *>(QStringLiteral("lblRestLoss"))->text();
    QVERIFY2(text.contains(QLocale().toString(loss->current, 'f', 1) + " pA ("
                           + QString::fromUtf8(BifurcationKindName(loss->kind)) + ")"),
             qPrintable(text));
}

// Compares pictures of the chart with the nullclines on and off, first in the time course, then in
// the phase portrait, then in the time course again. No tick runs between the pictures of a pair,
// so a differing pixel comes from the guides.
void tst_AnalysisWindow::nullclinesChangeOnlyThePhasePlottingArea()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    tick(400); // a trace on every layer
    // Runs the event loop several times, because handling one event can post another, such as a
    // redraw asked for by a layout change. A picture taken too early would show the former state.
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    const QImage timeOff = chart()->grab().toImage();
    nullclines()->setChecked(true);
    settle();
    QVERIFY(chart()->LayerGuideCount(4) > 0);
    // Layer 4 is hidden in the time course: its guides are too.
    QCOMPARE(chart()->grab().toImage(), timeOff);

    window->SetShowPhase(true);
    settle();
    const QImage phaseOn = chart()->grab().toImage();
    nullclines()->setChecked(false);
    settle();
    QCOMPARE(chart()->LayerGuideCount(4), 0);
    const QImage phaseOff = chart()->grab().toImage();
    QCOMPARE(phaseOn.size(), phaseOff.size());
    const QRect area = chart()->PlotRect();
    int inside = 0;
    // Walks the whole picture, not just the plotting area, so that a guide drawn over an axis or a
    // label is found and reported with its coordinates.
    for (int y = 0; y < phaseOn.height(); ++y)
        for (int x = 0; x < phaseOn.width(); ++x)
            if (phaseOn.pixel(x, y) != phaseOff.pixel(x, y)) {
                QVERIFY2(area.contains(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                ++inside;
            }
    QVERIFY(inside > 200); // the nullclines and lines are there

    // The trace (black) stays on top: wherever it is drawn, the guides do not show through.
    int trace = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (phaseOff.pixel(x, y) == qRgb(0, 0, 0)) {
                ++trace;
                QCOMPARE(phaseOn.pixel(x, y), qRgb(0, 0, 0));
            }
    QVERIFY(trace > 50);

    // Back in the time course (now with the recovery trace, as leaving the portrait shows it).
    window->SetShowPhase(false);
    settle();
    const QImage recoveryOff = chart()->grab().toImage();
    nullclines()->setChecked(true);
    settle();
    QCOMPARE(chart()->grab().toImage(), recoveryOff);
}

// Counts full replots of the plot over 1100 ticks with the nullclines shown. The guides depend on
// the parameters and the current, not on the tick, so the ticks must get by without one, even at
// tick 1002 where the sweep ends.
void tst_AnalysisWindow::ticksWithNullclinesShownNeverReplot()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->SetShowPhase(true);
    nullclines()->setChecked(true);
    QTRY_VERIFY(chart()->LayerGuideCount(4) > 0);
    // Lets redraws from opening the portrait finish before the counter is connected, so that they
    // are not blamed on the ticks.
    QTest::qWait(50);
    auto *plot = chart()->findChild<QCustomPlot *>();
    int replots = 0;
    connect(plot, &QCustomPlot::afterReplot, this, [&] { ++replots; });
    // Over a sweep's end too (the chart clears there).
    for (int i = 0; i < 1100; ++i) {
        window->tmrCycleTimer();
        // Events are processed every 50 ticks because a replot may be queued rather than done at
        // once; with the queue left alone, it would not be counted.
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    QCOMPARE(replots, 0);

    // A parameter change redraws them, once the handler is done.
    auto *b = child<QScrollBar>("sbB");
    b->setValue(b->value() + 3);
    // The redraw after the slider's move comes through the event loop, hence the wait. It also
    // proves that the counter works, which the zero above could not show.
    QTRY_VERIFY(replots > 0);
    const int afterChange = replots;
    tick(200);
    QCoreApplication::processEvents();
    QCOMPARE(replots, afterChange);
}

// Makes a QApplication, which widgets and the clipboard need, and runs the tests. The moc output
// is included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_AnalysisWindow)
#include "tst_analysiswindow.moc"
