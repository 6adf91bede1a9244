// SPDX-License-Identifier: GPL-3.0-or-later
// Spike times, the coincidence factor and the subthreshold error against cases worked out by
// hand, and against trains whose factor is known: identical (1), shifted beyond the window and
// random at the same rate (about 0).
#include "RecordingComparison.h"

#include <QtTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Times = std::vector<double>;

TraceView View(const std::vector<float> &v, double intervalMs, double startMs = 0)
{
    return TraceView {startMs, intervalMs, v.data(), v.size()};
}

// A deterministic generator of our own, so that the trains are the same everywhere.
class Lcg
{
public:
    explicit Lcg(std::uint64_t seed)
        : state(seed)
    { }
    double Uniform() // [0, 1)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    std::uint64_t state;
};

Times Poisson(double rateHz, double durationMs, std::uint64_t seed)
{
    Lcg random(seed);
    Times spikes;
    double t = 0;
    for (;;) {
        t += -std::log(1 - random.Uniform()) * 1000.0 / rateHz;
        if (t >= durationMs)
            return spikes;
        spikes.push_back(t);
    }
}

// A trace at 0.1 ms that rests at `rest` mV and has a 1 ms spike to +30 mV at each time.
std::vector<float> SpikingTrace(const Times &spikes, double durationMs, float rest)
{
    std::vector<float> v(std::size_t(durationMs / 0.1), rest);
    for (double t : spikes) {
        for (int k = 0; k < 10; ++k) {
            const std::size_t i = std::size_t(std::lround(t / 0.1)) + std::size_t(k);
            if (i < v.size())
                v[i] = 30;
        }
    }
    return v;
}

} // namespace

class TestRecordingComparison : public QObject
{
    Q_OBJECT

private slots:
    void spikes_data();
    void spikes();
    void coincidence_data();
    void coincidence();
    void randomTrainAtTheRecordedRate();
    void sweep();
    void subthresholdOnOtherGrids();
    void laneInPlace();
    void pooled();
};

void TestRecordingComparison::spikes_data()
{
    QTest::addColumn<std::vector<float>>("v");
    QTest::addColumn<Times>("expected");
    // Sampled every 1 ms from t = 0; crossings interpolated.
    QTest::newRow("one crossing, interpolated")
        << std::vector<float> {-10, 30, -10} << Times {0.25};
    QTest::newRow("exactly 0 is a crossing") << std::vector<float> {-10, 0, 5} << Times {1};
    QTest::newRow("starting above is no spike") << std::vector<float> {10, -10, -10} << Times {};
    QTest::newRow("3 ms below: two spikes")
        << std::vector<float> {-10, 10, -10, -10, -10, 10} << Times {0.5, 4.5};
    QTest::newRow("exactly 2 ms below: two spikes")
        << std::vector<float> {-10, 10, -10, -10, 10} << Times {0.5, 3.5};
    QTest::newRow("1 ms below: the same spike")
        << std::vector<float> {-10, 10, -10, 10, -10, -10, -10, 10} << Times {0.5, 6.5};
    QTest::newRow("never above") << std::vector<float> {-70, -1, -0.5f} << Times {};
}

void TestRecordingComparison::spikes()
{
    QFETCH(std::vector<float>, v);
    QFETCH(Times, expected);
    QCOMPARE(DetectSpikes(View(v, 1.0)), expected);
    // The same with a start time: the times move with it.
    Times shifted = expected;
    for (double &t : shifted)
        t += 100;
    QCOMPARE(DetectSpikes(View(v, 1.0, 100)), shifted);
}

void TestRecordingComparison::coincidence_data()
{
    QTest::addColumn<Times>("recorded");
    QTest::addColumn<Times>("model");
    QTest::addColumn<double>("durationMs");
    QTest::addColumn<int>("coincident");
    QTest::addColumn<double>("gamma");
    QTest::newRow("neither fires") << Times {} << Times {} << 1000.0 << 0 << 1.0;
    QTest::newRow("only the recording") << Times {100} << Times {} << 1000.0 << 0 << 0.0;
    QTest::newRow("only the model") << Times {} << Times {100} << 1000.0 << 0 << 0.0;
    // nu = 3/1000, <N> = 2 * 0.003 * 4 * 3 = 0.072; G = (3 - 0.072) / 3 / (1 - 0.024).
    QTest::newRow("identical") << Times {10, 50, 100} << Times {10, 50, 100} << 1000.0 << 3
                               << 2.928 / 3 / 0.976 * 1.0;
    // The same in exact arithmetic, but its divisions round to just above 1 in doubles.
    QTest::newRow("identical, rounding up")
        << Times {10, 50, 100} << Times {10, 50, 100} << 800.0 << 3 << 1.0;
    // 12 -> 10, 49 -> 50, 60 and 200 alone: <N> = 0.024 * 4 = 0.096.
    QTest::newRow("hand-worked") << Times {10, 50, 100} << Times {12, 49, 60, 200} << 1000.0 << 2
                                 << (2 - 0.096) / 3.5 / 0.976;
    // A recorded spike is matched once: <N> = 2 * 0.001 * 4 * 2 = 0.016.
    QTest::newRow("two model spikes at one recorded")
        << Times {10} << Times {8, 12} << 1000.0 << 1 << (1 - 0.016) / 1.5 / 0.992;
    QTest::newRow("window edge inclusive")
        << Times {10} << Times {14} << 1000.0 << 1 << (1 - 0.008) / 1 / 0.992;
    QTest::newRow("just beyond the window")
        << Times {10} << Times {14.001} << 1000.0 << 0 << (0 - 0.008) / 1 / 0.992;
    // Nearest-first would give 13.9 to 17 and leave 14.1 alone; the largest matching pairs both.
    QTest::newRow("largest matching")
        << Times {10, 17} << Times {13.9, 14.1} << 1000.0 << 2 << (2 - 0.032) / 2 / 0.984;
    QTest::newRow("125 Hz: not defined") << Times {4, 12} << Times {4, 12} << 16.0 << 2 << qQNaN();
}

void TestRecordingComparison::coincidence()
{
    QFETCH(Times, recorded);
    QFETCH(Times, model);
    QFETCH(double, durationMs);
    QFETCH(int, coincident);
    QFETCH(double, gamma);
    const Coincidence c = CoincidenceFactor(recorded, model, durationMs);
    QCOMPARE(c.recorded, int(recorded.size()));
    QCOMPARE(c.model, int(model.size()));
    QCOMPARE(c.coincident, coincident);
    if (std::isnan(gamma))
        QVERIFY(std::isnan(c.gamma));
    else
        QVERIFY2(std::fabs(c.gamma - gamma) < 1e-12, qPrintable(QString::number(c.gamma, 'g', 17)));
    QVERIFY2(!(c.gamma > 1), qPrintable(QString::number(c.gamma, 'g', 17)));
}

void TestRecordingComparison::randomTrainAtTheRecordedRate()
{
    const double duration = 200'000; // 200 s at 20 Hz: about 4000 spikes each
    const Times recorded = Poisson(20, duration, 1);
    double sum = 0;
    for (std::uint64_t seed = 2; seed < 12; ++seed) {
        const Coincidence c = CoincidenceFactor(recorded, Poisson(20, duration, seed), duration);
        QVERIFY2(std::fabs(c.gamma) < 0.06, qPrintable(QString::number(c.gamma)));
        sum += c.gamma;
    }
    // Matching each recorded spike once leaves chance slightly fewer coincidences than
    // 2 nu D N_model (two model spikes near one recorded count once): at 20 Hz about -0.03.
    QVERIFY2(sum / 10 < 0 && sum / 10 > -0.04, qPrintable(QString::number(sum / 10)));

    // The same train shifted by more than the window: no coincidence left but chance ones.
    const Times regular = [] {
        Times t;
        for (int i = 0; i < 100; ++i)
            t.push_back(50.0 + 50.0 * i);
        return t;
    }();
    Times shifted = regular;
    for (double &t : shifted)
        t += 4.5;
    const Coincidence apart = CoincidenceFactor(regular, shifted, 5000);
    QCOMPARE(apart.coincident, 0);
    QVERIFY(apart.gamma < 0 && apart.gamma > -0.2);
    const Coincidence same = CoincidenceFactor(regular, regular, 5000);
    QVERIFY(same.gamma > 1 - 1e-12); // chance agreement is taken off both sides: exactly 1
}

void TestRecordingComparison::sweep()
{
    // Spikes at 100 and 300 ms in the recording; the model fires at 102 and 600 ms and rests
    // 2 mV higher.
    const std::vector<float> recorded = SpikingTrace({100, 300}, 1000, -70);
    const std::vector<float> model = SpikingTrace({102, 600}, 1000, -68);
    const SweepComparison s = CompareSweep(View(recorded, 0.1), View(model, 0.1));
    QCOMPARE(s.durationMs, 1000.0);
    QCOMPARE(s.recordedSpikes.size(), std::size_t(2));
    QVERIFY(std::fabs(s.recordedSpikes[0] - 99.97) < 1e-9); // -70 at 99.9 ms, 30 at 100 ms
    QCOMPARE(s.coincidence.coincident, 1);
    QCOMPARE(s.recordedRateHz, 2.0);
    QCOMPARE(s.modelRateHz, 2.0);
    // The spikes and 5 ms around them are left out; everything else differs by 2 mV.
    QVERIFY(std::fabs(s.rmseSubMv - 2) < 1e-6);
    // 10 ms around each spike, the windows of 100 and 102 ms overlapping: 120 + 100 + 100.
    QVERIFY(s.samplesSub >= recorded.size() - 322 && s.samplesSub <= recorded.size() - 318);

    // Only the spikes differ: no error.
    const std::vector<float> same = SpikingTrace({110}, 1000, -70);
    const std::vector<float> other = SpikingTrace({112}, 1000, -70);
    const SweepComparison near = CompareSweep(View(same, 0.1), View(other, 0.1));
    QCOMPARE(near.rmseSubMv, 0.0);
    QVERIFY(near.coincidence.gamma > 0.99);

    // A model spike after the recorded sweep's end is not counted.
    const std::vector<float> longer = SpikingTrace({110, 1200}, 1300, -70);
    const Times counted = CompareSweep(View(same, 0.1), View(longer, 0.1)).modelSpikes;
    QCOMPARE(counted.size(), std::size_t(1));
    QVERIFY(std::fabs(counted[0] - 109.97) < 1e-9);
}

void TestRecordingComparison::subthresholdOnOtherGrids()
{
    // A ramp recorded at 0.1 ms and modelled at 1 ms: the model interpolated at the recorded
    // samples is the ramp itself, 1 mV below.
    std::vector<float> recorded, model;
    for (int i = 0; i < 1000; ++i)
        recorded.push_back(float(-80 + 0.01 * i));
    for (int i = 0; i <= 100; ++i)
        model.push_back(float(-81 + 0.1 * i));
    const SweepComparison s = CompareSweep(View(recorded, 0.1), View(model, 1));
    QCOMPARE(s.samplesSub, recorded.size());
    QVERIFY(std::fabs(s.rmseSubMv - 1) < 1e-4);
    // Nothing to compare.
    QVERIFY(std::isnan(CompareSweep(View(recorded, 0.1), View(model, 1, 500)).rmseSubMv));
}

void TestRecordingComparison::laneInPlace()
{
    // Three model runs side by side, sample by sample, on a coarser grid than the recording's (so
    // each recorded sample interpolates between two of a lane's): each lane compared where it
    // lies gives what its own copy gives, to the bit.
    const std::vector<float> recorded = SpikingTrace({100, 300, 700}, 1000, -70);
    const std::vector<Times> trains {{102, 600}, {99, 301, 702, 900}, {}};
    std::vector<std::vector<float>> lanes;
    for (std::size_t k = 0; k < trains.size(); ++k) {
        std::vector<float> fine = SpikingTrace(trains[k], 1000, -68 - float(k));
        std::vector<float> coarse;
        for (std::size_t i = 0; i < fine.size(); i += 2)
            coarse.push_back(fine[i] + 0.37f * float(i % 7));
        lanes.push_back(coarse);
    }
    const std::size_t steps = lanes[0].size();
    std::vector<float> side(steps * lanes.size());
    for (std::size_t i = 0; i < steps; ++i)
        for (std::size_t k = 0; k < lanes.size(); ++k)
            side[i * lanes.size() + k] = lanes[k][i];
    const TraceView rec = View(recorded, 0.1);
    const Times recordedSpikes = DetectSpikes(rec);
    for (std::size_t k = 0; k < lanes.size(); ++k) {
        const SweepComparison copy = CompareSweep(rec, View(lanes[k], 0.2));
        const SweepComparison there = CompareSweep(
            rec, recordedSpikes, StridedTraceView {0, 0.2, side.data() + k, steps, lanes.size()});
        QCOMPARE(there.modelSpikes, copy.modelSpikes);
        QCOMPARE(there.recordedSpikes, copy.recordedSpikes);
        QCOMPARE(there.coincidence.coincident, copy.coincidence.coincident);
        QCOMPARE(there.samplesSub, copy.samplesSub);
        QVERIFY(copy.samplesSub > 0);
        QCOMPARE(std::memcmp(&there.sumSquaresSub, &copy.sumSquaresSub, sizeof(double)), 0);
    }
}

void TestRecordingComparison::pooled()
{
    SweepComparison a, b;
    a.durationMs = 1000;
    a.coincidence = CoincidenceFactor({10, 50, 100}, {12, 49, 60, 200}, 1000);
    a.sumSquaresSub = 40;
    a.samplesSub = 10;
    b.durationMs = 1000;
    b.coincidence = CoincidenceFactor({}, {500}, 1000);
    b.sumSquaresSub = 0;
    b.samplesSub = 30;
    const SweepComparison all = PoolComparisons({a, b});
    QCOMPARE(all.durationMs, 2000.0);
    QCOMPARE(all.coincidence.recorded, 3);
    QCOMPARE(all.coincidence.model, 5);
    QCOMPARE(all.coincidence.coincident, 2);
    // nu = 3 / 2000; <N> = 2 * 0.0015 * 4 * 5 = 0.06; G = (2 - 0.06) / 4 / (1 - 0.012).
    QVERIFY(std::fabs(all.coincidence.gamma - 1.94 / 4 / 0.988) < 1e-12);
    QCOMPARE(all.recordedRateHz, 1.5);
    QCOMPARE(all.modelRateHz, 2.5);
    QCOMPARE(all.rmseSubMv, 1.0); // sqrt(40 / 40)
    QCOMPARE(PoolComparisons({}).coincidence.gamma, 1.0);
}

QTEST_GUILESS_MAIN(TestRecordingComparison)
#include "tst_recordingcomparison.moc"
