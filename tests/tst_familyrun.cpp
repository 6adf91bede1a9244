// SPDX-License-Identifier: GPL-3.0-or-later
// Every sweep of a stimulus run at once on headless engines: each the live run's sweep of the
// same number, a family that ignores the slider giving its own f–I points, and a feature's
// spikes counted over its whole sweep.

#include "BuiltinProtocols.h"
#include "FamilyRun.h"
#include "HeadlessViews.h"
#include "Presets.h"
#include "RunEngine.h"
#include "SweepStatistics.h"

#include <QtTest>

#include <vector>

Q_DECLARE_METATYPE(RunSetup)

namespace {

// Steps of fixed levels over the window, one per sweep: a recorded family's stimulus.
Protocol FixedLevels(double first, double step, int sweeps)
{
    Protocol p;
    p.sweeps = sweeps;
    Epoch e;
    e.shape = EpochShape::Step;
    e[EpochField::Start].binding = Binding::Window;
    e[EpochField::Duration].binding = Binding::Window;
    e[EpochField::Level].value = first;
    e[EpochField::Level].delta = step;
    p.epochs.push_back(e);
    return p;
}

RunSetup Program(const char *type, std::optional<Protocol> protocol, int timeBase = 300)
{
    RunSetup s;
    s.type = FindPreset(type);
    s.timeBase = timeBase;
    s.protocol = std::move(protocol);
    return s;
}

// The live run's sweeps, one after the other, measured as the window measures them.
class LiveSweeps : public SampleListener
{
public:
    LiveSweeps(double step, bool wholeSweep)
        : current(step)
        , wholeSweep(wholeSweep)
    { }
    void OnSample(const Sample &s) override
    {
        current.Add(CountedSample(s, wholeSweep));
        if (s.sweepEnd) {
            sweeps.push_back(current.Result());
            current.Reset();
        }
    }
    std::vector<SpikeStats> sweeps;

private:
    SweepStatistics current;
    bool wholeSweep;
};

} // namespace

class tst_FamilyRun : public QObject
{
    Q_OBJECT

private slots:
    void sweepsAreTheLiveRunsSweeps_data();
    void sweepsAreTheLiveRunsSweeps();
    void fixedFamilyGivesItsOwnPoints();
    void featureCountsItsWholeSweep();
};

void tst_FamilyRun::sweepsAreTheLiveRunsSweeps_data()
{
    QTest::addColumn<RunSetup>("setup");
    QTest::addColumn<int>("sweeps");
    // The slider's level changes per sweep: the family runs up to each sweep.
    RunSetup stepFamily = Program("RS", BuiltinProtocol("Step family"));
    stepFamily.current = 40;
    QTest::newRow("step family on the slider") << stepFamily << 5;
    // Fixed levels: each sweep pinned to its own.
    QTest::newRow("fixed levels") << Program("CH", FixedLevels(0, 100, 6)) << 6;
    QTest::newRow("noise, a seed per sweep") << Program("FS", [] {
        Protocol p = *BuiltinProtocol("Noise on a step");
        p.sweeps = 3;
        return p;
    }()) << 3;
    RunSetup book;
    book.model = ModelKind::Book;
    book.bookType = FindBookType("RS");
    book.type = FindPreset("RS");
    book.timeBase = 200;
    book.protocol = FixedLevels(40, 30, 4);
    QTest::newRow("book's model") << book << 4;
    RunSetup feature;
    feature.model = ModelKind::Features;
    feature.feature = FindFeature("tonic-bursting");
    QTest::newRow("a feature") << feature << 1;
}

void tst_FamilyRun::sweepsAreTheLiveRunsSweeps()
{
    QFETCH(RunSetup, setup);
    QFETCH(int, sweeps);
    const std::vector<FamilySweepResult> results = ComputeFamilySweeps(setup, 3);
    QCOMPARE(int(results.size()), sweeps);

    TimerOnlyView control;
    RunEngine engine(control);
    QVERIFY(ApplyRunSetup(engine, setup));
    LiveSweeps live(engine.StepLength(), CountsWholeSweep(engine));
    engine.AddListener(&live);
    engine.StartRun();
    while (int(live.sweeps.size()) < sweeps)
        QVERIFY(engine.Step());

    bool anySpike = false;
    for (int n = 0; n < sweeps; ++n) {
        const FamilySweepResult &r = results[std::size_t(n)];
        const SpikeStats &want = live.sweeps[std::size_t(n)];
        QCOMPARE(r.sweep, n);
        QVERIFY(!r.diverged);
        QCOMPARE(r.stats.spikes, want.spikes);
        QCOMPARE(r.stats.on_ms, want.on_ms);
        QCOMPARE(r.stats.rate_hz, want.rate_hz);
        QCOMPARE(r.stats.first_spike_ms, want.first_spike_ms);
        QCOMPARE(r.stats.last_isi_ms, want.last_isi_ms);
        anySpike = anySpike || want.spikes > 0;
    }
    QVERIFY(anySpike);
}

void tst_FamilyRun::fixedFamilyGivesItsOwnPoints()
{
    // RS fires from about 53 pA: a family from 0 to 150 pA that ignores the slider (set at 0)
    // shows it, each point at its own level.
    RunSetup setup = Program("RS", FixedLevels(0, 25, 7), 1000);
    setup.current = 0;
    const std::vector<FamilySweepResult> results = ComputeFamilySweeps(setup);
    QCOMPARE(results.size(), std::size_t(7));
    for (int n = 0; n < 7; ++n) {
        const FamilySweepResult &r = results[std::size_t(n)];
        QCOMPARE(r.meanOnCurrent, std::optional<double>(25.0 * n));
        if (n > 0)
            QVERIFY(r.stats.rate_hz >= results[std::size_t(n - 1)].stats.rate_hz);
    }
    QCOMPARE(results[2].stats.spikes, std::int64_t(0)); // 50 pA
    QVERIFY(results[3].stats.spikes > 0); // 75 pA
}

void tst_FamilyRun::featureCountsItsWholeSweep()
{
    // The rebound burst comes after the hyperpolarising pulse, where no epoch is active.
    RunSetup setup;
    setup.model = ModelKind::Features;
    setup.feature = FindFeature("rebound-burst");
    const std::vector<FamilySweepResult> results = ComputeFamilySweeps(setup);
    QCOMPARE(results.size(), std::size_t(1));

    TimerOnlyView control;
    RunEngine engine(control);
    QVERIFY(ApplyRunSetup(engine, setup));
    struct Count : SampleListener
    {
        void OnSample(const Sample &s) override
        {
            all += s.spike;
            on += s.spike && s.on;
            ended = ended || s.sweepEnd;
        }
        int all = 0;
        int on = 0;
        bool ended = false;
    } count;
    engine.AddListener(&count);
    engine.StartRun();
    while (!count.ended)
        QVERIFY(engine.Step());
    QVERIFY(count.all > count.on);
    QCOMPARE(results[0].stats.spikes, std::int64_t(count.all));
    QCOMPARE(results[0].stats.on_ms, double(setup.feature->T) + setup.feature->tau);
}

QTEST_APPLESS_MAIN(tst_FamilyRun)
#include "tst_familyrun.moc"
