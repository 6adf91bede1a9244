// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookModel.h"
#include "FeatureModel.h"
#include "NeuronModel.h"
#include "PhasePlane.h"
#include "Presets.h"
#include "ProgramModel.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

// Worked by hand for three types, with g the float nearest 0.7 = 0.699999988 unless Vt is moved
// below the rest state (then g = 7), tau = 1 and, with x = V - Vr, the fixed-point quadratic
//   g x^2 + B x + I = 0,  B = g (Vr - Vt) - b.
//   RS:  Cap 100, Vr -60, Vt -40, a 0.03, b -2:  B = -14 + 2 = -12.
//   TC:  Cap 200, Vr -60, Vt -50, a 0.03, b 0:   B = -7.
//   LTS: Cap 150, Vr -56, Vt -42, a 0.01, b 8:   B = -9.8 - 8 = -17.8.
// The map's Jacobian at V has p = g (2V - Vr - Vt) / Cap, det = (1 + p)(1 - a),
// trace = 2 + p - a - a b / Cap.
//
// The numbers carry the float 0.7 and 0.03, so they differ from the rounded decimals in the
// seventh digit; they were checked against an independent evaluation of the same formulas.

namespace {

const double None = std::numeric_limits<double>::quiet_NaN();

NeuronModel ProgramFor(const char *code, double vt)
{
    NeuronModel model;
    WritePresetParameters(model, *FindPreset(code));
    model.SetRestState();
    if (!std::isnan(vt))
        model.Vt = float(vt);
    return model;
}

// The program's model over a copy of those parameters, as the engine holds it; the plane keeps a
// copy of its own.
PhasePlane ProgramPlane(NeuronModel model)
{
    const ProgramModel program(nullptr, &model);
    return PhasePlane(program);
}

bool Near(double actual, double expected, double tolerance = 1e-8)
{
    return std::fabs(actual - expected) <= tolerance * std::max(1.0, std::fabs(expected));
}

#define VERIFY_NEAR(actual, expected) \
    QVERIFY2(Near(actual, expected), \
             qPrintable(QStringLiteral(#actual " is %1, expected %2") \
                            .arg(double(actual), 0, 'g', 17) \
                            .arg(double(expected), 0, 'g', 17)))

bool IsStable(FixedPointKind kind)
{
    return kind == FixedPointKind::StableNode || kind == FixedPointKind::StableFocus;
}

struct Orbit
{
    bool spiked = false;
    double tailDistance = 0; // largest distance from the point over the last 1000 steps
};

// Iterates the program's own step from (V0, U0) with current I and watches how far it stays
// from (Vf, Uf): |dV| in mV or |dU| in pA, whichever is larger.
Orbit Iterate(const NeuronModel &model, float I, float V0, float U0, double Vf, double Uf,
              int steps)
{
    // The same step without its reset tells whether the step reached vpeak.
    NeuronModel unreset = model;
    unreset.vpeak = std::numeric_limits<float>::infinity();

    Orbit orbit;
    float V = V0;
    float U = U0;
    for (int i = 0; i < steps; ++i) {
        float nextV = 0;
        float nextU = 0;
        float rawV = 0;
        float rawU = 0;
        if (!model.NeuronStep(V, U, I, nextV, nextU) || !unreset.NeuronStep(V, U, I, rawV, rawU)
            || rawV >= model.vpeak) {
            orbit.spiked = true;
            return orbit;
        }
        V = nextV;
        U = nextU;
        if (i >= steps - 1000) {
            const double distance = std::max(std::fabs(V - Vf), std::fabs(U - Uf));
            orbit.tailDistance = std::max(orbit.tailDistance, distance);
        }
    }
    return orbit;
}

// Started 0.01 mV beside the point: a stable point draws the orbit in to float rounding, any
// other one lets it go (it drifts off along the unstable direction or fires).
void CheckByIteration(const NeuronModel &model, float I, double Vf, double Uf, bool stable)
{
    const Orbit orbit = Iterate(model, I, float(Vf - 0.01), float(Uf), Vf, Uf, 60000);
    if (stable) {
        QVERIFY2(!orbit.spiked, "a stable point's orbit fired");
        QVERIFY2(orbit.tailDistance < 1e-3,
                 qPrintable(QStringLiteral("did not converge: %1").arg(orbit.tailDistance)));
    } else {
        QVERIFY2(orbit.spiked || orbit.tailDistance > 0.1,
                 qPrintable(QStringLiteral("stayed near: %1").arg(orbit.tailDistance)));
    }
}

} // namespace

class tst_PhasePlane : public QObject
{
    Q_OBJECT

private slots:
    void nullclines_data();
    void nullclines();
    void lines();
    void fixedPoints_data();
    void fixedPoints();
    void restLoss_data();
    void restLoss();
    void programPortraitAsBefore_data();
    void programPortraitAsBefore();
    void preciseFixedPoints_data();
    void preciseFixedPoints();
    void preciseNullclines();
};

void tst_PhasePlane::nullclines_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("vt"); // NaN: the type's own
    QTest::addColumn<double>("I");
    QTest::addColumn<double>("V");
    QTest::addColumn<double>("vNullcline");
    QTest::addColumn<double>("uNullcline");

    const double g = double(0.7f);
    // 0.7 (10)(-10) + 65 = -5; u: -2 (10) = -20.
    QTest::newRow("RS on") << "RS" << None << 65.0 << -50.0 << g * -100 + 65 << -20.0;
    // 0.7 (60)(40) + 1 = 1681; u: -2 (60) = -120.
    QTest::newRow("RS off") << "RS" << None << 1.0 << 0.0 << g * 2400 + 1 << -120.0;
    // 0.7 (5)(-5) + 65 = 47.5; b = 0: the u-nullcline is u = 0.
    QTest::newRow("TC on") << "TC" << None << 65.0 << -55.0 << g * -25 + 65 << 0.0;
    // -100 pA: 0.7 (-20)(-30) - 100 = 320.
    QTest::newRow("TC negative current") << "TC" << None << -100.0 << -80.0 << g * 600 - 100 << 0.0;
    // Vt -61 below the rest state -60: g = 7, 7 (10)(11) = 770.
    QTest::newRow("RS, Vt below rest: g = 7") << "RS" << -61.0 << 0.0 << -50.0 << 770.0 << -20.0;
}

void tst_PhasePlane::nullclines()
{
    QFETCH(QString, type);
    QFETCH(double, vt);
    QFETCH(double, I);
    QFETCH(double, V);
    QFETCH(double, vNullcline);
    QFETCH(double, uNullcline);

    const PhasePlane plane = ProgramPlane(ProgramFor(qPrintable(type), vt));
    VERIFY_NEAR(plane.VNullcline(V, I), vNullcline);
    VERIFY_NEAR(plane.UNullcline(V), uNullcline);
}

void tst_PhasePlane::lines()
{
    const PhasePlane plane = ProgramPlane(ProgramFor("RS", None));

    // RS's portrait spans -65 .. 40 mV; 106 points fall on whole millivolts.
    const std::vector<PlanePoint> v = plane.VNullclinePolyline(65, -65, 40, 106);
    QCOMPARE(v.size(), std::size_t(106));
    QCOMPARE(v.front().v, -65.0);
    QCOMPARE(v.back().v, 40.0);
    VERIFY_NEAR(v[15].v, -50.0);
    VERIFY_NEAR(v[15].u, plane.VNullcline(-50, 65));

    const std::vector<PlanePoint> u = plane.UNullclinePolyline(-65, 40, -60, 60, 2);
    QCOMPARE(u.size(), std::size_t(2));
    QCOMPARE(u[0].u, 10.0); // -2 (-65 + 60)
    QCOMPARE(u[1].u, -200.0); // -2 (40 + 60)

    QVERIFY(plane.UNullclinePolyline(-65, 40, -60, 60, 0).empty());

    const auto reset = plane.ResetLine(-60, 60);
    QCOMPARE(reset[0].v, -50.0);
    QCOMPARE(reset[1].v, -50.0);
    QCOMPARE(reset[1].u, 60.0);
    const auto peak = plane.PeakLine(-60, 60);
    QCOMPARE(peak[0].v, 35.0);
    QCOMPARE(peak[0].u, -60.0);
}

void tst_PhasePlane::fixedPoints_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("vt"); // NaN: the type's own
    QTest::addColumn<double>("I");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("v1");
    QTest::addColumn<double>("u1");
    QTest::addColumn<QString>("kind1");
    QTest::addColumn<double>("v2");
    QTest::addColumn<double>("u2");
    QTest::addColumn<QString>("kind2");

    // RS, I = 0: x (0.7 x - 12) = 0: x = 0 (V -60, u 0) and x = 12/0.7 = 17.142857 (V -42.857143,
    // u -34.285714). At -60: p = 0.7 (-20) / 100 = -0.14, det = 0.86 * 0.97 = 0.8342,
    // trace = 2 - 0.14 - 0.03 + 0.0006 = 1.8306, disc = 0.0143 > 0: eigenvalues 0.9751, 0.8555,
    // a stable node. At -42.857: p = 0.7 (14.2857) / 100 = 0.1, det = 1.067, trace = 2.0706:
    // eigenvalues 1.1049, 0.9657, a saddle.
    QTest::newRow("RS rest") << "RS" << None << 0.0 << 2 << -60.0 << 0.0 << "stable node"
                             << -42.8571429058 << -34.2857141884 << "saddle";
    // RS, I = 51, just below the fold at 51.43: D = 144 - 2.8 * 51 = 1.2, x = (12 -+ 1.0954)/1.4:
    // V -52.2110 (eigenvalues 0.9939, 0.9457) and -50.6461 (1.0072, 0.9544).
    QTest::newRow("RS below the fold")
        << "RS" << None << 51.0 << 2 << -52.21103119 << -15.57793762 << "stable node"
        << -50.6461117158 << -18.7077765684 << "saddle";
    // RS, I = 52: D = 144 - 145.6 < 0, no fixed point: the cell fires.
    QTest::newRow("RS above the fold")
        << "RS" << None << 52.0 << 0 << None << None << "" << None << None << "";
    // RS, I = -10000: D = 144 + 28000, x = (12 -+ 167.76)/1.4: the upper root, V = 68.4, lies
    // above vpeak 35 and is no fixed point of the step. The lower one, V = -171.26, has
    // p = 0.7 (-242.5) / 100 = -1.698 and so 1 + p < 0: eigenvalues 0.9703 and -0.6974, a node
    // that flips sides every step yet draws in.
    QTest::newRow("RS, upper point above vpeak")
        << "RS" << None << -10000.0 << 1 << -171.258383755 << 222.51676751 << "stable node" << None
        << None << "";
    // TC, I = 0: x (0.7 x - 7) = 0: V -60 and -50 (= Vt); b = 0 keeps u at 0. At -60:
    // p = 0.7 (-10) / 200 = -0.035; the Jacobian is triangular (b = 0), eigenvalues 1 + p = 0.965
    // and 1 - a = 0.97: stable node. At -50: 1 + p = 1.035 and 0.97: saddle.
    QTest::newRow("TC rest") << "TC" << None << 0.0 << 2 << -60.0 << 0.0 << "stable node" << -50.0
                             << 0.0 << "saddle";
    // TC, I = -50: D = 49 + 140 = 189, x = (7 -+ 13.748)/1.4: V -64.8198 (eigenvalues 0.97,
    // 0.9313) and -45.1802 (1.0687, 0.97).
    QTest::newRow("TC hyperpolarised") << "TC" << None << -50.0 << 2 << -64.8198051226 << 0.0
                                       << "stable node" << -45.1801948774 << 0.0 << "saddle";
    // TC, I = 18 > 17.5: none.
    QTest::newRow("TC above the fold")
        << "TC" << None << 18.0 << 0 << None << None << "" << None << None << "";
    // TC with Vt -62 below the rest state: g = 7, B = 7 (2) - 0 = 14, and at I = 196/28 = 7 the
    // discriminant 196 - 4 * 7 * 7 is exactly 0: one point, x = -1, where the two merge.
    QTest::newRow("TC, g = 7, at the fold")
        << "TC" << -62.0 << 7.0 << 1 << -61.0 << 0.0 << "non-hyperbolic" << None << None << "";
    // LTS, I = 0: x (0.7 x - 17.8) = 0: V -56 and -56 + 25.4286 = -30.5714 (u 8 x = 203.43).
    // At -56: p = 0.7 (-14) / 150 = -0.06533, det = 0.93467 * 0.99 = 0.92532,
    // trace = 2 - 0.06533 - 0.01 - 0.000533 = 1.92413, disc = 0.00105 > 0: 0.9779, 0.9462.
    QTest::newRow("LTS rest") << "LTS" << None << 0.0 << 2 << -56.0 << 0.0 << "stable node"
                              << -30.5714283768 << 203.428572986 << "saddle";
    // LTS, I = 90: D = 316.84 - 252 = 64.84, x = (17.8 -+ 8.0523)/1.4: V -49.0374 with
    // p = 0.7 (-0.0748) / 150 = -0.000349, det = 0.98965, trace = 1.98912, disc < 0: a focus
    // of modulus sqrt(det) = 0.99481, stable. V -37.5341: saddle.
    QTest::newRow("LTS resonating")
        << "LTS" << None << 90.0 << 2 << -49.0373776815 << 55.7009785479 << "stable focus"
        << -37.5340506953 << 147.727594438 << "saddle";
    // LTS, I = 105, past the Andronov-Hopf current 98.14 and below the fold 113.16:
    // D = 316.84 - 294 = 22.84, V -46.6994 with p = 0.7 (4.6013) / 150 = 0.021473,
    // det = 1.01126 > 1, trace = 2.01094, disc < 0: an unstable focus of modulus 1.00561.
    QTest::newRow("LTS past the Hopf point")
        << "LTS" << None << 105.0 << 2 << -46.6993722182 << 74.4050222542 << "unstable focus"
        << -39.8720561586 << 129.023550731 << "saddle";
    QTest::newRow("LTS above the fold")
        << "LTS" << None << 115.0 << 0 << None << None << "" << None << None << "";
}

void tst_PhasePlane::fixedPoints()
{
    QFETCH(QString, type);
    QFETCH(double, vt);
    QFETCH(double, I);
    QFETCH(int, count);

    const NeuronModel model = ProgramFor(qPrintable(type), vt);
    const PhasePlane plane = ProgramPlane(model);
    const std::vector<FixedPoint> points = plane.FixedPoints(I);
    QCOMPARE(int(points.size()), count);

    QFETCH(double, v1);
    QFETCH(double, u1);
    QFETCH(QString, kind1);
    QFETCH(double, v2);
    QFETCH(double, u2);
    QFETCH(QString, kind2);
    const double vs[] = {v1, v2};
    const double us[] = {u1, u2};
    const QString kinds[] = {kind1, kind2};

    for (int i = 0; i < count; ++i) {
        const double v = vs[i];
        const double u = us[i];
        const QString &kind = kinds[i];
        const FixedPoint &point = points[std::size_t(i)];
        VERIFY_NEAR(point.v, v);
        VERIFY_NEAR(point.u, u);
        QCOMPARE(QString::fromUtf8(FixedPointKindName(point.kind)), kind);

        // Fixed under the program's own step, to float rounding: one step moves it by no more
        // than what rounding V and U to floats accounts for.
        float nextV = 0;
        float nextU = 0;
        QVERIFY(model.NeuronStep(float(point.v), float(point.u), float(I), nextV, nextU));
        QVERIFY2(std::fabs(nextV - point.v) < 1e-4 && std::fabs(nextU - point.u) < 1e-4,
                 qPrintable(QStringLiteral("stepped to %1, %2").arg(nextV).arg(nextU)));

        // The kind agrees with what the step does near the point.
        if (point.kind != FixedPointKind::NonHyperbolic)
            CheckByIteration(model, float(I), point.v, point.u, IsStable(point.kind));
    }
}

void tst_PhasePlane::restLoss_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("vt"); // NaN: the type's own
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("v");
    QTest::addColumn<double>("u");

    // The rest branch meets the fold where f'(V) = b, i.e. p = b / Cap, and would lose stability
    // to a complex pair where det = 1, i.e. p = a / (1 - a). Whichever comes first as V rises.
    //
    // RS: fold p = -0.02 < 0.0309: saddle-node at I = B^2 / (4 g) = 144 / 2.8 = 51.4286 (with the
    // float g, 51.42857026), x = 12 / 1.4 = 8.5714: V -51.4286, u -2 x = -17.1429.
    QTest::newRow("RS") << "RS" << None << "saddle-node" << 51.42857026080696 << -51.42857145289986
                        << -17.14285709420028;
    // TC: fold p = 0 < 0.0309: saddle-node at 49 / 2.8 = 17.5, x = 7 / 1.4 = 5: V -55, u 0.
    QTest::newRow("TC") << "TC" << None << "saddle-node" << 17.499999701976776 << -55.0 << 0.0;
    // LTS: det = 1 at p = 0.01 / 0.99 = 0.010101 < fold p = 8 / 150 = 0.0533. There
    // f'(V) = p Cap = 1.51515, V = (1.51515 / 0.7 + Vr + Vt) / 2 = (2.16450 - 98) / 2 = -47.91775,
    // x = 8.08225, I = -(0.7 x^2 - 17.8 x) = -45.72594 + 143.86407 = 98.13813, u = 8 x = 64.658.
    // trace there = 2 + 0.010101 - 0.01 - 0.000533 = 1.99957 in (-2, 2): a complex pair.
    QTest::newRow("LTS") << "LTS" << None << "Andronov–Hopf" << 98.13812086538772
                         << -47.91774892375283 << 64.65800860997734;
    // RS with Vt -61 below the rest state: g = 7, B = 7 (1) + 2 = 9; saddle-node at 81 / 28,
    // x = -9 / 14: V = -60.642857, u = -2 x = 9 / 7.
    QTest::newRow("RS, g = 7") << "RS" << -61.0 << "saddle-node" << 81.0 / 28 << -60 - 9.0 / 14
                               << 9.0 / 7;
}

void tst_PhasePlane::restLoss()
{
    QFETCH(QString, type);
    QFETCH(double, vt);
    QFETCH(QString, kind);
    QFETCH(double, current);
    QFETCH(double, v);
    QFETCH(double, u);

    const NeuronModel model = ProgramFor(qPrintable(type), vt);
    const PhasePlane plane = ProgramPlane(model);
    QVERIFY(plane.StatesRestLoss());
    const std::optional<RestBifurcation> loss = plane.RestLoss();
    QVERIFY(loss);
    QCOMPARE(QString::fromUtf8(BifurcationKindName(loss->kind)), kind);
    VERIFY_NEAR(loss->current, current);
    VERIFY_NEAR(loss->v, v);
    VERIFY_NEAR(loss->u, u);

    // 1 pA below, the rest point is there and stable, and the step settles on it.
    const float below = float(loss->current - 1);
    const std::vector<FixedPoint> before = plane.FixedPoints(below);
    QVERIFY(!before.empty());
    QVERIFY(IsStable(before.front().kind));
    CheckByIteration(model, below, before.front().v, before.front().u, true);

    // 1 pA above it is gone or unstable, and the step leaves the old rest point.
    const float above = float(loss->current + 1);
    const std::vector<FixedPoint> after = plane.FixedPoints(above);
    QVERIFY(after.empty() || !IsStable(after.front().kind));
    CheckByIteration(model, above, loss->v, loss->u, false);
}

void tst_PhasePlane::programPortraitAsBefore_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("vt"); // NaN: the type's own
    for (const NeuronPreset &p : NeuronPresets())
        QTest::newRow(p.code) << QString::fromLatin1(p.code) << None;
    QTest::newRow("RS, Vt below rest: g = 7") << "RS" << -61.0;
    QTest::newRow("TC, Vt below rest: g = 7") << "TC" << -62.0;
}

// The program's portrait as it was drawn from its parameters before its model stated the plane's
// primitives, in the same operations: the nullclines' points bit for bit, the fixed points' v bit
// for bit and u to the last bits (b (V - Vr) for b x), their kinds and the rest point's loss.
void tst_PhasePlane::programPortraitAsBefore()
{
    QFETCH(QString, type);
    QFETCH(double, vt);
    const NeuronModel model = ProgramFor(qPrintable(type), vt);
    const PhasePlane plane = ProgramPlane(model);
    const double g = model.Vt < model.v ? 7.0 : double(0.7f);
    const double Cap = model.Cap, Vr = model.Vr, Vt = model.Vt, a = model.a, b = model.b,
                 tau = model.tau, vpeak = model.vpeak;
    const double B = g * (Vr - Vt) - b;
    const double fold = B * B / (4 * g);
    for (const double I : {0.0, 1.0, double(FindPreset(qPrintable(type))->SliderValue), fold - 1,
                           fold, fold + 1, -100.0}) {
        for (const PlanePoint &p : plane.VNullclinePolyline(I, -120, 60, 601))
            QVERIFY(p.u == g * (p.v - Vr) * (p.v - Vt) + I);
        const std::vector<PlanePoint> u = plane.UNullclinePolyline(-120, 60, -500, 500, 601);
        QCOMPARE(u.size(), std::size_t(601));
        for (const PlanePoint &p : u)
            QVERIFY(p.u == b * (p.v - Vr));

        std::vector<double> roots; // x = V - Vr
        const double disc = B * B - 4 * g * I;
        if (disc == 0) {
            roots.push_back(-B / (2 * g));
        } else if (disc > 0) {
            const double half = -(B + std::copysign(std::sqrt(disc), B)) / 2;
            roots = {half / g, I / half};
            std::sort(roots.begin(), roots.end());
        }
        std::vector<FixedPoint> before;
        for (const double x : roots) {
            const double V = Vr + x;
            if (!(V < vpeak))
                continue;
            const double p = tau * g * (2 * V - Vr - Vt) / Cap, q = tau * a,
                         r = tau * tau * a * b / Cap;
            const double trace = 2 + p - q - r, det = (1 + p) * (1 - q);
            const double d = trace * trace - 4 * det;
            // A single root is where two points merge: non-hyperbolic.
            FixedPointKind kind = FixedPointKind::NonHyperbolic;
            if (roots.size() == 2 && d < 0) {
                kind = det < 1 ? FixedPointKind::StableFocus
                    : det > 1  ? FixedPointKind::UnstableFocus
                               : FixedPointKind::NonHyperbolic;
            } else if (roots.size() == 2) {
                const double large = (trace + std::copysign(std::sqrt(d), trace)) / 2;
                const double m1 = std::fabs(large), m2 = std::fabs(large != 0 ? det / large : 0.0);
                kind = m1 == 1 || m2 == 1 ? FixedPointKind::NonHyperbolic
                    : m1 < 1 && m2 < 1    ? FixedPointKind::StableNode
                    : m1 > 1 && m2 > 1    ? FixedPointKind::UnstableNode
                                          : FixedPointKind::Saddle;
            }
            before.push_back({V, b * x, kind, {}, {}});
        }
        const std::vector<FixedPoint> now = plane.FixedPoints(I);
        QCOMPARE(now.size(), before.size());
        for (std::size_t i = 0; i < now.size(); ++i) {
            QVERIFY(now[i].v == before[i].v);
            QVERIFY(std::fabs(now[i].u - before[i].u)
                    <= 1e-12 * std::max(1.0, std::fabs(before[i].u)));
            QCOMPARE(FixedPointKindName(now[i].kind), FixedPointKindName(before[i].kind));
        }
    }
}

namespace {

// The book's type (by code) or the feature (by slug) as the engine would step it.
std::unique_ptr<Model> PreciseFor(const QString &name)
{
    if (const BookType *type = FindBookType(name.toStdString()))
        return std::make_unique<BookModel>(*type);
    return std::make_unique<FeatureModel>(*FindFeature(name.toStdString()));
}

// Iterates the model's own step from 0.01 mV beside (V, U): whether it fired, and how far it
// stays from the point over the last 2000 steps.
Orbit IteratePrecise(const Model &of, double I, double V, double U, int steps)
{
    Orbit orbit;
    const std::unique_ptr<Model> model = of.Clone();
    model->SetState({V - 0.01, U});
    for (int i = 0; i < steps; ++i) {
        PreciseStep step;
        if (!model->Step(I, step) || step.spike) {
            orbit.spiked = true;
            return orbit;
        }
        if (i >= steps - 2000)
            orbit.tailDistance = std::max(
                {orbit.tailDistance, std::fabs(step.next.v - V), std::fabs(step.next.u - U)});
    }
    return orbit;
}

} // namespace

void tst_PhasePlane::preciseFixedPoints_data()
{
    QTest::addColumn<QString>("model"); // a type of the book's model, or a feature's slug
    QTest::addColumn<double>("I");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("v1");
    QTest::addColumn<double>("u1");
    QTest::addColumn<QString>("kind1");
    QTest::addColumn<double>("v2");
    QTest::addColumn<double>("u2");
    QTest::addColumn<QString>("kind2");

    // The book's RS (k 0.7, vr -60, vt -40, b -2, C 100, a 0.03, dt 0.25): with x = V - vr,
    // 0.7 x^2 - 12 x + I = 0. I = 0: x = 0 and 12 / 0.7; the Jacobian (p = dt k (2V - vr - vt)
    // / C, J21 = dt a b, J22 = 1 - dt a) has moduli 0.9938, 0.9637 at -60 (stable node) and
    // 1.0261, 0.9914 at -42.857 (saddle).
    QTest::newRow("book RS rest") << "RS" << 0.0 << 2 << -60.0 << 0.0 << "stable node"
                                  << -60 + 12 / 0.7 << -24 / 0.7 << "saddle";
    // I = 40: x = (12 -+ sqrt(32)) / 1.4.
    QTest::newRow("book RS 40 pA")
        << "RS" << 40.0 << 2 << -60 + (12 - std::sqrt(32.0)) / 1.4
        << -2 * (12 - std::sqrt(32.0)) / 1.4 << "stable node" << -60 + (12 + std::sqrt(32.0)) / 1.4
        << -2 * (12 + std::sqrt(32.0)) / 1.4 << "saddle";
    // I = 70 (the type's default): 144 - 196 < 0, no fixed point: it fires.
    QTest::newRow("book RS 70 pA") << "RS" << 70.0 << 0 << None << None << "" << None << None << "";
    // FS (k 1, vr -55, vt -40, C 20, a 0.2): below -55, U = 0 and (V + 55)(V + 40) + I = 0; from
    // -55 on, with x = V + 55, x (x - 15) + I = 0.025 x^3. I = 0: only x = 0 (0.025 x^2 - x + 15
    // has no real root), where U' = 0 and the Jacobian is triangular: 1 - dt 15 / 20 = 0.8125 and
    // 1 - dt a = 0.95, a stable node.
    QTest::newRow("book FS rest") << "FS" << 0.0 << 1 << -55.0 << 0.0 << "stable node" << None
                                  << None << "";
    // I = 50: the lower piece's roots -50 and -45 lie above -55; the cubic
    // x^3 - 40 x^2 + 600 x - 2000 = 0 has one real root, x = 4.563110 (f(4.55) < 0 < f(4.6)),
    // U = 0.025 x^3; a complex pair of modulus 0.93874: stable focus.
    QTest::newRow("book FS 50 pA, on U(v)")
        << "FS" << 50.0 << 1 << -50.43689012692076 << 2.3753236176046673 << "stable focus" << None
        << None << "";
    // TC (k 1.6, vr -60, vt -50, C 200, a 0.01; b 15 at V <= -65, 0 above). I = 0: below -65,
    // x (1.6 (x - 10) - 15) = 0 has x = 0 and 19.375, neither at V <= -65; above, b = 0:
    // V = -60 and -50 with u = 0. Moduli 0.9975, 0.98 (stable node) and 1.02, 0.9975 (saddle).
    QTest::newRow("book TC rest") << "TC" << 0.0 << 2 << -60.0 << 0.0 << "stable node" << -50.0
                                  << 0.0 << "saddle";
    // I = -1200: below -65, 1.6 x^2 - 31 x - 1200 = 0, x = (31 - sqrt(8641)) / 3.2 = -19.3616
    // (V -79.36, u 15 x): moduli 0.9970, 0.9031, a stable node; above, b = 0:
    // x^2 - 10 x - 750 = 0, x = 5 + sqrt(775) (V -27.16, u 0), a saddle.
    QTest::newRow("book TC -1200 pA, b switched")
        << "TC" << -1200.0 << 2 << -60 + (31 - std::sqrt(8641.0)) / 3.2
        << 15 * (31 - std::sqrt(8641.0)) / 3.2 << "stable node" << -55 + std::sqrt(775.0) << 0.0
        << "saddle";
    // Tonic spiking (a 0.02, b 0.2, tau 0.25): 0.04 V^2 + 4.8 V + 140 = 0, V = -70 and -50,
    // u = b V: its start state is its rest. Eigenvalues 0.9933, 0.8515 and 1.2488, 0.9960.
    QTest::newRow("tonic spiking rest") << "tonic-spiking" << 0.0 << 2 << -70.0 << -14.0
                                        << "stable node" << -50.0 << -10.0 << "saddle";
    // Accommodation: u moves until V = -65, where u = 0.04 * 4225 - 325 + 140 = -16 (its start);
    // p = tau (0.08 V + e) = -0.1, J = [0.9, -0.5; 0.009, 0.9975]: a pair of modulus 0.94868.
    QTest::newRow("accommodation rest")
        << "accommodation" << 0.0 << 1 << -65.0 << -16.0 << "stable focus" << None << None << "";
}

void tst_PhasePlane::preciseFixedPoints()
{
    QFETCH(QString, model);
    QFETCH(double, I);
    QFETCH(int, count);
    QFETCH(double, v1);
    QFETCH(double, u1);
    QFETCH(QString, kind1);
    QFETCH(double, v2);
    QFETCH(double, u2);
    QFETCH(QString, kind2);

    const std::unique_ptr<Model> held = PreciseFor(model);
    const Model &m = *held;
    const PhasePlane plane(m);
    const std::vector<FixedPoint> points = plane.FixedPoints(I);
    QCOMPARE(int(points.size()), count);
    const double vs[] = {v1, v2};
    const double us[] = {u1, u2};
    const QString kinds[] = {kind1, kind2};
    for (int i = 0; i < count; ++i) {
        const FixedPoint &point = points[std::size_t(i)];
        VERIFY_NEAR(point.v, vs[i]);
        VERIFY_NEAR(point.u, us[i]);
        QCOMPARE(QString::fromUtf8(FixedPointKindName(point.kind)), kinds[i]);

        // Fixed under the model's own step.
        const std::unique_ptr<Model> stepper = m.Clone();
        stepper->SetState({point.v, point.u});
        PreciseStep step;
        QVERIFY(stepper->Step(I, step));
        QVERIFY(!step.spike);
        QVERIFY2(std::fabs(step.next.v - point.v) < 1e-9 && std::fabs(step.next.u - point.u) < 1e-9,
                 qPrintable(QStringLiteral("stepped to %1, %2").arg(step.next.v).arg(step.next.u)));
        // And the kind agrees with what the step does near it.
        const Orbit orbit = IteratePrecise(m, I, point.v, point.u, 200000);
        if (IsStable(point.kind))
            QVERIFY2(!orbit.spiked && orbit.tailDistance < 1e-6,
                     qPrintable(QStringLiteral("did not converge: %1").arg(orbit.tailDistance)));
        else
            QVERIFY2(orbit.spiked || orbit.tailDistance > 0.1,
                     qPrintable(QStringLiteral("stayed near: %1").arg(orbit.tailDistance)));
    }
}

void tst_PhasePlane::preciseNullclines()
{
    // FS's u-nullcline is U(v): 0 below -55 mV, 0.025 (V + 55)^3 from it on.
    const PhasePlane fs(*PreciseFor(QStringLiteral("FS")));
    QCOMPARE(fs.UNullcline(-60.0), 0.0);
    QCOMPARE(fs.UNullcline(-55.0), 0.0);
    QCOMPARE(fs.UNullcline(-45.0), 0.025 * 1000);
    QCOMPARE(fs.VNullcline(-50.0, 100), 1.0 * 5 * -10 + 100);
    // TC's b: 15 at and below -65 mV, 0 above; the polyline keeps the jump at -65 as a vertical
    // piece.
    const PhasePlane tc(*PreciseFor(QStringLiteral("TC")));
    QCOMPARE(tc.UNullcline(-70.0), 15 * -10.0);
    QCOMPARE(tc.UNullcline(-65.0), 15 * -5.0);
    QCOMPARE(tc.UNullcline(-64.0), 0.0);
    const std::vector<PlanePoint> line = tc.UNullclinePolyline(-100, 0, -500, 500, 11);
    const auto jump = std::find_if(line.begin(), line.end(),
                                   [](const PlanePoint &p) { return p.v == -65 && p.u == 0; });
    QVERIFY(jump != line.end() && jump != line.begin());
    QCOMPARE(std::prev(jump)->v, -65.0);
    QCOMPARE(std::prev(jump)->u, -75.0);
    // TC's peak and reset move with u: v > vpeak + 0.1 u fires, the reset is c - 0.1 u.
    QCOMPARE(tc.PeakLine(-100, 100)[0].v, 35 - 10.0);
    QCOMPARE(tc.ResetLine(-100, 100)[1].v, -60 - 10.0);
    // The features' model: v-nullcline 0.04 V^2 + e V + f + I; accommodation's u-nullcline is the
    // vertical line V = -65.
    const PhasePlane tonic(*PreciseFor(QStringLiteral("tonic-spiking")));
    QCOMPARE(tonic.VNullcline(-60, 14), 0.04 * 3600 - 300 + 140 + 14);
    QCOMPARE(tonic.UNullcline(-60), 0.2 * -60);
    QCOMPARE(tonic.PeakLine(0, 1)[0].v, 30.0);
    const PhasePlane acc(*PreciseFor(QStringLiteral("accommodation")));
    QVERIFY(acc.UNullclineIsVertical());
    const std::vector<PlanePoint> vertical = acc.UNullclinePolyline(-100, 0, -50, 50, 11);
    QCOMPARE(vertical.size(), std::size_t(2));
    QCOMPARE(vertical[0].v, -65.0);
    QCOMPARE(vertical[1].v, -65.0);
}

QTEST_APPLESS_MAIN(tst_PhasePlane)
#include "tst_phaseplane.moc"
