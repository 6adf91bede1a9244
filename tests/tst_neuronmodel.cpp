// SPDX-License-Identifier: GPL-3.0-or-later
#include "NeuronModel.h"
#include "Presets.h"

#include <QtTest>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

std::uint32_t Bits(float x)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Floats are compared bit for bit: QCOMPARE on floats would be fuzzy.
#define COMPARE_FLOAT(actual, expected) \
    QVERIFY2(Bits(actual) == Bits(expected), \
             qPrintable(QStringLiteral("%1 is not %2") \
                            .arg(double(actual), 0, 'g', 17) \
                            .arg(double(expected), 0, 'g', 17)))

// Regular Spiking, with the rest state set as a preset load leaves it (v = Vr = -60, so g = 0.7).
NeuronModel RegularSpiking()
{
    NeuronModel model;
    WritePresetParameters(model, *FindPreset("RS"));
    model.SetRestState();
    return model;
}

// A type's parameters with the rest state its preset load leaves.
NeuronModel Preset(const QByteArray &code)
{
    NeuronModel model;
    WritePresetParameters(model, *FindPreset(code.constData()));
    model.SetRestState();
    return model;
}

} // namespace

class tst_NeuronModel : public QObject
{
    Q_OBJECT

private slots:
    void stepVectors_data();
    void stepVectors();
    void extraRounding_data();
    void extraRounding();
    void gainChoice_data();
    void gainChoice();
    void kIsNotRead();
    void restState();
    void guardRejects_data();
    void guardRejects();
    void divergentSettingIsCaught();
};

void tst_NeuronModel::stepVectors_data()
{
    QTest::addColumn<float>("V");
    QTest::addColumn<float>("U");
    QTest::addColumn<float>("I");
    QTest::addColumn<float>("expectedV");
    QTest::addColumn<float>("expectedU");

    QTest::newRow("sweep start after wrap")
        << 0.f << 0.f << 1.f << 16.809999465942383f << -4.608599662780762f;
    QTest::newRow("rest with current on")
        << -60.f << 0.f << 65.f << -59.349998474121094f << -0.03900009021162987f;
    // The recovery update sees the potential of about 74.11 mV, then d is added.
    QTest::newRow("spike resets") << 30.f << 0.f << 1.f << -50.f << 91.95339965820312f;

    // -60 + 9500 / 100 is exactly 35: a potential at vpeak is reset. Before the reset the
    // recovery update saw 35 mV: 0.03f * (-2 * 95) is exact in double, rounded once to float.
    const float beforeReset = float(double(0.03f) * -190.0);
    QTest::newRow("exactly at vpeak")
        << -60.f << 0.f << 9500.f << -50.f << float(double(beforeReset) + 100.0);
    const float belowPeak = float(-60.0L + 9499.0L / 100.0L);
    QTest::newRow("just below vpeak") << -60.f << 0.f << 9499.f << belowPeak
                                      << float(double(0.03f) * -2.0 * (double(belowPeak) + 60.0));
}

void tst_NeuronModel::stepVectors()
{
    QFETCH(float, V);
    QFETCH(float, U);
    QFETCH(float, I);
    QFETCH(float, expectedV);
    QFETCH(float, expectedU);

    const NeuronModel model = RegularSpiking();
    float nextV = 0;
    float nextU = 0;
    QVERIFY(model.NeuronStep(V, U, I, nextV, nextU));
    COMPARE_FLOAT(nextV, expectedV);
    COMPARE_FLOAT(nextU, expectedU);
}

// Inputs for which rounding one intermediate of the step to float, on top of the one rounding
// when storing, changes a result; for most of the vectors above that rounding is harmless. The
// expected values were also computed with exact rationals rounded to a 64-bit significand after
// each operation. The intermediates, in step order: p := V - Vr, p * g, V - Vt, p * (V - Vt),
// p - U, p + I, p * tau, p / Cap; r := NextV - Vr, r * b, r - U, q * r (q := tau * a is exact in
// float while tau is 1). Near rest V - Vr, V - Vt and NextV - Vr are exact in float, so only the
// upstroke and the spike catch those.
void tst_NeuronModel::extraRounding_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<float>("V");
    QTest::addColumn<float>("U");
    QTest::addColumn<float>("I");
    QTest::addColumn<float>("expectedV");
    QTest::addColumn<float>("expectedU");

    // Catches p * g, p - U, p + I, p * tau, p / Cap, r - U and q * r. The current is on the
    // slider's grid of 1.6 pA.
    QTest::newRow("IB near rest") << QByteArray("IB") << -66.0090f << 130.445f << 595.2f
                                  << -63.7921333f << 129.700943f;
    // Catches every intermediate.
    QTest::newRow("IB upstroke") << QByteArray("IB") << -8.3925f << 33.158f << 1.f << 2.77200556f
                                 << 36.715023f;
    // The potential is reset, so only the recovery shows it. Catches every intermediate but
    // r * b.
    QTest::newRow("IB spike") << QByteArray("IB") << 36.6303f << 83.648f << 510.4f << -56.f
                              << 220.66153f;
    // The potential lands near 0 mV, where cancellation magnifies the last bits of p: catches
    // the step evaluated in double instead of long double, and every intermediate of p but
    // V - Vt.
    QTest::newRow("IB long double")
        << QByteArray("IB") << -8.3913f << 457.082f << 1.f << -0.0523768924f << 456.258575f;

    // Catches p * g, p * (V - Vt), p - U, p + I, p * tau, p / Cap, r - U and q * r.
    QTest::newRow("FS near rest") << QByteArray("FS") << -49.1324f << 15.436f << 1.f << -49.6518593f
                                  << 14.6520319f;
    // Catches every intermediate. The current is on the slider's grid of 0.9 pA.
    QTest::newRow("FS upstroke") << QByteArray("FS") << -10.8677f << 3.796f << 143.1f
                                 << -0.474931687f << 0.410615981f;
    // Reset; catches every intermediate through the recovery.
    QTest::newRow("FS spike") << QByteArray("FS") << 20.2690f << -3.532f << 247.5f << -50.f
                              << 90.001915f;
    // Near 0 mV again: catches the step evaluated in double instead of long double, every
    // intermediate of p but V - Vr, and q * r.
    QTest::newRow("FS long double")
        << QByteArray("FS") << -9.8614f << 2.150f << 36.f << -1.59854594e-07f << -1.21449983f;
}

void tst_NeuronModel::extraRounding()
{
    QFETCH(QByteArray, type);
    QFETCH(float, V);
    QFETCH(float, U);
    QFETCH(float, I);
    QFETCH(float, expectedV);
    QFETCH(float, expectedU);

    const NeuronModel model = Preset(type);
    float nextV = 0;
    float nextU = 0;
    QVERIFY(model.NeuronStep(V, U, I, nextV, nextU));
    COMPARE_FLOAT(nextV, expectedV);
    COMPARE_FLOAT(nextU, expectedU);
}

void tst_NeuronModel::gainChoice_data()
{
    QTest::addColumn<float>("vAboveVt"); // v - Vt, mV
    QTest::addColumn<double>("factor"); // gain relative to 0.7

    QTest::newRow("Vt equal to v") << 0.f << 1.0;
    QTest::newRow("Vt one mV below v") << 1.f << 7.0 / double(0.7f);
    QTest::newRow("Vt one mV above v") << -1.f << 1.0;
}

void tst_NeuronModel::gainChoice()
{
    QFETCH(float, vAboveVt);
    QFETCH(double, factor);

    // Same Vt, V, U and I in both models: only the rest state v differs, so only the gain can.
    NeuronModel reference = RegularSpiking();
    reference.Vt = -60;
    reference.v = -60;
    NeuronModel model = reference;
    model.v = reference.Vt + vAboveVt;

    const float V = -50;
    float refV = 0, refU = 0, nextV = 0, nextU = 0;
    QVERIFY(reference.NeuronStep(V, 0, 0, refV, refU));
    QVERIFY(model.NeuronStep(V, 0, 0, nextV, nextU));
    QVERIFY(nextV < model.vpeak);
    const double ratio = (double(nextV) - V) / (double(refV) - V);
    QVERIFY2(std::fabs(ratio - factor) < 1e-4, qPrintable(QString::number(ratio, 'g', 17)));
}

void tst_NeuronModel::kIsNotRead()
{
    const NeuronModel reference = RegularSpiking();
    const float inputs[][3] = {{0, 0, 1}, {-60, 0, 65}, {30, 0, 1}, {-45, 12.5f, 300}};
    for (float k : {0.01f, 0.7f, 2.f, 0.f}) {
        NeuronModel model = reference;
        model.k = k;
        for (const auto &in : inputs) {
            float refV = 0, refU = 0, nextV = 0, nextU = 0;
            QVERIFY(reference.NeuronStep(in[0], in[1], in[2], refV, refU));
            QVERIFY(model.NeuronStep(in[0], in[1], in[2], nextV, nextU));
            COMPARE_FLOAT(nextV, refV);
            COMPARE_FLOAT(nextU, refU);
        }
    }
}

void tst_NeuronModel::restState()
{
    NeuronModel model;
    model.Vr = -75;
    model.u = 42;
    model.LastV = 12;
    model.LastU = 7;
    model.SetRestState();
    COMPARE_FLOAT(model.v, -75.f);
    COMPARE_FLOAT(model.u, 0.f);
    // The running state is not the rest state.
    COMPARE_FLOAT(model.LastV, 12.f);
    COMPARE_FLOAT(model.LastU, 7.f);
}

void tst_NeuronModel::guardRejects_data()
{
    QTest::addColumn<float>("Cap");
    QTest::addColumn<float>("a");
    QTest::addColumn<float>("b");
    QTest::addColumn<float>("d");
    QTest::addColumn<float>("V");
    QTest::addColumn<float>("U");
    QTest::addColumn<float>("I");
    QTest::addColumn<bool>("accepted");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("bounded step") << 100.f << 0.03f << -2.f << 100.f << -60.f << 0.f << 65.f
                                  << true;
    QTest::newRow("largest float current")
        << 100.f << 0.03f << -2.f << 100.f << -60.f << 0.f << FLT_MAX << true;
    QTest::newRow("potential past FLT_MAX")
        << 1.f << 0.03f << -2.f << 100.f << 1e20f << 0.f << 0.f << false;
    QTest::newRow("recovery past FLT_MAX")
        << 1.f << 0.3f << 10.f << 100.f << -60.f << 0.f << 3e38f << false;
    // A spike with the recovery at about -9.7e29 pA and d at -FLT_MAX: the sum lies beyond
    // FLT_MAX in extended precision although it would round to -FLT_MAX as a float.
    QTest::newRow("reset increment past FLT_MAX")
        << 100.f << 0.03f << 10.f << -FLT_MAX << 30.f << -1e30f << 1.f << false;
    QTest::newRow("zero capacitance")
        << 0.f << 0.03f << -2.f << 100.f << -60.f << 0.f << 0.f << false;
    QTest::newRow("NaN potential") << 100.f << 0.03f << -2.f << 100.f << nan << 0.f << 0.f << false;
    QTest::newRow("infinite current")
        << 100.f << 0.03f << -2.f << 100.f << -60.f << 0.f << inf << false;
}

void tst_NeuronModel::guardRejects()
{
    QFETCH(float, Cap);
    QFETCH(float, a);
    QFETCH(float, b);
    QFETCH(float, d);
    QFETCH(float, V);
    QFETCH(float, U);
    QFETCH(float, I);
    QFETCH(bool, accepted);

    NeuronModel model = RegularSpiking();
    model.Cap = Cap;
    model.a = a;
    model.b = b;
    model.d = d;
    const float untouched = 12345.f;
    float nextV = untouched;
    float nextU = untouched;
    QCOMPARE(model.NeuronStep(V, U, I, nextV, nextU), accepted);
    if (accepted) {
        QVERIFY(std::isfinite(nextV) && std::isfinite(nextU));
    } else {
        COMPARE_FLOAT(nextV, untouched);
        COMPARE_FLOAT(nextU, untouched);
    }
}

void tst_NeuronModel::divergentSettingIsCaught()
{
    // Cap 1 with b -10 and the other Regular Spiking values runs away within a few hundred
    // steps; the guard must stop it before anything non-finite is stored.
    NeuronModel model = RegularSpiking();
    model.Cap = 1;
    model.b = -10;
    float V = -60;
    float U = 0;
    int step = 0;
    for (; step < 5000; ++step) {
        const float I = (step > 11 && step < 990) ? 65.f : 1.f;
        float nextV = V;
        float nextU = U;
        if (!model.NeuronStep(V, U, I, nextV, nextU)) {
            COMPARE_FLOAT(nextV, V);
            COMPARE_FLOAT(nextU, U);
            break;
        }
        QVERIFY(std::isfinite(nextV) && std::isfinite(nextU));
        V = nextV;
        U = nextU;
    }
    QVERIFY2(step < 5000, "the divergent setting was never caught");
    QVERIFY(step > 10);
}

QTEST_APPLESS_MAIN(tst_NeuronModel)
#include "tst_neuronmodel.moc"
