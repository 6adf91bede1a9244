// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalogSlider.h"
#include "BuiltinProtocols.h"
#include "ChartMenu.h"
#include "FeatureModel.h"
#include "HeadlessViews.h"
#include "HintController.h"
#include "MkRangeSlider.h"
#include "ProtocolFile.h"
#include "ResultFiles.h"
#include "RunHost.h"
#include "StimulusWindow.h"
#include "tst_window_fixture.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// Drives the stimulus editor through its table, lists and buttons and checks what reaches the run
// engine. Each test gets a fresh main window from the fixture, opens the editor, picks a built-in
// or loads a file, and may change cells by epoch number and key. Edits stay in the editor until
// Apply queues them, and a queued protocol becomes active only when the next sweep starts, so
// tests tick the timer by hand to cross that boundary. Setting a protocol on the engine directly
// acts at once. Text and file errors come back as one-line messages, with an empty string meaning
// success.
class tst_StimulusWindow : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensFromTheChartMenu();
    void editsTheRunOfABareEngine();
    void builtinTakesEffectAtTheNextSweep_data();
    void builtinTakesEffectAtTheNextSweep();
    void badEditChangesNothing_data();
    void badEditChangesNothing();
    void editedFamilyRunsItsSweeps();
    void addedEpochStartsWhereTheLastEnds();
    void overlapsAreMarked_data();
    void overlapsAreMarked();
    void reboundShowsItsEnds();
    void protocolFileRoundTrip();
    void waveformFromFile();
    void badWaveformFiles_data();
    void badWaveformFiles();
    void controlsFollowTheProtocol();
    void showsTheRunsProtocol();
    void parameterFileCarriesTheProtocol();

private:
    // Opens the editor if needed and finds it by object name among the main window's descendants.
    // That search works although the editor is a separate top-level window, because it follows
    // QObject parents, not the screen layout. The result is null if no such object exists.
    TfrmStimulus *Stimulus()
    {
        window->ShowStimulus();
        return window->findChild<TfrmStimulus *>(QStringLiteral("frmStimulus"));
    }
    // Ticks until the sweep under way has ended and the next one has begun.
    void TickThroughSweep()
    {
        RunEngine &engine = window->Engine();
        // Enough ticks for a whole sweep plus three, so the end is crossed wherever in the sweep
        // the count begins: with T 1000 and tau 1 that is 1003 ticks. The max keeps a tau below 1
        // from becoming a division by zero.
        const int ticks = engine.model.T / std::max(1, int(engine.model.tau)) + 3;
        for (int i = 0; i < ticks; ++i)
            window->tmrCycleTimer();
    }
    // Sets a cell of the row of key in epoch (from 1); column 2 the value, 3 the delta.
    static bool SetCell(TfrmStimulus *w, int epoch, const QString &key, int column,
                        const QString &text)
    {
        auto *table = w->findChild<QTableWidget *>(QStringLiteral("tblEpochs"));
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 0)->text() == QString::number(epoch)
                && table->item(row, 1)->text() == key) {
                table->item(row, column)->setText(text);
                return true;
            }
        }
        return false;
    }
    // Same lookup as SetCell, but hands out the item, still owned by the table. It is null when no
    // row matches, and callers use it unchecked, so ask only for a row the chosen built-in has.
    static QTableWidgetItem *Cell(TfrmStimulus *w, int epoch, const QString &key, int column)
    {
        auto *table = w->findChild<QTableWidget *>(QStringLiteral("tblEpochs"));
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == QString::number(epoch)
                && table->item(row, 1)->text() == key)
                return table->item(row, column);
        return nullptr;
    }
    // Returns the full path of the written file. WriteOnly truncates, so data rows can reuse one
    // name, and without the Text flag the bytes land unchanged, which the CRLF test needs. A
    // failure aborts through qFatal, since QVERIFY returns no value and cannot be used in a
    // function that must return one. The file is closed on return, before a caller opens it.
    QString WriteFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Shared by the whole run and not emptied between tests. Qt Test runs the slots in declaration
    // order, and badEditChangesNothing expects bad.spikarium-protocol not to exist, while
    // protocolFileRoundTrip later writes that very name. Keep that order or change one of the
    // names.
    QTemporaryDir dir;
};

void tst_StimulusWindow::initTestCase()
{
    // Points the standard locations at test directories, so settings and data of the user stay out
    // of it. It has to come before the first window is created, which init does only after this
    // function.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
}

void tst_StimulusWindow::init()
{
    // Qt Test calls this before each test function and again before each data row, so protocols
    // queued by one row cannot leak into the next.
    CreateWindow();
}

void tst_StimulusWindow::cleanup()
{
    DestroyWindow();
}

void tst_StimulusWindow::opensFromTheChartMenu()
{
    QAction *item = child<QAction>("actStimulus");
    QCOMPARE(item->text(), QStringLiteral("Stimulus…"));
    // Triggering the action alone would not show that it can be reached from the menu, so its
    // membership is checked separately.
    QVERIFY(child<QMenu>("mnuChart")->actions().contains(item));
    item->trigger();
    auto *w = window->findChild<TfrmStimulus *>(QStringLiteral("frmStimulus"));
    QVERIFY(w);
    QTRY_VERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Spikarium: Stimulus"));
    QVERIFY(w->isWindow());
    QCOMPARE(w->windowModality(), Qt::NonModal);
    // One instance: asked again, the same window comes up.
    w->close();
    item->trigger();
    // Counted after closing and reopening: a closed window is kept and shown again, so the pointer
    // w is still good below.
    QCOMPARE(window->findChildren<TfrmStimulus *>().size(), 1);
    QTRY_VERIFY(w->isVisible());

    // The built-ins, in order; the editor starts from the run's stimulus.
    auto *list = w->findChild<QListWidget *>(QStringLiteral("lstProtocols"));
    QCOMPARE(list->count(), int(BuiltinProtocolNames().size()));
    const QStringList expected {"Step (sliders)",
                                "Step family",
                                "Hyperpolarising pre-pulse",
                                "Ramp",
                                "Pulse pair",
                                "Pulse train",
                                "Sine",
                                "Chirp",
                                "Noise on a step",
                                "TC rebound (-1200 pA, 120 ms)",
                                "RTN rebound (-350 pA, 120 ms)",
                                "Waveform from file…"};
    for (int i = 0; i < list->count(); ++i)
        QCOMPARE(list->item(i)->text(), expected[i]);
    QCOMPARE(w->EditedProtocol(), std::optional<Protocol>(DefaultProtocol()));

    // Numbers as people write them: 20, not 2e+01.
    w->ChooseBuiltin(QStringLiteral("Pulse pair"));
    auto *table = w->findChild<QTableWidget *>(QStringLiteral("tblEpochs"));
    QStringList cells;
    // Starts at row 1, so the first row is not compared. Each string is key=value/delta:
    // "duration=20/10" is 20 in the first sweep and 10 more in each later one. A bound field shows
    // the word, such as "slider", in place of a number.
    for (int row = 1; row < table->rowCount(); ++row)
        cells << table->item(row, 1)->text() + QLatin1Char('=') + table->item(row, 2)->text()
                + QLatin1Char('/') + table->item(row, 3)->text();
    QCOMPARE(cells,
             QStringList({"start=window/0", "duration=20/10", "base=1/0", "amplitude=slider/0",
                          "width=5/0", "period=10/5"}));
}

// The window needs the run, not the main window: on a bare engine, with no chart, no parent and
// no requests set, it shows the run's stimulus and queues the edited one.
void tst_StimulusWindow::editsTheRunOfABareEngine()
{
    // These locals build on one another from top to bottom. They are destroyed in reverse, so the
    // editor goes first and the engine outlives it.
    TimerOnlyView control;
    RunEngine engine(control);
    engine.StartUp();
    const SweepRecorder sweeps;
    const RunHost host(engine, sweeps);
    TfrmStimulus w(host);
    QCOMPARE(w.EditedProtocol(), engine.NextProtocol());
    // The last built-in that is not the run's and needs no file.
    std::string name;
    std::optional<Protocol> builtin;
    for (const std::string &n : BuiltinProtocolNames()) {
        const std::optional<Protocol> p = BuiltinProtocol(n);
        // It must differ from the run's protocol, or the comparison after Apply would pass even if
        // Apply queued nothing. If no built-in qualifies, the QVERIFY below stops the test.
        if (n != WaveformFromFileName() && p && *p != engine.NextProtocol()) {
            name = n;
            builtin = p;
        }
    }
    QVERIFY(builtin);
    w.ChooseBuiltin(QString::fromStdString(name));
    QCOMPARE(w.Apply(), QString());
    QCOMPARE(engine.NextProtocol(), *builtin);
    // Called by hand, as there is no main window here to pass the news on. The editor must then
    // still show the protocol that was queued.
    w.RunProtocolChanged();
    QCOMPARE(w.EditedProtocol(), *builtin);
}

void tst_StimulusWindow::builtinTakesEffectAtTheNextSweep_data()
{
    QTest::addColumn<QString>("name");
    for (const std::string &name : BuiltinProtocolNames())
        if (name != WaveformFromFileName())
            QTest::newRow(name.c_str()) << QString::fromStdString(name);
}

void tst_StimulusWindow::builtinTakesEffectAtTheNextSweep()
{
    QFETCH(QString, name);
    const std::optional<Protocol> builtin = BuiltinProtocol(name.toStdString());
    QVERIFY(builtin);
    // An empty result means the validator found nothing to object to.
    QCOMPARE(ValidateProtocol(*builtin), std::nullopt);

    RunEngine &engine = window->Engine();
    // Mid-sweep under a stimulus that differs from every built-in.
    engine.SetProtocol(FixedStep());
    for (int i = 0; i < 50; ++i)
        window->tmrCycleTimer();
    // Guards the premise: at 0 the engine would stand at a sweep boundary and the test could not
    // tell a queued change from an immediate one.
    QVERIFY(engine.DataCnt > 0);

    TfrmStimulus *w = Stimulus();
    w->ChooseBuiltin(name);
    QCOMPARE(w->EditedProtocol(), builtin);
    QCOMPARE(w->Apply(), QString());
    // The sweep under way keeps its stimulus.
    QCOMPARE(engine.ActiveProtocol(), FixedStep());
    QCOMPARE(engine.NextProtocol(), *builtin);
    TickThroughSweep();
    QCOMPARE(engine.ActiveProtocol(), *builtin);
    // A newly active protocol begins its family at sweep 0, whatever sweep the previous one had
    // reached.
    QCOMPARE(engine.FamilySweep(), 0);
    // The step really gets the protocol's current.
    ProtocolRunner runner;
    runner.StartSweep(*builtin, 0);
    const ProtocolControls controls = engine.Controls();
    const double dt = engine.model.tau;
    const double t = engine.DataCnt;
    double expected = 0;
    for (double s = 0; s <= t; s += dt)
        expected = runner.Current(s, dt, controls);
    window->tmrCycleTimer();
    QCOMPARE(engine.model.I, float(expected));
}

void tst_StimulusWindow::badEditChangesNothing_data()
{
    QTest::addColumn<QString>("builtin");
    QTest::addColumn<int>("epoch");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // The first four rows hold text the field does not accept, the last four hold numbers that
    // parse but lie outside the allowed range. Messages are compared by their beginning, so the
    // range rows pin only the epoch and the key.
    QTest::newRow("not a number") << "Step (sliders)" << 1 << "level" << 2 << "abc"
                                  << "epoch 1: \"level\" must be a number or \"slider\"";
    QTest::newRow("start bound to the slider")
        << "Ramp" << 1 << "start" << 2 << "slider"
        << "epoch 1: \"start\" must be a number or \"window\"";
    QTest::newRow("unbindable field") << "Sine" << 1 << "frequency_hz" << 2 << "slider"
                                      << "epoch 1: \"frequency_hz\" must be a number";
    // The edited row is keyed "level", but the message names "level_delta", since column 3 holds
    // the change per sweep.
    QTest::newRow("bad delta") << "Step family" << 1 << "level" << 3 << "x"
                               << "epoch 1: \"level_delta\" must be a number";
    QTest::newRow("period 0") << "Pulse train" << 1 << "period" << 2 << "0"
                              << "epoch 1: \"period\"";
    QTest::newRow("negative duration, second epoch")
        << "Hyperpolarising pre-pulse" << 2 << "duration" << 2 << "-5"
        << "epoch 2: \"duration\"";
    QTest::newRow("too large") << "Chirp" << 1 << "amplitude" << 2 << "2e6"
                               << "epoch 1: \"amplitude\"";
    QTest::newRow("negative sd") << "Noise on a step" << 1 << "sd" << 2 << "-1"
                                 << "epoch 1: \"sd\"";
}

void tst_StimulusWindow::badEditChangesNothing()
{
    QFETCH(QString, builtin);
    QFETCH(int, epoch);
    QFETCH(QString, key);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, message);

    RunEngine &engine = window->Engine();
    TfrmStimulus *w = Stimulus();
    w->ChooseBuiltin(builtin);
    QVERIFY(SetCell(w, epoch, key, column, text));
    // Said at once, in one line naming the epoch and the key.
    QVERIFY2(w->Message().startsWith(message), qPrintable(w->Message()));
    QVERIFY(!w->Message().contains(QLatin1Char('\n')));
    // One bad cell is enough to leave the editor without a protocol, which is why the return type
    // is optional.
    QVERIFY(!w->EditedProtocol());

    const QString error = w->Apply();
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QCOMPARE(w->Message(), error);
    QCOMPARE(engine.NextProtocol(), DefaultProtocol());
    // Crossing into the next sweep shows that nothing was queued to surface later.
    TickThroughSweep();
    QCOMPARE(engine.ActiveProtocol(), DefaultProtocol());
    // Saving refuses it too, and writes nothing.
    const QString path = dir.filePath(QStringLiteral("bad.spikarium-protocol"));
    QVERIFY(!w->SaveProtocol(path).isEmpty());
    QVERIFY(!QFile::exists(path));
}

void tst_StimulusWindow::editedFamilyRunsItsSweeps()
{
    // An edit through the table: a family of three steps 10 pA apart, started from 20 pA.
    RunEngine &engine = window->Engine();
    TfrmStimulus *w = Stimulus();
    w->ChooseBuiltin(QStringLiteral("Step family"));
    QVERIFY(SetCell(w, 1, QStringLiteral("level"), 2, QStringLiteral("20")));
    QVERIFY(SetCell(w, 1, QStringLiteral("level"), 3, QStringLiteral("10")));
    w->findChild<QSpinBox *>(QStringLiteral("spnSweeps"))->setValue(3);
    QVERIFY(w->EditedProtocol());
    QCOMPARE(w->Apply(), QString());
    // The middle of the input window, well away from both edges of the step: 500.5 for a window of
    // 11 to 990.
    const double midSweep = (engine.window.MinPosition + engine.window.MaxPosition) / 2.0;
    // Ticks at least once before testing, so a call made at a sweep's start moves on to the next
    // start instead of returning at once.
    auto toSweepStart = [this, &engine] {
        do
            window->tmrCycleTimer();
        while (engine.DataCnt != 0);
    };
    toSweepStart();
    // Four sweeps of a family of three, to see it start over: the currents are 20, 30, 40 and then
    // 20 again.
    for (int sweep = 0; sweep < 4; ++sweep) {
        QCOMPARE(engine.FamilySweep(), sweep % 3);
        while (engine.DataCnt < midSweep)
            window->tmrCycleTimer();
        // DataCnt has passed the middle, but the current belongs to the tick before, so one more
        // tick computes it there.
        window->tmrCycleTimer();
        QCOMPARE(engine.model.I, float(20 + 10 * (sweep % 3)));
        toSweepStart();
    }
}

void tst_StimulusWindow::addedEpochStartsWhereTheLastEnds()
{
    // RS: the window (11, 990) of a 1000 ms sweep.
    RunEngine &engine = window->Engine();
    // The numbers below hold only for this sweep length and window, so a changed default fails
    // here first.
    QCOMPARE(engine.SweepLength(), 1000);
    TfrmStimulus *w = Stimulus();
    w->ChooseBuiltin(QStringLiteral("Step (sliders)"));
    auto *add = w->findChild<QPushButton *>(QStringLiteral("btnAddEpoch"));
    add->click();
    std::optional<Protocol> p = w->EditedProtocol();
    QVERIFY(p);
    QCOMPARE(int(p->epochs.size()), 2);
    // Refers into p, so it must not be used once p is assigned again further down.
    const Epoch &added = p->epochs[1];
    // The start is the window's end, 990, and the duration is what remains of the sweep, 1000 -
    // 990 = 10.
    QCOMPARE(added[EpochField::Start], (EpochValue {990, 0, Binding::None}));
    QCOMPARE(added[EpochField::Duration], (EpochValue {10, 0, Binding::None}));
    QCOMPARE(added[EpochField::Level].binding, Binding::Slider);
    // The first epoch still gives the step in the window: nothing was overridden.
    QVERIFY(OverlappingEpochs(*p, engine.Controls()).empty());
    QVERIFY(w->findChild<QLabel *>(QStringLiteral("lblOverlap"))->isHidden());
    // Past the sweep's end: 100 ms from there.
    add->click();
    // The second epoch ran to 1000, so nothing of the sweep remains and the duration falls back to
    // 100.
    p = w->EditedProtocol();
    QVERIFY(p);
    QCOMPARE(p->epochs[2][EpochField::Start].value, 1000.0);
    QCOMPARE(p->epochs[2][EpochField::Duration].value, 100.0);
}

void tst_StimulusWindow::overlapsAreMarked_data()
{
    QTest::addColumn<QString>("builtin");
    QTest::addColumn<QString>("line"); // empty: none overlap
    QTest::addColumn<QList<int>>("marked"); // epochs from 1
    const QString wins = QStringLiteral(" overlap: where they do, the later one in the list wins.");
    QTest::newRow("pre-pulse") << "Hyperpolarising pre-pulse"
                               << "Epochs 1 and 2" + wins << QList<int> {1, 2};
    QTest::newRow("rebound") << "TC rebound (-1200 pA, 120 ms)"
                             << "Epochs 1 and 2" + wins << QList<int> {1, 2};
    QTest::newRow("one epoch") << "Ramp" << QString() << QList<int> {};
}

void tst_StimulusWindow::overlapsAreMarked()
{
    QFETCH(QString, builtin);
    QFETCH(QString, line);
    QFETCH(QList<int>, marked);
    TfrmStimulus *w = Stimulus();
    w->ChooseBuiltin(builtin);
    auto *label = w->findChild<QLabel *>(QStringLiteral("lblOverlap"));
    // isHidden tells whether the label itself was hidden; isVisible would also depend on its
    // parents being on screen.
    QCOMPARE(label->isHidden(), line.isEmpty());
    QCOMPARE(label->text(), line);
    auto *table = w->findChild<QTableWidget *>(QStringLiteral("tblEpochs"));
    // The mark belongs to the epoch, so each table row of a marked epoch carries the icon and
    // tooltip in its number cell, and rows of other epochs carry neither.
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *number = table->item(row, 0);
        const bool mark = marked.contains(number->text().toInt());
        QCOMPARE(!number->icon().isNull(), mark);
        QCOMPARE(number->toolTip().isEmpty(), !mark);
    }
    // An edit that moves them apart takes the mark away.
    if (builtin == QLatin1String("Hyperpolarising pre-pulse")) {
        // The overlap is checked only after both edits, when epoch 1 runs from 200 to 700 ms.
        QVERIFY(SetCell(w, 1, QStringLiteral("start"), 2, QStringLiteral("200")));
        QVERIFY(SetCell(w, 1, QStringLiteral("duration"), 2, QStringLiteral("500")));
        QVERIFY(label->isHidden());
        QVERIFY(table->item(0, 0)->icon().isNull());
    }
}

void tst_StimulusWindow::reboundShowsItsEnds()
{
    // The slider's step from the sweep's start to its end, the pre-pulse over its first 120 ms.
    TfrmStimulus *w = Stimulus();
    const QString tc = QStringLiteral("TC rebound (-1200 pA, 120 ms)");
    w->ChooseBuiltin(tc);
    QCOMPARE(Cell(w, 1, QStringLiteral("start"), 2)->text(),
             QStringLiteral("from the sweep's start"));
    QCOMPARE(Cell(w, 1, QStringLiteral("duration"), 2)->text(),
             QStringLiteral("to the sweep's end"));
    QCOMPARE(Cell(w, 2, QStringLiteral("start"), 2)->text(),
             QStringLiteral("from the sweep's start"));
    QCOMPARE(Cell(w, 2, QStringLiteral("duration"), 2)->text(), QStringLiteral("121"));
    // The words read back as the numbers they stand for.
    QCOMPARE(w->EditedProtocol(), BuiltinProtocol(tc.toStdString()));
    // The capital T differs from the displayed words on purpose: reading them back ignores case.
    QVERIFY(SetCell(w, 2, QStringLiteral("duration"), 2, QStringLiteral("To the sweep's end")));
    const std::optional<Protocol> p = w->EditedProtocol();
    QVERIFY(p);
    QCOMPARE(p->epochs[1][EpochField::Duration].value, ProtocolMaxMagnitude);
    // Elsewhere they are no number.
    QVERIFY(SetCell(w, 2, QStringLiteral("level"), 2, QStringLiteral("to the sweep's end")));
    QVERIFY(!w->EditedProtocol());
}

void tst_StimulusWindow::protocolFileRoundTrip()
{
    TfrmStimulus *w = Stimulus();
    w->ChooseBuiltin(QStringLiteral("Chirp"));
    // Together with the four sweeps set below, this makes the protocol differ from the built-in,
    // so a file that lost the delta or the sweep count would be noticed.
    QVERIFY(SetCell(w, 1, QStringLiteral("to_hz"), 3, QStringLiteral("2.5")));
    w->findChild<QSpinBox *>(QStringLiteral("spnSweeps"))->setValue(4);
    const std::optional<Protocol> saved = w->EditedProtocol();
    QVERIFY(saved);
    const QString path = dir.filePath(QStringLiteral("chirp.spikarium-protocol"));
    QCOMPARE(w->SaveProtocol(path), QString());
    // Read back without the editor, so a mistake made alike in saving and opening there cannot
    // hide.
    QCOMPARE(ReadProtocolFile(path).protocol, saved);

    w->ChooseBuiltin(QStringLiteral("Step (sliders)"));
    QCOMPARE(w->OpenProtocol(path), QString());
    QCOMPARE(w->EditedProtocol(), saved);
    // Opening is not applying.
    QCOMPARE(window->Engine().NextProtocol(), DefaultProtocol());

    // A bad file changes nothing and says why.
    const QString bad = WriteFile(QStringLiteral("bad.spikarium-protocol"),
                                  R"({"format": "spikarium-protocol", "version": 1, "epochs": )"
                                  R"([{"shape": "pulses", "start": 0, "duration": 10, "base": 0,)"
                                  R"( "amplitude": 5, "width": 1, "period": 0}]})");
    // The JSON is well formed and its format and version are accepted; only the period of 0 is
    // invalid, so the error comes from checking the epoch.
    const QString error = w->OpenProtocol(bad);
    QVERIFY(error.contains(QStringLiteral("epoch 1")));
    QVERIFY(error.contains(QStringLiteral("period")));
    QCOMPARE(w->Message(), error);
    QCOMPARE(w->EditedProtocol(), saved);
}

void tst_StimulusWindow::waveformFromFile()
{
    TfrmStimulus *w = Stimulus();
    const QString path
        = WriteFile(QStringLiteral("wave.csv"), "t_ms,I_pA\r\n50,0\r\n60,100\r\n\r\n80,-20\r\n");
    QCOMPARE(w->OpenWaveform(path), QString());
    const std::optional<Protocol> p = w->EditedProtocol();
    QVERIFY(p);
    QCOMPARE(p->epochs.size(), std::size_t(1));
    const Epoch &e = p->epochs[0];
    QCOMPARE(e.shape, EpochShape::Waveform);
    // Times in the file count from the sweep's start. The first becomes the epoch's start and the
    // samples are stored relative to it: 50, 60, 80 turn into a start of 50 with 0, 10, 30. The
    // CRLF endings and the blank line leave no trace.
    QCOMPARE(e[EpochField::Start].value, 50.0);
    const std::vector<WaveformPoint> samples {{0, 0}, {10, 100}, {30, -20}};
    QVERIFY(e.samples == samples);
    QCOMPARE(w->Apply(), QString());
    TickThroughSweep();
    QCOMPARE(window->Engine().ActiveProtocol(), *p);
    // Halfway up the first segment.
    while (window->Engine().DataCnt < 55)
        window->tmrCycleTimer();
    window->tmrCycleTimer();
    QCOMPARE(window->Engine().model.I, 50.0f);
}

void tst_StimulusWindow::badWaveformFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << "empty";
    QTest::newRow("wrong header") << QByteArray("t,I\n0,1\n1,2\n") << "line 1: the header";
    QTest::newRow("one row") << QByteArray("t_ms,I_pA\n0,1\n") << "at least two rows";
    QTest::newRow("three cells") << QByteArray("t_ms,I_pA\n0,1\n1,2,3\n") << "line 3";
    QTest::newRow("not a number") << QByteArray("t_ms,I_pA\n0,1\n1,x\n") << "line 3";
    QTest::newRow("infinite") << QByteArray("t_ms,I_pA\n0,1\n1,inf\n") << "line 3";
    QTest::newRow("time standing still")
        << QByteArray("t_ms,I_pA\n0,1\n5,2\n5,3\n") << "line 4: t_ms must increase";
    QTest::newRow("too large") << QByteArray("t_ms,I_pA\n0,1\n1,2e6\n") << "line 3";
}

void tst_StimulusWindow::badWaveformFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    TfrmStimulus *w = Stimulus();
    // Gives the editor a known protocol that a refused file must leave in place.
    w->ChooseBuiltin(QStringLiteral("Ramp"));
    const QString path = WriteFile(QStringLiteral("bad.csv"), text);
    const QString error = w->OpenWaveform(path);
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(!error.contains(QLatin1Char('\n')));
    QCOMPARE(w->EditedProtocol(), BuiltinProtocol("Ramp"));
}

void tst_StimulusWindow::controlsFollowTheProtocol()
{
    RunEngine &engine = window->Engine();
    auto *slider = child<AnalogSlider>("slidCurrentIn");
    auto *range = child<TmkRangeSlider>("rngInput");
    // The original hints, taken while both controls are enabled, to compare against after each
    // switch.
    const QString sliderHint = HintController::Hint(slider);
    const QString rangeHint = HintController::Hint(range);
    QVERIFY(slider->isEnabled());
    QVERIFY(range->isEnabled());

    struct Case
    {
        Protocol protocol;
        // Whether the current slider and the range slider should be enabled under this protocol.
        bool slider, window;
    };
    Protocol rampOnly = FixedStep();
    // Each of these two protocols binds just one field, one to the slider and one to the window,
    // so a control that followed the wrong binding would show.
    rampOnly.epochs[0][EpochField::Level].binding = Binding::Slider;
    Protocol windowOnly = FixedStep();
    windowOnly.epochs[0][EpochField::Start].binding = Binding::Window;
    // The default protocol comes last for two reasons: it shows that the original hints return
    // after being replaced, and it leaves both controls enabled for the part after the loop.
    for (const Case &c : {Case {FixedStep(), false, false}, Case {rampOnly, true, false},
                          Case {windowOnly, false, true}, Case {DefaultProtocol(), true, true}}) {
        engine.SetProtocol(c.protocol);
        QCOMPARE(slider->isEnabled(), c.slider);
        QCOMPARE(range->isEnabled(), c.window);
        QCOMPARE(HintController::Hint(slider) == sliderHint, c.slider);
        QCOMPARE(HintController::Hint(range) == rangeHint, c.window);
        if (!c.slider)
            QVERIFY(HintController::LongPart(HintController::Hint(slider))
                        .contains(QStringLiteral("protocol sets the current")));
        if (!c.window)
            QVERIFY(HintController::LongPart(HintController::Hint(range))
                        .contains(QStringLiteral("protocol sets the current")));
    }

    // Applied through the window: the controls change with the sweep that starts it.
    TfrmStimulus *w = Stimulus();
    w->Edit(FixedStep());
    QCOMPARE(w->Apply(), QString());
    QVERIFY(slider->isEnabled());
    TickThroughSweep();
    QVERIFY(!slider->isEnabled());
    QVERIFY(!range->isEnabled());
}

void tst_StimulusWindow::parameterFileCarriesTheProtocol()
{
    RunEngine &engine = window->Engine();
    ResultFiles *results = window->Results();
    const Protocol pair = *BuiltinProtocol("Pulse pair");

    // The default protocol: a file of version 1, as before.
    const QString plain = dir.filePath(QStringLiteral("plain.spikarium"));
    QCOMPARE(results->SaveParameters(plain), QString());
    QFile plainFile(plain);
    QVERIFY(plainFile.open(QIODevice::ReadOnly));
    const QByteArray plainText = plainFile.readAll();
    QVERIFY(plainText.contains("\"version\": 1"));
    QVERIFY(!plainText.contains("\"protocol\""));

    // Another one, applied through the Stimulus window: version 2, and it comes back.
    TfrmStimulus *w = Stimulus();
    w->ChooseBuiltin(QStringLiteral("Pulse pair"));
    QCOMPARE(w->Apply(), QString());
    const QString path = dir.filePath(QStringLiteral("pair.spikarium"));
    // No tick has run since Apply, so the file must carry the queued protocol rather than the one
    // still active.
    QCOMPARE(results->SaveParameters(path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("\"version\": 2"));
    QVERIFY(text.contains("\"protocol\""));

    // Moves the run away from the saved protocol and disables the slider, so the checks after
    // loading can only pass if the file restored both.
    engine.SetProtocol(FixedStep());
    QVERIFY(!child<AnalogSlider>("slidCurrentIn")->isEnabled());
    QCOMPARE(results->LoadParameters(path), QString());
    // Loading acts at once, without waiting for a sweep to end. The slider is enabled again
    // because the pulse pair's amplitude is bound to it.
    QCOMPARE(engine.ActiveProtocol(), pair);
    QVERIFY(child<AnalogSlider>("slidCurrentIn")->isEnabled());
}

void tst_StimulusWindow::showsTheRunsProtocol()
{
    TfrmStimulus *w = Stimulus();
    RunEngine &engine = window->Engine();
    // A feature runs its own stimulus; a type loaded after it runs the sliders again.
    window->RunFeature(*FindFeature("phasic-spiking"));
    QCOMPARE(w->Message(), QStringLiteral("This is the stimulus of the run."));
    window->mnuRSClick();
    QCOMPARE(engine.NextProtocol(), DefaultProtocol());
    QCOMPARE(w->EditedProtocol(), std::optional<Protocol>(DefaultProtocol()));
    QCOMPARE(w->Message(), QStringLiteral("This is the stimulus of the run."));
    // Set by anyone else (a parameter file, a recording), it shows too.
    engine.SetProtocol(FixedStep());
    QCOMPARE(w->EditedProtocol(), std::optional<Protocol>(FixedStep()));
    QCOMPARE(w->Message(), QStringLiteral("This is the stimulus of the run."));
}

// Supplies main with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(tst_StimulusWindow)
#include "tst_stimuluswindow.moc"
