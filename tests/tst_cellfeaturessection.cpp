// SPDX-License-Identifier: GPL-3.0-or-later
// The Analysis window's "Features" section: the model's own features as the batch mode's
// --features gives them, a recording's beside the model's as --features --compare gives them
// (with the difference in sigma), the epoch chosen, and the recorded sweep drawn over the model
// chosen or all of them.
#include "AnalysisWindow.h"
#include "CellFeaturesSection.h"
#include "LayerChart.h"
#include "RecordingChooser.h"
#include "RecordingView.h"
#include "SweepOverlay.h"
#include "tst_batch_support.h"
#include "tst_window_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string BatchText(const QStringList &args)
{
    return Batch(args).out;
}

// Two sweeps of 600 ms at 2 kHz: 0 pA, from 100 to 400 ms 100 and 150 pA; a spike every 100 ms.
void WriteRecording(const QString &path)
{
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << "sweep,t_ms,v_mV,I_pA\n";
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 1200; ++i) {
            const double t = i * 0.5;
            out << s << ',' << t << ',' << (i % 200 == 199 ? 25 : -65 + s) << ','
                << (t >= 100 && t < 400 ? 100 + 50 * s : 0) << '\n';
        }
    }
}

// The window's CSV without its last column, to hold against the batch mode's.
std::string WithoutLastColumn(const QString &csv)
{
    std::string text;
    for (const QString &line : csv.split('\n', Qt::SkipEmptyParts))
        text += line.left(line.lastIndexOf(',')).toStdString() + "\n";
    return text;
}

} // namespace

class tst_CellFeaturesSection : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void modelAlone();
    void besideARecording();
    void picture();

private:
    QTemporaryDir dir;
};

void tst_CellFeaturesSection::init()
{
    QLocale::setDefault(QLocale::c());
    CreateWindow();
    window->mnuRSClick();
    RecordingView::MessageHook = [](const QString &, const QString &) {};
}

void tst_CellFeaturesSection::cleanup()
{
    RecordingView::MessageHook = nullptr;
    DestroyWindow();
}

void tst_CellFeaturesSection::modelAlone()
{
    TfrmAnalysis *analysis = window->AnalysisWindow();
    analysis->show();
    analysis->Refresh();
    auto *section = analysis->findChild<CellFeaturesSection *>("gbFeatures");
    QVERIFY(section);
    QCOMPARE(section->title(), QStringLiteral("Features"));
    auto *table = analysis->findChild<QTableWidget *>("tblFeatures");
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->rowCount(), 17 + 5);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("spike_count"));
    QCOMPARE(table->item(17, 0)->text(), QStringLiteral("cell"));
    QVERIFY2(
        analysis->findChild<QLabel *>("lblFeaturesEpoch")->text().startsWith("Epoch 1: 11–990 ms"),
        qPrintable(analysis->findChild<QLabel *>("lblFeaturesEpoch")->text()));
    QVERIFY(
        analysis->findChild<QLabel *>("lblFeaturesNote")->text().contains("reset within one step"));
    // The same numbers as the batch mode's for the same settings.
    QCOMPARE(section->Csv().toStdString(), BatchText({"--type", "RS", "--features"}));

    // An epoch the stimulus does not have: nothing, and why.
    auto *epoch = analysis->findChild<QSpinBox *>("sbFeaturesEpoch");
    epoch->setValue(2);
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(analysis->findChild<QLabel *>("lblFeaturesEpoch")
                ->text()
                .contains("epoch 2 does not exist"));
    QVERIFY(section->Csv().isEmpty());
    epoch->setValue(0);
    QCOMPARE(table->rowCount(), 22);
}

void tst_CellFeaturesSection::besideARecording()
{
    const QString path = dir.filePath("cell.csv");
    WriteRecording(path);
    window->OpenFile(path);
    RecordingChooser *chooser = AwaitChooser();
    QVERIFY(chooser);
    chooser->accept();

    TfrmAnalysis *analysis = window->AnalysisWindow();
    analysis->show();
    analysis->Refresh();
    auto *section = analysis->findChild<CellFeaturesSection *>("gbFeatures");
    auto *table = analysis->findChild<QTableWidget *>("tblFeatures");
    QCOMPARE(table->columnCount(), 6);
    QCOMPARE(table->horizontalHeaderItem(5)->text(), QStringLiteral("Δ/σ"));
    QCOMPARE(table->rowCount(), 2 * 17 + 5);
    const QString csv = section->Csv();
    QVERIFY(csv.startsWith("sweep,feature,unit,recorded,model,diff_sigma\n"));
    QCOMPARE(WithoutLastColumn(csv), BatchText({"--type", "RS", "--compare", path, "--features"}));
    // Of the spikes at 99.5, 199.5, 299.5 and 399.5 ms, three lie in the step [99.75, 399.75):
    // a recorded rate of 10 Hz; the difference in sigma where both have a value.
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("10"));
    const double recorded = table->item(1, 3)->text().toDouble();
    const double model = table->item(1, 4)->text().toDouble();
    QVERIFY(std::abs(table->item(1, 5)->text().toDouble()
                     - (model - recorded) / std::max(0.1 * recorded, 1.0))
            < 0.01);

    // The sweep drawn over the model: one chosen, or all.
    auto *sweep = analysis->findChild<QComboBox *>("cbRecordingSweep");
    QCOMPARE(sweep->count(), 2 + 2);
    LayerChart *chart = child<LayerChart>("Chart");
    const auto blackTraces = [&] {
        int n = 0;
        for (const ChartBackdrop::Trace &t : chart->Backdrop().traces)
            n += t.color == SweepOverlay::RecordingColor;
        return n;
    };
    QCOMPARE(blackTraces(), 1);
    sweep->setCurrentIndex(1);
    emit sweep->activated(1);
    QVERIFY(window->Overlay()->RecordingShowsAll());
    QCOMPARE(blackTraces(), 2);
    sweep->setCurrentIndex(3);
    emit sweep->activated(3);
    QVERIFY(!window->Overlay()->RecordingShowsAll());
    QCOMPARE(window->Recordings()->ShownSweep(), 1);
    QCOMPARE(blackTraces(), 1);
}

// SPIKARIUM_FEATURES_SHOT=RECORDING:PICTURE.png keeps a picture of the section with that
// recording open, to look at (the README's).
void tst_CellFeaturesSection::picture()
{
    const QStringList shot = qEnvironmentVariable("SPIKARIUM_FEATURES_SHOT").split(':');
    if (shot.size() != 2)
        QSKIP("SPIKARIUM_FEATURES_SHOT=RECORDING:PICTURE.png takes a picture");
    window->OpenFile(shot[0]);
    RecordingChooser *chooser = AwaitChooser();
    QVERIFY(chooser);
    chooser->accept();
    TfrmAnalysis *analysis = window->AnalysisWindow();
    analysis->resize(1000, 760);
    analysis->show();
    analysis->Refresh();
    auto *section = analysis->findChild<CellFeaturesSection *>("gbFeatures");
    auto *table = analysis->findChild<QTableWidget *>("tblFeatures");
    section->setMinimumHeight(560);
    QVERIFY(QTest::qWaitForWindowExposed(analysis));
    // Sweep 6's rows, where the recording fires.
    table->scrollToItem(table->item(6 * 17, 0), QAbstractItemView::PositionAtTop);
    QTest::qWait(50);
    QVERIFY(section->grab().save(shot[1]));
}

QTEST_MAIN(tst_CellFeaturesSection)
#include "tst_cellfeaturessection.moc"
