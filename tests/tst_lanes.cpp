// SPDX-License-Identifier: GPL-3.0-or-later
// Many sweeps stepped side by side: every lane width this processor runs gives, for every lane,
// what the one-sweep step and the one-point f-I run give, to the last bit.

#include "BookModel.h"
#include "FamilyRun.h"
#include "FeatureModel.h"
#include "FeatureSweep.h"
#include "FiCurve.h"
#include "HeadlessViews.h"
#include "LaneRuns.h"
#include "LaneStep.h"
#include "OneSweepListener.h"
#include "Presets.h"
#include "RecordingRun.h"
#include "RunEngine.h"
#include "SweepStatistics.h"

#include <QtTest>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

Q_DECLARE_METATYPE(RunSetup)
Q_DECLARE_METATYPE(RunLength)
using ParameterValues = std::vector<std::pair<std::string, double>>;
Q_DECLARE_METATYPE(ParameterValues)
using BarPositions = std::vector<std::pair<BarId, int>>;
Q_DECLARE_METATYPE(BarPositions)

namespace {

// A lane of features: a feature as loaded, then changed as a user may change it (its values,
// its u rule, its duration in ms; 0 keeps its own).
struct FeatureLaneCase
{
    const char *slug;
    ParameterValues values;
    std::optional<FeatureURule> rule;
    int T = 0;
};

} // namespace

using FeatureLaneCases = std::vector<FeatureLaneCase>;
Q_DECLARE_METATYPE(FeatureLaneCases)

namespace {

// A double's bits in hexadecimal, and its value to read (every float is a double exactly).
QByteArray Bits(double x)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return QByteArray::number(qulonglong(bits), 16) + "(" + QByteArray::number(x, 'g', 17) + ")";
}

QByteArray Bits(const std::optional<double> &x)
{
    return x ? Bits(*x) : QByteArray("none");
}

QByteArray Describe(const SpikeStats &s)
{
    return " n=" + QByteArray::number(qlonglong(s.spikes)) + " on=" + Bits(s.on_ms)
        + " rate=" + Bits(s.rate_hz) + " first=" + Bits(s.first_spike_ms)
        + " isi1=" + Bits(s.first_isi_ms) + " isiN=" + Bits(s.last_isi_ms)
        + " mean=" + Bits(s.mean_isi_ms) + " cv=" + Bits(s.cv_isi) + " adapt=" + Bits(s.adaptation);
}

// Every field of a point, exactly.
QByteArray Describe(const FiPoint &p)
{
    return Bits(p.requested) + " " + Bits(p.current) + " div=" + QByteArray::number(p.diverged)
        + Describe(p.stats);
}

QByteArray Describe(const FamilySweepResult &r)
{
    return "sweep " + QByteArray::number(r.sweep) + " div=" + QByteArray::number(r.diverged)
        + " I=" + Bits(r.meanOnCurrent) + Describe(r.stats);
}

RunSetup Book(const char *code, int timeBase)
{
    RunSetup setup;
    setup.model = ModelKind::Book;
    setup.bookType = FindBookType(code);
    setup.type = FindPreset(code);
    setup.timeBase = timeBase;
    return setup;
}

// The program's own model: "program:RS".
RunSetup Cell(const QString &type, int timeBase)
{
    if (!type.startsWith("program:"))
        return Book(type.toLatin1().constData(), timeBase);
    RunSetup setup;
    setup.type = FindPreset(type.mid(8).toStdString());
    setup.timeBase = timeBase;
    return setup;
}

RunSetup FeatureSetup(const char *slug)
{
    RunSetup setup;
    setup.model = ModelKind::Features;
    setup.feature = FindFeature(slug);
    return setup;
}

// A step of `delta` more per family sweep, following the slider, between 20 and 180 ms.
Protocol SliderStep(int sweeps, double delta, double holding = 0)
{
    Epoch step;
    step.shape = EpochShape::Step;
    step[EpochField::Start].value = 20;
    step[EpochField::Duration].value = 160;
    step[EpochField::Level].binding = Binding::Slider;
    step[EpochField::Level].delta = delta;
    Protocol protocol;
    protocol.holding = holding;
    protocol.sweeps = sweeps;
    protocol.epochs = {step};
    return protocol;
}

// Every field of a sample, doubles and floats by their bits.
QByteArray Describe(const Sample &s)
{
    return "tick=" + QByteArray::number(qlonglong(s.tick)) + " t=" + Bits(s.t) + " I=" + Bits(s.I)
        + " v=" + Bits(s.v) + " u=" + Bits(s.u) + " v0=" + Bits(s.v0) + " u0=" + Bits(s.u0)
        + " spike=" + QByteArray::number(s.spike) + " on=" + QByteArray::number(s.on)
        + " end=" + QByteArray::number(s.sweepEnd) + " sweep=" + QByteArray::number(s.sweep)
        + " precise=" + QByteArray::number(s.precise) + " Ip=" + Bits(s.IPrecise)
        + " vp=" + Bits(s.vPrecise) + " up=" + Bits(s.uPrecise)
        + " dendrite=" + QByteArray::number(s.dendrite) + " vdp=" + Bits(s.vdPrecise);
}

// The first difference between two sweeps, or nothing.
QByteArray SweepDifference(const FeatureSweepResult &a, const FeatureSweepResult &b)
{
    if (a.diverged != b.diverged)
        return "diverged " + QByteArray::number(a.diverged)
            + " != " + QByteArray::number(b.diverged);
    if (a.samples.size() != b.samples.size())
        return "samples " + QByteArray::number(qulonglong(a.samples.size()))
            + " != " + QByteArray::number(qulonglong(b.samples.size()));
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        const QByteArray x = Describe(a.samples[i]), y = Describe(b.samples[i]);
        if (x != y)
            return "sample " + QByteArray::number(qulonglong(i)) + ": " + x + " != " + y;
    }
    return {};
}

// An engine with the lane's feature loaded and changed as the case says.
void LoadFeatureCase(RunEngine &engine, const FeatureLaneCase &c)
{
    QVERIFY(engine.LoadType("features", c.slug));
    for (const auto &[key, value] : c.values)
        QVERIFY(engine.SetValue(key, value));
    if (c.rule)
        QVERIFY(engine.SetFeatureURule(*c.rule));
    if (c.T)
        QVERIFY(engine.SetFeatureDuration(c.T));
}

// The case's sweep on its engine alone, step by step as the Features window's sweep was taken.
FeatureSweepResult EngineFeatureSweep(const FeatureLaneCase &c)
{
    FeatureSweepResult result;
    TimerOnlyView control;
    RunEngine engine(control);
    LoadFeatureCase(engine, c);
    engine.OnDiverged = [&result](double) { result.diverged = true; };
    Sample sample;
    while (!result.diverged && engine.StepInto(sample)) {
        result.samples.push_back(sample);
        if (sample.sweepEnd)
            break;
    }
    return result;
}

} // namespace

class tst_Lanes : public QObject
{
    Q_OBJECT

private slots:
    void widths();
    void stepMatchesOneSweep_data();
    void stepMatchesOneSweep();
    void oneFlaggedLaneIsSeen_data();
    void oneFlaggedLaneIsSeen();
    void fiCurveMatchesEachPoint_data();
    void fiCurveMatchesEachPoint();
    void drivenSweepsMatchEachAlone_data();
    void drivenSweepsMatchEachAlone();
    void familyTableMatchesEachSweep_data();
    void familyTableMatchesEachSweep();
    void featureLaneSetStepMatchesOneSweep();
    void featureSweepsMatchEachAlone_data();
    void featureSweepsMatchEachAlone();
    void allFeatureSweepsMatchEachAlone();
};

void tst_Lanes::widths()
{
    const std::vector<LaneWidth> widths = LaneWidths();
    QVERIFY(widths.size() >= 2);
    QCOMPARE(widths.front(), LaneWidth::One);
    QCOMPARE(widths.back(), BestLaneWidth());
}

void tst_Lanes::stepMatchesOneSweep_data()
{
    QTest::addColumn<QString>("model");
    for (const char *code : {"RS", "FS", "TC", "RTN", "LTS", "LS"})
        QTest::newRow(code) << QString::fromLatin1(code);
    QTest::newRow("features") << "tonic-spiking";
    QTest::newRow("accommodation") << "accommodation";
}

// States from rest to beyond the peak and runaway values: the lanes that neither spike nor leave
// the range of float carry the one-sweep step's numbers; the others are flagged. The lanes come
// from the model, as the runs ask for them.
void tst_Lanes::stepMatchesOneSweep()
{
    QFETCH(QString, model);
    const BookType *book = FindBookType(model.toStdString());
    const Feature *feature = book ? nullptr : FindFeature(model.toStdString());
    QVERIFY(book || feature);
    std::unique_ptr<Model> one;
    if (book)
        one = std::make_unique<BookModel>(*book);
    else
        one = std::make_unique<FeatureModel>(*feature);
    const std::unique_ptr<LaneStepper> stepper = one->Lanes();
    QVERIFY(stepper);
    QCOMPARE(stepper->Dendrite(), one->HasDendrite());

    constexpr int count = 1003; // not a multiple of any width
    std::mt19937_64 random(30);
    std::uniform_real_distribution<double> voltage(-90, 45), recovery(-300, 700),
        current(-200, 900);
    std::vector<double> v(count), u(count), vd(count), I(count);
    for (int i = 0; i < count; ++i) {
        v[std::size_t(i)] = voltage(random);
        u[std::size_t(i)] = recovery(random);
        vd[std::size_t(i)] = voltage(random);
        I[std::size_t(i)] = current(random);
    }
    v[0] = 1e200; // runs away
    u[1] = -1e39; // beyond float
    v[2] = std::nan("");
    vd[3] = 1e300; // the dendrite runs away (LS)

    for (bool shared : {false, true}) {
        for (LaneWidth width : LaneWidths()) {
            std::vector<double> vNext(count), uNext(count), vdNext(count);
            std::vector<double> flag(count, -1);
            LaneArrays lanes;
            lanes.v = v.data();
            lanes.u = u.data();
            lanes.vd = stepper->Dendrite() ? vd.data() : nullptr;
            lanes.I = shared ? nullptr : I.data();
            lanes.sharedI = 123.5;
            lanes.vNext = vNext.data();
            lanes.uNext = uNext.data();
            lanes.vdNext = stepper->Dendrite() ? vdNext.data() : nullptr;
            lanes.flag = flag.data();
            lanes.count = count;
            QVERIFY(stepper->Step(width, lanes));
            for (int i = 0; i < count; ++i) {
                const std::size_t k = std::size_t(i);
                const PreciseState from {v[k], u[k], one->HasDendrite() ? vd[k] : 0};
                one->SetState(from);
                PreciseStep step;
                const double Ii = shared ? 123.5 : I[k];
                const bool ok = one->Step(Ii, step);
                const bool plain = ok && !step.spike && std::fabs(step.next.v) <= FLT_MAX
                    && std::fabs(step.next.u) <= FLT_MAX && std::fabs(step.next.vd) <= FLT_MAX;
                const QByteArray where = QByteArray(LaneWidthName(width)) + " lane "
                    + QByteArray::number(i) + (shared ? " shared I" : "");
                QVERIFY2(flag[k] == (plain ? 0 : 1), where);
                if (plain) {
                    QVERIFY2(Bits(vNext[k]) == Bits(step.next.v), where);
                    QVERIFY2(Bits(uNext[k]) == Bits(step.next.u), where);
                    if (stepper->Dendrite())
                        QVERIFY2(Bits(vdNext[k]) == Bits(step.next.vd), where);
                }
                // The flagged lanes' own step: what the engine takes, or a runaway.
                PreciseStep own;
                QCOMPARE(stepper->StepOne(from, Ii, own),
                         ok && std::fabs(step.shownV) <= FLT_MAX
                             && std::fabs(step.next.v) <= FLT_MAX
                             && std::fabs(step.next.u) <= FLT_MAX);
            }
        }
    }
}

// A single flagged lane must stop the lanes wherever it sits: in the vector body, in the scalar
// tail that the lane count leaves over, or nowhere (then no stop). Lane `at` gets a current that
// runs it away at step 3 of a run of 5 and in a step of its own. Both stops are after an odd
// number of steps.
void tst_Lanes::oneFlaggedLaneIsSeen_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("at"); // -1: no lane is flagged
    QTest::newRow("1 lane") << 1 << 0;
    QTest::newRow("2 lanes, none") << 2 << -1;
    QTest::newRow("2 lanes, the last") << 2 << 1;
    QTest::newRow("5 lanes, the first") << 5 << 0;
    QTest::newRow("5 lanes, the last, in the tail") << 5 << 4;
    QTest::newRow("9 lanes, the middle") << 9 << 5;
    QTest::newRow("9 lanes, the last, in the tail") << 9 << 8;
    QTest::newRow("16 lanes, none") << 16 << -1;
    QTest::newRow("16 lanes, the last vector") << 16 << 14;
}

void tst_Lanes::oneFlaggedLaneIsSeen()
{
    QFETCH(int, count);
    QFETCH(int, at);
    const std::size_t n = std::size_t(count);
    constexpr int steps = 5, flaggedStep = 3;
    for (const char *code : {"RS", "LS", "tonic-spiking"}) {
        std::unique_ptr<Model> one;
        if (const BookType *book = FindBookType(code))
            one = std::make_unique<BookModel>(*book);
        else
            one = std::make_unique<FeatureModel>(*FindFeature(code));
        const std::unique_ptr<LaneStepper> stepper = one->Lanes();
        QVERIFY(stepper);
        const PreciseState start = one->Start();
        for (LaneWidth width : LaneWidths()) {
            const QByteArray where = QByteArray(code) + " " + LaneWidthName(width);
            std::vector<double> v(n, start.v), u(n, start.u), vd(n, start.vd);
            std::vector<double> vNext(n), uNext(n), vdNext(n), flag(n, -1);
            std::vector<double> I(n * steps, 0);
            if (at >= 0)
                I[std::size_t(flaggedStep) * n + std::size_t(at)] = 1e300;

            LaneArrays lanes;
            lanes.v = v.data();
            lanes.u = u.data();
            lanes.vd = stepper->Dendrite() ? vd.data() : nullptr;
            lanes.I = I.data() + std::size_t(flaggedStep) * n;
            lanes.vNext = vNext.data();
            lanes.uNext = uNext.data();
            lanes.vdNext = stepper->Dendrite() ? vdNext.data() : nullptr;
            lanes.flag = flag.data();
            lanes.count = count;
            QVERIFY2(stepper->Step(width, lanes) == (at >= 0), where);
            for (int k = 0; k < count; ++k)
                QVERIFY2(flag[std::size_t(k)] == (k == at ? 1 : 0), where);

            std::vector<float> trace(n * steps, 0);
            LaneRun run;
            run.v = v.data();
            run.u = u.data();
            run.vd = stepper->Dendrite() ? vd.data() : nullptr;
            run.I = I.data();
            run.trace = trace.data();
            run.vNext = vNext.data();
            run.uNext = uNext.data();
            run.vdNext = lanes.vdNext;
            run.count = count;
            run.steps = steps;
            const std::int64_t done = stepper->Run(width, run);
            QVERIFY2(done == (at >= 0 ? flaggedStep : steps), where);
            // The run ends on the state its last step gave, whichever arrays held it on the way,
            // and shows every step it did.
            for (std::size_t k = 0; k < n; ++k) {
                one->SetState(start);
                PreciseStep step;
                for (std::int64_t i = 0; i < done; ++i) {
                    QVERIFY(one->Step(I[std::size_t(i) * n + k], step));
                    QVERIFY2(trace[std::size_t(i) * n + k] == float(step.next.v), where);
                }
                const PreciseState &state = one->State();
                QVERIFY2(Bits(v[k]) == Bits(state.v) && Bits(u[k]) == Bits(state.u), where);
                if (stepper->Dendrite())
                    QVERIFY2(Bits(vd[k]) == Bits(state.vd), where);
            }
        }
    }
}

void tst_Lanes::fiCurveMatchesEachPoint_data()
{
    QTest::addColumn<RunSetup>("setup");
    QTest::addColumn<RunLength>("length");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("count");

    const RunLength one;
    // Currents beyond the type's range are clamped, off the 1 pA grid snapped.
    QTest::newRow("RS") << Book("RS", 300) << one << -20.0 << 170.0 << 300;
    QTest::newRow("IB") << Book("IB", 300) << one << 0.0 << 800.0 << 41;
    QTest::newRow("FS") << Book("FS", 200) << one << 0.0 << 500.0 << 61;
    QTest::newRow("LTS") << Book("LTS", 300) << one << 0.0 << 400.0 << 33;
    QTest::newRow("MSN") << Book("MSN", 500) << one << 0.0 << 700.0 << 29;
    RunSetup tc = Book("TC", 300);
    tc.protocol = BookReboundProtocol(*FindBookType("TC"));
    QTest::newRow("TC rebound") << tc << one << -100.0 << 300.0 << 45;
    RunSetup rtn = Book("RTN", 300);
    rtn.protocol = BookReboundProtocol(*FindBookType("RTN"));
    QTest::newRow("RTN rebound") << rtn << one << -100.0 << 200.0 << 45;

    // A family: three sweeps, the step 25 pA higher in each; by ticks, ending inside a sweep.
    RunSetup family = Book("RS", 200);
    family.protocol = SliderStep(3, 25);
    QTest::newRow("family, 3 sweeps")
        << family << RunLength {RunLength::Unit::Sweeps, 3} << 0.0 << 150.0 << 77;
    QTest::newRow("family, by ticks")
        << family << RunLength {RunLength::Unit::Ticks, 1234} << 0.0 << 150.0 << 19;
    QTest::newRow("RS, 5 sweeps of the window")
        << Book("RS", 100) << RunLength {RunLength::Unit::Sweeps, 5} << 0.0 << 150.0 << 11;

    // Runaways: a capacitance so small that the potential overshoots into ever larger swings
    // until it leaves the range of float; each lane stops where its point alone stops.
    RunSetup runaway = Book("RS", 300);
    runaway.values = {{"Cap", 0.01}, {"vpeak", 1e6}};
    QTest::newRow("runaway") << runaway << one << 0.0 << 150.0 << 31;

    // LS with its dendrite, under its own stimulus (the slider's value from 500 to 1000 ms).
    RunSetup ls = Book("LS", 1200);
    ls.protocol = BookReboundProtocol(*FindBookType("LS"));
    QTest::newRow("LS, own stimulus") << ls << one << 0.0 << 300.0 << 23;

    // Fields beyond a step's level follow the slider: each lane runs the protocol itself.
    RunSetup ramp = Book("RS", 200);
    {
        Epoch epoch;
        epoch.shape = EpochShape::Ramp;
        epoch[EpochField::Start].value = 10;
        epoch[EpochField::Duration].value = 150;
        epoch[EpochField::To].binding = Binding::Slider;
        epoch[EpochField::To].delta = 30;
        ramp.protocol = Protocol {0, 2, {epoch}};
    }
    QTest::newRow("ramp to the slider, family")
        << ramp << RunLength {RunLength::Unit::Sweeps, 2} << 0.0 << 400.0 << 37;
    RunSetup sine = Book("FS", 200);
    {
        Epoch epoch;
        epoch.shape = EpochShape::Sine;
        epoch[EpochField::Start].value = 20;
        epoch[EpochField::Duration].value = 160;
        epoch[EpochField::Offset].binding = Binding::Slider;
        epoch[EpochField::Amplitude].value = 40;
        epoch[EpochField::FrequencyHz].value = 25;
        Epoch step = SliderStep(1, 0).epochs.front();
        step[EpochField::Start].value = 100;
        step[EpochField::Duration].value = 30;
        sine.protocol = Protocol {0, 1, {epoch, step}};
    }
    QTest::newRow("sine offset and a step level") << sine << one << 0.0 << 300.0 << 29;
    RunSetup noise = Book("LS", 300);
    {
        Epoch epoch;
        epoch.shape = EpochShape::Noise;
        epoch[EpochField::Start].value = 0;
        epoch[EpochField::Duration].value = 300;
        epoch[EpochField::Mean].binding = Binding::Slider;
        epoch[EpochField::Sd].value = 60;
        epoch[EpochField::TauMs].value = 5;
        epoch[EpochField::Seed].value = 7;
        noise.protocol = Protocol {0, 1, {epoch}};
    }
    QTest::newRow("LS, noise around the slider") << noise << one << 0.0 << 400.0 << 21;

    // The program's own model: its scalar step, the lanes interleaved; its own sweep rules (the
    // time base, tau, the results of a sweep's last step dropped).
    RunSetup program;
    program.type = FindPreset("RS");
    program.timeBase = 300;
    QTest::newRow("program RS") << program << one << 0.0 << 120.0 << 61;
    RunSetup programFamily = program;
    programFamily.type = FindPreset("CH");
    programFamily.protocol = SliderStep(3, 25, -5);
    QTest::newRow("program CH, family")
        << programFamily << RunLength {RunLength::Unit::Sweeps, 4} << 0.0 << 150.0 << 33;
    RunSetup programRamp = ramp;
    programRamp.model = ModelKind::Program;
    programRamp.bookType = nullptr;
    QTest::newRow("program RS, ramp by ticks")
        << programRamp << RunLength {RunLength::Unit::Ticks, 777} << 0.0 << 400.0 << 19;
    RunSetup programRunaway = program;
    programRunaway.timeBase = 1500;
    programRunaway.bars
        = {{BarId::Cap, 1}, {BarId::B, -10}}; // runs away within a few hundred steps
    QTest::newRow("program runaway") << programRunaway << one << 0.0 << 150.0 << 31;

    // The features' model: its own stimulus (the same for every current), and one that follows
    // the slider, with both u rules.
    QTest::newRow("tonic spiking, own stimulus")
        << FeatureSetup("tonic-spiking") << one << 0.0 << 20.0 << 5;
    RunSetup tonic = FeatureSetup("tonic-spiking");
    tonic.protocol = SliderStep(1, 0);
    QTest::newRow("tonic spiking, slider") << tonic << one << 0.0 << 30.0 << 270;
    RunSetup accommodation = FeatureSetup("accommodation");
    accommodation.protocol = SliderStep(2, 1.5);
    QTest::newRow("accommodation, family")
        << accommodation << RunLength {RunLength::Unit::Sweeps, 2} << -5.0 << 30.0 << 40;
}

void tst_Lanes::fiCurveMatchesEachPoint()
{
    QFETCH(RunSetup, setup);
    QFETCH(RunLength, length);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, count);

    const std::vector<float> currents = FiCurrents(from, to, count);
    std::vector<FiPoint> alone;
    for (float current : currents)
        alone.push_back(ComputeFiPoint(setup, current, length));
    std::int64_t spikes = 0;
    for (const FiPoint &point : alone)
        spikes += point.stats.spikes;
    QVERIFY(spikes > 0);
    if (QByteArray(QTest::currentDataTag()).contains("runaway"))
        QVERIFY(
            std::any_of(alone.begin(), alone.end(), [](const FiPoint &p) { return p.diverged; }));

    for (LaneWidth width : LaneWidths()) {
        for (int threads : {1, 3}) {
            const std::optional<std::vector<FiPoint>> lanes
                = ComputeFiLanes(setup, currents, length, threads, nullptr, width);
            QVERIFY(lanes);
            QCOMPARE(lanes->size(), alone.size());
            for (std::size_t i = 0; i < alone.size(); ++i)
                QVERIFY2(Describe((*lanes)[i]) == Describe(alone[i]),
                         QByteArray(LaneWidthName(width)) + " point " + QByteArray::number(int(i))
                             + ": " + Describe((*lanes)[i]) + " vs " + Describe(alone[i]));
        }
    }
}

namespace {

// Four recorded sweeps of steps from -60 to 420 pA between 50 and 550 ms, at `interval` ms.
Recording StepRecording(double interval)
{
    const double levels[] = {-60, 100, 260, 420};
    Recording recording;
    const std::size_t samples = std::size_t(std::lround(600 / interval));
    for (int n = 0; n < 4; ++n) {
        RecordedSweep sweep;
        sweep.number = n;
        sweep.intervalMs = interval;
        sweep.voltageMv.assign(samples, -60.0f);
        sweep.stimulusPa.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            const double t = double(i) * interval;
            sweep.stimulusPa[i] = float(t >= 50 && t < 550 ? levels[n] : 0);
        }
        recording.sweeps.push_back(std::move(sweep));
    }
    return recording;
}

} // namespace

void tst_Lanes::drivenSweepsMatchEachAlone_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("interval");
    QTest::addColumn<ParameterValues>("values");
    QTest::addColumn<bool>("family");
    QTest::addColumn<BarPositions>("bars");
    using Values = ParameterValues;
    QTest::newRow("RS as it is") << "RS" << 0.25 << Values {} << false << BarPositions {};
    QTest::newRow("RS, a, b, c, d moved")
        << "RS" << 0.25 << Values {{"a", 0.024}, {"b", -3}, {"c", -55}, {"d", 120}} << false
        << BarPositions {};
    QTest::newRow("RS, a lower peak")
        << "RS" << 0.25 << Values {{"vpeak", -20}} << false << BarPositions {};
    QTest::newRow("FS at 20 kHz") << "FS" << 0.05 << Values {{"a", 0.15}} << false
                                  << BarPositions {};
    QTest::newRow("LTS") << "LTS" << 0.25 << Values {{"d", 40}} << false << BarPositions {};
    QTest::newRow("LS, dendrite moved")
        << "LS" << 0.25 << Values {{"g_dend", 2.5}, {"a_dend", 0.2}} << false << BarPositions {};
    // Some sweeps run away, at different times: each stops with the samples before.
    QTest::newRow("runaway") << "RS" << 0.25 << Values {{"Cap", 0.01}, {"vpeak", 1e6}} << false
                             << BarPositions {};
    // A given family whose level follows the slider and grows per sweep: recorded sweep n runs
    // family sweeps 0..n mod 3 and keeps the last; a runaway in an earlier one ends it.
    QTest::newRow("family after others")
        << "RS" << 0.25 << Values {{"d", 90}} << true << BarPositions {};
    QTest::newRow("LS family after others") << "LS" << 0.25 << Values {} << true << BarPositions {};
    QTest::newRow("family, runaway")
        << "RS" << 0.25 << Values {{"Cap", 0.01}, {"vpeak", 1e6}} << true << BarPositions {};
    // The program's own model, its sweeps interleaved: each from its run's state, or after a
    // sweep before it from the rest state.
    QTest::newRow("program RS") << "program:RS" << 0.25 << Values {} << false << BarPositions {};
    QTest::newRow("program CH, a moved")
        << "program:CH" << 1.0 << Values {} << false << BarPositions {{BarId::A, 5}};
    QTest::newRow("program family after others")
        << "program:RS" << 0.25 << Values {} << true << BarPositions {{BarId::D, 60}};
    QTest::newRow("program family, runaway") << "program:RS" << 0.25 << Values {} << true
                                             << BarPositions {{BarId::Cap, 1}, {BarId::B, -10}};
}

void tst_Lanes::drivenSweepsMatchEachAlone()
{
    QFETCH(QString, type);
    QFETCH(double, interval);
    QFETCH(ParameterValues, values);
    QFETCH(bool, family);
    QFETCH(BarPositions, bars);

    RunSetup setup = Cell(type, 300);
    if (family) {
        setup.protocol = SliderStep(3, 60, -20);
        setup.current = 80;
    }
    const Recording recording = StepRecording(interval);
    const std::optional<RecordingDrive> drive = DriveRecording(setup, recording, family);
    QVERIFY(drive);
    if (family)
        QVERIFY(std::any_of(drive->sweeps.begin(), drive->sweeps.end(),
                            [](const DrivenSweep &s) { return s.runSweeps > 1; }));
    const std::vector<std::size_t> sweeps {0, 2, 3, 1};
    const DrivenLanes lanes(*drive, sweeps);
    QVERIFY(lanes.Usable());
    RunSetup extra;
    extra.values = values;
    extra.bars = bars;

    // Whole sweeps, and each cut at its own length (as the fit's stages cut them).
    const std::vector<std::vector<std::size_t>> cuts {{0, 0, 0, 0}, {700, 3, 1900, 0}};
    for (const std::vector<std::size_t> &cut : cuts) {
        std::vector<ModelSweep> alone;
        for (std::size_t i = 0; i < sweeps.size(); ++i)
            alone.push_back(RunDrivenSweep(drive->sweeps[sweeps[i]], &extra, cut[i]));
        for (LaneWidth width : LaneWidths()) {
            const std::optional<std::vector<ModelSweep>> run = lanes.Run(&extra, cut, width);
            QVERIFY(run);
            for (std::size_t i = 0; i < sweeps.size(); ++i) {
                const QByteArray where = QByteArray(LaneWidthName(width)) + " sweep "
                    + QByteArray::number(int(sweeps[i]));
                const ModelSweep &a = (*run)[i];
                const ModelSweep &b = alone[i];
                QVERIFY2(a.diverged == b.diverged, where);
                QVERIFY2(Bits(a.divergedAtMs) == Bits(b.divergedAtMs), where);
                QVERIFY2(a.v.size() == b.v.size(), where);
                // A sweep cut at 0 samples has no data to compare (and memcmp takes no null).
                QVERIFY2(a.v.empty()
                             || std::memcmp(a.v.data(), b.v.data(), a.v.size() * sizeof(float))
                                 == 0,
                         where);
            }
        }
        if (QByteArray(QTest::currentDataTag()).contains("runaway"))
            QVERIFY(std::any_of(alone.begin(), alone.end(),
                                [](const ModelSweep &m) { return m.diverged; }));
    }

    // Every sweep of the drive, in its order, as --compare and the features of a recording run
    // them: in one block of lanes, in two, or one sweep a block.
    for (int threads : {1, 2, 0}) {
        const std::vector<ModelSweep> all = RunDrivenSweeps(*drive, &extra, threads);
        QCOMPARE(all.size(), drive->sweeps.size());
        for (std::size_t s = 0; s < all.size(); ++s) {
            const ModelSweep alone = RunDrivenSweep(drive->sweeps[s], &extra);
            QCOMPARE(all[s].diverged, alone.diverged);
            QCOMPARE(all[s].divergedAtMs, alone.divergedAtMs);
            QVERIFY(all[s].v == alone.v);
        }
    }
}

void tst_Lanes::familyTableMatchesEachSweep_data()
{
    QTest::addColumn<RunSetup>("setup");
    QTest::addColumn<int>("sweeps");

    // The level follows the slider and grows per sweep: sweep n runs after sweeps 0..n - 1.
    RunSetup slider = Book("RS", 200);
    slider.protocol = SliderStep(5, 20);
    slider.current = 60;
    QTest::newRow("RS, slider family") << slider << 5;
    // Fixed levels, each sweep pinned to its own: more sweeps than one block of lanes.
    RunSetup fixed = Book("CH", 200);
    {
        Epoch step;
        step[EpochField::Start].binding = Binding::Window;
        step[EpochField::Duration].binding = Binding::Window;
        step[EpochField::Level].value = 0;
        step[EpochField::Level].delta = 40;
        fixed.protocol = Protocol {0, 13, {step}};
    }
    QTest::newRow("CH, 13 fixed levels") << fixed << 13;
    RunSetup ls = Book("LS", 300);
    ls.protocol = SliderStep(3, 60);
    ls.current = 100;
    QTest::newRow("LS, slider family") << ls << 3;
    RunSetup noise = Book("FS", 200);
    {
        Epoch epoch;
        epoch.shape = EpochShape::Noise;
        epoch[EpochField::Start].value = 20;
        epoch[EpochField::Duration].value = 150;
        epoch[EpochField::Mean].value = 150;
        epoch[EpochField::Mean].delta = 40;
        epoch[EpochField::Sd].value = 80;
        epoch[EpochField::TauMs].value = 3;
        epoch[EpochField::Seed].value = 11;
        noise.protocol = Protocol {0, 4, {epoch}};
    }
    QTest::newRow("FS, noise, a seed per sweep") << noise << 4;
    // Every sweep runs away; those after the first stop in a sweep before their own.
    RunSetup runaway = slider;
    runaway.values = {{"Cap", 0.01}, {"vpeak", 1e6}};
    QTest::newRow("runaway") << runaway << 5;
    RunSetup feature = FeatureSetup("rebound-burst");
    QTest::newRow("a feature, its whole sweep") << feature << 1;

    // The program's own model: sweeps after the first start from the rest state.
    RunSetup program = Cell("program:RS", 200);
    program.protocol = SliderStep(4, 20);
    program.current = 40;
    QTest::newRow("program RS, slider family") << program << 4;
    RunSetup programFixed = fixed;
    programFixed.model = ModelKind::Program;
    programFixed.bookType = nullptr;
    QTest::newRow("program CH, 13 fixed levels") << programFixed << 13;
    RunSetup programNoise = noise;
    programNoise.model = ModelKind::Program;
    programNoise.bookType = nullptr;
    QTest::newRow("program FS, noise") << programNoise << 4;
}

void tst_Lanes::familyTableMatchesEachSweep()
{
    QFETCH(RunSetup, setup);
    QFETCH(int, sweeps);
    const RecordingDrive drive = DriveFamily(setup, sweeps);
    std::vector<std::size_t> all(std::size_t(sweeps), 0);
    for (std::size_t n = 0; n < all.size(); ++n)
        all[n] = n;
    QVERIFY(DrivenLanes(drive, all).Usable());
    std::vector<FamilySweepResult> alone;
    std::int64_t spikes = 0;
    for (int n = 0; n < sweeps; ++n) {
        alone.push_back(RunFamilySweepAlone(drive.sweeps[std::size_t(n)], n));
        spikes += alone.back().stats.spikes;
    }
    if (QTest::currentDataTag() == QByteArray("runaway"))
        QVERIFY(std::all_of(alone.begin(), alone.end(),
                            [](const FamilySweepResult &r) { return r.diverged; }));
    else
        QVERIFY(spikes > 0);

    for (LaneWidth width : LaneWidths()) {
        for (int threads : {1, 3}) {
            const std::vector<FamilySweepResult> table
                = ComputeFamilySweeps(setup, threads, nullptr, width);
            QCOMPARE(int(table.size()), sweeps);
            for (int n = 0; n < sweeps; ++n)
                QVERIFY2(Describe(table[std::size_t(n)]) == Describe(alone[std::size_t(n)]),
                         QByteArray(LaneWidthName(width)) + ": " + Describe(table[std::size_t(n)])
                             + " vs " + Describe(alone[std::size_t(n)]));
        }
    }
}

// Lanes of different features side by side: each lane's own parameters and rule, from states
// around rest, beyond the peak and beyond float, give FeatureStep's numbers or a flag.
void tst_Lanes::featureLaneSetStepMatchesOneSweep()
{
    constexpr int count = 1003; // not a multiple of any width
    const std::vector<Feature> &features = Features();
    std::mt19937_64 random(30);
    std::uniform_real_distribution<double> voltage(-90, 45), recovery(-40, 70), current(-20, 40);
    std::vector<FeatureParameters> p(count);
    std::vector<double> a(count), b(count), e(count), f(count), tau(count), rule(count), v(count),
        u(count), I(count);
    for (std::size_t k = 0; k < count; ++k) {
        const Feature &feature = features[k % features.size()];
        p[k] = feature.parameters;
        // Every other lane with the other rule, so that both rules meet every parameter set.
        if (k / features.size() % 2)
            p[k].uRule = p[k].uRule == FeatureURule::Standard ? FeatureURule::Accommodation
                                                              : FeatureURule::Standard;
        a[k] = p[k].a;
        b[k] = p[k].b;
        e[k] = p[k].e;
        f[k] = p[k].f;
        tau[k] = 1.0 / feature.stepsPerMs;
        rule[k] = p[k].uRule == FeatureURule::Accommodation ? 1 : 0;
        v[k] = voltage(random);
        u[k] = recovery(random);
        I[k] = current(random);
    }
    v[0] = 1e200; // runs away
    u[1] = -1e39; // beyond float
    v[2] = std::nan("");
    u[5] = 1e300; // the standard rule's u runs away, the accommodation rule's too
    v[6] = 30; // at the peak, not beyond it

    for (LaneWidth width : LaneWidths()) {
        std::vector<double> vNext(count), uNext(count), flag(count, -1);
        FeatureLaneSet lanes;
        lanes.a = a.data();
        lanes.b = b.data();
        lanes.e = e.data();
        lanes.f = f.data();
        lanes.tau = tau.data();
        lanes.accommodation = rule.data();
        lanes.v = v.data();
        lanes.u = u.data();
        lanes.I = I.data();
        lanes.vNext = vNext.data();
        lanes.uNext = uNext.data();
        lanes.flag = flag.data();
        lanes.count = count;
        StepFeatureLaneSet(width, lanes);
        int plains = 0, flagged = 0;
        for (std::size_t k = 0; k < count; ++k) {
            PreciseStep step;
            const bool ok = FeatureStep(p[k], tau[k], {v[k], u[k], 0}, I[k], step);
            const bool plain = ok && !step.spike && std::fabs(step.next.v) <= FLT_MAX
                && std::fabs(step.next.u) <= FLT_MAX;
            const QByteArray where
                = QByteArray(LaneWidthName(width)) + " lane " + QByteArray::number(int(k));
            QVERIFY2(flag[k] == (plain ? 0 : 1), where);
            if (plain) {
                QVERIFY2(Bits(vNext[k]) == Bits(step.next.v), where);
                QVERIFY2(Bits(uNext[k]) == Bits(step.next.u), where);
            }
            (plain ? plains : flagged) += 1;
        }
        QVERIFY(plains > count / 2);
        QVERIFY(flagged > 5);
    }
}

void tst_Lanes::featureSweepsMatchEachAlone_data()
{
    QTest::addColumn<FeatureLaneCases>("cases");
    QTest::addColumn<QList<int>>("runaways"); // the lanes whose engine stops them early
    using Values = ParameterValues;
    const auto rule = FeatureURule::Accommodation;
    const auto standard = FeatureURule::Standard;
    // A lane that runs away mid-sweep (u grows by 1 - tau a = -1.5 a step), one at once, and
    // the others go on.
    QTest::newRow("runaway among others") << FeatureLaneCases {
        {"tonic-spiking", Values {{"a", 10}}, {}, 0},
        {"accommodation", {}, {}, 0},
        {"tonic-bursting", {}, {}, 0},
        {"tonic-spiking", Values {{"a", 1e6}, {"b", 1e6}}, {}, 0},
        {"class-1-excitable", {}, {}, 0},
    } << QList<int> {0, 3};
    // A lane's rule is its own, not its feature's.
    QTest::newRow("rules swapped") << FeatureLaneCases {
        {"accommodation", {}, standard, 0}, {"tonic-spiking", {}, rule, 0},
        {"accommodation", {}, {}, 0},       {"phasic-bursting", {}, rule, 0},
        {"tonic-spiking", {}, {}, 0},
    } << QList<int> {};
    QTest::newRow("lengths changed") << FeatureLaneCases {
        {"depolarizing-after-potential", {}, {}, 1},
        {"tonic-spiking", {}, {}, 333},
        {"integrator", {}, {}, 0},
    } << QList<int> {};
    QTest::newRow("one lane") << FeatureLaneCases {{"mixed-mode", Values {{"d", 2}}, {}, 0}}
                              << QList<int> {};
    QTest::newRow("none") << FeatureLaneCases {} << QList<int> {};
}

void tst_Lanes::featureSweepsMatchEachAlone()
{
    QFETCH(FeatureLaneCases, cases);
    QFETCH(QList<int>, runaways);
    std::vector<FeatureSweepSetup> setups;
    std::vector<FeatureSweepResult> alone;
    for (const FeatureLaneCase &c : cases) {
        TimerOnlyView control;
        RunEngine engine(control);
        LoadFeatureCase(engine, c);
        const std::optional<FeatureSweepSetup> setup = FeatureSweepSetupOf(engine);
        QVERIFY(setup);
        setups.push_back(*setup);
        alone.push_back(EngineFeatureSweep(c));
    }
    for (std::size_t i = 0; i < alone.size(); ++i) {
        QCOMPARE(alone[i].diverged, runaways.contains(int(i)));
        QVERIFY(alone[i].diverged || alone[i].samples.back().sweepEnd);
        if (alone[i].diverged)
            QVERIFY(alone[i].samples.size() < std::size_t(setups[i].steps));
    }

    for (LaneWidth width : LaneWidths()) {
        const std::vector<FeatureSweepResult> lanes = ComputeFeatureSweeps(setups, width);
        QCOMPARE(lanes.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i)
            QVERIFY2(SweepDifference(lanes[i], alone[i]).isEmpty(),
                     QByteArray(LaneWidthName(width)) + " " + cases[i].slug + ": "
                         + SweepDifference(lanes[i], alone[i]));
    }
}

// The Features window's twenty, each with its own parameters, rule, step, length and stimulus,
// through the lanes of every width and each on its own engine.
void tst_Lanes::allFeatureSweepsMatchEachAlone()
{
    std::vector<FeatureSweepResult> each;
    for (const Feature &feature : Features())
        each.push_back(ComputeFeatureSweep(feature));
    QVERIFY(std::any_of(each.front().samples.begin(), each.front().samples.end(),
                        [](const Sample &s) { return s.spike; }));
    QVERIFY(std::none_of(each.begin(), each.end(),
                         [](const FeatureSweepResult &r) { return r.diverged; }));
    for (LaneWidth width : LaneWidths()) {
        const std::vector<FeatureSweepResult> all = ComputeAllFeatureSweeps(width);
        QCOMPARE(all.size(), Features().size());
        for (std::size_t i = 0; i < all.size(); ++i)
            QVERIFY2(SweepDifference(all[i], each[i]).isEmpty(),
                     QByteArray(LaneWidthName(width)) + " " + Features()[i].slug + ": "
                         + SweepDifference(all[i], each[i]));
    }
}

QTEST_APPLESS_MAIN(tst_Lanes)
#include "tst_lanes.moc"
