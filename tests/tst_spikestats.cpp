// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunStatistics.h"
#include "SweepStatistics.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

// Every fixture is a sweep of T = 20 ms stepped at 1 ms: ticks at sweep times 0 .. 21, the tick
// at 21 ending the sweep. The current-on window is [4, 15], so the on-ticks are 5 .. 14: ten of
// them, 10 ms of on-time. Spikes at 4, 15 or 21 are outside the window.
//
// Expected values are worked by hand in the rows' comments; NaN stands for "does not exist".

namespace {

constexpr int SweepT = 20;
const double None = std::numeric_limits<double>::quiet_NaN();

std::vector<Sample> Sweep(const QList<double> &spikeTimes, int minPosition = 4,
                          int maxPosition = 15)
{
    std::vector<Sample> samples;
    for (int t = 0; t <= SweepT + 1; ++t) {
        Sample s;
        s.t = t;
        s.on = minPosition < t && t < maxPosition;
        s.I = s.on ? 65.f : 1.f;
        s.spike = spikeTimes.contains(double(t));
        s.sweepEnd = t == SweepT + 1;
        samples.push_back(s);
    }
    return samples;
}

bool Near(double actual, double expected)
{
    return std::fabs(actual - expected) <= 1e-12 * std::max(1.0, std::fabs(expected));
}

void CompareOptional(const std::optional<double> &actual, double expected, const char *name)
{
    if (std::isnan(expected)) {
        QVERIFY2(!actual, qPrintable(QStringLiteral("%1 exists: %2").arg(name).arg(*actual)));
        return;
    }
    QVERIFY2(actual, qPrintable(QStringLiteral("%1 is missing").arg(name)));
    QVERIFY2(Near(*actual, expected),
             qPrintable(QStringLiteral("%1 is %2, expected %3")
                            .arg(name)
                            .arg(*actual, 0, 'g', 17)
                            .arg(expected, 0, 'g', 17)));
}

void AddStatsColumns()
{
    QTest::addColumn<qint64>("spikes");
    QTest::addColumn<double>("onMs");
    QTest::addColumn<double>("rateHz");
    QTest::addColumn<double>("firstSpikeMs");
    QTest::addColumn<double>("firstIsiMs");
    QTest::addColumn<double>("lastIsiMs");
    QTest::addColumn<double>("meanIsiMs");
    QTest::addColumn<double>("cvIsi");
    QTest::addColumn<double>("adaptation");
}

void CompareStats(const SpikeStats &stats)
{
    QFETCH(qint64, spikes);
    QFETCH(double, onMs);
    QFETCH(double, rateHz);
    QFETCH(double, firstSpikeMs);
    QFETCH(double, firstIsiMs);
    QFETCH(double, lastIsiMs);
    QFETCH(double, meanIsiMs);
    QFETCH(double, cvIsi);
    QFETCH(double, adaptation);
    QCOMPARE(stats.spikes, spikes);
    QCOMPARE(stats.on_ms, onMs);
    QVERIFY2(Near(stats.rate_hz, rateHz), qPrintable(QString::number(stats.rate_hz, 'g', 17)));
    CompareOptional(stats.first_spike_ms, firstSpikeMs, "first_spike_ms");
    CompareOptional(stats.first_isi_ms, firstIsiMs, "first_isi_ms");
    CompareOptional(stats.last_isi_ms, lastIsiMs, "last_isi_ms");
    CompareOptional(stats.mean_isi_ms, meanIsiMs, "mean_isi_ms");
    CompareOptional(stats.cv_isi, cvIsi, "cv_isi");
    CompareOptional(stats.adaptation, adaptation, "adaptation");
}

} // namespace

class tst_SpikeStats : public QObject
{
    Q_OBJECT

private slots:
    void oneSweep_data();
    void oneSweep();
    void severalSweeps_data();
    void severalSweeps();
    void liveSweeps();
};

void tst_SpikeStats::oneSweep_data()
{
    QTest::addColumn<QList<double>>("spikeTimes");
    QTest::addColumn<int>("minPosition");
    QTest::addColumn<int>("maxPosition");
    QTest::addColumn<QList<double>>("countedTimes");
    AddStatsColumns();

    QTest::newRow("no spike") << QList<double> {} << 4 << 15 << QList<double> {} << qint64(0)
                              << 10.0 << 0.0 << None << None << None << None << None << None;
    // 1 spike in 10 ms: 100 Hz. First on-tick at 5, spike at 8: 3 ms.
    QTest::newRow("one spike") << QList<double> {8} << 4 << 15 << QList<double> {8} << qint64(1)
                               << 10.0 << 100.0 << 3.0 << None << None << None << None << None;
    // 200 Hz; first spike 6 - 5 = 1; one ISI of 4: first = last = mean = 4; no CV, no adaptation.
    QTest::newRow("two spikes") << QList<double> {6, 10} << 4 << 15 << QList<double> {6, 10}
                                << qint64(2) << 10.0 << 200.0 << 1.0 << 4.0 << 4.0 << 4.0 << None
                                << None;
    // ISIs 2, 4: mean 3, deviations -1, +1, population sd 1, CV 1/3; adaptation 4 / 2 = 2.
    QTest::newRow("burst of three")
        << QList<double> {6, 8, 12} << 4 << 15 << QList<double> {6, 8, 12} << qint64(3) << 10.0
        << 300.0 << 1.0 << 2.0 << 4.0 << 3.0 << 1.0 / 3 << 2.0;
    // Spike on the first on-tick: first spike 0. ISIs 1, 2, 4: mean 7/3; deviations -4/3, -1/3,
    // 5/3; squares 16/9 + 1/9 + 25/9 = 42/9, / 3 = 14/9; sd sqrt(14)/3; CV sqrt(14)/7.
    // Adaptation 4 / 1 = 4.
    QTest::newRow("burst of four")
        << QList<double> {5, 6, 8, 12} << 4 << 15 << QList<double> {5, 6, 8, 12} << qint64(4)
        << 10.0 << 400.0 << 0.0 << 1.0 << 4.0 << 7.0 / 3 << std::sqrt(14.0) / 7 << 4.0;
    // Equal ISIs of 3: CV exactly 0, adaptation 1.
    QTest::newRow("regular train")
        << QList<double> {5, 8, 11, 14} << 4 << 15 << QList<double> {5, 8, 11, 14} << qint64(4)
        << 10.0 << 400.0 << 0.0 << 3.0 << 3.0 << 3.0 << 0.0 << 1.0;
    // 2 is before the window, 4 and 15 are its ends (off), 18 is after it and 21 ends the sweep:
    // only 6 and 9 count. The ISI is 3, not 6 - 4 = 2.
    QTest::newRow("spikes outside the window")
        << QList<double> {2, 4, 6, 9, 15, 18, 21} << 4 << 15 << QList<double> {6, 9} << qint64(2)
        << 10.0 << 200.0 << 1.0 << 3.0 << 3.0 << 3.0 << None << None;
    // Window [7, 8]: no whole tick strictly inside, so no on-time; the rate is 0, not a division
    // by zero, and no spike counts.
    QTest::newRow("on-time 0") << QList<double> {3, 7, 8, 12} << 7 << 8 << QList<double> {}
                               << qint64(0) << 0.0 << 0.0 << None << None << None << None << None
                               << None;
    // Window [0, 20]: on-ticks 1 .. 19, 19 ms; spikes at 2 and 21 - only 2 counts (the sweep's
    // last tick is never on). 1000 / 19 Hz; first spike 2 - 1 = 1.
    QTest::newRow("spike on the sweep's end")
        << QList<double> {2, 21} << 0 << 20 << QList<double> {2} << qint64(1) << 19.0 << 1000.0 / 19
        << 1.0 << None << None << None << None << None;
}

void tst_SpikeStats::oneSweep()
{
    QFETCH(QList<double>, spikeTimes);
    QFETCH(int, minPosition);
    QFETCH(int, maxPosition);
    QFETCH(QList<double>, countedTimes);

    SweepStatistics sweep;
    RunStatistics run;
    for (const Sample &s : Sweep(spikeTimes, minPosition, maxPosition)) {
        sweep.Add(s);
        run.Add(s);
    }

    CompareStats(sweep.Result());
    if (QTest::currentTestFailed())
        return;
    // One sweep is the same whether seen alone, as a run, or as the run's last complete sweep.
    CompareStats(run.Result());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(run.LastCompleteSweep());
    CompareStats(run.LastCompleteSweep()->Result());
    QCOMPARE(run.CompletedSweeps(), qint64(1));
    QCOMPARE(run.SweepInProgress().OnTicks(), qint64(0));

    const std::vector<double> expectedTimes(countedTimes.begin(), countedTimes.end());
    QCOMPARE(sweep.SpikeTimes(), expectedTimes);
    QCOMPARE(run.LastCompleteSweep()->SpikeTimes(), expectedTimes);
}

void tst_SpikeStats::severalSweeps_data()
{
    QTest::addColumn<QList<QList<double>>>("sweeps");
    AddStatsColumns();

    // Sweep 1: ISI 6; sweep 2: ISI 1. Joining across the end would add 6 - 14 (or 22 + 6 - 14).
    // 4 spikes in 20 ms: 200 Hz; first spike 8 - 5 = 3. ISIs 6, 1: mean 3.5, sd 2.5, CV 5/7;
    // adaptation 1/6.
    QTest::newRow("no ISI across the sweep's end")
        << QList<QList<double>> {{8, 14}, {6, 7}} << qint64(4) << 20.0 << 200.0 << 3.0 << 6.0 << 1.0
        << 3.5 << 5.0 / 7 << 1.0 / 6;
    // First sweep silent: no first spike, although sweep 2 fires at 6. 3 spikes in 20 ms: 150 Hz.
    // ISIs 3, 2: mean 2.5, sd 0.5, CV 0.2; adaptation 2/3.
    QTest::newRow("first sweep without a spike")
        << QList<QList<double>> {{}, {6, 9, 11}} << qint64(3) << 20.0 << 150.0 << None << 3.0 << 2.0
        << 2.5 << 0.2 << 2.0 / 3;
    // 3 spikes but only one ISI (sweep 2): no CV, no adaptation. 150 Hz; first spike 7 - 5 = 2.
    QTest::newRow("three spikes, one ISI")
        << QList<QList<double>> {{7}, {6, 10}} << qint64(3) << 20.0 << 150.0 << 2.0 << 4.0 << 4.0
        << 4.0 << None << None;
    // 5 spikes in 30 ms: 500/3 Hz; first spike 0. ISIs in run order 2, 6 | - | 1: first 2, last 1,
    // mean 3; deviations -1, 3, -2: squares 14, / 3; CV sqrt(14/3) / 3; adaptation 1/2.
    QTest::newRow("three sweeps, one silent")
        << QList<QList<double>> {{5, 7, 13}, {}, {9, 10}} << qint64(5) << 30.0 << 500.0 / 3 << 0.0
        << 2.0 << 1.0 << 3.0 << std::sqrt(14.0 / 3) / 3 << 0.5;
}

void tst_SpikeStats::severalSweeps()
{
    QFETCH(QList<QList<double>>, sweeps);

    RunStatistics run;
    for (const QList<double> &spikeTimes : sweeps) {
        for (const Sample &s : Sweep(spikeTimes))
            run.Add(s);
    }
    QCOMPARE(run.CompletedSweeps(), qint64(sweeps.size()));
    CompareStats(run.Result());
}

void tst_SpikeStats::liveSweeps()
{
    RunStatistics run;
    SampleListener &listener = run;
    listener.OnRunStart();

    const std::vector<Sample> first = Sweep({6, 8, 12});
    const std::vector<Sample> second = Sweep({7});

    // Before any sweep ended the run's first spike is that of the sweep in progress: 6 - 5.
    for (int t = 0; t <= 6; ++t)
        listener.OnSample(first[std::size_t(t)]);
    QVERIFY(!run.LastCompleteSweep());
    QCOMPARE(run.Result().first_spike_ms, std::optional<double>(1.0));

    for (std::size_t t = 7; t < first.size(); ++t)
        listener.OnSample(first[t]);
    // The sample that ended the sweep leaves an empty sweep in progress.
    QCOMPARE(run.SweepInProgress().Result().spikes, qint64(0));
    QCOMPARE(run.SweepInProgress().OnTicks(), qint64(0));

    // Into sweep 2 up to t = 10: on-ticks 5 .. 10, the spike at 7.
    for (int t = 0; t <= 10; ++t)
        listener.OnSample(second[std::size_t(t)]);

    const SweepStatistics *last = run.LastCompleteSweep();
    QVERIFY(last);
    QCOMPARE(last->Result().spikes, qint64(3));
    QCOMPARE(last->SpikeTimes(), (std::vector<double> {6, 8, 12}));
    // 1000 / ISI at the spike closing it: 1000 / 2 at 8, 1000 / 4 at 12.
    using RatePoint = std::pair<double, double>;
    QCOMPARE(last->InstantaneousRate(), (std::vector<RatePoint> {{8, 500}, {12, 250}}));

    const SpikeStats inProgress = run.SweepInProgress().Result();
    QCOMPARE(inProgress.spikes, qint64(1));
    QCOMPARE(inProgress.on_ms, 6.0);
    QCOMPARE(inProgress.first_spike_ms, std::optional<double>(2.0));

    // The run so far: 4 spikes in 10 + 6 ms = 250 Hz; first spike from sweep 1; ISIs 2, 4.
    const SpikeStats total = run.Result();
    QCOMPARE(total.spikes, qint64(4));
    QCOMPARE(total.on_ms, 16.0);
    QCOMPARE(total.rate_hz, 250.0);
    QCOMPARE(total.first_spike_ms, std::optional<double>(1.0));
    QCOMPARE(total.last_isi_ms, std::optional<double>(4.0));

    // A new run forgets everything, including which sweep was the first.
    listener.OnRunStart();
    QVERIFY(!run.LastCompleteSweep());
    QCOMPARE(run.CompletedSweeps(), qint64(0));
    for (const Sample &s : Sweep({}))
        listener.OnSample(s);
    for (const Sample &s : Sweep({9}))
        listener.OnSample(s);
    const SpikeStats fresh = run.Result();
    QCOMPARE(fresh.spikes, qint64(1));
    QCOMPARE(fresh.on_ms, 20.0);
    QVERIFY(!fresh.first_spike_ms);
    QVERIFY(!fresh.first_isi_ms);
}

QTEST_APPLESS_MAIN(tst_SpikeStats)
#include "tst_spikestats.moc"
