// SPDX-License-Identifier: GPL-3.0-or-later
// "Spikarium: Fit to Recording" with a stand-in for the main window: a recording of a known cell
// fitted off the GUI thread with live progress, Apply as one step that Undo takes back, Save as
// a parameter file, the held-out sweeps checked, and Cancel.
#include "FitWindow.h"

#include "BookModel.h"
#include "HeadlessViews.h"
#include "ParameterFile.h"
#include "ParameterSetup.h"
#include "Presets.h"
#include "RunEngine.h"
#include "RunHost.h"
#include "SweepRecorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct BareRun
{
    TimerOnlyView control;
    RunEngine runEngine {control};
    SweepRecorder runSweeps;
    QWidget widget;
};

// A bare engine and a widget, no main window; the status messages are kept.
struct FakeHost : BareRun, RunHost
{
    FakeHost()
        : RunHost(runEngine, runSweeps)
    {
        window = &widget;
        showStatus = [this](const QString &text) { messages << text; };
    }

    QStringList messages;
};

// Three step sweeps of the program's RS with a = 0.05 and d = 60, recorded by the model itself.
Recording KnownCell()
{
    // Positions, not values: position 5 of the a bar means 0.05, position 60 of the d bar means
    // 60. Both lie on the bars' steps, so Apply can later put the bars exactly there.
    RunSetup cell;
    cell.type = FindPreset("RS");
    cell.bars = {{BarId::A, 5}, {BarId::D, 60}};
    Recording recording;
    for (int n = 0; n < 3; ++n) {
        RecordedSweep sweep;
        sweep.number = n;
        sweep.intervalMs = 1;
        sweep.voltageMv.assign(400, 0.0f);
        sweep.stimulusPa.resize(400);
        // Samples 50 to 349 carry the step, 300 ms at 1 ms a sample: 40 pA in sweep 0, 60 in sweep
        // 1, 80 in sweep 2.
        for (int i = 0; i < 400; ++i)
            sweep.stimulusPa[std::size_t(i)] = float(i >= 50 && i < 350 ? 40 + 20 * n : 0);
        recording.sweeps.push_back(sweep);
    }
    // The voltages are still all zero here; they are filled in below from the model's answer to
    // this drive. Without a drive the loop does not run and they stay zero.
    const std::optional<RecordingDrive> drive = DriveRecording(cell, recording, false);
    for (std::size_t s = 0; drive && s < recording.sweeps.size(); ++s) {
        // Each sweep's model run must give at least 400 potentials, since copy_n takes that many
        // without looking at the size.
        const ModelSweep model = RunDrivenSweep(drive->sweeps[s]);
        std::copy_n(model.v.begin(), 400, recording.sweeps[s].voltageMv.begin());
    }
    return recording;
}

} // namespace

class TestFitWindow : public QObject
{
    Q_OBJECT

private slots:
    void fitApplyUndoSave();
    void cancelAndRefusals();
    void boundIsMarked();
    void sweepChoice();
    void onFeatures();
    void dendriteOffered();
};

void TestFitWindow::fitApplyUndoSave()
{
    FakeHost host;
    host.engine.LoadPreset(*FindPreset("RS"));
    const std::optional<RunSetup> original = SetupOf(host.engine);
    FitWindow window(host, &host.widget);
    QCOMPARE(window.objectName(), QStringLiteral("frmFit"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Spikarium: Fit to Recording"));
    window.SetRecording(KnownCell(), "cell.abf");

    // The program's model: ranges are the bars', k and vpeak cannot be fitted.
    auto *useK = window.findChild<QCheckBox *>("chkFit_k");
    auto *useVpeak = window.findChild<QCheckBox *>("chkFit_vpeak");
    QVERIFY(useK && useVpeak);
    QVERIFY(!useK->isEnabled() && !useVpeak->isEnabled());
    QCOMPARE(window.findChild<QDoubleSpinBox *>("spnLow_a")->value(), 0.01);
    QCOMPARE(window.findChild<QDoubleSpinBox *>("spnHigh_a")->value(), 0.3);
    QCOMPARE(window.findChild<QDoubleSpinBox *>("spnLambda")->value(), 0.5);

    window.findChild<QCheckBox *>("chkFit_a")->setChecked(true);
    window.findChild<QCheckBox *>("chkFit_d")->setChecked(true);
    // Sweep 1 held out.
    window.findChild<QListWidget *>("lstFitSweeps")->item(1)->setCheckState(Qt::Unchecked);
    window.findChild<QSpinBox *>("spnBudget")->setValue(400);

    auto *progress = window.findChild<QProgressBar *>("prgFit");
    QVERIFY(progress);
    QCOMPARE(window.Start(), QString());
    QVERIFY(window.Running());
    QVERIFY(!window.findChild<QPushButton *>("btnFitStart")->isEnabled());
    QVERIFY(window.findChild<QPushButton *>("btnFitCancel")->isEnabled());
    // SPIKARIUM_FIT_SHOTS=DIR keeps pictures of the window fitting and done, to look at.
    const QString shots = qEnvironmentVariable("SPIKARIUM_FIT_SHOTS");
    if (!shots.isEmpty()) {
        window.resize(900, 520);
        QTRY_VERIFY(progress->value() > 0);
        window.grab().save(shots + "/fit-running.png");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), 60000);
    if (!shots.isEmpty())
        window.grab().save(shots + "/fit-done.png");
    QVERIFY(window.Result());
    QVERIFY2(window.Result()->error.empty(), window.Result()->error.c_str());
    QCOMPARE(progress->value(), progress->maximum());
    QCOMPARE(window.Result()->values, (std::vector<double> {double(0.05f), 60}));
    QVERIFY(window.Result()->gamma > 0.99);
    QVERIFY(window.HeldOutGamma() > 0.99);

    // Apply, then Ctrl+Z in the window.
    QCOMPARE(window.ApplyResult(), QString());
    QCOMPARE(host.engine.BarPosition(BarId::A), 5);
    QCOMPARE(host.engine.BarPosition(BarId::D), 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(SetupOf(host.engine)->bars, original->bars);
    QCOMPARE(window.UndoApply(), QStringLiteral("Nothing to undo."));

    QTemporaryDir dir;
    const QString path = dir.filePath("fit.spikarium");
    QCOMPARE(window.SaveResult(path), QString());
    const ParameterFileResult saved = ReadParameterFile(path);
    QVERIFY(saved.parameters);
    QCOMPARE(saved.parameters->Parameter(BarId::A), std::optional<float>(0.05f));
    QCOMPARE(saved.parameters->Parameter(BarId::D), std::optional<float>(60.0f));
    // With the note of what the fit did, as the batch mode writes it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject fit = QJsonDocument::fromJson(file.readAll()).object()["fit"].toObject();
    QCOMPARE(fit["recording"].toString(), QString("cell.abf"));
    QCOMPARE(fit["sweeps"].toArray(), QJsonArray({0, 2}));
    QCOMPARE(fit["held_out"].toArray(), QJsonArray({1}));
    QCOMPARE(fit["evaluations"].toInt(), 400);
    QCOMPARE(fit["parameters"].toArray()[1].toObject()["value"].toDouble(), 60.0);
    QVERIFY(fit["gamma_held_out"].toDouble() > 0.99);
}

void TestFitWindow::cancelAndRefusals()
{
    FakeHost host;
    host.engine.LoadPreset(*FindPreset("RS"));
    FitWindow window(host, &host.widget);
    QVERIFY(!window.Start().isEmpty()); // no recording
    window.SetRecording(KnownCell());
    QVERIFY(!window.findChild<QPushButton *>("btnFitStart")->isEnabled()); // nothing checked
    window.findChild<QCheckBox *>("chkFit_b")->setChecked(true);
    auto *low = window.findChild<QDoubleSpinBox *>("spnLow_b");
    // Low and high both become 5: an empty range is refused just as a reversed one would be.
    low->setValue(5);
    window.findChild<QDoubleSpinBox *>("spnHigh_b")->setValue(5);
    QCOMPARE(window.Start(), QStringLiteral("b: the range must have low < high"));
    QCOMPARE(window.Message(), QStringLiteral("b: the range must have low < high"));
    low->setValue(-10);
    // A budget far too large to use up before Cancel, so the fit is still running when it is
    // stopped.
    window.findChild<QSpinBox *>("spnBudget")->setValue(100000);
    QCOMPARE(window.Start(), QString());
    // Cancelled once it has shown progress: the best found until then is its result.
    QTRY_VERIFY(window.findChild<QProgressBar *>("prgFit")->value() > 0);
    window.Cancel();
    // Blocks until the fit has ended, so the checks below need no further polling.
    window.WaitForFit();
    QVERIFY(!window.Running());
    QVERIFY(window.Result());
    QVERIFY(window.Result()->cancelled);
    // Fewer evaluations than the budget show that Cancel ended the fit early.
    QVERIFY(window.Result()->evaluations < 100000);
}

// A range of d from 60 to 61 (the bar's grid is 1): whatever the fit finds lies on a bound of
// it, and the window and the saved file say which.
void TestFitWindow::boundIsMarked()
{
    FakeHost host;
    host.engine.LoadPreset(*FindPreset("RS"));
    FitWindow window(host, &host.widget);
    window.SetRecording(KnownCell());
    window.findChild<QCheckBox *>("chkFit_d")->setChecked(true);
    window.findChild<QDoubleSpinBox *>("spnLow_d")->setValue(60);
    window.findChild<QDoubleSpinBox *>("spnHigh_d")->setValue(61);
    window.findChild<QSpinBox *>("spnBudget")->setValue(50);
    QCOMPARE(window.Start(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), 60000);
    QVERIFY(window.Result() && window.Result()->error.empty());
    const bool low = window.Result()->values == std::vector<double> {60};
    QVERIFY(low || window.Result()->values == std::vector<double> {61});
    QCOMPARE(window.findChild<QLabel *>("lblFitValues")->text(),
             low ? QStringLiteral("d = 60 (on its low bound)")
                 : QStringLiteral("d = 61 (on its high bound)"));

    QTemporaryDir dir;
    const QString path = dir.filePath("bound.spikarium");
    QCOMPARE(window.SaveResult(path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject fit = QJsonDocument::fromJson(file.readAll()).object()["fit"].toObject();
    QCOMPARE(fit["parameters"].toArray()[0].toObject()["bound"].toString(),
             QString(low ? "low" : "high"));
}

// A recording of many sweeps: the list shows eight at least, and All, None and Invert set the
// checks the fit then takes.
void TestFitWindow::sweepChoice()
{
    FakeHost host;
    host.engine.LoadPreset(*FindPreset("RS"));
    FitWindow window(host, &host.widget);
    Recording many = KnownCell();
    while (many.sweeps.size() < 12) {
        RecordedSweep sweep = many.sweeps[many.sweeps.size() % 3];
        sweep.number = int(many.sweeps.size());
        many.sweeps.push_back(sweep);
    }
    window.SetRecording(many);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *list = window.findChild<QListWidget *>("lstFitSweeps");
    QCOMPARE(list->count(), 12);
    int visible = 0;
    for (int i = 0; i < list->count(); ++i)
        visible += list->viewport()->rect().contains(list->visualItemRect(list->item(i)));
    QVERIFY2(visible >= 8, qPrintable(QString::number(visible)));

    const auto checked = [list] {
        QList<int> rows;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->checkState() == Qt::Checked)
                rows << i;
        }
        return rows;
    };
    QTest::mouseClick(window.findChild<QPushButton *>("btnFitSweepsNone"), Qt::LeftButton);
    QCOMPARE(checked(), QList<int>());
    list->item(2)->setCheckState(Qt::Checked);
    list->item(5)->setCheckState(Qt::Checked);
    QTest::mouseClick(window.findChild<QPushButton *>("btnFitSweepsInvert"), Qt::LeftButton);
    QCOMPARE(checked(), (QList<int> {0, 1, 3, 4, 6, 7, 8, 9, 10, 11}));
    QTest::mouseClick(window.findChild<QPushButton *>("btnFitSweepsAll"), Qt::LeftButton);
    QCOMPARE(checked().size(), 12);
}

// Beside lambda, the objective; mu counts only for both. A fit on the features of the model's own
// recording finds its a and d and says how far its features lie.
void TestFitWindow::onFeatures()
{
    FakeHost host;
    host.engine.LoadPreset(*FindPreset("RS"));
    FitWindow window(host, &host.widget);
    window.SetRecording(KnownCell());
    auto *objective = window.findChild<QComboBox *>("cmbFitObjective");
    auto *mu = window.findChild<QDoubleSpinBox *>("spnMu");
    QVERIFY(objective && mu);
    QCOMPARE(objective->count(), 3);
    QVERIFY(!mu->isEnabled());
    objective->setCurrentIndex(2);
    QVERIFY(mu->isEnabled());
    QCOMPARE(mu->value(), 0.1);
    objective->setCurrentIndex(1);
    QVERIFY(!mu->isEnabled());
    window.findChild<QCheckBox *>("chkFit_a")->setChecked(true);
    window.findChild<QCheckBox *>("chkFit_d")->setChecked(true);
    window.findChild<QListWidget *>("lstFitSweeps")->item(1)->setCheckState(Qt::Unchecked);
    window.findChild<QSpinBox *>("spnBudget")->setValue(400);
    QCOMPARE(window.Start(), QString());
    window.WaitForFit();
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), 60000);
    QVERIFY(window.Result());
    QVERIFY2(window.Result()->error.empty(), window.Result()->error.c_str());
    qInfo("a = %g, d = %g, features %g", window.Result()->values[0], window.Result()->values[1],
          window.Result()->featureScore);
    QCOMPARE(window.Result()->values, (std::vector<double> {double(0.05f), 60}));
    QCOMPARE(window.Result()->objective, window.Result()->featureScore);
    QVERIFY(window.Result()->featureScore < 0.05);
    // Sweep 1 of the three is held out: its features too are the recording's.
    QVERIFY2(window.findChild<QLabel *>("lblFitGamma")
                 ->text()
                 .contains(QStringLiteral("features fitted: 0 σ, held out: 0 σ")),
             qPrintable(window.findChild<QLabel *>("lblFitGamma")->text()));
}

// The rows are the table's of the cell type in force: the book's LS offers its dendrite's two
// beside the nine, fits them by key and saves them under their keys; another type loaded while
// the window is open drops them when the window is next activated.
void TestFitWindow::dendriteOffered()
{
    FakeHost host;
    host.engine.LoadBookType(*FindBookType("LS"));
    FitWindow window(host, &host.widget);
    QCOMPARE(window.windowTitle(), QStringLiteral("Spikarium: Fit to Recording"));
    window.SetRecording(KnownCell(), "cell.abf");
    auto *useG = window.findChild<QCheckBox *>("chkFit_g_dend");
    auto *useA = window.findChild<QCheckBox *>("chkFit_a_dend");
    QVERIFY(useG && useA);
    QCOMPARE(useG->text(), QStringLiteral("g_dend"));
    QVERIFY(useG->isEnabled() && useA->isEnabled());
    QVERIFY(window.findChild<QCheckBox *>("chkFit_k")->isEnabled());
    QCOMPARE(window.findChild<QDoubleSpinBox *>("spnHigh_g_dend")->value(), 5.0);
    QCOMPARE(window.findChild<QDoubleSpinBox *>("spnLow_a_dend")->value(), 0.001);

    useG->setChecked(true);
    window.findChild<QSpinBox *>("spnBudget")->setValue(20);
    QCOMPARE(window.Start(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), 60000);
    QVERIFY(window.Result());
    QVERIFY2(window.Result()->error.empty(), window.Result()->error.c_str());
    QVERIFY(window.findChild<QLabel *>("lblFitValues")->text().startsWith("g_dend = "));
    QTemporaryDir dir;
    const QString path = dir.filePath("ls.spikarium");
    QCOMPARE(window.SaveResult(path), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject fitted = json["fit"].toObject()["parameters"].toArray()[0].toObject();
    QCOMPARE(fitted["name"].toString(), QString("g_dend"));
    QCOMPARE(json["g_dend"].toDouble(), fitted["value"].toDouble());

    // Back in the window after the program's RS was loaded: its rows, not LS's.
    host.engine.LoadPreset(*FindPreset("RS"));
    QVERIFY(window.findChild<QCheckBox *>("chkFit_g_dend"));
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    QVERIFY(!window.findChild<QCheckBox *>("chkFit_g_dend"));
    QVERIFY(!window.findChild<QDoubleSpinBox *>("spnLow_a_dend"));
    QVERIFY(window.findChild<QCheckBox *>("chkFit_d"));
    QVERIFY(!window.findChild<QCheckBox *>("chkFit_k")->isEnabled());
}

QTEST_MAIN(TestFitWindow)
#include "tst_fitwindow.moc"
