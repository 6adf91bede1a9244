// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings in the window: a file the test writes read off the GUI thread, the chooser's view of
// it, the recorded stimulus as the protocol, the recorded potential in black over the model's with
// its legend entry, the time base following the sweep; a bad file as one message that changes
// nothing; and the Analysis window's "Recording" section for a recording of the model itself.
#include "AnalogSlider.h"
#include "AnalysisWindow.h"
#include "ChartMenu.h"
#include "FeatureModel.h"
#include "LayerChart.h"
#include "RecordingChooser.h"
#include "RecordingSection.h"
#include "RecordingView.h"
#include "SweepOverlay.h"
#include "tst_window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Checks the window's handling of recordings end to end with small files made from the formulas
// Stimulus and Potential, so that the expected numbers can be worked out by hand. A test writes a
// file into the shared temporary directory, opens it through OpenAndChoose, accepts the chooser
// and then reads the window's recording, protocol, chart and status. Where the model has to run,
// RunSweeps ticks the window's timer slot directly instead of waiting for real time. Messages go
// through a hook into one list, which the tests check and which also ends the wait for a chooser.
// Protocol is declared a metatype so that it can be a column of test data.
Q_DECLARE_METATYPE(Protocol)

namespace {

constexpr int Sweeps = 2;
// The tests spell out what follows from these constants: 0.5 ms gives "2 kHz", and 1200 samples of
// it give "600 ms per sweep" and a time base of 600. Change them together with those literals.
constexpr double IntervalMs = 0.5;
constexpr int Samples = 1200; // 600 ms

// The stimulus of a two-sweep step family: 0 pA, then from 100 ms to 400 ms 100 pA + 50 pA per
// sweep.
double Stimulus(int sweep, int i)
{
    // The step covers samples 200 to 799, its end excluded. Sample 300 of sweep 1 is at 150 ms and
    // gives 100 + 50 * 1 = 150 pA, the value checked after the file has been read.
    const double t = i * IntervalMs;
    return t >= 100 && t < 400 ? 100 + 50 * sweep : 0;
}

double Potential(int sweep, int i)
{
    // Samples 199, 399 and so on to 1199 are spikes one sample wide, six per sweep. The baseline
    // is -65 mV in sweep 0 and -64 mV in sweep 1, so the two sweeps can be told apart.
    return i % 200 == 199 ? 25.0 : -65.0 + sweep; // a spike every 100 ms
}

// Nine significant digits bring a float back unchanged from its text, which matters where the
// model's own trace is written out and compared with the model again.
std::string Num(double x)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", x);
    return buffer;
}

std::string CsvText()
{
    // One row per sample with the sweep's number in front; the time starts again at 0 in the
    // second sweep.
    std::string text = "sweep,t_ms,v_mV,I_pA\n";
    for (int s = 0; s < Sweeps; ++s)
        for (int i = 0; i < Samples; ++i)
            text += std::to_string(s) + "," + Num(i * IntervalMs) + "," + Num(Potential(s, i)) + ","
                + Num(Stimulus(s, i)) + "\n";
    return text;
}

// Volts and nanoamperes: the window shows the same numbers.
std::string AtfText()
{
    // The second line counts the optional header records, here the "Signals=" one, and the
    // columns: 1 + 2 * 2 = 5, the time and a voltage and current pair for each sweep. Both counts
    // must agree with what is written below.
    std::string text = "ATF\t1.0\n1\t" + std::to_string(1 + 2 * Sweeps) + "\n";
    text += "\"Signals=\"";
    for (int s = 0; s < Sweeps; ++s)
        text += "\t\"Vm\"\t\"Im\"";
    // Sweeps stand side by side as columns here, numbered from 1, and the units are in the column
    // titles.
    text += "\n\"Time (s)\"";
    for (int s = 1; s <= Sweeps; ++s)
        text += "\t\"Trace #" + std::to_string(s) + " (V)\"\t\"Trace #" + std::to_string(s)
            + " (nA)\"";
    text += "\n";
    for (int i = 0; i < Samples; ++i) {
        // Milliseconds become seconds, mV become V and pA become nA, each by a factor of 1000. The
        // 150 pA of sweep 1 is written as 0.15 and must come back as 150.
        text += Num(i * IntervalMs / 1000);
        for (int s = 0; s < Sweeps; ++s)
            text += "\t" + Num(Potential(s, i) / 1000) + "\t" + Num(Stimulus(s, i) / 1000);
        text += "\n";
    }
    return text;
}

void WriteFile(const QString &path, const std::string &text)
{
    // Binary mode keeps line ends as given on every platform and leaves the bytes of the non-text
    // files alone. The stream closes on return, so the file is complete before a test opens it.
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << text;
}

bool HasBlackTrace(const ChartBackdrop &backdrop)
{
    // Colour and layer must both match: a black trace on another layer, or another colour on this
    // one, does not count as the recording.
    for (const ChartBackdrop::Trace &t : backdrop.traces)
        if (t.color == SweepOverlay::RecordingColor && t.layer == SweepOverlay::Layer)
            return true;
    return false;
}

} // namespace

class tst_RecordingWindow : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openShowsChooserThenOverlay_data();
    void openShowsChooserThenOverlay();
    void badFileOneMessageNothingChanges_data();
    void badFileOneMessageNothingChanges();
    void largeFileReadBesideTheWindow();
    void parameterFilesStayParameterFiles_data();
    void parameterFilesStayParameterFiles();
    void analysisOfTheModelItself();
    void heldAgainstAModelInPicoamperes();
    void closeBringsBackTheStimulus_data();
    void closeBringsBackTheStimulus();

private:
    // Opens path as the command line and a drop do and returns the chooser once it is up.
    RecordingChooser *OpenAndChoose(const QString &path);
    // Ticks until the model ended n more sweeps of the recording.
    void RunSweeps(int n);

    // Lives as long as the test object, so files of earlier rows and tests stay there. The
    // "missing" row depends on no test writing gone.csv.
    QTemporaryDir dir;
    QStringList messages;
};

void tst_RecordingWindow::init()
{
    // A new window for each test function and data row, set to RS, so that no recording, protocol
    // or model carries over from the one before.
    CreateWindow();
    window->mnuRSClick();
    messages.clear();
    // Keeps the text and drops the title. The hook belongs to the class and not to a window, and
    // it captures this test object, so cleanup has to take it away again.
    RecordingView::MessageHook = [this](const QString &, const QString &text) { messages << text; };
}

void tst_RecordingWindow::cleanup()
{
    // Removed before the window goes, so that nothing said while it is being destroyed reaches the
    // list.
    RecordingView::MessageHook = nullptr;
    DestroyWindow();
}

// Returns null if a message came instead of a chooser or if 20 s passed, so callers verify the
// pointer before they use it. A chooser still there from an earlier file would be found at once
// and taken for the new one: wait until it is deleted before opening a second file.
RecordingChooser *tst_RecordingWindow::OpenAndChoose(const QString &path)
{
    window->OpenFile(path);
    // The read runs on its own thread; the event loop goes on meanwhile.
    RecordingChooser *chooser = nullptr;
    QDeadlineTimer deadline(20000);
    while (!(chooser = window->findChild<RecordingChooser *>(QStringLiteral("dlgRecording")))
           && messages.isEmpty() && !deadline.hasExpired())
        QTest::qWait(10);
    return chooser;
}

void tst_RecordingWindow::RunSweeps(int n)
{
    // The spy starts here, so sweeps that ended before the call do not count. The cap on ticks
    // turns a model that never ends a sweep into a failed comparison instead of an endless loop.
    QSignalSpy ended(window->Recordings(), &RecordingView::ModelSweepEnded);
    for (int tick = 0; tick < 20000 && ended.count() < n; ++tick)
        window->tmrCycleTimer();
    QCOMPARE(ended.count(), n);
}

void tst_RecordingWindow::openShowsChooserThenOverlay_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("voltage");
    QTest::addColumn<QString>("stimulus");
    QTest::newRow("CSV") << "cell.csv"
                         << "CSV"
                         << "v (mV)"
                         << "I (pA)";
    // The chooser names the channels in the file's own units; the conversion to mV and pA shows in
    // the recording after OK.
    QTest::newRow("ATF in V and nA") << "cell.atf"
                                     << "ATF"
                                     << "Vm (V)"
                                     << "Im (nA)";
}

void tst_RecordingWindow::openShowsChooserThenOverlay()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    QFETCH(QString, voltage);
    QFETCH(QString, stimulus);
    const QString path = dir.filePath(file);
    WriteFile(path, format == "CSV" ? CsvText() : AtfText());

    RecordingChooser *chooser = OpenAndChoose(path);
    QVERIFY2(chooser, qPrintable(messages.join('\n')));
    QCOMPARE(chooser->windowTitle(), QStringLiteral("Spikarium: Open Recording"));
    const QString summary = chooser->findChild<QLabel *>("lblRecordingSummary")->text();
    QVERIFY2(summary.contains("Format: " + format), qPrintable(summary));
    QVERIFY(summary.contains("Sweeps: 2"));
    QVERIFY2(summary.contains(voltage) && summary.contains(stimulus), qPrintable(summary));
    QVERIFY2(summary.contains("Sampling rate: 2 kHz"), qPrintable(summary));
    QVERIFY2(summary.contains("Duration: 600 ms per sweep"), qPrintable(summary));
    QCOMPARE(chooser->findChild<QListWidget *>("lstRecordingSweeps")->count(), Sweeps);
    QCOMPARE(chooser->findChild<QComboBox *>("cmbRecordingVoltage")->currentText(), voltage);
    QCOMPARE(chooser->findChild<QComboBox *>("cmbRecordingStimulus")->currentText(), stimulus);
    QVERIFY(!window->CurrentRecording()); // nothing before OK
    // Stands for pressing OK. The recording must be in place when this returns, since the next
    // line reads it without waiting.
    chooser->accept();

    const Recording *recording = window->CurrentRecording();
    QVERIFY(recording);
    QCOMPARE(int(recording->sweeps.size()), Sweeps);
    QCOMPARE(recording->sweeps[1].stimulusPa[300], 150.0f); // converted from nA
    QCOMPARE(recording->sweeps[0].voltageMv[0], -65.0f); // converted from V
    // The step family drives the model; the time base follows the sweep.
    const Protocol &protocol = window->Engine().ActiveProtocol();
    QCOMPARE(protocol.sweeps, Sweeps);
    QCOMPARE(int(window->Engine().model.T), 600);
    QVERIFY(window->StatusText(0).contains("step family")
            || window->StatusText(1).contains("step family"));

    // Black, on the potential layer, its own legend entry.
    LayerChart *chart = child<LayerChart>("Chart");
    QVERIFY(HasBlackTrace(chart->Backdrop()));
    QVERIFY(!chart->Backdrop().legend.empty());
    // The recording's entry comes first in the legend and carries the bare file name, not the
    // path.
    QCOMPARE(chart->Backdrop().legend.front().text, file);
    QCOMPARE(chart->Backdrop().legend.front().color, SweepOverlay::RecordingColor);

    // The overlay follows the family sweep the model runs.
    QCOMPARE(window->Recordings()->ShownSweep(), 0);
    RunSweeps(1);
    // RunSweeps stops on the tick that ends sweep 0. One more tick brings the model into sweep 1,
    // where the engine and the overlay must name the same sweep.
    window->tmrCycleTimer();
    QCOMPARE(window->Engine().FamilySweep(), 1);
    QCOMPARE(window->Recordings()->ShownSweep(), 1);

    // "Fit to Recording…" opens the fit window on it while it is open.
    QAction *fit = window->ChartContextMenu()->FitRecording();
    QCOMPARE(fit->objectName(), QStringLiteral("actFitRecording"));
    QCOMPARE(fit->text(), QStringLiteral("Fit to Recording…"));
    QVERIFY(fit->isEnabled());
    fit->trigger();
    QWidget *fitWindow = window->findChild<QWidget *>("frmFit");
    QVERIFY(fitWindow && fitWindow->isVisible());
    QCOMPARE(fitWindow->windowTitle(), QStringLiteral("Spikarium: Fit to Recording"));
    fitWindow->close();

    QAction *close = window->ChartContextMenu()->CloseRecording();
    QCOMPARE(close->objectName(), QStringLiteral("actCloseRecording"));
    QVERIFY(close->isEnabled());
    close->trigger();
    QVERIFY(!window->CurrentRecording());
    QVERIFY(!HasBlackTrace(chart->Backdrop()));
    QVERIFY(!close->isEnabled());
    QVERIFY(!fit->isEnabled());
    QVERIFY(messages.isEmpty());
}

void tst_RecordingWindow::badFileOneMessageNothingChanges_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents"); // none: no file
    QTest::addColumn<QString>("says");
    // A null array writes no file at all, while the empty but non-null one in the next row writes
    // a file of zero bytes. The test tells them apart by isNull.
    QTest::newRow("missing") << "gone.csv" << QByteArray() << "gone.csv";
    QTest::newRow("empty") << "empty.csv" << QByteArray("") << "empty.csv";
    // The last row breaks off after its time, with no potential.
    QTest::newRow("truncated CSV")
        << "cut.csv" << QByteArray("t_ms,v_mV\n0,-65\n0.5,") << "cut.csv";
    QTest::newRow("time going back")
        << "back.csv" << QByteArray("t_ms,v_mV\n0,-65\n1,-65\n0.5,-65\n")
        << "the time must increase";
    QTest::newRow("unknown binary") << "noise.dat" << QByteArray(4096, '\x5a') << "noise.dat";
}

void tst_RecordingWindow::badFileOneMessageNothingChanges()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(QString, says);
    // A recording already open stays open.
    const QString good = dir.filePath("good.csv");
    WriteFile(good, CsvText());
    RecordingChooser *chooser = OpenAndChoose(good);
    QVERIFY(chooser);
    chooser->accept();
    // Kept as a pointer: the check at the end asks for the very same recording, not for an equal
    // one read again. The protocol is copied, so it still holds the old state then.
    const Recording *before = window->CurrentRecording();
    QVERIFY(before);
    const Protocol protocol = window->Engine().ActiveProtocol();
    const float T = window->Engine().model.T;
    const int legend = int(child<LayerChart>("Chart")->Backdrop().legend.size());
    QTRY_VERIFY(!window->findChild<RecordingChooser *>("dlgRecording")); // deleted on close

    const QString path = dir.filePath(file);
    if (!contents.isNull())
        WriteFile(path, contents.toStdString());
    window->OpenFile(path);
    // No chooser is to come, so the wait is for the end of the read itself. Only after that do a
    // single message and a missing chooser mean anything.
    QTRY_VERIFY_WITH_TIMEOUT(!window->Recordings()->Reading(), 20000);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.front().contains(file) && messages.front().contains(says),
             qPrintable(messages.front()));
    QVERIFY(!window->findChild<RecordingChooser *>("dlgRecording"));
    QCOMPARE(window->CurrentRecording(), before);
    QVERIFY(window->Engine().ActiveProtocol() == protocol);
    QCOMPARE(window->Engine().model.T, T);
    QCOMPARE(int(child<LayerChart>("Chart")->Backdrop().legend.size()), legend);
}

// A large file is read while the window's event loop runs on (timers fire, the progress dialog
// follows), and Cancel ends the read with nothing opened and nothing to say but the status.
void tst_RecordingWindow::largeFileReadBesideTheWindow()
{
    const QString path = dir.filePath("large.csv");
    {
        // 40 sweeps of 50000 rows, two million rows or about 40 MB, enough for the read to last
        // over several timer ticks. The inner block closes the stream before the file is opened.
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << "sweep,t_ms,v_mV,I_pA\n";
        std::string rows;
        for (int s = 0; s < 40; ++s) {
            rows.clear();
            for (int i = 0; i < 50000; ++i)
                rows += std::to_string(s) + "," + std::to_string(i) + ".0,-65.125,"
                    + (i % 3 ? "0\n" : "0.5\n");
            out << rows;
        }
    }
    // The full read comes first. Its chooser is rejected and waited for, so the cancelled pass
    // starts with no chooser around and finding none really means that none was opened.
    for (const bool cancel : {false, true}) {
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(5);
        window->OpenFile(path);
        // Still reading right after OpenFile returned, which shows that the call itself does not
        // wait for the file.
        QVERIFY(window->Recordings()->Reading());
        if (cancel) {
            QProgressDialog *progress = nullptr;
            // The progress dialog need not be there at once, so it is polled for. Its push button
            // is Cancel.
            QTRY_VERIFY((progress = window->findChild<QProgressDialog *>("dlgRecordingProgress")));
            QPushButton *button = progress->findChild<QPushButton *>();
            QVERIFY(button);
            button->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window->Recordings()->Reading(), 60000);
        QVERIFY(messages.isEmpty());
        // Timers went on firing while the file was read.
        QVERIFY2(cancel || ticks >= 3, qPrintable(QString::number(ticks)));
        RecordingChooser *chooser = window->findChild<RecordingChooser *>("dlgRecording");
        QCOMPARE(chooser != nullptr, !cancel);
        if (cancel) {
            QVERIFY(window->StatusText(1).contains("cancelled"));
        } else {
            QVERIFY(
                chooser->findChild<QLabel *>("lblRecordingSummary")->text().contains("Sweeps: 40"));
            chooser->reject();
            QTRY_VERIFY(!window->findChild<RecordingChooser *>("dlgRecording"));
        }
        QVERIFY(!window->CurrentRecording());
    }
}

void tst_RecordingWindow::parameterFilesStayParameterFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("recording");
    QTest::newRow(".spikarium") << "cell.spikarium" << QByteArray("{}") << false;
    QTest::newRow(".spikarium-protocol") << "p.spikarium-protocol" << QByteArray("{}") << false;
    // A byte order mark and blanks come before the brace, so the contents and not the ending must
    // decide.
    QTest::newRow("JSON under another name")
        << "cell.json" << QByteArray("\xEF\xBB\xBF  {\"a\":1}") << false;
    QTest::newRow("CSV") << "cell.csv" << QByteArray("t_ms,v_mV\n") << true;
    // The length is given because the bytes contain zeros, at the first of which the constructor
    // would otherwise stop.
    QTest::newRow("ABF") << "cell.abf" << QByteArray("ABF2\0\0\0\0", 8) << true;
}

void tst_RecordingWindow::parameterFilesStayParameterFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(bool, recording);
    const QString path = dir.filePath(file);
    WriteFile(path, contents.toStdString());
    QCOMPARE(RecordingView::IsRecordingPath(path), recording);
}

void tst_RecordingWindow::analysisOfTheModelItself()
{
    // One sweep of a step the model fires on, with a flat potential; the model's own trace of it
    // then becomes the recording.
    constexpr int N = 1000; // 1 ms apart
    // 100 pA from 100 ms to 700 ms. Both files carry this same stimulus, so the model is driven
    // alike in the two runs and its second trace can match the first.
    const auto current = [](int i) { return i >= 100 && i < 700 ? 100.0 : 0.0; };
    const auto write = [&](const QString &path, const std::vector<float> &v) {
        std::string text = "t_ms,v_mV,I_pA\n";
        // An empty vector stands for the flat potential of -65 mV; otherwise v needs at least N
        // samples, which is verified on the model's trace before it is written.
        for (int i = 0; i < N; ++i)
            text += Num(i) + "," + Num(v.empty() ? -65.0 : double(v[std::size_t(i)])) + ","
                + Num(current(i)) + "\n";
        WriteFile(path, text);
    };
    const QString flat = dir.filePath("flat.csv");
    write(flat, {});
    RecordingChooser *chooser = OpenAndChoose(flat);
    QVERIFY(chooser);
    chooser->accept();
    QVERIFY(window->Recordings()->DrivesModel());
    RunSweeps(2);
    const std::vector<float> model = window->Recordings()->ModelTrace(0);
    QVERIFY(model.size() >= std::size_t(N));

    const QString self = dir.filePath("self.csv");
    write(self, model);
    // The first chooser must be gone, or OpenAndChoose would return it instead of the one for
    // self.csv.
    QTRY_VERIFY(!window->findChild<RecordingChooser *>("dlgRecording"));
    chooser = OpenAndChoose(self);
    QVERIFY(chooser);
    chooser->accept();
    TfrmAnalysis *analysis = window->AnalysisWindow();
    analysis->show();
    auto *box = analysis->findChild<QGroupBox *>("gbRecording");
    QVERIFY(box);
    QCOMPARE(box->title(), QStringLiteral("Recording"));
    analysis->Refresh();
    QVERIFY(box->isVisibleTo(analysis));
    auto *table = analysis->findChild<QTableWidget *>("tblRecording");
    // Computed at once on headless engines, before the live run has finished a sweep.
    auto *section = qobject_cast<RecordingSection *>(box);
    QVERIFY(section);
    QTRY_VERIFY_WITH_TIMEOUT(section->UpToDate(), 30000);
    // Copied now, before the live run goes on, so that the two ways of computing the comparison
    // are held against each other below and not one against itself.
    const RecordingView::Comparison headless = section->Shown();
    QVERIFY(headless.sweeps.front() && headless.pooled);

    // The live run's own traces give the same numbers.
    RunSweeps(2);
    const RecordingView::Comparison c = window->Recordings()->Compare();
    QVERIFY(c.sweeps.front() && c.pooled);
    QCOMPARE(headless.pooled->modelSpikes, c.pooled->modelSpikes);
    QCOMPARE(headless.pooled->coincidence.gamma, c.pooled->coincidence.gamma);
    QCOMPARE(headless.pooled->rmseSubMv, c.pooled->rmseSubMv);
    // At least three spikes, so that the gamma of 1 below rests on real matches.
    QVERIFY(c.pooled->coincidence.recorded >= 3);
    QCOMPARE(c.pooled->coincidence.model, c.pooled->coincidence.recorded);
    QCOMPARE(c.pooled->coincidence.gamma, 1.0);
    QVERIFY(c.pooled->rmseSubMv < 0.5);
    analysis->Refresh();
    QCOMPARE(table->rowCount(), 2); // the sweep and all together
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("all"));
    // Column 5 holds gamma, 1 for a model compared with its own trace.
    QCOMPARE(table->item(1, 5)->text(), QStringLiteral("1"));
    QCOMPARE(table->item(0, 3)->text(), QString::number(c.pooled->coincidence.recorded));
    // Column 1 lists the spikes separated by commas, so n spikes show as n - 1 commas.
    QCOMPARE(table->item(0, 1)->text().count(','), c.pooled->coincidence.recorded - 1);
    // Copied and saved as CSV: a header and a row per sweep and all together.
    const QStringList csv = section->Csv().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(csv.size(), 3);
    QVERIFY(csv[0].startsWith(QStringLiteral("sweep,spikes_recorded,spikes_model,gamma,")));
    QVERIFY(csv[2].startsWith(QStringLiteral("all,")
                              + QString::number(c.pooled->coincidence.recorded)));

    window->ChartContextMenu()->CloseRecording()->trigger();
    analysis->Refresh();
    // isVisibleTo asks whether the box itself is hidden within the Analysis window, whatever the
    // state of that window on the screen.
    QVERIFY(!box->isVisibleTo(analysis));
}

void tst_RecordingWindow::heldAgainstAModelInPicoamperes()
{
    // The features' model counts its current in units of its own, not in pA.
    window->RunFeature(*FindFeature("tonic-spiking"));
    // Makes sure the test starts from the features' model; otherwise finding the book's model
    // after the recording is opened would not show a switch.
    QCOMPARE(window->Engine().Model(), ModelKind::Features);
    const QString path = dir.filePath("cell.csv");
    WriteFile(path, CsvText());
    RecordingChooser *chooser = OpenAndChoose(path);
    QVERIFY2(chooser, qPrintable(messages.join('\n')));
    chooser->accept();

    QVERIFY(window->CurrentRecording());
    QCOMPARE(window->Engine().Model(), ModelKind::Book);
    QCOMPARE(window->Engine().ActiveProtocol().sweeps, Sweeps); // the recorded step family
    // The two status panes are joined because the note may stand in either.
    const QString status = window->StatusText(0) + window->StatusText(1);
    QVERIFY2(status.contains("book's model"), qPrintable(status));
    QVERIFY(messages.isEmpty());
}

void tst_RecordingWindow::closeBringsBackTheStimulus_data()
{
    QTest::addColumn<Protocol>("before");
    // The default protocol leaves the current slider in charge and the fixed step does not, so the
    // rows cover a slider that must come back on and one that must stay off.
    QTest::newRow("the sliders") << DefaultProtocol();
    // The slider stays off after the close.
    QTest::newRow("a fixed step") << FixedStep();
}

void tst_RecordingWindow::closeBringsBackTheStimulus()
{
    QFETCH(Protocol, before);
    RunEngine &engine = window->Engine();
    engine.SetProtocol(before);
    auto *slider = child<AnalogSlider>("slidCurrentIn");
    const bool sliderBefore = slider->isEnabled();
    // The slider is enabled exactly when the protocol binds it. With a recording open it is off in
    // both rows, so its state after the close shows whether the earlier one was restored.
    QCOMPARE(sliderBefore, before.BindsSlider());

    const QString path = dir.filePath("cell.csv");
    WriteFile(path, CsvText());
    RecordingChooser *chooser = OpenAndChoose(path);
    QVERIFY2(chooser, qPrintable(messages.join('\n')));
    chooser->accept();
    QCOMPARE(engine.ActiveProtocol().sweeps, Sweeps);
    QVERIFY(!slider->isEnabled());

    window->ChartContextMenu()->CloseRecording()->trigger();
    QVERIFY(!window->CurrentRecording());
    // Asks for the next protocol and not the active one, since no tick is run between the close
    // and this check.
    QCOMPARE(engine.NextProtocol(), before);
    QCOMPARE(slider->isEnabled(), sliderBefore);
}

// The tests create real widgets, so they need the full application object that this macro sets up.
QTEST_MAIN(tst_RecordingWindow)
#include "tst_recordingwindow.moc"
