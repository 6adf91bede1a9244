// SPDX-License-Identifier: GPL-3.0-or-later
// The features of a sweep on hand-made traces whose values are known (an exponential charge, a
// sag, spikes at chosen times, a triangular spike), the cases where a feature must stay empty, the
// cell's features over a family, the choice of the epoch and the fit's score.
#include "CellFeatures.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// 8 kHz, so that every sample's time is exact in binary.
constexpr double Dt = 0.125;

using Trace = std::vector<float>;
using Expected = std::map<std::string, double>; // key -> value; keys not named must be empty

Trace Flat(double durationMs, float v)
{
    return Trace(std::size_t(durationMs / Dt), v);
}

std::size_t At(double t)
{
    return std::size_t(std::lround(t / Dt));
}

// -70 mV, from 100 ms on relaxing by dv with time constant tau.
Trace Exponential(double dv, double tau)
{
    Trace v = Flat(700, -70);
    for (std::size_t i = At(100); i < v.size(); ++i)
        v[i] = float(-70 + dv * (1 - std::exp(-(double(i) * Dt - 100) / tau)));
    return v;
}

// Down linearly to -90 mV in 10 ms, back up to -80 mV by 200 ms, held there.
Trace Sag()
{
    Trace v = Flat(700, -70);
    for (std::size_t i = At(100); i < At(110); ++i)
        v[i] = float(-70 - 20 * double(i - At(100)) / double(At(110) - At(100)));
    for (std::size_t i = At(110); i < At(200); ++i)
        v[i] = float(-90 + 10 * double(i - At(110)) / double(At(200) - At(110)));
    for (std::size_t i = At(200); i < v.size(); ++i)
        v[i] = -80;
    return v;
}

// A brief spike at each time: -10 mV one sample before, +10 mV at the time and the next, so
// that the crossing lies half a sample before the time.
Trace Spikes(const std::vector<double> &times)
{
    Trace v = Flat(700, -65);
    for (double t : times) {
        v[At(t) - 1] = -10;
        v[At(t)] = 10;
        v[At(t) + 1] = 10;
    }
    return v;
}

// -70 mV; from 200 ms a ramp of 5 mV/ms to -50 mV, then 80 mV/ms to +30 mV, down at 40 mV/ms
// to -80 mV, back to -70 mV over 10 ms.
Trace Triangle()
{
    Trace v = Flat(700, -70);
    std::size_t i = At(200);
    for (int m = 0; m < 32; ++m)
        v[i++] = float(-70 + 0.625 * m);
    for (int m = 0; m < 8; ++m)
        v[i++] = float(-50 + 10 * m);
    for (int m = 0; m < 22; ++m)
        v[i++] = float(30 - 5 * m);
    for (int m = 0; m < 80; ++m)
        v[i++] = float(-80 + 0.125 * m);
    return v;
}

FeatureEpoch Step(double level, double onMs = 100, double offMs = 600, double holding = 0)
{
    return {onMs, offMs, level, holding};
}

} // namespace

class TestCellFeatures : public QObject
{
    Q_OBJECT

private slots:
    void sweepFeatures_data();
    void sweepFeatures();
    void modelTraceHasNoSpikeShape();
    void cellFeatures_data();
    void cellFeatures();
    void epochChoice();
    void score();
};

void TestCellFeatures::sweepFeatures_data()
{
    QTest::addColumn<Trace>("trace");
    QTest::addColumn<FeatureEpoch>("epoch");
    QTest::addColumn<Expected>("expected");
    QTest::addColumn<double>("tolerance");

    // Beyond 25 time constants the charge is complete to 1e-11: v_steady is the full step, and
    // the sag of a monotonic charge is nil.
    QTest::newRow("exponential, hyperpolarising")
        << Exponential(-10, 20) << Step(-100)
        << Expected {{"spike_count", 0},        {"mean_rate", 0}, {"v_base", -70},
                     {"v_steady", -80},         {"v_min", -80},   {"sag_ratio", 0},
                     {"input_resistance", 100}, {"tau_m", 20}}
        << 2e-3;
    QTest::newRow("exponential, depolarising: no sag")
        << Exponential(5, 10) << Step(50)
        << Expected {{"spike_count", 0}, {"mean_rate", 0}, {"v_base", -70},
                     {"v_steady", -65},  {"v_min", -70},   {"input_resistance", 100},
                     {"tau_m", 10}}
        << 2e-3;
    // tau_m: 63.2 % of the way to -90 mV is crossed on the first, linear stretch, at
    // 10 ms x (1 - 1/e).
    QTest::newRow("sag") << Sag() << Step(-100)
                         << Expected {{"spike_count", 0},
                                      {"mean_rate", 0},
                                      {"v_base", -70},
                                      {"v_steady", -80},
                                      {"v_min", -90},
                                      {"sag_ratio", 0.5},
                                      {"input_resistance", 100},
                                      {"tau_m", 10 * (1 - std::exp(-1.0))}}
                         << 1e-4;
    // The spike at 50 ms lies before the epoch and the one at 650 ms after it; the re-crossing
    // at 151 ms follows less than 2 ms below 0 mV and is no spike. ISIs 20, 30, 40, 50 ms.
    QTest::newRow("spikes at given times")
        << Spikes({50, 150, 151, 170, 200, 240, 290, 650}) << Step(200)
        << Expected {{"spike_count", 5},
                     {"mean_rate", 10},
                     {"latency", 49.9375},
                     {"first_isi", 20},
                     {"mean_isi", 35},
                     {"isi_cv", std::sqrt(125.0) / 35},
                     {"adaptation_index", (10.0 / 50 + 10.0 / 70 + 10.0 / 90) / 3},
                     {"v_base", -65},
                     {"v_steady", -65},
                     {"v_min", -65},
                     {"ap_threshold", -65},
                     {"ap_amplitude", 75},
                     {"ap_half_width", (17.5 / 55 + 2 + 37.5 / 75) * Dt},
                     {"ahp", 0}}
        << 1e-9;
    // Threshold at the start of the 80 mV/ms rise (the ramp before it is slower than 20 mV/ms),
    // half-amplitude -10 mV crossed at 204.5 ms going up and at 206 ms going down.
    QTest::newRow("triangle spike")
        << Triangle() << Step(100)
        << Expected {{"spike_count", 1},    {"mean_rate", 2},     {"latency", 104.625},
                     {"v_base", -70},       {"v_steady", -70},    {"v_min", -80},
                     {"ap_threshold", -50}, {"ap_amplitude", 80}, {"ap_half_width", 1.5},
                     {"ahp", -30}}
        << 1e-9;
    // Two spikes: a first ISI and nothing of the ISIs' statistics; three: mean and CV, no
    // adaptation index (it needs three ISIs).
    QTest::newRow("two spikes") << Spikes({150, 180}) << Step(200)
                                << Expected {{"spike_count", 2},
                                             {"mean_rate", 4},
                                             {"latency", 49.9375},
                                             {"first_isi", 30},
                                             {"v_base", -65},
                                             {"v_steady", -65},
                                             {"v_min", -65},
                                             {"ap_threshold", -65},
                                             {"ap_amplitude", 75},
                                             {"ap_half_width", (17.5 / 55 + 2 + 37.5 / 75) * Dt},
                                             {"ahp", 0}}
                                << 1e-9;
    QTest::newRow("three spikes") << Spikes({150, 180, 230}) << Step(200)
                                  << Expected {{"spike_count", 3},
                                               {"mean_rate", 6},
                                               {"latency", 49.9375},
                                               {"first_isi", 30},
                                               {"mean_isi", 40},
                                               {"isi_cv", 0.25},
                                               {"v_base", -65},
                                               {"v_steady", -65},
                                               {"v_min", -65},
                                               {"ap_threshold", -65},
                                               {"ap_amplitude", 75},
                                               {"ap_half_width", (17.5 / 55 + 2 + 37.5 / 75) * Dt},
                                               {"ahp", 0}}
                                  << 1e-9;
    // Empty, never 0: no step (no resistance, sag or time constant); a flat trace under a step
    // (its resistance is a true 0; the sag divides 0 by 0; v never moves toward a target); an
    // epoch from t = 0 has no baseline.
    QTest::newRow("level at the holding current") << Exponential(-10, 20) << Step(0)
                                                  << Expected {{"spike_count", 0},
                                                               {"mean_rate", 0},
                                                               {"v_base", -70},
                                                               {"v_steady", -80},
                                                               {"v_min", -80}}
                                                  << 2e-3;
    QTest::newRow("flat under a step")
        << Flat(700, -70) << Step(-50)
        << Expected {{"spike_count", 0}, {"mean_rate", 0}, {"v_base", -70},
                     {"v_steady", -70},  {"v_min", -70},   {"input_resistance", 0}}
        << 1e-9;
    QTest::newRow("epoch from 0: no baseline")
        << Exponential(-10, 20) << Step(-100, 0, 600)
        << Expected {{"spike_count", 0}, {"mean_rate", 0}, {"v_steady", -80}, {"v_min", -80}}
        << 2e-3;
    // A spike that still rises at under 20 mV/ms into its crossing has no threshold, and so
    // none of the shape. A trace that ends above 0 mV has no downward crossing.
    {
        Trace slow = Flat(700, -70);
        for (int m = 0; m < 8; ++m)
            slow[At(300) + std::size_t(m)] = float(-7 + 2 * m); // 16 mV/ms
        QTest::newRow("slow spike: no threshold")
            << slow << Step(100)
            << Expected {{"spike_count", 1}, {"mean_rate", 2},  {"latency", 200.4375},
                         {"v_base", -70},    {"v_steady", -70}, {"v_min", -70}}
            << 1e-9;
        Trace ends = Flat(400, -70);
        for (std::size_t i = At(300); i < ends.size(); ++i)
            ends[i] = 20;
        ends[At(300) - 1] = -40;
        QTest::newRow("ends above 0 mV") << ends << Step(100, 100, 400)
                                         << Expected {{"spike_count", 1},
                                                      {"mean_rate", 1000.0 / 300},
                                                      {"latency", 199.875 + Dt * 40 / 60},
                                                      {"v_base", -70},
                                                      {"v_steady", 20},
                                                      {"v_min", -70},
                                                      {"ap_threshold", -70},
                                                      {"ap_amplitude", 90}}
                                         << 1e-9;
    }
}

void TestCellFeatures::sweepFeatures()
{
    QFETCH(Trace, trace);
    QFETCH(FeatureEpoch, epoch);
    QFETCH(Expected, expected);
    QFETCH(double, tolerance);
    const SweepFeatureValues values
        = MeasureSweep({0, Dt, trace.data(), trace.size()}, epoch, true);
    for (int f = 0; f < SweepFeatureCount; ++f) {
        const std::string key = FeatureInfoOf(SweepFeature(f)).key;
        const std::optional<double> &got = values[std::size_t(f)];
        const auto want = expected.find(key);
        if (want == expected.end()) {
            QVERIFY2(!got,
                     (key + " should be empty, is " + std::to_string(got.value_or(0))).c_str());
            continue;
        }
        QVERIFY2(got, (key + " should be " + std::to_string(want->second) + ", is empty").c_str());
        QVERIFY2(std::abs(*got - want->second) <= tolerance * std::max(1.0, std::abs(want->second)),
                 (key + ": " + std::to_string(*got) + " instead of " + std::to_string(want->second))
                     .c_str());
    }
}

void TestCellFeatures::modelTraceHasNoSpikeShape()
{
    const Trace v = Triangle();
    const SweepFeatureValues values = MeasureSweep({0, Dt, v.data(), v.size()}, Step(100), false);
    QCOMPARE(values[std::size_t(SweepFeature::SpikeCount)], std::optional<double>(1));
    for (SweepFeature f : {SweepFeature::ApThreshold, SweepFeature::ApAmplitude,
                           SweepFeature::ApHalfWidth, SweepFeature::Ahp})
        QVERIFY(!values[std::size_t(f)]);
}

namespace {

// A sweep as the cell's features read it: spikes, rate, v_steady, sag and tau_m (NaN: empty).
SweepFeatureValues Sweep(double spikes, double rate, double steady, double sag = NAN,
                         double tau = NAN)
{
    SweepFeatureValues v;
    const auto put = [&](SweepFeature f, double x) {
        if (!std::isnan(x))
            v[std::size_t(f)] = x;
    };
    put(SweepFeature::SpikeCount, spikes);
    put(SweepFeature::MeanRate, rate);
    put(SweepFeature::VSteady, steady);
    put(SweepFeature::SagRatio, sag);
    put(SweepFeature::TauM, tau);
    return v;
}

using Sweeps = std::vector<SweepFeatureValues>;
using Levels = std::vector<double>;
using CellExpected = std::vector<double>; // NaN: empty; in CellFeature's order

} // namespace

void TestCellFeatures::cellFeatures_data()
{
    QTest::addColumn<Sweeps>("sweeps");
    QTest::addColumn<Levels>("levels");
    QTest::addColumn<CellExpected>("expected");

    // Levels out of order: the cell sorts them. v_steady rises 0.1 mV/pA (100 MOhm) below
    // rheobase; the rate 0.5 Hz/pA above it; the sag of the most hyperpolarising sweep (-100 pA).
    QTest::newRow("family") << Sweeps {Sweep(0, 0, -65, NAN, 12), Sweep(0, 0, -80, 0.3, 10),
                                       Sweep(10, 20, -50), Sweep(0, 0, -75, 0.2, 11),
                                       Sweep(30, 60, -48)}
                            << Levels {50, -100, 100, -50, 180}
                            << CellExpected {100, 0.5, 100, 0.3, 11};
    QTest::newRow("even count of time constants: their middle two's mean")
        << Sweeps {Sweep(0, 0, -80, 0.3, 10), Sweep(0, 0, -75, 0.2, 13)} << Levels {-100, -50}
        << CellExpected {NAN, NAN, 100, 0.3, 11.5};
    // The lowest sweep already fires: no rheobase, no quiet sweep; one firing sweep: no slope.
    QTest::newRow("every sweep fires")
        << Sweeps {Sweep(5, 10, -50), Sweep(10, 20, -48)} << Levels {100, 150}
        << CellExpected {NAN, 0.2, NAN, NAN, NAN};
    QTest::newRow("one quiet sweep, one firing")
        << Sweeps {Sweep(0, 0, -60), Sweep(4, 8, -50)} << Levels {0, 100}
        << CellExpected {100, NAN, NAN, NAN, NAN};
    // A sweep the model diverged on (nothing measured) does not count as quiet.
    QTest::newRow("a sweep without values")
        << Sweeps {SweepFeatureValues {}, Sweep(0, 0, -60), Sweep(4, 8, -50)}
        << Levels {-100, 0, 100} << CellExpected {100, NAN, NAN, NAN, NAN};
}

void TestCellFeatures::cellFeatures()
{
    QFETCH(Sweeps, sweeps);
    QFETCH(Levels, levels);
    QFETCH(CellExpected, expected);
    const CellFeatureValues cell = MeasureCell(sweeps, levels);
    for (int f = 0; f < CellFeatureCount; ++f) {
        const char *key = FeatureInfoOf(CellFeature(f)).key;
        const std::optional<double> &got = cell[std::size_t(f)];
        if (std::isnan(expected[std::size_t(f)])) {
            QVERIFY2(!got, key);
        } else {
            QVERIFY2(got, key);
            QVERIFY2(std::abs(*got - expected[std::size_t(f)]) < 1e-9, key);
        }
    }
}

void TestCellFeatures::epochChoice()
{
    Protocol family;
    family.holding = -20;
    family.sweeps = 5;
    Epoch prepulse;
    prepulse[EpochField::Start].value = 50;
    prepulse[EpochField::Duration].value = 50;
    prepulse[EpochField::Level].value = -60;
    Epoch step = prepulse;
    step[EpochField::Start].value = 100;
    step[EpochField::Duration].value = 400;
    step[EpochField::Duration].delta = 10;
    step[EpochField::Level].value = -100;
    step[EpochField::Level].delta = 25;
    Epoch ramp;
    ramp.shape = EpochShape::Ramp;
    family.epochs = {ramp, prepulse, step};

    // The epoch whose level changes, not the first step; resolved per sweep.
    QCOMPARE(DefaultFeatureEpoch(family), std::optional<std::size_t>(2));
    const FeatureEpoch third = ResolveFeatureEpoch(family, 2, 3, {});
    QCOMPARE(third.onMs, 100.0);
    QCOMPARE(third.offMs, 530.0);
    QCOMPARE(third.levelPa, -25.0);
    QCOMPARE(third.holdingPa, -20.0);
    QCOMPARE(ChooseFeatureEpoch(family, 2), std::optional<std::size_t>(1));

    std::string error;
    QVERIFY(!ChooseFeatureEpoch(family, 1, &error));
    QCOMPARE(error, std::string("epoch 1 is a ramp, not a step"));
    QVERIFY(!ChooseFeatureEpoch(family, 4, &error));
    QCOMPARE(error, std::string("epoch 4 does not exist: the stimulus has 3 epochs"));

    // No level changes: the first step; no step at all: none.
    family.epochs[2][EpochField::Level].delta = 0;
    QCOMPARE(DefaultFeatureEpoch(family), std::optional<std::size_t>(1));
    family.epochs = {ramp};
    QVERIFY(!ChooseFeatureEpoch(family, 0, &error));
    QCOMPARE(error, std::string("the stimulus has no step epoch to measure"));

    // An epoch that follows the controls takes their values.
    const Protocol bound = DefaultProtocol();
    const FeatureEpoch own = ResolveFeatureEpoch(bound, *DefaultFeatureEpoch(bound), 0,
                                                 ProtocolControls {70, 11, 990});
    QCOMPARE(own.onMs, 11.0);
    QCOMPARE(own.offMs, 990.0);
    QCOMPARE(own.levelPa, 70.0);
}

void TestCellFeatures::score()
{
    // sigma: 10 % of the recorded value or the floor. mean_rate 50 Hz off by 5 (sigma 5): 1;
    // latency 5 ms off by 2 (sigma 1 ms floor): 2; the model lacks the first ISI: 250; the
    // recording lacks the CV: not counted; the shape is not chosen.
    SweepFeatureValues recorded, model;
    recorded[std::size_t(SweepFeature::MeanRate)] = 50;
    model[std::size_t(SweepFeature::MeanRate)] = 55;
    recorded[std::size_t(SweepFeature::Latency)] = 5;
    model[std::size_t(SweepFeature::Latency)] = 3;
    recorded[std::size_t(SweepFeature::FirstIsi)] = 20;
    model[std::size_t(SweepFeature::IsiCv)] = 0.1;
    recorded[std::size_t(SweepFeature::ApThreshold)] = -40;
    FeatureScore score;
    score.AddSweep(recorded, &model, DefaultFitFeatures());
    QCOMPARE(score.terms, std::size_t(3));
    QCOMPARE(score.Mean(), (1 + 2 + 250) / 3.0);

    // A diverged sweep scores every recorded feature as missing; the cell's count once each.
    score.AddSweep(recorded, nullptr, DefaultFitFeatures());
    CellFeatureValues cellRecorded, cellModel;
    cellRecorded[std::size_t(CellFeature::InputResistance)] = 30;
    cellModel[std::size_t(CellFeature::InputResistance)] = 40; // sigma: the 5 MOhm floor
    score.AddCell(cellRecorded, &cellModel);
    QCOMPARE(score.terms, std::size_t(7));
    QCOMPARE(score.sum, 1 + 2 + 250 + 3 * 250 + 2.0);
    QCOMPARE(FeatureScore().Mean(), 0.0);
}

QTEST_APPLESS_MAIN(TestCellFeatures)
#include "tst_cellfeatures.moc"
