// SPDX-License-Identifier: GPL-3.0-or-later
// Spike statistics of each sweep of a family, from a hand-made sample stream whose counts are
// worked out by hand.
#include "FamilyStatistics.h"

#include <QtTest>

#include <set>

namespace {

// One sweep of ticks t = 0..10 (the last ends it), on where 2 < t < 8, spikes at the given times.
void FeedSweep(FamilyStatistics &family, int sweep, const std::set<int> &spikes)
{
    for (int t = 0; t <= 10; ++t) {
        Sample s;
        s.t = t;
        s.on = t > 2 && t < 8;
        s.spike = spikes.count(t) > 0;
        s.sweepEnd = t == 10;
        s.sweep = sweep;
        family.OnSample(s);
    }
}

} // namespace

class tst_FamilyStatistics : public QObject
{
    Q_OBJECT

private slots:
    void rowsPerSweep();
};

void tst_FamilyStatistics::rowsPerSweep()
{
    FamilyStatistics family;
    FeedSweep(family, 0, {3, 5}); // two spikes in 5 ms on: 400 Hz, the first at once
    FeedSweep(family, 1, {1, 4, 6, 7, 9}); // 1 and 9 are off: three, 600 Hz, first after 1 ms
    FeedSweep(family, 2, {}); // none
    const std::vector<FamilyStatistics::Row> &rows = family.Rows();
    QCOMPARE(rows.size(), std::size_t(3));
    QCOMPARE(rows[0].sweep, 0);
    QCOMPARE(rows[0].stats.spikes, std::int64_t(2));
    QCOMPARE(rows[0].stats.on_ms, 5.0);
    QCOMPARE(rows[0].stats.rate_hz, 400.0);
    QCOMPARE(rows[0].stats.first_spike_ms, std::optional<double>(0.0));
    QCOMPARE(rows[1].sweep, 1);
    QCOMPARE(rows[1].stats.spikes, std::int64_t(3));
    QCOMPARE(rows[1].stats.rate_hz, 600.0);
    QCOMPARE(rows[1].stats.first_spike_ms, std::optional<double>(1.0));
    QCOMPARE(rows[2].stats.spikes, std::int64_t(0));
    QCOMPARE(rows[2].stats.rate_hz, 0.0);
    QVERIFY(!rows[2].stats.first_spike_ms);

    // The family starts over: its rows go when sweep 0 begins again.
    FeedSweep(family, 0, {4});
    QCOMPARE(family.Rows().size(), std::size_t(1));
    QCOMPARE(family.Rows()[0].stats.spikes, std::int64_t(1));

    // A new run starts the sweep afresh; a run that begins mid-family keeps the rows before it.
    family.OnRunStart();
    FeedSweep(family, 1, {3});
    QCOMPARE(family.Rows().size(), std::size_t(2));
    family.Clear();
    QVERIFY(family.Rows().empty());
}

QTEST_APPLESS_MAIN(tst_FamilyStatistics)
#include "tst_familystatistics.moc"
