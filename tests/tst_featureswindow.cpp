// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisWindow.h"
#include "ChartMenu.h"
#include "FeaturesWindow.h"
#include "HeadlessViews.h"
#include "LayerChart.h"
#include "RunHost.h"
#include "StimulusWindow.h"
#include "SweepRecorder.h"
#include "tst_window_fixture.h"

#include <qcustomplot.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The run the window is given: a bare engine and no main window.
struct BareRun
{
    TimerOnlyView control;
    RunEngine runEngine {control};
    SweepRecorder runSweeps;
};

// The host side of the window: records what it is asked to run, nothing else.
struct FakeHost : BareRun, RunHost
{
    FakeHost()
        : RunHost(runEngine, runSweeps)
    {
        runFeature = [this](const Feature &feature) { run.push_back(&feature); };
    }

    std::vector<const Feature *> run;
};

int IndexOf(const char *slug)
{
    const std::vector<Feature> &features = Features();
    for (std::size_t i = 0; i < features.size(); ++i) {
        if (QByteArray(features[i].slug) == slug)
            return int(i);
    }
    return -1;
}

bool WaitComputed(TfrmFeatures *w)
{
    if (!w->IsComputed()) {
        QSignalSpy spy(w, &TfrmFeatures::FeaturesComputed);
        w->Compute();
        if (!spy.wait(20000))
            return false;
    }
    return w->IsComputed();
}

} // namespace

class tst_FeaturesWindow : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init() { CreateWindow(); }
    void cleanup() { DestroyWindow(); }

    void opensFromTheChartMenuWithTwentyTitledPlots();
    void clickRunsThatFeature_data();
    void clickRunsThatFeature();
    void tracesAreTheGoldenSamples_data();
    void tracesAreTheGoldenSamples();
    void mainWindowRunsTheFeatureLive();
    void analysisOfAFeatureSpeaksOfIt();
    void analysisCountsTheFeaturesSteps_data();
    void analysisCountsTheFeaturesSteps();
    void portraitMarksTheTablesFixedPoints_data();
    void portraitMarksTheTablesFixedPoints();
    void cleanupTestCase() { goldenWindow.reset(); }

private:
    FakeHost goldenHost;
    std::unique_ptr<TfrmFeatures> goldenWindow;
};

void tst_FeaturesWindow::opensFromTheChartMenuWithTwentyTitledPlots()
{
    auto *action = window->findChild<QAction *>(QStringLiteral("actFeatures"));
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("Features…"));
    QVERIFY(window->ChartContextMenu()->Menu()->actions().contains(action));
    action->trigger();
    auto *w = window->findChild<TfrmFeatures *>(QStringLiteral("frmFeatures"));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Spikarium: Features"));
    QVERIFY(w->isVisible());
    // Opening does not wait for the sweeps: the window is up before they arrive.
    QVERIFY(WaitComputed(w));

    const std::vector<Feature> &features = Features();
    QCOMPARE(features.size(), std::size_t(20));
    QCOMPARE(w->findChildren<QCustomPlot *>().size(), 20);
    for (int i = 0; i < 20; ++i) {
        const Feature &f = features[std::size_t(i)];
        QCOMPARE(w->PlotTitle(i), QString::fromUtf8(f.name));
        QCustomPlot *plot = w->Plot(i);
        // The published figure's layout: four columns, A to T row by row.
        auto *grid
            = qobject_cast<QGridLayout *>(plot->parentWidget()->layout()->itemAt(0)->layout());
        QVERIFY(grid);
        int row = -1, column = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(plot), &row, &column, &rs, &cs);
        QCOMPARE(row, i / 4);
        QCOMPARE(column, i % 4);
        // The potential and the stimulus beneath it, one point per step of the sweep.
        const int steps = f.T * f.stepsPerMs + 1;
        QCOMPARE(plot->graph(0)->dataCount(), steps);
        QCOMPARE(plot->graph(1)->dataCount(), steps);
        QVERIFY(!w->Results()[std::size_t(i)].diverged);
    }
}

void tst_FeaturesWindow::clickRunsThatFeature_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("A tonic spiking, mouse") << 0 << false;
    QTest::newRow("K resonator, mouse") << IndexOf("resonator") << false;
    QTest::newRow("T inhibition-induced bursting, mouse") << 19 << false;
    QTest::newRow("G class 1, Return") << IndexOf("class-1-excitable") << true;
}

void tst_FeaturesWindow::clickRunsThatFeature()
{
    QFETCH(int, index);
    QFETCH(bool, byKey);
    FakeHost host;
    TfrmFeatures w(host);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCustomPlot *plot = w.Plot(index);
    if (byKey) {
        plot->setFocus();
        QTest::keyClick(plot, Qt::Key_Return);
    } else {
        QTest::mouseClick(plot, Qt::LeftButton, {}, plot->rect().center());
    }
    QCOMPARE(host.run.size(), std::size_t(1));
    QCOMPARE(host.run.front(), &Features()[std::size_t(index)]);
    // A right click is not a choice.
    QTest::mouseClick(plot, Qt::RightButton, {}, plot->rect().center());
    QCOMPARE(host.run.size(), std::size_t(1));
    QVERIFY(WaitComputed(&w));
}

void tst_FeaturesWindow::tracesAreTheGoldenSamples_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < Features().size(); ++i)
        QTest::newRow(Features()[i].slug) << int(i);
}

void tst_FeaturesWindow::tracesAreTheGoldenSamples()
{
    // The golden files were checked by an independent replay; the window must draw exactly
    // those numbers (the file holds each double's shortest exact decimal, so a parse is exact).
    QFETCH(int, index);
    // One window for all rows: the twenty are computed together.
    if (!goldenWindow) {
        goldenWindow = std::make_unique<TfrmFeatures>(goldenHost);
        QVERIFY(WaitComputed(goldenWindow.get()));
    }
    TfrmFeatures *w = goldenWindow.get();
    const Feature &f = Features()[std::size_t(index)];
    QFile file(QStringLiteral(SPIKARIUM_GOLDEN_DIR "/feature_") + QLatin1String(f.slug)
               + QStringLiteral(".csv"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(file.readLine().trimmed(), QByteArray("tick,t_ms,I,v_mV,u,spike"));
    const std::vector<Sample> &samples = w->Results()[std::size_t(index)].samples;
    const QCPDataContainer<QCPGraphData> &v = *w->Plot(index)->graph(0)->data();
    const QCPDataContainer<QCPGraphData> &I = *w->Plot(index)->graph(1)->data();
    std::size_t row = 0;
    while (!file.atEnd()) {
        const QList<QByteArray> cells = file.readLine().trimmed().split(',');
        QCOMPARE(cells.size(), 6);
        QVERIFY(row < samples.size());
        const Sample &s = samples[row];
        QCOMPARE(s.tick, cells[0].toLongLong());
        QCOMPARE(s.t, cells[1].toDouble());
        QCOMPARE(s.IPrecise, cells[2].toDouble());
        QCOMPARE(s.vPrecise, cells[3].toDouble());
        QCOMPARE(s.uPrecise, cells[4].toDouble());
        QCOMPARE(s.spike, cells[5] == "1");
        // And the plot draws those very values.
        QCOMPARE(v.at(int(row))->key, s.t);
        QCOMPARE(v.at(int(row))->value, s.vPrecise);
        QCOMPARE(I.at(int(row))->value, s.IPrecise);
        ++row;
    }
    QCOMPARE(row, samples.size());
}

void tst_FeaturesWindow::mainWindowRunsTheFeatureLive()
{
    window->ShowStimulus();
    const Feature &f = Features()[std::size_t(IndexOf("rebound-burst"))];
    const RunHost &host = window->Host();
    host.RunLive(f);
    RunEngine &engine = window->Engine();
    QCOMPARE(window->windowTitle(), QStringLiteral("Spikarium:  Rebound burst"));
    QCOMPARE(engine.Model(), ModelKind::Features);
    QCOMPARE(engine.LoadedFeature(), &f);
    QCOMPARE(engine.StepLength(), f.tau);
    QCOMPARE(engine.SweepLength(), f.T);
    QVERIFY(child<QTimer>("tmrCycle")->isActive());
    QCOMPARE(window->RunChart()->ScaleX(1).RangeHigh(), double(f.T));
    QCOMPARE(engine.ActiveProtocol(), f.protocol);
    // The Stimulus window, open already, shows the feature's stimulus.
    auto *stimulus = window->findChild<TfrmStimulus *>(QStringLiteral("frmStimulus"));
    QVERIFY(stimulus->EditedProtocol().has_value());
    QCOMPARE(*stimulus->EditedProtocol(), f.protocol);
    // Its preview spans the feature's own duration, not the time base of the type before it.
    QCOMPARE(
        stimulus->findChild<QCustomPlot *>(QStringLiteral("plotPreview"))->xAxis->range().upper,
        double(f.T));
    // A tick is 1 ms: 1 / tau steps, continuing the feature's sweep.
    window->tmrCycleTimer();
    QCOMPARE(engine.TickCount, std::int64_t(f.stepsPerMs));
    // A restart keeps the feature's time axis.
    window->btnStopClick();
    window->btnStartClick();
    QCOMPARE(window->RunChart()->ScaleX(1).RangeHigh(), double(f.T));
    // The nullclines can be shown for it.
    window->ChartContextMenu()->ShowNullclines()->setChecked(true);
    window->UpdateNullclines();
    // Its axes: the membrane axis reaches its hyperpolarisations, the current axis names its
    // units; a type's load puts both back.
    LayerChart *chart = window->RunChart();
    QCOMPARE(chart->ScaleY(1).RangeLow(), -90.0);
    QCOMPARE(chart->ScaleY(2).Caption(), QStringLiteral("Input I (model units)"));
    host.RunLive(Features().front());
    window->mnuRSClick();
    QCOMPARE(engine.Model(), ModelKind::Program);
    QCOMPARE(chart->ScaleY(1).RangeLow(), -70.0);
    QCOMPARE(chart->ScaleY(1).RangeHigh(), 40.0);
    QCOMPARE(chart->ScaleY(2).Caption(), QStringLiteral("Input I (pA)"));
}

void tst_FeaturesWindow::analysisOfAFeatureSpeaksOfIt()
{
    // An earlier type's current range (FS: hundreds of pA) must not stay on the f–I axis.
    window->mnuFSClick();
    window->ShowAnalysis();
    TfrmAnalysis *analysis = window->AnalysisWindow();
    const Feature &f = Features()[std::size_t(IndexOf("tonic-spiking"))];
    window->RunFeature(f);
    analysis->Refresh();
    QVERIFY(!analysis->FiFollowsSlider());
    QTRY_VERIFY_WITH_TIMEOUT(analysis->FiUpToDate(), 30000);
    // Its one sweep at its own level, 14 model units from 10 ms to the sweep's end.
    QCOMPARE(analysis->FiCurve().size(), std::size_t(1));
    QCOMPARE(analysis->FiCurve()[0].current, 14.0f);
    auto *plot = analysis->findChild<QCustomPlot *>(QStringLiteral("plotFi"));
    QVERIFY(plot->xAxis->range().contains(14));
    QVERIFY(plot->xAxis->range().size() < 10);
    QCOMPARE(plot->xAxis->label(), QStringLiteral("I (model units)"));
    const auto text = [analysis](const char *name) {
        return analysis->findChild<QLabel *>(QLatin1String(name))->text();
    };
    QVERIFY2(text("lblFiStatus").contains(QStringLiteral("current on from 10 to 100 ms")),
             qPrintable(text("lblFiStatus")));
    for (const char *name : {"lblFiStatus", "lblRheobase", "lblRestLoss"})
        QVERIFY2(!text(name).contains(QStringLiteral("pA")), qPrintable(text(name)));
    QVERIFY(text("lblRestLoss").contains(QStringLiteral("model units")));
    QVERIFY(analysis->FiCsv().startsWith(QStringLiteral("sweep,I,spikes,")));
}

void tst_FeaturesWindow::analysisCountsTheFeaturesSteps_data()
{
    QTest::addColumn<QString>("slug");
    QTest::newRow("tonic spiking") << "tonic-spiking";
    // Its burst comes after the hyperpolarising pulse, where no epoch is active.
    QTest::newRow("rebound burst") << "rebound-burst";
}

void tst_FeaturesWindow::analysisCountsTheFeaturesSteps()
{
    // The Analysis window listens from before the feature's run: on-time is the feature's steps
    // (0.25 ms here), not ticks of the program's 1 ms step, and a feature's spikes count over its
    // whole sweep, where its stimulus is on or not (a rebound comes after it).
    QFETCH(QString, slug);
    window->ShowAnalysis();
    const Feature &f = Features()[std::size_t(IndexOf(slug.toLatin1().constData()))];
    window->RunFeature(f);
    const FeatureSweepResult sweep = ComputeFeatureSweep(f);
    int onSteps = 0, spikes = 0, spikesOn = 0;
    for (const Sample &s : sweep.samples) {
        ++onSteps;
        spikes += s.spike ? 1 : 0;
        spikesOn += s.on && s.spike ? 1 : 0;
    }
    QVERIFY(spikes > 0);
    QVERIFY(spikes >= spikesOn);
    for (int tick = 0; tick <= f.T; ++tick)
        window->tmrCycleTimer();
    const SweepStatistics *last = window->AnalysisWindow()->LiveStatistics().LastCompleteSweep();
    QVERIFY(last);
    QCOMPARE(last->Result().spikes, std::int64_t(spikes));
    QCOMPARE(last->Result().on_ms, onSteps * f.tau);
}

void tst_FeaturesWindow::portraitMarksTheTablesFixedPoints_data()
{
    QTest::addColumn<QString>("slug");
    QTest::addColumn<int>("ticks"); // ms into the sweep
    QTest::addColumn<double>("current"); // what the stimulus gives there
    // Before its step of 14 the rest point and the saddle exist; at 14 none does.
    QTest::newRow("tonic spiking, before its step") << "tonic-spiking" << 5 << 0.0;
    // At rest its node is a focus; in the pulse of -15 a node and a saddle far from the rest.
    QTest::newRow("rebound spike, in its pulse") << "rebound-spike" << 22 << -15.0;
    QTest::newRow("rebound spike, after its pulse") << "rebound-spike" << 40 << 0.0;
    QTest::newRow("threshold variability, inhibited") << "threshold-variability" << 73 << -6.0;
}

void tst_FeaturesWindow::portraitMarksTheTablesFixedPoints()
{
    // The portrait with its nullclines marks, in view, exactly the fixed points the Analysis
    // window lists, of the same kinds, for the current the table's title names.
    QFETCH(QString, slug);
    QFETCH(int, ticks);
    QFETCH(double, current);
    window->ShowAnalysis();
    TfrmAnalysis *analysis = window->AnalysisWindow();
    window->nlPhaseClick();
    window->ChartContextMenu()->ShowNullclines()->setChecked(true);
    window->RunFeature(Features()[std::size_t(IndexOf(slug.toLatin1().constData()))]);
    // Drawn at the sweep's start; the ticks that change the current redraw them.
    QCoreApplication::processEvents();
    for (int tick = 0; tick < ticks; ++tick)
        window->tmrCycleTimer();
    QCoreApplication::processEvents();
    analysis->Refresh();

    auto *table = analysis->findChild<QTableWidget *>(QStringLiteral("tblFixedPoints"));
    QVERIFY(table->rowCount() > 0);
    QVERIFY2(table->toolTip().startsWith(
                 QStringLiteral("Fixed points at I = %1 model units").arg(current, 0, 'f', 2)),
             qPrintable(table->toolTip()));
    QStringList listed;
    for (int row = 0; row < table->rowCount(); ++row)
        listed << table->item(row, 0)->text() + QLatin1Char(' ') + table->item(row, 1)->text()
                + QLatin1Char(' ') + table->item(row, 2)->text();

    auto *plot = window->RunChart()->findChild<QCustomPlot *>();
    QStringList marked;
    for (int i = 0; i < plot->plottableCount(); ++i) {
        auto *curve = qobject_cast<QCPCurve *>(plot->plottable(i));
        if (!curve || !curve->visible() || curve->name().isEmpty()
            || curve->scatterStyle().shape() == QCPScatterStyle::ssNone)
            continue;
        // A kind in the legend has its markers drawn, inside the portrait's axes.
        QVERIFY(curve->dataCount() > 0);
        for (const QCPCurveData &p : *curve->data()) {
            QVERIFY2(curve->keyAxis()->range().contains(p.key)
                         && curve->valueAxis()->range().contains(p.value),
                     qPrintable(QStringLiteral("%1 at %2, %3 out of view")
                                    .arg(curve->name())
                                    .arg(p.key)
                                    .arg(p.value)));
            marked << QString::number(p.key, 'f', 2) + QLatin1Char(' ')
                    + QString::number(p.value, 'f', 2) + QLatin1Char(' ') + curve->name();
        }
    }
    listed.sort();
    marked.sort();
    QCOMPARE(marked, listed);
}

QTEST_MAIN(tst_FeaturesWindow)
#include "tst_featureswindow.moc"
