// SPDX-License-Identifier: GPL-3.0-or-later
// The texts that tell a family's sweeps apart (the chart's legend) and a kept sweep's settings
// from the present ones.
#include "BookModel.h"
#include "FeatureModel.h"
#include "Presets.h"
#include "ProtocolFamily.h"

#include <QtTest>

// Checks two label texts character for character: the one that names a family sweep by what
// changes in it, and the one that lists how a kept sweep's settings differ from the present ones.
// Small builders make a baseline epoch or setup, and each table row changes a few fields of it and
// states the label expected. The rows lean on the builders' fixed numbers, so a change to a
// baseline alters expected texts further down. The metatype declarations let protocols and setups
// be table columns.
Q_DECLARE_METATYPE(Protocol)
Q_DECLARE_METATYPE(RunSetup)

namespace {

// The values and deltas are applied over a start of 100 ms and a duration of 500 ms. A row that
// gives only a delta for the duration counts from that 500: in sweep 1 a delta of 100 makes 600
// ms.
Epoch MakeEpoch(EpochShape shape, std::initializer_list<std::pair<EpochField, double>> values,
                std::initializer_list<std::pair<EpochField, double>> deltas = {})
{
    Epoch e;
    e.shape = shape;
    e[EpochField::Start].value = 100;
    e[EpochField::Duration].value = 500;
    for (const auto &[field, value] : values)
        e[field].value = value;
    for (const auto &[field, delta] : deltas)
        e[field].delta = delta;
    return e;
}

Protocol Family(std::vector<Epoch> epochs, int sweeps = 5)
{
    Protocol p;
    p.sweeps = sweeps;
    p.epochs = std::move(epochs);
    return p;
}

// The common starting point of the kept-sweep rows. Every bar stands at 10, so a label can only
// name what a row changes afterwards.
RunSetup Setup(const char *type)
{
    RunSetup s;
    s.type = FindPreset(type);
    s.timeBase = 1000;
    s.window = std::make_pair(100, 900);
    s.current = 100;
    for (BarId id :
         {BarId::Cap, BarId::Vr, BarId::Vt, BarId::K, BarId::A, BarId::B, BarId::C, BarId::D})
        s.bars.emplace_back(id, 10);
    return s;
}

// A type of the book's model or a feature, with its values as the engine reports them.
RunSetup Precise(ModelKind model, const char *code,
                 std::vector<std::pair<std::string, double>> values)
{
    // The bars and run settings come from the same baseline for all models, which leaves the type,
    // the model and the values as the only differences. A book type sets both type and bookType; a
    // feature sets feature and leaves those two null.
    RunSetup s = Setup("RS");
    s.model = model;
    s.type = model == ModelKind::Book ? FindPreset(code) : nullptr;
    s.bookType = model == ModelKind::Book ? FindBookType(code) : nullptr;
    s.feature = model == ModelKind::Features ? FindFeature(code) : nullptr;
    s.values = std::move(values);
    return s;
}

// Changes the setup in place. An id that the setup does not hold leaves it as it was.
void SetBar(RunSetup &s, BarId id, int position)
{
    for (auto &[bar, p] : s.bars) {
        if (bar == id)
            p = position;
    }
}

} // namespace

class tst_ProtocolFamily : public QObject
{
    Q_OBJECT

private slots:
    void legendLabel_data();
    void legendLabel();
    void keptSweepLabel_data();
    void keptSweepLabel();
};

void tst_ProtocolFamily::legendLabel_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<int>("sweep");
    QTest::addColumn<QString>("label");

    using F = EpochField;
    using S = EpochShape;
    // The label gives the value reached in that sweep, not the delta: in sweep 3 it is 0 + 3 * 25
    // = 75 pA.
    const Protocol steps = Family({MakeEpoch(S::Step, {{F::Level, 0}}, {{F::Level, 25}})});
    QTest::newRow("step, first") << steps << 0 << "0: 0 pA";
    QTest::newRow("step, 3") << steps << 3 << "3: 75 pA";
    // -10 + 2 * -2.5 = -15, written without decimals although the delta has one.
    QTest::newRow("negative fraction")
        << Family({MakeEpoch(S::Step, {{F::Level, -10}}, {{F::Level, -2.5}})}) << 2 << "2: -15 pA";
    // The first field with a delta, in the shape's order: duration comes before the level.
    QTest::newRow("duration before level")
        << Family({MakeEpoch(S::Step, {{F::Level, 50}}, {{F::Level, 5}, {F::Duration, 100}})}) << 1
        << "1: 600 ms";
    // The first epoch has no delta, so the search goes on to the next one, and there passes over
    // the constant amplitude. 5 + 2 * 2.5 = 10 Hz.
    QTest::newRow("second epoch's delta") << Family(
        {MakeEpoch(S::Step, {{F::Level, -50}}),
         MakeEpoch(S::Sine, {{F::Amplitude, 20}, {F::FrequencyHz, 5}}, {{F::FrequencyHz, 2.5}})})
                                          << 2 << "2: 10 Hz";
    QTest::newRow("phase") << Family({MakeEpoch(S::Sine, {{F::PhaseDeg, 0}}, {{F::PhaseDeg, 45}})})
                           << 2 << "2: 90 deg";
    // No field has a delta here, but noise still differs between sweeps because the seed goes up
    // by one each time: 7 + 3 = 10.
    QTest::newRow("seed alone") << Family(
        {MakeEpoch(S::Noise, {{F::Mean, 50}, {F::Sd, 10}, {F::TauMs, 5}, {F::Seed, 7}})})
                                << 3 << "3: seed 10";
    // With nothing to tell the sweeps apart, the label is the sweep's number alone.
    QTest::newRow("nothing changes") << Family({MakeEpoch(S::Step, {{F::Level, 50}})}) << 4 << "4";

    // A level bound to the slider starts from the slider's value (100 pA in the test).
    Epoch bound = MakeEpoch(S::Step, {}, {{F::Level, 20}});
    bound[F::Level].binding = Binding::Slider;
    QTest::newRow("bound level") << Family({bound}) << 2 << "2: 140 pA";
}

void tst_ProtocolFamily::legendLabel()
{
    QFETCH(Protocol, protocol);
    QFETCH(int, sweep);
    QFETCH(QString, label);
    ProtocolControls controls;
    controls.slider = 100;
    controls.windowLow = 100;
    controls.windowHigh = 900;
    QCOMPARE(QString::fromStdString(FamilyLegendLabel(protocol, sweep, controls)), label);
}

void tst_ProtocolFamily::keptSweepLabel_data()
{
    QTest::addColumn<RunSetup>("kept");
    QTest::addColumn<RunSetup>("now");
    QTest::addColumn<QString>("label");

    const RunSetup rs = Setup("RS");
    QTest::newRow("same") << rs << rs << "as now";

    RunSetup d = rs;
    SetBar(d, BarId::D, 100);
    RunSetup d150 = rs;
    SetBar(d150, BarId::D, 150);
    // The kept sweep is the first column and stands left of the arrow, so the label reads from the
    // old setting to the present one.
    QTest::newRow("d") << d150 << d << "d 150 → 100";

    // k is shown as the parameter, p / 100.
    RunSetup k = rs;
    SetBar(k, BarId::K, 70);
    QTest::newRow("k") << rs << k << "k 0.1 → 0.7";

    // Another type is named alone: its load changes the bars as well.
    RunSetup ch = Setup("CH");
    // This bar differs from the baseline too, and the expected label leaves it out.
    SetBar(ch, BarId::D, 100);
    QTest::newRow("type") << rs << ch << "RS → CH";

    RunSetup other = rs;
    other.timeBase = 500;
    other.current = 150;
    other.window = std::make_pair(200, 800);
    QTest::newRow("time base, current, window")
        << rs << other << "T 1000 → 500, I 100 → 150 pA, window 100–900 → 200–800";

    RunSetup many = other;
    // The fourth difference. Three are written, the bar's first, and the window gives way to the
    // ellipsis. The bar's position of 50 appears as c = -50, so the sign is turned for display.
    SetBar(many, BarId::C, 50);
    QTest::newRow("more than three") << rs << many << "c -10 → -50, T 1000 → 500, I 100 → 150 pA …";

    RunSetup family = rs;
    Epoch step;
    step.shape = EpochShape::Step;
    step[EpochField::Duration].value = 100;
    step[EpochField::Level].delta = 10;
    // A setup without a protocol of its own reads as "sliders" in the label, and one with a family
    // is described by its number of sweeps.
    family.protocol = Family({step}, 5);
    QTest::newRow("protocol") << rs << family << "sliders → family of 5";
    RunSetup family7 = family;
    family7.protocol->sweeps = 7;
    QTest::newRow("other family") << family << family7 << "family of 5 → family of 7";

    // The book's and the features' models hold their values apart from the bars.
    const RunSetup book = Precise(ModelKind::Book, "RS", {{"c", -50}, {"d", 100}, {"dt", 0.25}});
    QTest::newRow("book same") << book << book << "as now";
    const RunSetup bookD = Precise(ModelKind::Book, "RS", {{"c", -50}, {"d", 150}, {"dt", 0.25}});
    QTest::newRow("book d") << book << bookD << "d 100 → 150";
    // Both codes are RS, so the suffix is what tells the models apart. As with any change of type,
    // the values that differ are not listed.
    QTest::newRow("program to book") << rs << book << "RS → RS (book)";
    QTest::newRow("book type") << book << Precise(ModelKind::Book, "MSN", {{"d", 100}})
                               << "RS (book) → MSN (book)";
    const RunSetup tonic = Precise(ModelKind::Features, "tonic-spiking", {{"a", 0.02}, {"e", 5}});
    QTest::newRow("feature") << tonic << Precise(ModelKind::Features, "phasic-spiking", {{"e", 5}})
                             << "tonic-spiking → phasic-spiking";
    RunSetup tonicE = Precise(ModelKind::Features, "tonic-spiking", {{"a", 0.02}, {"e", 4}});
    QTest::newRow("feature e") << tonic << tonicE << "e 5 → 4";
    // Set after the previous row took its copy, so that row still differs in e alone. In the next
    // row the rule follows the value in the label.
    tonicE.featureURule = FeatureURule::Accommodation;
    RunSetup tonicStandard = tonic;
    tonicStandard.featureURule = FeatureURule::Standard;
    QTest::newRow("feature u rule")
        << tonicStandard << tonicE << "e 5 → 4, u rule standard → accommodation";
}

void tst_ProtocolFamily::keptSweepLabel()
{
    QFETCH(RunSetup, kept);
    QFETCH(RunSetup, now);
    QFETCH(QString, label);
    // The expected texts hold arrows and dashes outside ASCII. fromStdString reads the label as
    // UTF-8, so it has to be encoded that way to match.
    QCOMPARE(QString::fromStdString(KeptSweepLabel(kept, now)), label);
}

// Supplies a main without an application object, since these tests only build values and compare
// strings.
QTEST_APPLESS_MAIN(tst_ProtocolFamily)
#include "tst_protocolfamily.moc"
