// What a user keeps of a run, through the main window: the chart as a picture, the sweeps as CSV,
// and the commands in the chart's context menu and the Analysis window's File menu.

#include "AnalysisWindow.h"
#include "Batch.h"
#include "LayerChart.h"
#include "ResultFiles.h"
#include "SweepRecorder.h"
#include "tst_window_fixture.h"
#include "uModels.h"

#include <qcustomplot.h>

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sstream>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The batch mode's CSV for the arguments, by tick number (the header aside).
QMap<qint64, QByteArray> BatchRows(const QStringList &args)
{
    std::vector<std::string> list;
    for (const QString &arg : args)
        list.push_back(arg.toStdString());
    std::ostringstream out;
    std::ostringstream err;
    if (RunBatch(list, out, err) != 0)
        qWarning() << "batch failed:" << err.str().c_str();
    QMap<qint64, QByteArray> rows;
    const QList<QByteArray> lines = QByteArray::fromStdString(out.str()).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            rows.insert(lines[i].left(lines[i].indexOf(',')).toLongLong(), lines[i]);
    }
    return rows;
}

QStringList MenuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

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

private:
    void Tick(int count)
    {
        for (int i = 0; i < count; ++i)
            window->tmrCycleTimer();
    }

    QTemporaryDir dir;
};

void tst_ResultFiles::initTestCase()
{
    // The remembered folder goes to a test location, not to the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
}

void tst_ResultFiles::init()
{
    CreateWindow();
}

void tst_ResultFiles::cleanup()
{
    DestroyWindow();
}

void tst_ResultFiles::commandsInBothMenus()
{
    const QMenu *chartMenu = child<QMenu>("mnuChart");
    QVERIFY(chartMenu->actions().contains(child<QAction>("actSaveChartImage")));
    QVERIFY(chartMenu->actions().contains(child<QAction>("actExportSweep")));

    // The Analysis window's File menu: the commands first, its own Close last; its plots are
    // offered by name.
    TfrmAnalysis *analysis = window->AnalysisWindow();
    auto *plot = new QCustomPlot(analysis);
    plot->setObjectName(QStringLiteral("plotTest"));
    plot->setAccessibleName(QStringLiteral("Test plot"));
    QMenu *file = analysis->FileMenu();
    emit file->aboutToShow();
    const QStringList texts = MenuTexts(file);
    QCOMPARE(texts.first(), QStringLiteral("Save Chart Image…"));
    QVERIFY(texts.contains(QStringLiteral("Save Plot Image")));
    QVERIFY(texts.contains(QStringLiteral("Export Sweep as CSV…")));
    QCOMPARE(texts.last(), file->findChild<QAction *>(QStringLiteral("actAnalysisClose"))->text());
    auto *plots = file->findChild<QMenu *>(QStringLiteral("mnuSavePlotImage"));
    QVERIFY(plots && plots->isEnabled());
    QVERIFY(MenuTexts(plots).contains(QStringLiteral("Test plot…")));

    const QString path = dir.filePath(QStringLiteral("plot.png"));
    QCOMPARE(window->Results()->SavePlotImage(*plot, path, PictureFormat::Png), QString());
    QVERIFY(ReadAll(path).startsWith("\x89PNG"));
}

void tst_ResultFiles::chartPictures()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Tick(400);
    auto *chart = child<LayerChart>("Chart");
    ResultFiles *results = window->Results();

    const QString png = dir.filePath(QStringLiteral("chart.png"));
    QCOMPARE(results->SaveChartImage(png, PictureFormat::Png), QString());
    const QImage saved(png);
    QVERIFY(saved.convertToFormat(QImage::Format_ARGB32)
            == chart->grab().toImage().convertToFormat(QImage::Format_ARGB32));

    const QString doubled = dir.filePath(QStringLiteral("chart2x.png"));
    QCOMPARE(results->SaveChartImage(doubled, PictureFormat::PngDouble), QString());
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
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old\n");
    }
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    Tick(10);
    const QString message = window->Results()->ExportSweep(path);
    QVERIFY2(message.startsWith(QStringLiteral("cannot write '")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("kept.csv")));
    QVERIFY(window->Results()->SaveChartImage(path, PictureFormat::Pdf).startsWith("cannot write"));
    QCOMPARE(ReadAll(path), QByteArray("old\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("kept").size(), 1);

    const QString missing = dir.filePath(QStringLiteral("none/x.png"));
    QVERIFY(window->Results()->SaveChartImage(missing, PictureFormat::Png).startsWith("cannot"));
    QVERIFY(!QFile::exists(missing));
}

void tst_ResultFiles::sweepEqualsBatchRows_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("timeBase"); // 0: as the type loads it
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("rows"); // what the export holds

    // A sweep of T ms has T + 2 ticks: sweep times 0 .. T + 1.
    QTest::newRow("first sweep in progress") << "RS" << 0 << 500 << 500;
    QTest::newRow("one complete sweep") << "RS" << 0 << 1002 << 1002;
    QTest::newRow("complete and in progress") << "CH" << 0 << 1302 << 1302;
    QTest::newRow("older sweeps dropped") << "FS" << 0 << 3 * 1002 + 10 << 1002 + 10;
    QTest::newRow("longest sweep") << "IB" << 3000 << 3002 + 3002 + 7 << 3002 + 7;
}

void tst_ResultFiles::sweepEqualsBatchRows()
{
    QFETCH(QString, type);
    QFETCH(int, timeBase);
    QFETCH(int, ticks);
    QFETCH(int, rows);

    // A run the user did not touch since its start: set up before the first tick, then started.
    const QString menuItem = QStringLiteral("mnu") + type;
    QAction *item = child<QAction>(menuItem.toLatin1().constData());
    item->trigger();
    QStringList args {QStringLiteral("--type"), type, QStringLiteral("--ticks"),
                      QString::number(ticks)};
    if (timeBase) {
        child<QScrollBar>("sbT")->setValue(timeBase);
        window->btnStartClick();
        args << QStringLiteral("--time-base") << QString::number(timeBase);
    }
    Tick(ticks);

    const QString path = dir.filePath(QStringLiteral("sweep.csv"));
    QCOMPARE(window->Results()->ExportSweep(path), QString());
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    QCOMPARE(lines.first(), QByteArray("tick,t_ms,I_pA,v_mV,u_pA,spike"));
    QCOMPARE(lines.last(), QByteArray()); // a complete last line
    QCOMPARE(lines.size() - 2, rows);

    const QMap<qint64, QByteArray> batch = BatchRows(args);
    QCOMPARE(batch.size(), ticks);
    const float c = window->Engine().model.c;
    int spikes = 0;
    for (qsizetype i = 1; i < lines.size() - 1; ++i) {
        const QByteArray &line = lines[i];
        const qsizetype lastComma = line.lastIndexOf(',');
        const QByteArray spike = line.mid(lastComma + 1);
        QVERIFY(spike == "0" || spike == "1");
        const qint64 tick = line.left(line.indexOf(',')).toLongLong();
        QCOMPARE(tick, qint64(ticks - rows + i - 1));
        QCOMPARE(line.left(lastComma), batch.value(tick));
        // A spike's step resets the potential to c.
        if (spike == "1") {
            ++spikes;
            QCOMPARE(line.split(',').at(3).toFloat(), c);
        }
    }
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
            sample.sweepEnd = s < 2 && i == sweeps[s] - 1;
            recorder.OnSample(sample);
        }
    }
    QCOMPARE(recorder.CompleteSweepSize(), std::size_t(3));
    QCOMPARE(recorder.ProgressSweepSize(), std::size_t(4));
    for (std::size_t i = 0; i < recorder.Size(); ++i)
        QCOMPARE(recorder.At(i).tick, std::int64_t(5 + i));
    QVERIFY(!recorder.Truncated());

    // An over-long sweep keeps its start; a new run starts empty.
    for (std::size_t i = 0; i < SweepRecorder::MaxSweepSamples + 5; ++i)
        recorder.OnSample(Sample {});
    QCOMPARE(recorder.ProgressSweepSize(), SweepRecorder::MaxSweepSamples);
    QVERIFY(recorder.Truncated());
    recorder.OnRunStart();
    QVERIFY(recorder.Empty());
    QVERIFY(!recorder.Truncated());

    // The window's recorder follows its run from start-up, and a restart clears it.
    Tick(10);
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
        QTimer::singleShot(0, this, [&, file] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QStringLiteral("dlgResultFile"));
            openedIn << dialog->directory().absolutePath();
            dialog->selectFile(file);
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, checks included
        });
    };
    Tick(20);
    answer(dir.filePath(QStringLiteral("first/run")));
    child<QAction>("actExportSweep")->trigger();
    // The CSV filter's suffix was added.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("first/run.csv"))));
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("first/run.csv"))).count('\n'), 21);
    QVERIFY(window->StatusText(1).contains(QStringLiteral("run.csv")));

    answer(dir.filePath(QStringLiteral("second/chart.pdf")));
    child<QAction>("actSaveChartImage")->trigger();
    QVERIFY(ReadAll(dir.filePath(QStringLiteral("second/chart.pdf"))).startsWith("%PDF-"));

    answer(dir.filePath(QStringLiteral("second/again.csv")));
    child<QAction>("actExportSweep")->trigger();
    QCOMPARE(openedIn.size(), 3);
    QCOMPARE(openedIn[1], QDir(dir.filePath(QStringLiteral("first"))).absolutePath());
    QCOMPARE(openedIn[2], QDir(dir.filePath(QStringLiteral("second"))).absolutePath());
}

QTEST_MAIN(tst_ResultFiles)
#include "tst_resultfiles.moc"
