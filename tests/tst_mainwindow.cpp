// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a user meets it: start-up, the neuron types, the parameter panel and the
// time base. Runs offscreen; the timer is driven by hand where a test needs ticks.

#include "AnalogSlider.h"
#include "AnalysisWindow.h"
#include "ChartMenu.h"
#include "LayerChart.h"
#include "MkRangeSlider.h"
#include "NumberLabel.h"
#include "tst_window_fixture.h"
#include "uModels.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Drives a real main window through its menu actions, scroll bars, buttons and timer method, then
// reads the outcome back from the widgets, the chart, the model and the engine. Every test
// function and every data row works on its own window, which init builds and cleanup destroys, so
// no run state carries over. The runState helper takes a snapshot of the timer and buttons, and
// tick advances the sweep by an exact number of steps. The window's own timer is active as well,
// but it can fire only from the event loop, so tests that compare tick counts must not wait or
// process events in between.
struct RunState
{
    bool timer;
    bool startEnabled;
    bool stopEnabled;
    QString resumeCaption;
};

} // namespace

// QtTest runs the private slots in the order they are declared and pairs each slot with the _data
// slot of the same name. QObject has to stay the first base class, because moc requires it.
class tst_MainWindow : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    // Runs before each data row too, so presets alone builds 24 windows.
    void init();
    void cleanup();

    void startUp();
    void firstTickStartsFromZero();
    void presets_data();
    void presets();
    void thalamocorticalKeepsUntouchedSliderValue();
    void checkMarks();
    void placeholderOnlyChangesCaption();
    void noneItemOnlyTogglesItself();
    void parameterBars_data();
    void parameterBars();
    void kAndAFollowTheLocale();
    void resetModelRunsNoHandlerWhenNothingChanges();
    void timeBaseDragSetsWindowWithoutRestart();
    void presetRestoresTimeBase_data();
    void presetRestoresTimeBase();
    void sweepWrapsAtTimeBase();
    void closingStopsTheTimer();
    void chartContextMenu();

private:
    QAction *action(const char *name) const { return child<QAction>(name); }
    RunState runState() const
    {
        // The values must stay in the order of RunState's fields: the first three are all bool, so
        // a swap would still compile.
        return {window->findChild<QTimer *>(QStringLiteral("tmrCycle"))->isActive(),
                child<QPushButton>("btnStart")->isEnabled(),
                child<QPushButton>("btnStop")->isEnabled(),
                child<QPushButton>("btnResume")->text()};
    }
    void tick(int n = 1)
    {
        // Calls the timer method directly, so n steps are complete when the loop ends, whatever
        // the timer's interval.
        for (int i = 0; i < n; ++i)
            window->tmrCycleTimer();
    }
};

void tst_MainWindow::init()
{
    CreateWindow();
}

void tst_MainWindow::cleanup()
{
    DestroyWindow();
}

void tst_MainWindow::startUp()
{
    // The caption is compared verbatim, including the two spaces after the colon.
    QCOMPARE(window->windowTitle(), QStringLiteral("Spikarium:  - Regular Spiking [RS]"));
    const RunState s = runState();
    QVERIFY(s.timer);
    QVERIFY(!s.startEnabled);
    QVERIFY(s.stopEnabled);
    QCOMPARE(s.resumeCaption, QStringLiteral("Pause"));
    QCOMPARE(child<QPushButton>("btnStart")->text(), QStringLiteral("ReStart"));
    QVERIFY(child<QPushButton>("btnResume")->isEnabled());

    QCOMPARE(child<AnalogSlider>("slidCurrentIn")->Value(), 65.0f);
    auto *rng = child<TmkRangeSlider>("rngInput");
    QCOMPARE(rng->Max(), 1000);
    // The upper thumb starts 10 below the maximum of 1000, the same margin that puts it at 240 for
    // a time base of 250.
    QCOMPARE(rng->MinPosition(), 11);
    QCOMPARE(rng->MaxPosition(), 990);

    auto *chart = child<LayerChart>("Chart");
    QVERIFY(chart->LayerVisible(1));
    QVERIFY(chart->LayerVisible(2));
    QVERIFY(!chart->LayerVisible(3));
    QVERIFY(!chart->LayerVisible(4));
    QCOMPARE(chart->Caption(), QStringLiteral("Time[mSec]"));
    // Each cross hair stands on a range thumb: layer 1 on the lower one, layer 2 on the upper one.
    QCOMPARE(chart->CrossHairPosX(1), 11.0);
    QCOMPARE(chart->CrossHairPosX(2), 990.0);
    QCOMPARE(chart->ScaleX(1).RangeLow(), 0.0);
    QCOMPARE(chart->ScaleX(1).RangeHigh(), 1000.0);
    QCOMPARE(chart->ScaleX(2).RangeHigh(), 1000.0); // joined to layer 1
    QCOMPARE(chart->ScaleY(2).RangeLow(), 0.0);
    QCOMPARE(chart->ScaleY(2).RangeHigh(), 100.0);

    QCOMPARE(child<NumberLabel>("nlRecovery")->RightText(), QStringLiteral("OFF"));
    QCOMPARE(child<NumberLabel>("nlPhase")->RightText(), QStringLiteral("OFF"));

    // The roll-out starts folded and the window narrowed by the content panel's width.
    QCOMPARE(window->FormWidth(), 897 - 212);

    // Runs parallel to texts: the loop pairs a label with its caption by index, so both arrays
    // must change together.
    const char *labels[]
        = {"lblCap", "lblVr", "lblVt", "lblK", "lbla", "lblb", "lblc", "lbld", "lblT"};
    const char *texts[] = {"Cap: 100", "vr:-60", "vt:-40", "k: 0.7", "a: 0.03",
                           "b: -2",    "c: -50", "d: 100", "T:1000"};
    for (int i = 0; i < 9; ++i)
        QCOMPARE(child<QLabel>(labels[i])->text(), QString::fromLatin1(texts[i]));

    QVERIFY(!action("mnuSound")->isChecked());
    QVERIFY(action("mnuHints")->isChecked());
    QVERIFY(action("mnuRS")->isChecked());
    QCOMPARE(window->StatusText(1), QStringLiteral("Neuron Status"));
}

void tst_MainWindow::firstTickStartsFromZero()
{
    auto *chart = child<LayerChart>("Chart");
    // The previous values start at 0, not at the rest potential of -60, and that is why the first
    // segment begins at 0 mV. QCOMPARE allows floats a relative tolerance, but against 0 only an
    // exact zero passes.
    QCOMPARE(window->Model().LastV, 0.0f);
    QCOMPARE(window->Model().LastU, 0.0f);
    tick();
    // Layer 1's first segment starts at sweep time -1 from 0 mV.
    const auto elements = chart->Elements(1);
    // One tick adds two elements to the layer; sweepWrapsAtTimeBase relies on the same ratio.
    QCOMPARE(elements.size(), 2);
    QCOMPARE(elements[0].x, -1.0);
    QCOMPARE(elements[0].y, 0.0);
    QCOMPARE(window->Engine().DataCnt, 1.0);
    QCOMPARE(window->Model().LastV, 16.809999465942383f);
}

void tst_MainWindow::presets_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("from"); // 0 running, 1 paused, 2 stopped
    QTest::addColumn<QString>("caption");
    QTest::addColumn<float>("maxCurrent");
    QTest::addColumn<float>("minCurrent");
    QTest::addColumn<float>("current");
    QTest::addColumn<QVector<float>>("params"); // vpeak Cap Vr Vt k a b c d
    QTest::addColumn<QVector<double>>("phase"); // Scale4X low high, Scale4Y low high

    struct Row
    {
        // The maximum comes before the minimum here: LS has 300, 50 and so expects currents from
        // 50 to 300.
        const char *item;
        const char *caption;
        float max, min, current;
        QVector<float> params;
        QVector<double> phase;
    };
    // Captions are matched character by character, so their uneven spacing counts: IB has one
    // space after the colon, and CH ends in a space. The current is the value the slider holds
    // after the load, which need not be a round number.
    const Row rows[] = {
        {"mnuRS",
         "Spikarium:  - Regular Spiking [RS]",
         100,
         0,
         65.0f,
         {35, 100, -60, -40, 0.7f, 0.03f, -2, -50, 100},
         {-65, 40, -60, 60}},
        {"mnuIB",
         "Spikarium: - Intrinsically Bursting [IB]",
         800,
         0,
         550.4f,
         {50, 150, -75, -45, 1.2f, 0.01f, 5, -56, 130},
         {-85, 10, -10, 500}},
        {"mnuCH",
         "Spikarium:  - Chattering [CH] ",
         800,
         0,
         400.0f,
         {35, 50, -60, -40, 1.5f, 0.03f, 1, -40, 150},
         {-75, 30, -230, 1000}},
        {"mnuFS",
         "Spikarium:  - Fast Spiking [FS]",
         450,
         0,
         99.9f,
         {35, 100, -55, -40, 0.7f, 0.03f, -2, -50, 100},
         {-60, 45, -10, 55}},
        {"mnuLTS",
         "Spikarium:  - Low-Threshold Spiking [LTS]",
         350,
         0,
         125.3f,
         {50, 150, -56, -42, 1.0f, 0.01f, 8, -56, 130},
         {-65, 45, -10, 350}},
        {"mnuLS",
         "Spikarium:  - LateSpiking [LS]",
         300,
         50,
         150.0f,
         {35, 100, -60, -40, 0.7f, 0.03f, -2, -50, 100},
         {-65, 40, -60, 60}},
        {"mnuThalamocortical",
         "Spikarium:  - Thalamocortical (TC) Relay",
         100,
         -100,
         65.0f,
         {35, 200, -60, -50, 0.7f, 0.03f, 0, -35, 100},
         {-90, 45, -250, 110}},
        {"mnuReticularThalamic",
         "Spikarium:  - Reticular Thalamic Nucleus (RTN)",
         120,
         -100,
         10.88f,
         {35, 100, -60, -40, 0.7f, 0.03f, 1, -50, 100},
         {-65, 40, -60, 60}},
    };
    // Indexed by the from column, so the order must match the branches in presets: 0 does nothing,
    // 1 pauses, 2 stops.
    static const char *const states[] = {"running", "paused", "stopped"};
    for (const Row &r : rows) {
        for (int from = 0; from < 3; ++from) {
            // Eight presets times three starting states give 24 rows. The formatted name, such as
            // "mnuIB from paused", lets one row be run alone.
            QTest::addRow("%s from %s", r.item, states[from])
                << QString::fromLatin1(r.item) << from << QString::fromUtf8(r.caption) << r.max
                << r.min << r.current << r.params << r.phase;
        }
    }
}

void tst_MainWindow::presets()
{
    QFETCH(QString, item);
    QFETCH(int, from);
    QFETCH(QString, caption);
    QFETCH(float, maxCurrent);
    QFETCH(float, minCurrent);
    QFETCH(float, current);
    QFETCH(QVector<float>, params);
    QFETCH(QVector<double>, phase);

    // Puts the run at time 5 with traces on the chart, so the zero checks at the end can pass only
    // if the preset really started over.
    tick(5);
    // The Resume button reads "Pause" while the run is active, so one click on it pauses.
    if (from == 1)
        child<QPushButton>("btnResume")->click();
    else if (from == 2)
        child<QPushButton>("btnStop")->click();

    // A Thalamocortical load right after RS keeps the untouched slider's 65.0; from any other
    // type it snaps 65 to 64.8, which another test covers.
    action(item.toLatin1().constData())->trigger();

    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(window->MaxCurrent(), maxCurrent);
    QCOMPARE(window->MinCurrent(), minCurrent);
    auto *slider = child<AnalogSlider>("slidCurrentIn");
    QCOMPARE(slider->Value(), current);
    // The slider's ends must follow the preset's limits, so that LS, for example, cannot be set
    // below 50.
    QCOMPARE(slider->ValueFrom(), minCurrent);
    QCOMPARE(slider->ValueTo(), maxCurrent);

    const NeuronModel &m = window->Model();
    // Same order as the params column, vpeak first. The rest state check below depends on it too,
    // since it takes Vr from index 2.
    const float got[] = {m.vpeak, m.Cap, m.Vr, m.Vt, m.k, m.a, m.b, m.c, m.d};
    for (int i = 0; i < 9; ++i)
        QCOMPARE(got[i], params[i]);
    // The time base and step are the same for all eight presets, so they are not columns of the
    // table.
    QCOMPARE(m.T, 1000);
    QCOMPARE(m.tau, 1);
    QCOMPARE(m.v, params[2]); // rest state follows Vr
    QCOMPARE(m.u, 0.0f);

    auto *chart = child<LayerChart>("Chart");
    // Layer 4 is hidden at start-up, yet its axes have to be set for each type all the same.
    QCOMPARE(chart->ScaleX(4).RangeLow(), phase[0]);
    QCOMPARE(chart->ScaleX(4).RangeHigh(), phase[1]);
    QCOMPARE(chart->ScaleY(4).RangeLow(), phase[2]);
    QCOMPARE(chart->ScaleY(4).RangeHigh(), phase[3]);
    // Layer 2's vertical axis spans the current limits, for example -100 to 100 for
    // Thalamocortical.
    QCOMPARE(chart->ScaleY(2).RangeLow(), double(minCurrent));
    QCOMPARE(chart->ScaleY(2).RangeHigh(), double(maxCurrent));

    // A new run at time 0 on a cleared chart, with the buttons StartRun sets.
    QCOMPARE(window->Engine().DataCnt, 0.0);
    for (int layer = 1; layer <= 4; ++layer)
        QCOMPARE(chart->ElementCount(layer), 0);
    // The expected state is the same for all three starting states: loading a preset also sets a
    // paused or stopped run going again.
    const RunState s = runState();
    QVERIFY(s.timer);
    QVERIFY(!s.startEnabled);
    QVERIFY(s.stopEnabled);
    QCOMPARE(s.resumeCaption, QStringLiteral("Pause"));
}

void tst_MainWindow::thalamocorticalKeepsUntouchedSliderValue()
{
    auto *slider = child<AnalogSlider>("slidCurrentIn");
    action("mnuThalamocortical")->trigger();
    QCOMPARE(slider->Value(), 65.0f); // the slider already held 65 exactly
    // IB moves the slider to 550.4, so the next load has to set 65 anew, and on the range -100 to
    // 100 that lands on 64.8.
    action("mnuIB")->trigger();
    action("mnuThalamocortical")->trigger();
    QCOMPARE(slider->Value(), 64.8f);
}

void tst_MainWindow::checkMarks()
{
    QAction *rs = action("mnuRS");
    QAction *ib = action("mnuIB");
    // Only these six items share one mark. The thalamus items are left out because they stay
    // unchecked.
    QAction *radio[]
        = {rs, ib, action("mnuCH"), action("mnuFS"), action("mnuLTS"), action("mnuLS")};
    // Counts the marks instead of testing one item, so two items checked at once would show up as
    // 2.
    auto checkedCount = [&] {
        int n = 0;
        for (QAction *a : radio)
            n += a->isChecked();
        return n;
    };

    ib->trigger();
    QVERIFY(ib->isChecked());
    QCOMPARE(checkedCount(), 1);
    QCOMPARE(window->windowTitle(), QStringLiteral("Spikarium: - Intrinsically Bursting [IB]"));

    action("mnuThalamocortical")->trigger(); // Thalamus items never touch a mark
    QVERIFY(ib->isChecked());
    QVERIFY(!action("mnuThalamocortical")->isChecked());

    // Moves the time off 0, so that a DataCnt of 0 after the next trigger proves the preset was
    // loaded again.
    tick(7);
    ib->trigger(); // the checked item reloads its preset and clears its own mark
    QCOMPARE(checkedCount(), 0);
    QCOMPARE(window->windowTitle(), QStringLiteral("Spikarium: - Intrinsically Bursting [IB]"));
    QCOMPARE(window->Engine().DataCnt, 0.0);
    QCOMPARE(child<AnalogSlider>("slidCurrentIn")->Value(), 550.4f);

    // Starts from the state with no mark at all: a normal selection must bring back exactly one.
    rs->trigger();
    QVERIFY(rs->isChecked());
    QCOMPARE(checkedCount(), 1);
}

void tst_MainWindow::placeholderOnlyChangesCaption()
{
    tick(20);
    // A copy, not a reference: a reference would follow the live model and compare it with itself.
    const NeuronModel before = window->Model();
    const double dataCnt = window->Engine().DataCnt;
    action("mnuBrainstem")->trigger();
    QCOMPARE(window->windowTitle(), QStringLiteral("Spikarium: - Brainstem is TBD"));
    QVERIFY(action("mnuRS")->isChecked());
    QVERIFY(!action("mnuBrainstem")->isChecked());
    QCOMPARE(window->Engine().DataCnt, dataCnt);
    QCOMPARE(window->Model().Cap, before.Cap);
    QCOMPARE(window->Model().LastV, before.LastV);
    QVERIFY(runState().timer);
    // One more tick must count on from the old time, which shows that the run goes on and was not
    // restarted or halted.
    tick();
    QCOMPARE(window->Engine().DataCnt, dataCnt + 1);
}

void tst_MainWindow::noneItemOnlyTogglesItself()
{
    QAction *none = action("None1");
    const QString title = window->windowTitle();
    // Triggered twice, to see the mark go on and off again while the caption and the run stay
    // untouched.
    none->trigger();
    QVERIFY(none->isChecked());
    none->trigger();
    QVERIFY(!none->isChecked());
    QCOMPARE(window->windowTitle(), title);
    QVERIFY(runState().timer);
}

void tst_MainWindow::parameterBars_data()
{
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    // Index into the fields array of parameterBars. That array has no vpeak, so the numbers are
    // one lower than in the params column of presets.
    QTest::addColumn<int>("field"); // 0 Cap 1 Vr 2 Vt 3 k 4 a 5 b 6 c 7 d
    QTest::addColumn<float>("value");

    // The bar's position is the value itself for b, sign included, while the vr and c rows expect
    // the sign turned: 75 gives -75 and 1 gives -1.
    QTest::newRow("b at its left end") << "sbB" << -10 << "lblb"
                                       << "b: -10" << 5 << -10.0f;
    // k and a are held in hundredths on their bars, so position 200 gives 2 and position 3 gives
    // 0.03.
    QTest::newRow("k at its right end") << "sbK" << 200 << "lblK"
                                        << "k: 2" << 3 << 2.0f;
    QTest::newRow("vr 75") << "sbVr" << 75 << "lblVr"
                           << "vr:-75" << 1 << -75.0f;
    QTest::newRow("a 3") << "sbA" << 3 << "lbla"
                         << "a: 0.03" << 4 << 0.03f;
    // QScrollBar limits setValue to its range, so 999 arrives as 200 in both the label and the
    // model.
    QTest::newRow("Cap clamps at 200") << "sbCap" << 999 << "lblCap"
                                       << "Cap: 200" << 0 << 200.0f;
    QTest::newRow("c 1") << "sbc" << 1 << "lblc"
                         << "c: -1" << 6 << -1.0f;
}

void tst_MainWindow::parameterBars()
{
    QFETCH(QString, bar);
    QFETCH(int, position);
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(int, field);
    QFETCH(float, value);

    // Brings the time to 3, so that a restart would be visible as a changed DataCnt.
    tick(3);
    const double dataCnt = window->Engine().DataCnt;
    // The valueChanged signal is delivered within this call, so label and model can be checked on
    // the next lines without waiting.
    child<QScrollBar>(bar.toLatin1().constData())->setValue(position);
    QCOMPARE(child<QLabel>(label.toLatin1().constData())->text(), text);
    const NeuronModel &m = window->Model();
    const float fields[] = {m.Cap, m.Vr, m.Vt, m.k, m.a, m.b, m.c, m.d};
    QCOMPARE(fields[field], value);
    // Nothing restarts: the next tick goes on with the new value.
    QCOMPARE(window->Engine().DataCnt, dataCnt);
    QVERIFY(runState().timer);
}

void tst_MainWindow::kAndAFollowTheLocale()
{
    // Set after the window was built, so the labels have to pick up the locale at the moment they
    // format a number.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Position 70 is where RS already puts this bar, and an unchanged position emits no signal;
    // the step to 71 makes sure the label is written again.
    child<QScrollBar>("sbK")->setValue(70);
    child<QScrollBar>("sbK")->setValue(71);
    QCOMPARE(child<QLabel>("lblK")->text(), QStringLiteral("k: 0,71"));
    child<QScrollBar>("sbA")->setValue(30);
    QCOMPARE(child<QLabel>("lbla")->text(), QStringLiteral("a: 0,3"));
}

void tst_MainWindow::resetModelRunsNoHandlerWhenNothingChanges()
{
    const char *bars[] = {"sbCap", "sbVr", "sbVt", "sbK", "sbA", "sbB", "sbc", "sbD", "sbT"};
    // The spies are held by pointer because a QSignalSpy is a QObject and can be neither copied
    // nor moved into the vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const char *b : bars)
        spies.push_back(
            std::make_unique<QSignalSpy>(child<QScrollBar>(b), &QScrollBar::valueChanged));
    // Called directly, without triggering the menu action. QScrollBar emits valueChanged only for
    // a new value, so a count above 0 means that the reload moved a bar away from its place, even
    // if only for a moment.
    window->mnuRSClick(); // RS again: every bar already stands where RS puts it
    for (auto &spy : spies)
        QCOMPARE(spy->count(), 0);
}

void tst_MainWindow::timeBaseDragSetsWindowWithoutRestart()
{
    // Time 30 lies well inside the new time base of 250, so the end of a sweep plays no part here.
    tick(30);
    const double dataCnt = window->Engine().DataCnt;
    child<QScrollBar>("sbT")->setValue(250);
    QCOMPARE(window->Model().T, 250);
    QCOMPARE(child<QLabel>("lblT")->text(), QStringLiteral("T:250"));
    auto *chart = child<LayerChart>("Chart");
    QCOMPARE(chart->ScaleX(1).RangeHigh(), 250.0);
    auto *rng = child<TmkRangeSlider>("rngInput");
    QCOMPARE(rng->MinPosition(), 11);
    // 250 less the margin of 10; the lower thumb stays at 11, and the cross hair of layer 2 goes
    // along to 240.
    QCOMPARE(rng->MaxPosition(), 240);
    QCOMPARE(chart->CrossHairPosX(2), 240.0);
    QCOMPARE(window->Engine().DataCnt, dataCnt);
    QVERIFY(runState().timer);
}

void tst_MainWindow::presetRestoresTimeBase_data()
{
    QTest::addColumn<int>("timeBase");
    QTest::addColumn<int>("userMin");
    QTest::addColumn<int>("userMax");
    QTest::addColumn<int>("expectMin");
    QTest::addColumn<int>("expectMax");

    // The lower thumb decides where the upper one ends. At 500 it lies below 990, so the upper
    // thumb reaches 990; at 2500, in the last row, it lies above, and the upper thumb ends at
    // 1000, the end of the restored time base.
    QTest::newRow("2000, low thumb below 990") << 2000 << 500 << 1500 << 11 << 990;
    // The time base already is 1000, so the preset does not change it and the user's thumbs stay
    // where they are.
    QTest::newRow("1000 keeps the user's window") << 1000 << 200 << 600 << 200 << 600;
    QTest::newRow("3000 with the window above 990") << 3000 << 2500 << 2990 << 11 << 1000;
}

void tst_MainWindow::presetRestoresTimeBase()
{
    QFETCH(int, timeBase);
    QFETCH(int, userMin);
    QFETCH(int, userMax);
    QFETCH(int, expectMin);
    QFETCH(int, expectMax);

    auto *rng = child<TmkRangeSlider>("rngInput");
    child<QScrollBar>("sbT")->setValue(timeBase);
    // The upper thumb goes first, while the lower one still stands at 11, so neither has to pass
    // the other. The two checks below make sure the starting window is the intended one before the
    // preset loads.
    rng->SetMaxPosition(userMax);
    rng->SetMinPosition(userMin);
    QCOMPARE(rng->MinPosition(), userMin);
    QCOMPARE(rng->MaxPosition(), userMax);

    action("mnuFS")->trigger();
    QCOMPARE(child<QLabel>("lblT")->text(), QStringLiteral("T:1000"));
    QCOMPARE(rng->Max(), 1000);
    QCOMPARE(rng->MinPosition(), expectMin);
    QCOMPARE(rng->MaxPosition(), expectMax);
    auto *chart = child<LayerChart>("Chart");
    // The cross hairs must follow the restored thumbs, not keep the user's old window.
    QCOMPARE(chart->CrossHairPosX(1), double(expectMin));
    QCOMPARE(chart->CrossHairPosX(2), double(expectMax));
}

void tst_MainWindow::sweepWrapsAtTimeBase()
{
    auto *chart = child<LayerChart>("Chart");
    tick(1001); // DataCnt 0 .. 1000
    // After 1001 ticks the time is one past the time base, but nothing is cleared yet: the sweep
    // includes time 1000 itself.
    QCOMPARE(window->Engine().DataCnt, 1001.0);
    QCOMPARE(chart->ElementCount(1), 2 * 1001);
    tick(); // the tick at 1001 ends the sweep
    QCOMPARE(window->Engine().DataCnt, 0.0);
    // The wrapping tick clears the chart and draws nothing, so the new sweep's first segment comes
    // with the tick after it.
    QCOMPARE(chart->ElementCount(1), 0);
    QCOMPARE(child<NumberLabel>("nlMembrain")->Value(), 0.0);
    // The previous voltage goes back to 0 as well, so the next sweep starts from 0 mV as the first
    // one did.
    QCOMPARE(window->Model().LastV, 0.0f);
}

void tst_MainWindow::closingStopsTheTimer()
{
    window->show();
    // Waiting runs the event loop, so the window's timer may tick here; this test therefore
    // compares no counts.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->close();
    // Closing only hides the window. The object still exists, so its timer and buttons can be read
    // afterwards.
    QVERIFY(!runState().timer);
    QVERIFY(child<QPushButton>("btnStart")->isEnabled());
    QVERIFY(!child<QPushButton>("btnStop")->isEnabled());
}

void tst_MainWindow::chartContextMenu()
{
    // A right click anywhere on the chart (here on the plotting area, where the traces are)
    // opens the chart's menu; the declared menu bar is left as it was.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *chart = child<LayerChart>("Chart");
    const QPoint inPlot(chart->width() / 2, chart->height() / 2);
    // Finds the innermost widget at the chart's centre, the one a real click would hit. The event
    // goes to that widget, so the chart's menu opens only if the event is handled there or passed
    // up to a parent.
    QWidget *under = chart->childAt(inPlot);
    QVERIFY(under);
    // The event carries its position relative to the widget that receives it, so the chart
    // coordinates have to be converted.
    const QPoint local = under->mapFrom(chart, inPlot);
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, under->mapToGlobal(local));
    QApplication::sendEvent(under, &event);
    QMenu *menu = window->ChartContextMenu()->Menu();
    // Reached only because the menu opens without blocking: a handler that ran the menu with exec
    // would hold up sendEvent until it closed.
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->objectName(), QStringLiteral("mnuChart"));
    // An open popup takes the keyboard input, so it has to be gone before the shortcut is typed.
    menu->close();

    // Analysis... opens the Analysis window, by its item and by its shortcut from the window.
    QAction *analysis = child<QAction>("actAnalysis");
    QVERIFY(menu->actions().contains(analysis));
    // With an empty shortcut the key sequence below would type nothing.
    QVERIFY(!analysis->shortcut().isEmpty());
    analysis->trigger();
    auto *frmAnalysis = window->findChild<TfrmAnalysis *>(QStringLiteral("frmAnalysis"));
    QVERIFY(frmAnalysis);
    QTRY_VERIFY(frmAnalysis->isVisible());
    QCOMPARE(frmAnalysis->windowTitle(), QStringLiteral("Spikarium: Analysis"));
    frmAnalysis->close();
    // The same pointer is used again after this, so closing must hide the Analysis window and not
    // delete it.
    QVERIFY(!frmAnalysis->isVisible());
    // Shortcuts are matched against the active window, so the main window has to be made active
    // again first.
    window->activateWindow();
    QTest::keySequence(window.get(), analysis->shortcut());
    QTRY_VERIFY(frmAnalysis->isVisible());
}

// Creates the QApplication that the widgets need before it runs the tests.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
