// SPDX-License-Identifier: GPL-3.0-or-later
// The recording chooser: each sweep with its step level where its stimulus is a series of steps,
// and the reader's notes only behind "Details".
#include "RecordingChooser.h"

#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Sweeps of 0.1 ms samples: -65 mV throughout, the current at holding with one step of `levels[s]`
// pA from sample 100 to 300; with noise, a measured current instead of a command.
RecordingFile File(const std::vector<double> &levels, bool noise, std::vector<std::string> notes)
{
    RecordingFile file;
    file.format = "CSV";
    // Sweep data below is stored in this order, so index 0 is the voltage and index 1 the current.
    file.channels = {{"v", "mV", Quantity::Voltage}, {"I", "pA", Quantity::Current}};
    for (std::size_t s = 0; s < levels.size(); ++s) {
        RecordingFileSweep sweep;
        sweep.number = int(s);
        sweep.intervalMs = 0.1;
        sweep.channels = {std::vector<float>(400, -65.0f), std::vector<float>(400, -10.0f)};
        for (int i = 100; i < 300; ++i)
            sweep.channels[1][std::size_t(i)] = float(levels[s]);
        // The residues of i * 7919 modulo 13 run 0, 2, 4 and so on, so the offsets cover -6 to +6
        // pA and no two neighbouring samples of a level stay equal. The pattern is the same on
        // every run. Subtracting the double 6.0 also keeps the unsigned index arithmetic from
        // wrapping below zero.
        if (noise) {
            for (std::size_t i = 0; i < 400; ++i)
                sweep.channels[1][i] += float((i * 7919 % 13) - 6.0);
        }
        file.sweeps.push_back(std::move(sweep));
    }
    file.notes = std::move(notes);
    return file;
}

} // namespace

class TestRecordingChooser : public QObject
{
    Q_OBJECT

private slots:
    // The rows are compared as exact text, so the default locale is fixed before the first test
    // runs.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void sweepList_data();
    void sweepList();
    void details();
};

void TestRecordingChooser::sweepList_data()
{
    QTest::addColumn<bool>("noise");
    QTest::addColumn<QStringList>("rows");
    // 400 samples of 0.1 ms give 40 ms. The step is the level itself, 50 pA, not its 60 pA
    // distance from the holding current of -10 pA.
    QTest::newRow("steps") << false
                           << QStringList {"Sweep 0: 40 ms, step 50 pA",
                                           "Sweep 1: 40 ms, step -60 pA"};
    // The same two levels with noise on top: the duration stays in the row and the step is left
    // out.
    QTest::newRow("measured current") << true << QStringList {"Sweep 0: 40 ms", "Sweep 1: 40 ms"};
}

void TestRecordingChooser::sweepList()
{
    QFETCH(bool, noise);
    QFETCH(QStringList, rows);
    RecordingChooser chooser("cell.csv", File({50, -60}, noise, {}));
    const auto *list = chooser.findChild<QListWidget *>("lstRecordingSweeps");
    // QVERIFY returns from the test on failure, so a missing list is not dereferenced below.
    QVERIFY(list);
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
        shown << list->item(row)->text();
    QCOMPARE(shown, rows);
}

void TestRecordingChooser::details()
{
    RecordingChooser quiet("cell.csv", File({50}, false, {}));
    // The chooser is never shown, so isVisible() would be false for every child; isVisibleTo()
    // tells whether the button would appear once its parent does.
    QVERIFY(!quiet.findChild<QToolButton *>("btnRecordingDetails")->isVisibleTo(&quiet));

    RecordingChooser chooser("cell.csv", File({50}, false, {"the header's interval is used"}));
    auto *button = chooser.findChild<QToolButton *>("btnRecordingDetails");
    auto *details = chooser.findChild<QLabel *>("lblRecordingDetails");
    QVERIFY(button && details);
    QVERIFY(button->isVisibleTo(&chooser));
    QVERIFY(!details->isVisibleTo(&chooser));
    QVERIFY(!chooser.findChild<QLabel *>("lblRecordingSummary")->text().contains("interval"));
    button->click();
    QVERIFY(details->isVisibleTo(&chooser));
    QCOMPARE(details->text(), QString("the header's interval is used"));
    // A second click hides the notes again, so the button works as a toggle.
    button->click();
    QVERIFY(!details->isVisibleTo(&chooser));
}

QTEST_MAIN(TestRecordingChooser)
#include "tst_recordingchooser.moc"
