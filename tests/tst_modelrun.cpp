// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookModel.h"
#include "FeatureModel.h"
#include "HeadlessViews.h"
#include "RunEngine.h"
#include "RunSetup.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The run engine with the book's and the features' models: steps per tick, sweep lengths and
// starts, the current each step gets, and the samples that carry it all.

namespace {

// The engine hands samples to its listeners one by one and this one keeps a copy of each in order,
// so an index into the list is the number of steps since it was attached.
struct Recorder : SampleListener
{
    void OnSample(const Sample &sample) override { samples.push_back(sample); }
    std::vector<Sample> samples;
};

// QCOMPARE on doubles is fuzzy and would pass values that differ in their last bits. Comparing the
// bit patterns as integers demands the identical double, and even tells 0.0 from -0.0. The copy
// goes through memcpy because reading a double through an integer pointer is undefined behaviour.
std::uint64_t Bits(double x)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Members are built in the order they are declared, so control has to stay above engine, which is
// constructed from it. StartUp runs in the constructor body, once all members exist.
struct Headless
{
    Headless() { engine.StartUp(); }
    TimerOnlyView control;
    RunEngine engine {control};
    Recorder recorder;
};

} // namespace

// Qt Test calls the private slots in this order. A slot with a _data partner runs once per row of
// that table, and since each test builds its own Headless inside the function, no engine state
// passes from one row to the next.
class tst_ModelRun : public QObject
{
    Q_OBJECT

private slots:
    void bookSweep_data();
    void bookSweep();
    void featureSweep_data();
    void featureSweep();
    void presetLoadReturnsToProgram();
    void setupRoundTrip();
    void preciseValues();
    void thalamicRebound_data();
    void thalamicRebound();
    void featureStimulusIsLeftBehind();
    void ownStimulusGoesWithItsType_data();
    void ownStimulusGoesWithItsType();
    void stepsInBatches_data();
    void stepsInBatches();
};

void tst_ModelRun::bookSweep_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("T");
    QTest::addColumn<float>("current");

    QTest::newRow("RS at 100 pA") << QByteArray("RS") << 100 << 100.f;
    QTest::newRow("FS at 400 pA") << QByteArray("FS") << 120 << 400.f;
    // MSN fires late: its first spike comes after about 220 ms of current.
    QTest::newRow("MSN at its default") << QByteArray("MSN") << 300 << 450.f;
    // The one negative current of the table; the spike count at the end of the test is checked
    // only for positive currents, so this row checks just the step values.
    QTest::newRow("TC hyperpolarised") << QByteArray("TC") << 100 << -800.f;
}

void tst_ModelRun::bookSweep()
{
    QFETCH(QByteArray, type);
    QFETCH(int, T);
    QFETCH(float, current);

    const BookType &book = *FindBookType(type.toStdString());
    Headless rig;
    RunSetup setup;
    setup.model = ModelKind::Book;
    setup.bookType = &book;
    setup.timeBase = T;
    setup.current = current;
    QVERIFY(ApplyRunSetup(rig.engine, setup));
    QCOMPARE(rig.engine.Model(), ModelKind::Book);
    // The type's published current is on the grid of 1 pA.
    QCOMPARE(rig.engine.current.Value, current);
    // Four steps to a tick make each step 0.25 ms and a tick 1 ms, which is why T ticks cover a
    // sweep of T ms.
    QCOMPARE(rig.engine.StepsPerTick(), 4);
    rig.engine.AddListener(&rig.recorder);
    rig.engine.StartRun();

    // One sweep and the first tick of the next: 4 T steps, then a sweep from v = vr, u = 0.
    for (int tick = 0; tick < T + 1; ++tick)
        rig.engine.Tick();
    const std::vector<Sample> &samples = rig.recorder.samples;
    // For T = 100 this is 404 samples: 400 of the first sweep and 4 of the next, enough to see the
    // restart.
    QCOMPARE(samples.size(), std::size_t(4 * T + 4));

    // The test replays the run beside the engine: it feeds BookStep the state and current it
    // expects and compares each result with the recorded sample.
    PreciseState state {book.parameters.vr, 0};
    int spikes = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample &s = samples[i];
        // With T = 100, sample 400 gives 0 and so starts the second sweep from rest, while sample
        // 399 is the last of the first at t = 99.75.
        const std::size_t inSweep = i % std::size_t(4 * T);
        if (inSweep == 0)
            state = {book.parameters.vr, 0};
        // The tick number keeps counting across sweeps; only t starts again from 0.
        QCOMPARE(s.tick, std::int64_t(i));
        QCOMPARE(s.t, double(inSweep) * 0.25);
        QVERIFY(s.precise);
        QCOMPARE(s.sweepEnd, inSweep == std::size_t(4 * T - 1));
        // The default stimulus: the slider's current strictly inside [11, T - 10], 1 pA
        // elsewhere, as a double.
        const bool on = 11 < s.t && s.t < T - 10;
        // Both comparisons are strict: for T = 100 the current is on from t = 11.25 to 89.75, and
        // off at 11 and at 90 exactly.
        QCOMPARE(s.on, on);
        const double I = on ? double(current) : 1.0;
        QCOMPARE(Bits(s.IPrecise), Bits(I));
        PreciseStep step;
        QVERIFY(BookStep(book.parameters, 0.25, state, I, step));
        // A sample carries the potential to be shown but the recovery variable after the step. The
        // replay must go on from step.next, not from the shown value, or it would part from the
        // engine wherever the two differ.
        QCOMPARE(Bits(s.vPrecise), Bits(step.shownV));
        QCOMPARE(Bits(s.uPrecise), Bits(step.next.u));
        QCOMPARE(s.spike, step.spike);
        QCOMPARE(s.v, float(step.shownV));
        spikes += step.spike;
        state = step.next;
    }
    // Hyperpolarising rows are left out, since no spike is expected of them.
    if (current > 0)
        QVERIFY(spikes > 0);
}

void tst_ModelRun::featureSweep_data()
{
    QTest::addColumn<QByteArray>("slug");
    // The rows come from the feature table itself, so a feature added there is tested without a
    // change here.
    for (const Feature &feature : Features())
        QTest::newRow(feature.slug) << QByteArray(feature.slug);
}

void tst_ModelRun::featureSweep()
{
    QFETCH(QByteArray, slug);
    const Feature &feature = *FindFeature(slug.toStdString());

    Headless rig;
    RunSetup setup;
    setup.model = ModelKind::Features;
    setup.feature = &feature;
    QVERIFY(ApplyRunSetup(rig.engine, setup));
    QCOMPARE(rig.engine.Model(), ModelKind::Features);
    QCOMPARE(rig.engine.StepsPerTick(), feature.stepsPerMs);
    QCOMPARE(rig.engine.SweepLength(), feature.T);
    rig.engine.AddListener(&rig.recorder);
    rig.engine.StartRun();

    // T / tau + 1 steps at t = 0, tau, ..., T, then the next sweep from (V0, u0) again.
    const std::int64_t steps = std::int64_t(feature.T) * feature.stepsPerMs + 1;
    // One step more than a sweep, to see the next one start. A feature's sweep includes both t = 0
    // and t = T: 100 ms at 4 steps per ms would be 401 steps, where a book sweep of that length
    // has 400.
    for (std::int64_t i = 0; i < steps + 1; ++i)
        QVERIFY(rig.engine.Step());
    const std::vector<Sample> &samples = rig.recorder.samples;
    PreciseState state {feature.V0, feature.u0};
    // A second runner, independent of the engine's, supplies the expected current. It is started
    // again with the state at each sweep's first step, and asked once per step in time order.
    ProtocolRunner stimulus;
    stimulus.StartSweep(feature.protocol, 0);
    for (std::int64_t i = 0; i < steps + 1; ++i) {
        const Sample &s = samples[std::size_t(i)];
        const std::int64_t inSweep = i % steps;
        if (inSweep == 0) {
            state = {feature.V0, feature.u0};
            stimulus.StartSweep(feature.protocol, 0);
        }
        // The time must be the step index divided by the steps per ms, to the bit. Adding up tau
        // would drift: ten additions of 0.1 give 0.9999999999999999, not 1.
        QCOMPARE(Bits(s.t), Bits(double(inSweep) / feature.stepsPerMs));
        QCOMPARE(s.sweepEnd, inSweep == steps - 1);
        // The controls are default ones, so the match requires that the engine's slider positions
        // make no difference to a feature's current.
        const double I = stimulus.Current(s.t, feature.tau, ProtocolControls {});
        QCOMPARE(Bits(s.IPrecise), Bits(I));
        PreciseStep step;
        QVERIFY(FeatureStep(feature.parameters, feature.tau, state, I, step));
        QCOMPARE(Bits(s.vPrecise), Bits(step.shownV));
        QCOMPARE(Bits(s.uPrecise), Bits(step.next.u));
        QCOMPARE(s.spike, step.spike);
        // On a spike the shown potential is set to the peak, however far the step itself overshot,
        // while the state continues from the reset values in step.next.
        if (s.spike)
            QCOMPARE(s.vPrecise, FeaturePeak);
        state = step.next;
    }
}

void tst_ModelRun::presetLoadReturnsToProgram()
{
    Headless rig;
    // The book type goes first so that its own slider grid, 150 steps, is in force; the 500 steps
    // found after the preset then show that the grid was really put back.
    rig.engine.LoadBookType(*FindBookType("RS"));
    QCOMPARE(rig.engine.current.Steps, 150);
    rig.engine.LoadPreset(*FindPreset("RS"));
    QCOMPARE(rig.engine.Model(), ModelKind::Program);
    QCOMPARE(rig.engine.StepsPerTick(), 1);
    QVERIFY(!rig.engine.Precise());
    // The program's slider grid again: 65 on [0, 100] snaps to 65.
    QCOMPARE(rig.engine.current.Steps, 500);
    rig.engine.AddListener(&rig.recorder);
    rig.engine.Tick();
    QCOMPARE(rig.recorder.samples.size(), std::size_t(1));
    QVERIFY(!rig.recorder.samples.front().precise);
}

void tst_ModelRun::setupRoundTrip()
{
    // The settings of a run with changed book values make a fresh engine run the same.
    Headless first;
    RunSetup setup;
    setup.model = ModelKind::Book;
    setup.bookType = FindBookType("LTS");
    setup.timeBase = 200;
    setup.current = 300;
    // These overrides go on top of the type's own values, and SetupOf has to carry them over for
    // the second engine to match.
    setup.values = {{"k", 1.25}, {"vpeak", 38.5}, {"a", 0.015}};
    QVERIFY(ApplyRunSetup(first.engine, setup));
    QCOMPARE(*first.engine.Value("k"), 1.25);
    QCOMPARE(*first.engine.Value("a"), 0.015);

    const std::optional<RunSetup> copied = SetupOf(first.engine);
    QVERIFY(copied);
    Headless second;
    QVERIFY(ApplyRunSetup(second.engine, *copied));
    // The parameters are compared exactly, as a whole. The cast is to a reference, so a model of
    // another class would throw std::bad_cast rather than give null.
    QVERIFY(dynamic_cast<const BookModel &>(*second.engine.Precise()).Parameters()
            == dynamic_cast<const BookModel &>(*first.engine.Precise()).Parameters());
    QCOMPARE(second.engine.current.Value, 300.f);
    first.engine.AddListener(&first.recorder);
    second.engine.AddListener(&second.recorder);
    // 300 ticks over a time base of 200 ms pass one sweep end, so the restart is compared as well.
    for (int i = 0; i < 300; ++i) {
        first.engine.Tick();
        second.engine.Tick();
    }
    // Equal sizes come first because the loop indexes both lists by the first one's length.
    QCOMPARE(first.recorder.samples.size(), second.recorder.samples.size());
    for (std::size_t i = 0; i < first.recorder.samples.size(); ++i)
        QCOMPARE(Bits(first.recorder.samples[i].vPrecise),
                 Bits(second.recorder.samples[i].vPrecise));
}

void tst_ModelRun::preciseValues()
{
    Headless rig;
    QVERIFY(!rig.engine.SetPreciseValue("k", 1)); // the program's model: the bars set it
    rig.engine.LoadBookType(*FindBookType("RTN"));
    // Keys are matched without regard to case: CAP sets what is read back as Cap.
    QVERIFY(rig.engine.SetPreciseValue("CAP", 50));
    QCOMPARE(*rig.engine.Value("Cap"), 50.0);
    QVERIFY(!rig.engine.SetPreciseValue("Cap", 0));
    QVERIFY(!rig.engine.SetPreciseValue("k", std::numeric_limits<double>::infinity()));
    QVERIFY(!rig.engine.SetPreciseValue("tau", 1));
    // The refused zero for Cap must leave the earlier 50 in force.
    QCOMPARE(*rig.engine.Value("Cap"), 50.0);

    rig.engine.LoadFeature(*FindFeature("resonator"));
    QVERIFY(rig.engine.SetPreciseValue("d", -2));
    QCOMPARE(*rig.engine.Value("d"), -2.0);
    // The key k belongs to the book's model, so a feature refuses it although the engine accepted
    // Cap for RTN just before.
    QVERIFY(!rig.engine.SetPreciseValue("k", 1));
}

void tst_ModelRun::thalamicRebound_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<double>("prePulse");

    QTest::newRow("TC") << QByteArray("TC") << -1200.0;
    QTest::newRow("RTN") << QByteArray("RTN") << -350.0;
}

void tst_ModelRun::thalamicRebound()
{
    QFETCH(QByteArray, type);
    QFETCH(double, prePulse);

    const BookType &book = *FindBookType(type.toStdString());
    // Only some types have a rebound protocol; for RS the result is empty, so a caller has to test
    // it before use.
    QVERIFY(!BookReboundProtocol(*FindBookType("RS")));
    const std::optional<Protocol> rebound = BookReboundProtocol(book);
    QVERIFY(rebound);
    // ValidateProtocol returns something that tests true when there is a complaint, hence the
    // negation.
    QVERIFY(!ValidateProtocol(*rebound));

    Headless rig;
    RunSetup setup;
    setup.model = ModelKind::Book;
    setup.bookType = &book;
    setup.timeBase = 300;
    setup.current = 0;
    setup.protocol = rebound;
    QVERIFY(ApplyRunSetup(rig.engine, setup));
    rig.engine.AddListener(&rig.recorder);
    rig.engine.StartRun();
    for (int tick = 0; tick < 300; ++tick)
        rig.engine.Tick();

    // The pre-pulse for 0 <= t < 120 ms, then the slider's 0 pA; the release fires a burst.
    int spikes = 0;
    for (const Sample &s : rig.recorder.samples) {
        // The edge is half open: sample 479 at 119.75 ms still gets the pre-pulse and sample 480
        // at 120 ms gets 0.
        QCOMPARE(s.IPrecise, s.t < 120 ? prePulse : 0.0);
        QVERIFY(!s.spike || s.t > 120);
        spikes += s.spike;
    }
    QCOMPARE(rig.recorder.samples[479].t, 119.75);
    QVERIFY2(spikes >= 2, qPrintable(QString::number(spikes)));
}

void tst_ModelRun::featureStimulusIsLeftBehind()
{
    // A feature's stimulus is in its model's units: the next cell type runs the default one.
    Headless rig;
    rig.engine.LoadFeature(*FindFeature("bistability"));
    QVERIFY(rig.engine.NextProtocol() == FindFeature("bistability")->protocol);
    const std::optional<RunSetup> setup = SetupOf(rig.engine);
    QVERIFY(setup && setup->protocol && setup->feature);
    rig.engine.LoadBookType(*FindBookType("RS"));
    QVERIFY(rig.engine.NextProtocol() == DefaultProtocol());

    // A protocol chosen for a cell type stays with the next cell type.
    Protocol family = DefaultProtocol();
    // Any change from the default will do; it lets the comparison after the load tell a kept
    // protocol from a reset one.
    family.sweeps = 3;
    rig.engine.SetProtocol(family);
    rig.engine.LoadPreset(*FindPreset("RS"));
    QVERIFY(rig.engine.NextProtocol() == family);
}

void tst_ModelRun::ownStimulusGoesWithItsType_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("changed"); // the stimulus was changed after the load
    QTest::addColumn<bool>("kept");
    QTest::newRow("to the program's model") << "program"
                                            << "RS" << false << false;
    QTest::newRow("to another book type") << "book"
                                          << "FS" << false << false;
    QTest::newRow("changed, to the program's model") << "program"
                                                     << "RS" << true << true;
    QTest::newRow("changed, to another book type") << "book"
                                                   << "FS" << true << true;
}

void tst_ModelRun::ownStimulusGoesWithItsType()
{
    // The book's LS brings its figure's stimulus and time base through the same load as any
    // cell type; leaving it leaves the stimulus behind, unless the user made it their own.
    QFETCH(QString, model);
    QFETCH(QString, code);
    QFETCH(bool, changed);
    QFETCH(bool, kept);
    Headless rig;
    // The lower-case code finds LS, so type codes are matched without regard to case too.
    QVERIFY(rig.engine.LoadType("book", "ls"));
    const CellTypeInfo *info = rig.engine.TypeInfo();
    QVERIFY(info && info->stimulus);
    QVERIFY(rig.engine.NextProtocol() == *info->stimulus);
    QCOMPARE(rig.engine.BarPosition(BarId::T), info->T);
    // A copy, because it is changed below and still compared after another type has been loaded.
    Protocol own = *info->stimulus;
    if (changed) {
        own.sweeps = 2;
        rig.engine.SetProtocol(own);
    }
    QVERIFY(rig.engine.LoadType(model.toStdString(), code.toStdString()));
    QCOMPARE(QString::fromLatin1(rig.engine.InForce().TypeCode()), code);
    QVERIFY(rig.engine.NextProtocol() == (kept ? own : DefaultProtocol()));
    // A load that fails reports false and leaves the type in force as it was.
    QVERIFY(!rig.engine.LoadType("book", "no-such-type"));
    QCOMPARE(QString::fromLatin1(rig.engine.InForce().TypeCode()), code);
}

// Whole runs of steps for a headless caller: the same samples as one step at a time, across the
// ends of sweeps, and a run that diverges stops before the runaway step.
void tst_ModelRun::stepsInBatches_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("set"); // "key=value" or empty
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("diverges");

    QTest::newRow("program's RS over sweeps")
        << QByteArray("program") << QByteArray("RS") << QByteArray() << 2500 << false;
    QTest::newRow("book's RS over sweeps")
        << QByteArray("book") << QByteArray("RS") << QByteArray() << 9000 << false;
    QTest::newRow("book's LS and its dendrite")
        << QByteArray("book") << QByteArray("LS") << QByteArray() << 9000 << false;
    QTest::newRow("a feature over sweeps")
        << QByteArray("features") << QByteArray("tonic-spiking") << QByteArray() << 2500 << false;
    // For the diverging rows the step count is only a limit: the run has to break down within 2000
    // steps.
    QTest::newRow("program's RS diverging")
        << QByteArray("program") << QByteArray("RS") << QByteArray("Cap=1") << 2000 << true;
    QTest::newRow("book's RS diverging")
        << QByteArray("book") << QByteArray("RS") << QByteArray("Cap=0.01") << 2000 << true;
}

void tst_ModelRun::stepsInBatches()
{
    QFETCH(QByteArray, model);
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, set);
    QFETCH(int, steps);
    QFETCH(bool, diverges);

    Headless one;
    Headless batched;
    for (Headless *rig : {&one, &batched}) {
        QVERIFY(rig->engine.LoadType(model.toStdString(), code.toStdString()));
        // Only the diverging rows have a setting. Both engines get the same extreme values and the
        // largest current, with keys chosen per model as the two take different ones.
        if (!set.isEmpty()) {
            const QList<QByteArray> pair = set.split('=');
            QVERIFY(rig->engine.SetValue(pair[0].toStdString(), pair[1].toDouble()));
            if (model == "program")
                QVERIFY(rig->engine.SetValue("b", -10) && rig->engine.SetValue("d", 1));
            else
                QVERIFY(rig->engine.SetValue("k", 100) && rig->engine.SetValue("b", -30));
            rig->engine.SetCurrent(rig->engine.MaxCurrent());
        }
        rig->engine.StartRun();
    }

    std::vector<Sample> expected;
    bool ranAway = false;
    for (int i = 0; i < steps; ++i) {
        Sample sample;
        // The reference run, one step at a time. A false return marks the runaway step, whose
        // sample is not kept, so expected holds good steps only.
        if (!one.engine.StepInto(sample)) {
            ranAway = true;
            break;
        }
        expected.push_back(sample);
    }
    QCOMPARE(ranAway, diverges);

    // Runs of a length that no sweep's steps divide.
    std::vector<Sample> got;
    bool failed = false;
    Sample run[7];
    while (!failed && got.size() < expected.size()) {
        // The last request is cut to what is left, 3 for 3 missing samples, so the loop never
        // reaches the runaway step and failed has to stay false throughout.
        const std::size_t count = std::min<std::size_t>(7, expected.size() - got.size());
        const std::size_t made = batched.engine.StepsInto(run, count, failed);
        QVERIFY(!failed);
        // A run ends early only with a sweep's end, its last sample.
        QVERIFY(made == count || (made > 0 && run[made - 1].sweepEnd));
        for (std::size_t i = 0; i < made; ++i) {
            QVERIFY(!run[i].sweepEnd || i + 1 == made);
            got.push_back(run[i]);
        }
    }
    if (ranAway) {
        // The runaway step gives no sample.
        QCOMPARE(batched.engine.StepsInto(run, 7, failed), std::size_t(0));
    }
    QCOMPARE(failed, ranAway);
    QCOMPARE(got.size(), expected.size());
    int sweepEnds = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Sample &a = expected[i];
        const Sample &b = got[i];
        QCOMPARE(b.tick, a.tick);
        QCOMPARE(Bits(b.t), Bits(a.t));
        QCOMPARE(b.I, a.I);
        QCOMPARE(b.v, a.v);
        QCOMPARE(b.u, a.u);
        QCOMPARE(b.v0, a.v0);
        QCOMPARE(b.u0, a.u0);
        QCOMPARE(b.spike, a.spike);
        QCOMPARE(b.on, a.on);
        QCOMPARE(b.sweepEnd, a.sweepEnd);
        QCOMPARE(b.sweep, a.sweep);
        QCOMPARE(b.precise, a.precise);
        QCOMPARE(Bits(b.IPrecise), Bits(a.IPrecise));
        QCOMPARE(Bits(b.vPrecise), Bits(a.vPrecise));
        QCOMPARE(Bits(b.uPrecise), Bits(a.uPrecise));
        QCOMPARE(b.dendrite, a.dendrite);
        QCOMPARE(Bits(b.vdPrecise), Bits(a.vdPrecise));
        sweepEnds += a.sweepEnd;
    }
    // A diverging run may stop before two sweeps are over, so only the others must prove that they
    // crossed sweep ends.
    if (!diverges)
        QVERIFY(sweepEnds >= 2);
    // The counters must agree too, including in the diverging rows, where both engines have by now
    // tried the runaway step.
    QCOMPARE(batched.engine.TickCount, one.engine.TickCount);
    QCOMPARE(Bits(batched.engine.DataCnt), Bits(one.engine.DataCnt));
}

// The main function runs without a GUI application, so no display is needed. The moc file is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(tst_ModelRun)
#include "tst_modelrun.moc"
