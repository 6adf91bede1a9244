// SPDX-License-Identifier: GPL-3.0-or-later
// What a user keeps of a run, through the main window: the chart as a picture, the sweeps as CSV,
// and the commands in the chart's context menu and the Analysis window's File menu.

#include "AnalogSlider.h"
#include "AnalysisWindow.h"
#include "CommandLine.h"
#include "HeadlessViews.h"
#include "LayerChart.h"
#include "MkRangeSlider.h"
#include "ResultFiles.h"
#include "RunHost.h"
#include "SweepRecorder.h"
#include "tst_batch_support.h"
#include "tst_window_fixture.h"
#include "uModels.h"

#include <qcustomplot.h>

#include <QAction>
#include <QDropEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sstream>

namespace {

// Returns an empty array both for a file that cannot be opened and for an empty one, so a caller
// that expects content fails on its comparison, not here.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The batch mode's CSV for the arguments, by tick number (the header aside).
QMap<qint64, QByteArray> BatchRows(const QStringList &args)
{
    // A failed batch run is only reported as a warning. The caller sees it through the number of
    // rows, which then falls short of the ticks it asked for.
    const BatchBytes result = BatchAsBytes(args);
    if (result.code != 0)
        qWarning() << "batch failed:" << result.err;
    // Keyed by tick, so a repeated tick replaces its earlier row. Comparing the map's size with
    // the number of steps therefore finds missing and repeated ticks alike.
    QMap<qint64, QByteArray> rows;
    const QList<QByteArray> lines = result.out.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The newline that ends the output leaves an empty last element after the split. It is no
        // row.
        if (!lines[i].isEmpty())
            rows.insert(lines[i].left(lines[i].indexOf(',')).toLongLong(), lines[i]);
    }
    return rows;
}

// A check that fails here returns from this helper only. The calling test is marked as failed but
// runs on.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A run's settings, comparable in one QCOMPARE.
QString SetupText(const std::optional<RunSetup> &setup)
{
    // Only the missing set-up is handled. The time base, window and current are dereferenced
    // without a check, so a set-up passed in must have all three filled in.
    if (!setup)
        return QStringLiteral("none");
    // A feature takes precedence over a book type, and the program's type is read only when
    // neither is set. With none of the three, the last pointer would be null.
    QString text = QString::fromLatin1(setup->feature        ? setup->feature->slug
                                           : setup->bookType ? setup->bookType->code
                                                             : setup->type->code);
    // Nine significant digits tell any two floats apart and seventeen any two doubles, so equal
    // texts mean equal values and not merely similar ones.
    text += QStringLiteral(" T%1 [%2,%3] I%4")
                .arg(*setup->timeBase)
                .arg(setup->window->first)
                .arg(setup->window->second)
                .arg(double(*setup->current), 0, 'g', 9);
    for (const auto &[id, position] : setup->bars)
        text += QStringLiteral(" %1=%2").arg(int(id)).arg(position);
    for (const auto &[name, value] : setup->values)
        text += QStringLiteral(" %1=%2").arg(QString::fromStdString(name)).arg(value, 0, 'g', 17);
    return text;
}

// Separators are kept as "-", so that the first and last places in the list are those of the menu
// itself.
QStringList MenuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

// Qt Test calls init() and cleanup() around each test and around each row of a _data table, so a
// test or row gets its own window and run. The temporary folder is shared by the whole class:
// files written by one test or row are still there for the next, which is why names differ between
// tests and leftovers are removed where they matter.
class tst_ResultFiles : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandsInBothMenus();
    void chartPictures();
    void failedSaveKeepsTheOldFile();
    void sweepEqualsBatchRows_data();
    void sweepEqualsBatchRows();
    void sweepRecorderKeepsTwoSweeps();
    void dialogRemembersTheFolder();
    void parameterRoundTrip();
    void bareHostCarriesTheRun();
    void preciseModelsRoundTrip();
    void badParameterFiles_data();
    void badParameterFiles();
    void paramsOptionUnderTheCommandLine_data();
    void paramsOptionUnderTheCommandLine();
    void windowFileArgument_data();
    void windowFileArgument();

private:
    // Calls the timer's handler directly, so the run advances without waiting for real time. A
    // QTimer fires only from the event loop, so a test that counts ticks must not let events run
    // between its ticks and its check. One call is one tick, which can be several steps of the
    // model: four with the book's.
    void Tick(int count)
    {
        for (int i = 0; i < count; ++i)
            window->tmrCycleTimer();
    }

    // Removed with its content when the test object is destroyed.
    QTemporaryDir dir;
};

void tst_ResultFiles::initTestCase()
{
    // The remembered folder goes to a test location, not to the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    // A failure in initTestCase makes Qt Test skip the tests, which could not write a file without
    // this folder.
    QVERIFY(dir.isValid());
}

// A new window gives a run that starts at tick 0 with the settings from start-up. The exact tick
// and row counts in the tests depend on this.
void tst_ResultFiles::init()
{
    CreateWindow();
}

// Called after a failed test too, so a window left in an odd state does not reach the next one.
void tst_ResultFiles::cleanup()
{
    DestroyWindow();
}

void tst_ResultFiles::commandsInBothMenus()
{
    // A right click on the chart opens its menu, although QCustomPlot takes the mouse there.
    window->show();
    // The click below goes through the window system's side of Qt and needs the native window,
    // which exists and has its geometry only once it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *chart = child<LayerChart>("Chart");
    // The click is sent to the native window, not to the chart, so that Qt finds the widget under
    // the point itself and turns the right click into a context menu request. Sending it straight
    // to the widget would skip that step. The position is mapped because it counts from the
    // window's corner.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                      chart->mapTo(window.get(), chart->PlotRect().center()));
    const QMenu *chartMenu = child<QMenu>("mnuChart");
    // Polls while events are processed, because the menu need not be visible yet when the click
    // returns.
    QTRY_VERIFY(chartMenu->isVisible());
    // The files' commands are grouped in the submenu "Results".
    const QMenu *results = child<QMenu>("mnuResults");
    QVERIFY(chartMenu->actions().contains(results->menuAction()));
    QVERIFY(results->actions().contains(child<QAction>("actSaveChartImage")));
    QVERIFY(results->actions().contains(child<QAction>("actExportSweep")));

    // The Analysis window's File menu: the commands first, its own Close last; its plots are
    // offered by name.
    TfrmAnalysis *analysis = window->AnalysisWindow();
    // The plot belongs to the Analysis window, which deletes it. Its accessible name is what the
    // submenu has to show, the object name being different on purpose of the check below.
    auto *plot = new QCustomPlot(analysis);
    plot->setObjectName(QStringLiteral("plotTest"));
    plot->setAccessibleName(QStringLiteral("Test plot"));
    QMenu *file = analysis->FileMenu();
    // Emitted by hand, since the menu is never opened here. The entries are read only afterwards,
    // when the menu has had its chance to take up the new plot.
    emit file->aboutToShow();
    const QStringList texts = MenuTexts(file);
    QCOMPARE(texts.first(), QStringLiteral("Save Chart Image…"));
    QVERIFY(texts.contains(QStringLiteral("Save Plot Image")));
    QVERIFY(texts.contains(QStringLiteral("Export Sweep as CSV…")));
    // The expected text is taken from the action itself, so this checks the place of Close and not
    // its wording.
    QCOMPARE(texts.last(), file->findChild<QAction *>(QStringLiteral("actAnalysisClose"))->text());
    auto *plots = file->findChild<QMenu *>(QStringLiteral("mnuSavePlotImage"));
    QVERIFY(plots && plots->isEnabled());
    QVERIFY(MenuTexts(plots).contains(QStringLiteral("Test plot…")));

    const QString path = dir.filePath(QStringLiteral("plot.png"));
    // The saving and loading commands return a message: empty on success, otherwise the reason for
    // the refusal. Comparing with QString() thus shows the reason when it fails.
    QCOMPARE(window->Results()->SavePlotImage(*plot, path, PictureFormat::Png), QString());
    // The first bytes of the PNG signature. The escape ends at the P, which is no hexadecimal
    // digit.
    QVERIFY(ReadAll(path).startsWith("\x89PNG"));
}

void tst_ResultFiles::chartPictures()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Gives the chart a trace to draw, so that the comparison is not one of two blank pictures.
    Tick(400);
    auto *chart = child<LayerChart>("Chart");
    ResultFiles *results = window->Results();

    const QString png = dir.filePath(QStringLiteral("chart.png"));
    QCOMPARE(results->SaveChartImage(png, PictureFormat::Png), QString());
    const QImage saved(png);
    // QImage's comparison also takes the pixel format into account, and a loaded PNG and a grabbed
    // widget can differ in it, hence the same conversion on both sides. No tick may come between
    // the save and the grab, or the chart would have moved on.
    QVERIFY(saved.convertToFormat(QImage::Format_ARGB32)
            == chart->grab().toImage().convertToFormat(QImage::Format_ARGB32));

    const QString doubled = dir.filePath(QStringLiteral("chart2x.png"));
    QCOMPARE(results->SaveChartImage(doubled, PictureFormat::PngDouble), QString());
    // Sizes are in pixels: a chart saved as 600 x 400 has to come out as 1200 x 800.
    QCOMPARE(QImage(doubled).size(), saved.size() * 2);

    const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
    QCOMPARE(results->SaveChartImage(pdf, PictureFormat::Pdf), QString());
    QVERIFY(ReadAll(pdf).startsWith("%PDF-"));
}

void tst_ResultFiles::failedSaveKeepsTheOldFile()
{
    // A file without any write bit is refused (root too): the old content stays, and the message
    // names the file.
    const QString path = dir.filePath(QStringLiteral("kept.csv"));
    {
        // The inner block closes the file, which writes its content out before the permissions are
        // taken away.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old\n");
    }
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Puts samples into the recorder, so that the export has something to write and is refused
    // because of the file.
    Tick(10);
    const QString message = window->Results()->ExportSweep(path);
    QVERIFY2(message.startsWith(QStringLiteral("cannot write '")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("kept.csv")));
    // The picture goes to the same protected path, since it is written by another command than the
    // CSV and must refuse in the same way.
    QVERIFY(window->Results()->SaveChartImage(path, PictureFormat::Pdf).startsWith("cannot write"));
    QCOMPARE(ReadAll(path), QByteArray("old\n"));
    // Hidden files are listed too: a temporary file left beside the target under a similar name
    // would make this 2.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("kept").size(), 1);

    // The folder "none" does not exist. The save has to report that and must not create the path.
    const QString missing = dir.filePath(QStringLiteral("none/x.png"));
    QVERIFY(window->Results()->SaveChartImage(missing, PictureFormat::Png).startsWith("cannot"));
    QVERIFY(!QFile::exists(missing));
}

// The export holds the last complete sweep, if there is one, and the sweep in progress. With T =
// 1000 a sweep is 1002 ticks: 3 * 1002 + 10 = 3016 steps leave 1002 + 10 = 1012 rows, the two
// oldest sweeps being dropped. For the book's model the steps must be a multiple of four, as the
// test divides them by the steps in a tick: 8400 / 4 = 2100 ticks.
void tst_ResultFiles::sweepEqualsBatchRows_data()
{
    QTest::addColumn<bool>("book");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("timeBase"); // 0: as the type loads it
    QTest::addColumn<int>("steps"); // of the run so far, each a row of the batch mode
    QTest::addColumn<int>("rows"); // what the export holds

    // A sweep of T ms has T + 2 ticks: sweep times 0 .. T + 1.
    QTest::newRow("first sweep in progress") << false << "RS" << 0 << 500 << 500;
    QTest::newRow("one complete sweep") << false << "RS" << 0 << 1002 << 1002;
    QTest::newRow("complete and in progress") << false << "CH" << 0 << 1302 << 1302;
    QTest::newRow("older sweeps dropped") << false << "FS" << 0 << 3 * 1002 + 10 << 1002 + 10;
    QTest::newRow("longest sweep") << false << "IB" << 3000 << 3002 + 3002 + 7 << 3002 + 7;
    // The book's model: four steps of 0.25 ms a tick, T / 0.25 steps a sweep, all of them.
    QTest::newRow("book: complete and in progress")
        << true << "RS" << 1000 << 2 * 4000 + 400 << 4000 + 400;
    QTest::newRow("book: longest sweep") << true << "FS" << 3000 << 12000 + 8 << 12000 + 8;
}

void tst_ResultFiles::sweepEqualsBatchRows()
{
    QFETCH(bool, book);
    QFETCH(QString, type);
    QFETCH(int, timeBase);
    QFETCH(int, steps);
    QFETCH(int, rows);

    // A run the user did not touch since its start: set up before the first tick, then started.
    if (book)
        child<QAction>("actModelBook")->trigger();
    const QString menuItem = QStringLiteral("mnu") + type;
    // The type column serves twice, as the end of the menu item's object name and as the value of
    // --type, so a new row needs a code that both of them know.
    QAction *item = child<QAction>(menuItem.toLatin1().constData());
    item->trigger();
    QStringList args {QStringLiteral("--type"), type, QStringLiteral("--ticks"),
                      QString::number(steps)};
    if (book)
        args << QStringLiteral("--model") << QStringLiteral("book");
    // The time base is changed on the running window, so the run is started again to have it from
    // tick 0, as the batch run does.
    if (timeBase) {
        child<QScrollBar>("sbT")->setValue(timeBase);
        window->btnStartClick();
        args << QStringLiteral("--time-base") << QString::number(timeBase);
    }
    // The table counts steps, but the window advances by ticks. This factor converts one into the
    // other, and is checked first because all the counts below rest on it.
    const int perTick = window->Engine().StepsPerTick();
    QCOMPARE(perTick, book ? 4 : 1);
    Tick(steps / perTick);

    const QString path = dir.filePath(QStringLiteral("sweep.csv"));
    QCOMPARE(window->Results()->ExportSweep(path), QString());
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    QCOMPARE(lines.first(), QByteArray("sweep,tick,t_ms,I_pA,v_mV,u_pA,spike"));
    QCOMPARE(lines.last(), QByteArray()); // a complete last line
    // Two of the split parts are no rows: the header and the empty part after the last newline.
    QCOMPARE(lines.size() - 2, rows);

    const QMap<qint64, QByteArray> batch = BatchRows(args);
    // One row for each step, none missing and none repeated, before single rows are looked up by
    // tick.
    QCOMPARE(batch.size(), steps);
    const float c = window->Engine().model.c;
    int spikes = 0;
    qint64 sweep = -1;
    for (qsizetype i = 1; i < lines.size() - 1; ++i) {
        const QByteArray &line = lines[i];
        const qsizetype firstComma = line.indexOf(',');
        const qsizetype lastComma = line.lastIndexOf(',');
        const QByteArray spike = line.mid(lastComma + 1);
        QVERIFY(spike == "0" || spike == "1");
        // Cuts off the sweep number in front and the spike flag at the end. What remains, from
        // tick to u_pA, is a row as the batch mode writes it and can be compared byte for byte.
        const QByteArray row = line.mid(firstComma + 1, lastComma - firstComma - 1);
        const qint64 tick = row.left(row.indexOf(',')).toLongLong();
        QCOMPARE(tick, qint64(steps - rows + i - 1));
        QCOMPARE(row, batch.value(tick));
        // The run's sweep, counted from 0: a new one wherever the sweep time starts again.
        const QList<QByteArray> cells = line.split(',');
        // The first row only sets the starting number. From there on the number must go up by one
        // where the sweep time is 0 and stay the same elsewhere; the check after the loop ties it
        // to the run's true count.
        const qint64 sweepOfRow = cells.at(0).toLongLong();
        if (i == 1)
            sweep = sweepOfRow;
        else if (cells.at(2) == "0")
            QCOMPARE(sweepOfRow, ++sweep);
        else
            QCOMPARE(sweepOfRow, sweep);
        // A spike's step resets the potential to c (the program's model).
        if (spike == "1") {
            ++spikes;
            if (!book)
                QCOMPARE(cells.at(4).toFloat(), c);
        }
    }
    // The first exported row's sweep: the run's sweeps before it.
    QCOMPARE(sweep, qint64((steps - 1) / (book ? timeBase * 4 : (timeBase ? timeBase : 1000) + 2)));
    // Without a spike the check of the reset above would never have run.
    QVERIFY(spikes > 0);
}

void tst_ResultFiles::sweepRecorderKeepsTwoSweeps()
{
    SweepRecorder recorder;
    QVERIFY(recorder.Empty());
    // Sweeps of 5, 3 and 4 samples, the last in progress; sweep times 0, 1, ...
    const int sweeps[] = {5, 3, 4};
    std::int64_t tick = 0;
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < sweeps[s]; ++i) {
            Sample sample;
            sample.tick = tick++;
            sample.t = i;
            // Only the first two sweeps are closed. The third has no end mark, which is what makes
            // it the one in progress.
            sample.sweepEnd = s < 2 && i == sweeps[s] - 1;
            recorder.OnSample(sample);
        }
    }
    // The twelve samples have ticks 0 to 11. The second sweep's end pushes out the first, leaving
    // ticks 5 to 7 as the complete sweep and 8 to 11 in progress.
    QCOMPARE(recorder.CompleteSweepSize(), std::size_t(3));
    QCOMPARE(recorder.ProgressSweepSize(), std::size_t(4));
    // Indices run through the complete sweep first and straight on into the one in progress,
    // oldest sample first: index 0 is tick 5, index 3 is tick 8.
    for (std::size_t i = 0; i < recorder.Size(); ++i)
        QCOMPARE(recorder.At(i).tick, std::int64_t(5 + i));
    QVERIFY(!recorder.Truncated());

    // Sweeps keep their number in the run, counted from 0, even after older ones are dropped: the
    // 3-sample sweep stays number 1.
    QCOMPARE(recorder.CompleteSweep(), std::int64_t(1));
    QCOMPARE(recorder.ProgressSweep(), std::int64_t(2));

    // Sweeps longer than the program's grow the buffers; one over the limit keeps its start.
    for (std::size_t i = 0; i < SweepRecorder::ProgramSweepSamples + 5; ++i)
        recorder.OnSample(Sample {});
    // The four samples already in progress count as well, since no sweep end came between.
    QCOMPARE(recorder.ProgressSweepSize(), 4 + SweepRecorder::ProgramSweepSamples + 5);
    QVERIFY(!recorder.Truncated());
    // With a limit of 8, thirteen samples fill the sweep and five are left out, which the recorder
    // has to report as truncated.
    SweepRecorder small(8);
    for (int i = 0; i < 13; ++i)
        small.OnSample(Sample {});
    QCOMPARE(small.ProgressSweepSize(), std::size_t(8));
    QVERIFY(small.Truncated());
    Sample end;
    end.sweepEnd = true;
    // The sample that ends the sweep is itself over the limit. It is not stored, yet it must still
    // close the sweep, and the complete sweep keeps both its 8 samples and its mark as truncated.
    small.OnSample(end);
    QCOMPARE(small.CompleteSweepSize(), std::size_t(8));
    QVERIFY(small.Truncated());

    // A new run starts empty, from sweep 0.
    recorder.OnRunStart();
    QVERIFY(recorder.Empty());
    QVERIFY(!recorder.Truncated());
    QCOMPARE(recorder.ProgressSweep(), std::int64_t(0));

    // The window's recorder follows its run from start-up, and a restart clears it.
    Tick(10);
    // Ten ticks are ten samples because the window starts with the program's model, at one step a
    // tick.
    QCOMPARE(window->Sweeps().Size(), std::size_t(10));
    window->btnStartClick();
    QVERIFY(window->Sweeps().Empty());
}

void tst_ResultFiles::dialogRemembersTheFolder()
{
    // Answers the dialog the command opens: the folder it opens in, then a file in another one.
    QDir(dir.path()).mkpath(QStringLiteral("first"));
    QDir(dir.path()).mkpath(QStringLiteral("second"));
    QStringList openedIn;
    const auto answer = [&](const QString &file) {
        // Triggering a command blocks inside the dialog until it is closed, so the answer has to
        // be queued beforehand and runs from the dialog's own event loop. The file name is
        // captured by value because the reference is gone by then; openedIn lives as long as the
        // test.
        QTimer::singleShot(0, this, [&, file] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QStringLiteral("dlgResultFile"));
            openedIn << dialog->directory().absolutePath();
            dialog->selectFile(file);
            // QFileDialog makes accept() protected, while QDialog's is public. The call is
            // virtual, so the cast only gets past the access rule.
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, checks included
        });
    };
    Tick(20);
    answer(dir.filePath(QStringLiteral("first/run")));
    child<QAction>("actExportSweep")->trigger();
    // The CSV filter's suffix was added.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("first/run.csv"))));
    // The header and twenty rows. Samples added to the file beyond the twenty ticks would show up
    // here.
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("first/run.csv"))).count('\n'), 21);
    QVERIFY(window->StatusText(1).contains(QStringLiteral("run.csv")));

    answer(dir.filePath(QStringLiteral("second/chart.pdf")));
    child<QAction>("actSaveChartImage")->trigger();
    QVERIFY(ReadAll(dir.filePath(QStringLiteral("second/chart.pdf"))).startsWith("%PDF-"));

    answer(dir.filePath(QStringLiteral("second/again.csv")));
    child<QAction>("actExportSweep")->trigger();
    // Three entries show that all three dialogs were really answered. The first folder is not
    // compared, as nothing was remembered for it by this test.
    QCOMPARE(openedIn.size(), 3);
    // The picture's dialog opens where the CSV was saved, and the next CSV dialog where the
    // picture was: the commands share one remembered folder.
    QCOMPARE(openedIn[1], QDir(dir.filePath(QStringLiteral("first"))).absolutePath());
    QCOMPARE(openedIn[2], QDir(dir.filePath(QStringLiteral("second"))).absolutePath());
}

// The result files need the run, not the main window: a bare engine and its sweeps, with only the
// status request set, save, load and export; a picture without a chart is refused, not a crash.
void tst_ResultFiles::bareHostCarriesTheRun()
{
    // The order of the members matters, because they are built from top to bottom: the engine
    // takes the view, and the host takes the engine and the sweeps. The status callback holds this
    // object's address, so a BareRun must stay where it was made.
    struct BareRun
    {
        TimerOnlyView control;
        RunEngine engine {control};
        SweepRecorder sweeps;
        QStringList status;
        RunHost host {engine, sweeps};
        BareRun()
        {
            engine.AddListener(&sweeps);
            host.showStatus = [this](const QString &text) { status << text; };
        }
    };
    BareRun from, to;
    RunSetup cell;
    cell.type = FindPreset("CH");
    cell.timeBase = 1200;
    cell.current = 300;
    cell.bars = {{BarId::D, 3}};
    QVERIFY(ApplyRunSetup(from.engine, cell));
    // The set-up is applied first, so that the forty ticks form one run under these settings from
    // its first tick.
    from.engine.StartRun();
    for (int i = 0; i < 40; ++i)
        from.engine.Tick();
    ResultFiles saving(from.host);
    const QString path = dir.filePath(QStringLiteral("bare.spikarium"));
    QCOMPARE(saving.SaveParameters(path), QString());
    // The second engine starts with another type and a cleared set-up. The two can only match
    // afterwards if the file carried the settings over.
    cell = RunSetup {};
    cell.type = FindPreset("RS");
    QVERIFY(ApplyRunSetup(to.engine, cell));
    ResultFiles loading(to.host);
    QCOMPARE(loading.LoadParameters(path), QString());
    QCOMPARE(SetupText(SetupOf(to.engine)), SetupText(SetupOf(from.engine)));
    // Each run has its own status list, so the message about saving went to the first one and this
    // one holds only the message about loading.
    QCOMPARE(to.status.size(), 1);
    QVERIFY(to.status.front().contains(QStringLiteral("bare.spikarium")));

    const QString csv = dir.filePath(QStringLiteral("bare.csv"));
    QCOMPARE(saving.ExportSweep(csv), QString());
    // The header and one line for each of the forty ticks.
    QCOMPARE(ReadAll(csv).count('\n'), 1 + 40);
    const QString png = dir.filePath(QStringLiteral("bare.png"));
    // Here a message is the expected result: this host has no chart to draw, and no file may be
    // left behind.
    QVERIFY(!saving.SaveChartImage(png, PictureFormat::Png).isEmpty());
    QVERIFY(!QFile::exists(png));
}

void tst_ResultFiles::parameterRoundTrip()
{
    // Settings away from the type's on every count, made before the first tick, so that the run
    // started afterwards is the batch mode's.
    child<QScrollBar>("sbT")->setValue(1500);
    child<TmkRangeSlider>("rngInput")->SetMaxPosition(1400);
    child<TmkRangeSlider>("rngInput")->SetMinPosition(120);
    child<AnalogSlider>("slidCurrentIn")->SetValue(80);
    child<QScrollBar>("sbCap")->setValue(120);
    child<QScrollBar>("sbB")->setValue(3);
    // Scroll bars hold whole numbers. The options of the batch run below show the values they
    // stand for: 5 here is a = 0.05, and 45 on sbVt is Vt = -45.
    child<QScrollBar>("sbA")->setValue(5);
    child<QScrollBar>("sbVt")->setValue(45);
    const QString saved = SetupText(SetupOf(window->Engine()));
    // Makes sure that the controls did reach the engine. If they had not, the round trip would
    // only compare default settings.
    QVERIFY(saved.contains(QStringLiteral("T1500 [120,1400] I80")));

    const QString path = dir.filePath(QStringLiteral("cell.spikarium"));
    QCOMPARE(window->Results()->SaveParameters(path), QString());
    const QByteArray document = ReadAll(path);
    QVERIFY(document.contains("\"format\": \"spikarium-parameters\""));
    QVERIFY(document.contains("\"window\": [120, 1400]"));

    // Another type, then the file: everything comes back, and the status bar names the file.
    child<QAction>("mnuCH")->trigger();
    // Confirms that there is something for the file to bring back.
    QVERIFY(SetupText(SetupOf(window->Engine())) != saved);
    QCOMPARE(window->Results()->LoadParameters(path), QString());
    QCOMPARE(SetupText(SetupOf(window->Engine())), saved);
    QVERIFY(window->StatusText(1).contains(QStringLiteral("cell.spikarium")));
    QVERIFY(child<QTimer>("tmrCycle")->isActive());
    QCOMPARE(window->windowTitle(), QStringLiteral("Spikarium:  - Regular Spiking [RS]"));

    // The window's run, the file's batch run and the batch run of the same options agree.
    const int ticks = 1502 + 100;
    Tick(ticks);
    const QString csv = dir.filePath(QStringLiteral("window.csv"));
    QCOMPARE(window->Results()->ExportSweep(csv), QString());
    const QMap<qint64, QByteArray> fromFile
        = BatchRows({"--params", path, "--ticks", QString::number(ticks)});
    const QMap<qint64, QByteArray> fromOptions
        = BatchRows({"--type", "RS", "--time-base", "1500", "--window", "120:1400", "--current",
                     "80", "--set", "Cap=120", "--set", "b=3", "--set", "a=0.05", "--set", "Vt=-45",
                     "--ticks", QString::number(ticks)});
    QCOMPARE(fromFile.size(), ticks);
    QVERIFY(fromFile == fromOptions);
    const QList<QByteArray> lines = ReadAll(csv).split('\n');
    QCOMPARE(lines.size() - 2, ticks);
    for (qsizetype i = 1; i < lines.size() - 1; ++i) {
        // As in the sweep test, the sweep number and the spike flag are cut off. Since nothing was
        // dropped, line i is tick i - 1.
        const qsizetype first = lines[i].indexOf(',');
        QCOMPARE(lines[i].mid(first + 1, lines[i].lastIndexOf(',') - first - 1),
                 fromFile.value(i - 1));
    }

    // A dropped file is opened the same way.
    child<QAction>("mnuFS")->trigger();
    // The events keep only a pointer to this data, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    // Events sent by hand arrive whether or not the entry was accepted. In a real drag the drop
    // follows only an accepted entry, so that is checked separately.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // Waits for the settings, as the file may be loaded after the drop event has returned.
    QTRY_COMPARE(SetupText(SetupOf(window->Engine())), saved);
}

void tst_ResultFiles::preciseModelsRoundTrip()
{
    // The book's model and a feature are saved with their values and come back in their model,
    // whatever the window runs in between.
    RunEngine &engine = window->Engine();
    engine.LoadBookType(*FindBookType("TC"));
    // Moves a value away from the type's own, so that the file must carry the value and not just
    // the type's name.
    QVERIFY(engine.SetPreciseValue("b", 14.5));
    engine.SetCurrent(-1482); // on the slider's grid whatever its step
    const QString book = dir.filePath(QStringLiteral("tc.spikarium"));
    QCOMPARE(window->Results()->SaveParameters(book), QString());
    QVERIFY(ReadAll(book).contains("\"model\": \"book\""));
    // Noted now, because the same engine is about to load the feature and overwrite these
    // settings.
    const QString bookSetup = SetupText(SetupOf(engine));

    engine.LoadFeature(*FindFeature("rebound-burst"));
    QVERIFY(engine.SetPreciseValue("c", -53));
    const QString feature = dir.filePath(QStringLiteral("burst.spikarium"));
    QCOMPARE(window->Results()->SaveParameters(feature), QString());
    const QString featureSetup = SetupText(SetupOf(engine));

    // Leaves both precise models, so that loading the book's file has to switch the model back as
    // well.
    child<QAction>("actModelProgram")->trigger();
    child<QAction>("mnuRS")->trigger();
    QCOMPARE(engine.Model(), ModelKind::Program);
    QCOMPARE(window->Results()->LoadParameters(book), QString());
    // The Model submenu follows the file's model.
    QVERIFY(child<QAction>("actModelBook")->isChecked());
    QCOMPARE(engine.Model(), ModelKind::Book);
    QCOMPARE(engine.LoadedBookType(), FindBookType("TC"));
    QCOMPARE(*engine.Value("b"), 14.5);
    QCOMPARE(engine.current.Value, -1482.0F);
    QCOMPARE(SetupText(SetupOf(engine)), bookSetup);

    // Loaded straight over the book's type, without passing through the program's model in
    // between.
    QCOMPARE(window->Results()->LoadParameters(feature), QString());
    QCOMPARE(engine.LoadedFeature(), FindFeature("rebound-burst"));
    QCOMPARE(*engine.Value("c"), -53.0);
    // The feature's own stimulus, not the program's default.
    QCOMPARE(engine.NextProtocol(), FindFeature("rebound-burst")->protocol);
    QCOMPARE(SetupText(SetupOf(engine)), featureSetup);
}

void tst_ResultFiles::badParameterFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // "<dir>": a folder; "<none>": no such file
    QTest::addColumn<QString>("message"); // a part of the one-line message

    // The object is left open: a row adds its own keys and the closing brace. The malformed row
    // does so without the brace.
    const QByteArray head = "{\"format\": \"spikarium-parameters\", \"version\": 1, ";
    QTest::newRow("malformed JSON") << head + "\"type\": \"RS\","
                                    << "malformed JSON at line 1";
    QTest::newRow("wrong format name")
        << QByteArray("{\"format\": \"csv\", \"version\": 1, \"type\": \"RS\"}")
        << "expected \"spikarium-parameters\"";
    QTest::newRow("newer version")
        << QByteArray("{\"format\": \"spikarium-parameters\", \"version\": 4, \"type\": \"RS\"}")
        << "version 4 is newer";
    QTest::newRow("missing key") << head + "\"Cap\": 100}"
                                 << "missing key \"type\"";
    QTest::newRow("unknown key") << head + "\"type\": \"RS\", \"tau\": 1}"
                                 << "unknown key \"tau\"";
    QTest::newRow("non-number") << head + "\"type\": \"RS\", \"b\": \"3\"}"
                                << "\"b\" is \"3\", not a number";
    QTest::newRow("parameter out of range") << head + "\"type\": \"RS\", \"Cap\": 500}"
                                            << "\"Cap\" is 500, outside 1..200";
    QTest::newRow("current out of range") << head + "\"type\": \"RS\", \"current\": 150}"
                                          << "\"current\" is 150, outside 0..100 pA for RS";
    // The upper limit of 990 would suit a longer time base, but the file's own is 500, and the
    // window is judged against that.
    QTest::newRow("window beyond the time base")
        << head + "\"type\": \"RS\", \"time_base\": 500, \"window\": [11, 990]}"
        << "\"window\" is [11, 990], outside 1 <= min <= max <= 500";
    // The spaces alone are 16 * 1024 * 1024 bytes, exactly 16384 KiB, and the keys take the file
    // over the limit. Spaces mean nothing in JSON, so its size is the only thing to refuse.
    QTest::newRow("huge file") << head + "\"type\": \"RS\"" + QByteArray(16 * 1024 * 1024, ' ')
            + "}"
                               << "larger than 16384 KiB";
    QTest::newRow("directory") << QByteArray("<dir>") << "is a directory";
    QTest::newRow("unreadable path") << QByteArray("<none>") << "No such file";
}

void tst_ResultFiles::badParameterFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    QString path = dir.filePath(QStringLiteral("bad.spikarium"));
    // The folder is shared by the rows, so the file of the row before is removed first.
    QFile::remove(path);
    if (content == "<dir>")
        path = dir.path();
    else if (content == "<none>")
        path = dir.filePath(QStringLiteral("missing/bad.spikarium"));
    else
        WriteFile(path, content);

    // The window: the message names the file and the fault; nothing changes.
    Tick(5);
    const QString before = SetupText(SetupOf(window->Engine()));
    const QString status = window->StatusText(1);
    const QString error = window->Results()->LoadParameters(path);
    QVERIFY2(error.contains(message), qPrintable(error));
    // The message begins with the file's name in quotes. The batch mode puts its own prefix in
    // front, which is checked further down.
    QVERIFY2(error.startsWith(QLatin1Char('\'')), qPrintable(error));
    QVERIFY(!error.contains(QLatin1Char('\n')));
    QCOMPARE(SetupText(SetupOf(window->Engine())), before);
    QCOMPARE(window->Engine().TickCount, std::int64_t(5));
    QVERIFY(child<QTimer>("tmrCycle")->isActive());
    QCOMPARE(window->StatusText(1), status);

    // The batch mode: one line, exit code 2, no output file.
    const QString output = dir.filePath(QStringLiteral("out.csv"));
    // The same file goes through the command line, where the same part of the message must appear.
    const BatchBytes batch = BatchAsBytes({"--params", path, "--output", output});
    QCOMPARE(batch.code, 2);
    QVERIFY2(batch.err.contains(message.toUtf8()), batch.err.constData());
    QVERIFY(batch.err.startsWith("spikarium: --params '"));
    QCOMPARE(batch.err.count('\n'), 1);
    QVERIFY(batch.err.endsWith('\n'));
    QVERIFY(!QFile::exists(output));
}

void tst_ResultFiles::paramsOptionUnderTheCommandLine_data()
{
    // A row states the run twice, with the file and purely as options, and both must give the same
    // bytes. A row with an error text expects a refusal and leaves the second list empty.
    QTest::addColumn<QStringList>("withFile"); // with --params FILE before them
    QTest::addColumn<QStringList>("asOptions"); // the same run without the file; empty: refused
    QTest::addColumn<QString>("error");

    // The file: RS with T = 1500, window [120, 1400], 80 pA, b = 3.
    const QStringList file {"--type",   "RS",        "--time-base", "1500",  "--window",
                            "120:1400", "--current", "80",          "--set", "b=3"};
    QTest::newRow("the file alone") << QStringList() << file << QString();
    QTest::newRow("the same --type") << QStringList {"--type", "rs"} << file << QString();
    QTest::newRow("--set after the file's")
        << QStringList {"--set", "b=-1", "--set", "d=80"}
        << file + QStringList {"--set", "b=-1", "--set", "d=80"} << QString();
    QTest::newRow("--current and --window override")
        << QStringList {"--current", "20", "--window", "5:500"}
        << QStringList {"--type", "RS",        "--time-base", "1500",  "--window",
                        "5:500",  "--current", "20",          "--set", "b=3"}
        << QString();
    // A new time base puts the window back to [11, T - 10], the file's with it.
    QTest::newRow("--time-base resets the file's window")
        << QStringList {"--time-base", "800"}
        << QStringList {"--type", "RS", "--time-base", "800", "--current", "80", "--set", "b=3"}
        << QString();
    QTest::newRow("the file's own time base keeps its window")
        << QStringList {"--time-base", "1500"} << file << QString();
    QTest::newRow("another --type")
        << QStringList {"--type", "FS"} << QStringList() << "--type FS and the type RS of";
    QTest::newRow("--params twice") << QStringList {"--params", "x.spikarium"} << QStringList()
                                    << "option --params given more than once";
}

void tst_ResultFiles::paramsOptionUnderTheCommandLine()
{
    QFETCH(QStringList, withFile);
    QFETCH(QStringList, asOptions);
    QFETCH(QString, error);

    const QString path = dir.filePath(QStringLiteral("options.spikarium"));
    WriteFile(path,
              "{\"format\": \"spikarium-parameters\", \"version\": 1, \"type\": \"RS\", "
              "\"k\": 0.7, \"b\": 3, \"current\": 80, \"time_base\": 1500, "
              "\"window\": [120, 1400]}\n");
    // More than one sweep of the file's time base (1502 ticks), so the comparison also covers the
    // start of a second sweep.
    const QStringList length {"--ticks", "1700"};
    const BatchBytes run = BatchAsBytes(QStringList {"--params", path} + withFile + length);
    if (!error.isEmpty()) {
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(error.toUtf8()), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
        return;
    }
    QCOMPARE(run.code, 0);
    // The file's k is no --set k of the user's: no warning.
    QCOMPARE(run.err, QByteArray());
    const BatchBytes reference = BatchAsBytes(asOptions + length);
    QCOMPARE(reference.code, 0);
    // The header and 1700 rows, which rules out two outputs that are equal only because both are
    // cut short.
    QCOMPARE(run.out.count('\n'), 1701);
    QVERIFY(run.out == reference.out);

    // The f-I curve takes the same set-up; its rows set the current, the file's is left out.
    if (withFile.contains(QStringLiteral("--current")))
        return;
    QStringList fiOptions = asOptions;
    // The value after --current is removed before the name, since the name is needed to find it.
    // This relies on the list holding --current: otherwise the index would be -1 + 1 = 0 and the
    // first option would go.
    fiOptions.removeAt(fiOptions.indexOf(QStringLiteral("--current")) + 1);
    fiOptions.removeAll(QStringLiteral("--current"));
    const QStringList fi {"--fi", "0:100:5"};
    const BatchBytes curve = BatchAsBytes(QStringList {"--params", path} + withFile + fi);
    QCOMPARE(curve.code, 0);
    // The header and five rows: the last number of the range counts the points. As a step of 5 it
    // would give 21 rows.
    QCOMPARE(curve.out.count('\n'), 6);
    QVERIFY(curve.out == BatchAsBytes(fiOptions + fi).out);
}

void tst_ResultFiles::windowFileArgument_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("window");
    QTest::addColumn<QString>("file");

    // This source file serves as a file that exists but does not have the parameter files' suffix.
    const QString existing = QFINDTESTDATA("tst_resultfiles.cpp");
    QTest::newRow("a parameter file") << QStringList {"cell.spikarium"} << true << "cell.spikarium";
    QTest::newRow("any letter case") << QStringList {"Cell.SPIKARIUM"} << true << "Cell.SPIKARIUM";
    QTest::newRow("with Qt's options")
        << QStringList {"-platform", "offscreen", "run.spikarium", "-reverse"} << true
        << "run.spikarium";
    QTest::newRow("an existing file") << QStringList {existing} << true << existing;
    // Neither the suffix nor an existing file speaks for a window here, in contrast to the first
    // row, where the suffix is enough although the file need not exist.
    QTest::newRow("a missing file of another kind") << QStringList {"cell.csv"} << false << "";
    QTest::newRow("two files") << QStringList {"a.spikarium", "b.spikarium"} << false << "";
    QTest::newRow("with the program's options")
        << QStringList {"--params", "cell.spikarium"} << false << "";
    QTest::newRow("a folder") << QStringList {QDir::tempPath()} << false << "";
    // No argument still means the window, just without a file to open.
    QTest::newRow("nothing") << QStringList() << true << "";
}

void tst_ResultFiles::windowFileArgument()
{
    QFETCH(QStringList, args);
    // Within this function the name hides the fixture's window, which the test does not need.
    QFETCH(bool, window);
    QFETCH(QString, file);

    std::vector<std::string> list;
    for (const QString &arg : args)
        list.push_back(arg.toStdString());
    QCOMPARE(ChooseMode(list) == ProgramMode::Window, window);
    const std::optional<std::string> named = WindowFileArgument(list);
    // No file and an empty name look the same here. The table writes both as an empty string.
    QCOMPARE(QString::fromStdString(named.value_or(std::string())), file);
}

// Supplies main() with the application object that the widgets need. The moc file follows because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_ResultFiles)
#include "tst_resultfiles.moc"
