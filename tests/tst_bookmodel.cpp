// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookModel.h"
#include "FeatureModel.h"
#include "Protocol.h"

#include <QtTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Checks single steps of the book's and the features' models against worked-out results, and the
// features' protocols against the stimulus formulas restated here. Both step tests feed a state
// and a current from a data table into the step function and compare the displayed potential, the
// next state and the spike flag. The protocol test walks a whole sweep step by step and compares
// the runner's current with the formula at the same time. Potentials, states and currents are
// compared by their bit patterns, so a change in the order of floating-point operations can be
// enough to fail a test.
std::uint64_t Bits(double x)
{
    std::uint64_t bits = 0;
    // memcpy reads the representation without breaking the aliasing rules, as a pointer cast
    // would. Comparing the bits also tells -0.0 from 0.0, which == does not.
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Doubles are compared bit for bit: QCOMPARE on doubles would be fuzzy.
#define COMPARE_DOUBLE(actual, expected) \
    QVERIFY2(Bits(actual) == Bits(expected), \
             qPrintable(QStringLiteral("%1 is not %2") \
                            .arg(double(actual), 0, 'g', 17) \
                            .arg(double(expected), 0, 'g', 17)))

// The stimuli as the figure's code writes them, condition by condition: what the protocols must
// reproduce at every step.
double PublishedCurrent(std::string_view slug, double t)
{
    // The comparisons are strict: at t = 10 exactly the current is still 0, and the first step
    // after it has 14. The protocols have to switch at the same step.
    if (slug == "tonic-spiking")
        return t > 10 ? 14 : 0;
    if (slug == "phasic-spiking")
        return t > 20 ? 0.5 : 0;
    if (slug == "tonic-bursting")
        return t > 22 ? 15 : 0;
    if (slug == "phasic-bursting")
        return t > 20 ? 0.6 : 0;
    if (slug == "mixed-mode")
        return t > 16 ? 10 : 0;
    if (slug == "spike-frequency-adaptation")
        return t > 8.5 ? 30 : 0;
    // A ramp without an end: at t = 50 it is 0.075 * 20 = 1.5. The product is kept in this form
    // because a rearranged one may round differently in the last bit.
    if (slug == "class-1-excitable")
        return t > 30 ? 0.075 * (t - 30) : 0;
    // The ramp starts from the holding current, so there is no jump at t = 30; it crosses 0 about
    // 33.3 ms later.
    if (slug == "class-2-excitable")
        return t > 30 ? -0.5 + 0.015 * (t - 30) : -0.5;
    if (slug == "spike-latency")
        return t > 10 && t < 13 ? 7.04 : 0;
    if (slug == "subthreshold-oscillations")
        return t > 20 && t < 25 ? 2 : 0;
    // Two pairs of equal pulses that differ in their spacing: the starts are 20 ms apart in the
    // first pair and 40 ms in the second.
    if (slug == "resonator")
        return (t > 40 && t < 44) || (t > 60 && t < 64) || (t > 280 && t < 284)
                || (t > 320 && t < 324)
            ? 0.65
            : 0;
    if (slug == "integrator") {
        // T1 is about 9.09, which no binary fraction holds exactly. The first pair starts 5 ms
        // apart, at about 9.09 and 14.09, the second 10 ms apart.
        const double T1 = 100.0 / 11;
        const double T2 = T1 + 5;
        return (t > T1 && t < T1 + 2) || (t > T2 && t < T2 + 2) || (t > 70 && t < 72)
                || (t > 80 && t < 82)
            ? 9
            : 0;
    }
    if (slug == "rebound-spike" || slug == "rebound-burst")
        return t > 20 && t < 25 ? -15 : 0;
    if (slug == "threshold-variability") {
        // The same pulse of 1 comes twice, the second time 5 ms after the end of the negative
        // pulse at 70 to 75.
        if ((t > 10 && t < 15) || (t > 80 && t < 85))
            return 1;
        return t > 70 && t < 75 ? -6 : 0;
    }
    // The current rests at 0.24, not at 0; the two pulses raise it by 1.
    if (slug == "bistability")
        return (t > 37.5 && t < 42.5) || (t > 216 && t < 221) ? 1.24 : 0.24;
    // The pulse lies strictly between 9 and 11 ms, so both end points give 0.
    if (slug == "depolarizing-after-potential")
        return std::fabs(t - 10) < 1 ? 20 : 0;
    if (slug == "accommodation") {
        // The early returns split the time line, so their order matters. The slow ramp is just
        // below 8 before t = 200 and drops to 0 there; the fast one reaches half of its 4 at t =
        // 306.25, from 6.25 / 12.5 * 4.
        if (t < 200)
            return t / 25;
        if (t < 300)
            return 0;
        if (t < 312.5)
            return (t - 300) / 12.5 * 4;
        return 0;
    }
    // Both edges belong to the lower level: at t = 50 and at t = 250 the current is 75.
    if (slug == "inhibition-induced-spiking" || slug == "inhibition-induced-bursting")
        return t < 50 || t > 250 ? 80 : 75;
    // A slug without a formula gives NaN, whose bits differ from those of any finite current, so
    // the feature fails at its first step and is not passed over.
    return std::nan("");
}

} // namespace

class tst_BookModel : public QObject
{
    Q_OBJECT

private slots:
    void bookStep_data();
    void bookStep();
    void featureStep_data();
    void featureStep();
    void runawayIsRefused();
    void featureTable();
    void featureCurrents_data();
    void featureCurrents();
};

void tst_BookModel::bookStep_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<double>("v");
    QTest::addColumn<double>("u");
    QTest::addColumn<double>("I");
    QTest::addColumn<double>("shownV");
    QTest::addColumn<double>("nextV");
    QTest::addColumn<double>("nextU");
    QTest::addColumn<bool>("spike");

    // One step of 0.25 ms from (v, u), worked out from the equations: e.g. RS below threshold:
    // v = -50 + 0.25 (0.7 * 10 * -10 - 10 + 70) / 100 = -50.025,
    // u = 10 + 0.25 * 0.03 (-2 * 10 - 10) = 9.775.
    QTest::newRow("RS below threshold")
        << QByteArray("RS") << -50.0 << 10.0 << 70.0 << -50.025 << -50.025 << 9.775 << false;
    QTest::newRow("RS spike") << QByteArray("RS") << 30.0 << 0.0 << 0.0 << 35.0 << -50.0 << 98.65
                              << true;
    QTest::newRow("FS below -55: U = 0")
        << QByteArray("FS") << -56.0 << 5.0 << 0.0 << -55.8625 << -55.8625 << 4.75 << false;
    QTest::newRow("FS above -55: U of the old v")
        << QByteArray("FS") << -50.0 << 0.0 << 0.0 << -50.625 << -50.625 << 0.15625 << false;
    // The new v of -54.55 decides that U applies, but the cube is taken of the old v: 0.25 * 0.2 *
    // 0.025 * (-56 + 55)^3 = -0.00125, here with the rounding of the last digit.
    QTest::newRow("FS crosses -55: U negative")
        << QByteArray("FS") << -56.0 << 0.0 << 100.0 << -54.55 << -54.55 << -0.0012500000000000002
        << false;
    QTest::newRow("FS spike, u not incremented")
        << QByteArray("FS") << 20.0 << 3.0 << 0.0 << 25.0 << -45.0 << 530.19375 << true;
    QTest::newRow("TC above -65: b = 0")
        << QByteArray("TC") << -60.0 << 10.0 << 0.0 << -60.0125 << -60.0125 << 9.975 << false;
    QTest::newRow("TC below -65: b = 15")
        << QByteArray("TC") << -70.0 << 0.0 << 0.0 << -69.6 << -69.6 << -0.375 << false;
    // u is stepped first, 50 - 0.25 * 0.01 * 50 = 49.875, and moves both levels: the peak is 35 +
    // 0.1 * 49.875 = 39.9875, the reset -60 - 4.9875 = -64.9875. The 10 is added to u after that,
    // which gives 59.875.
    QTest::newRow("TC spike at its moving peak")
        << QByteArray("TC") << 30.0 << 50.0 << 0.0 << 39.9875 << -64.9875 << 59.875 << true;
    // The step ends at 44.15, above the fixed 35, but u = 199.5 lifts the peak to 35 + 19.95 =
    // 54.95, so there is neither a spike nor a reset.
    QTest::newRow("TC above vpeak, below its moving peak")
        << QByteArray("TC") << 30.0 << 200.0 << 0.0 << 44.15 << 44.15 << 199.5 << false;
    QTest::newRow("RTN above -65: b = 2") << QByteArray("RTN") << -60.0 << 0.0 << 0.0 << -60.1171875
                                          << -60.1171875 << 0.0375 << false;
    QTest::newRow("RTN below -65: b = 10") << QByteArray("RTN") << -70.0 << 0.0 << 0.0
                                           << -69.8046875 << -69.8046875 << -0.1875 << false;
    // b is picked by the new v, below -65, and multiplies the old distance from rest: 0.25 * 0.015
    // * 10 * (-64 + 65) = 0.0375. With b = 2 it would be 0.0075.
    QTest::newRow("RTN switch follows the new v") << QByteArray("RTN") << -64.0 << 0.0 << -500.0
                                                  << -67.1546875 << -67.1546875 << 0.0375 << false;
    QTest::newRow("RTN spike") << QByteArray("RTN") << -1.0 << 0.0 << 100.0 << 0.0 << -55.0 << 50.48
                               << true;
    QTest::newRow("LTS spike") << QByteArray("LTS") << 30.0 << 0.0 << 0.0 << 39.484 << -52.7936
                               << 25.16 << true;
    // u steps to 660.21, which puts the peak at 40 - 66.021 and the reset at -53 + 0.04 * 660.21 =
    // -26.5916. Only then is 20 added, and 680.21 is cut to 670.
    QTest::newRow("LTS spike capped at 670")
        << QByteArray("LTS") << 30.0 << 660.0 << 0.0 << -26.021 << -26.5916 << 670.0 << true;
    QTest::newRow("LTS above vpeak, below its moving peak")
        << QByteArray("LTS") << 30.0 << -300.0 << 0.0 << 46.230000000000004 << 46.230000000000004
        << -292.59 << false;
    QTest::newRow("MSN spike") << QByteArray("MSN") << 35.0 << 0.0 << 0.0 << 40.0 << -55.0 << 144.25
                               << true;
}

void tst_BookModel::bookStep()
{
    QFETCH(QByteArray, type);
    QFETCH(double, v);
    QFETCH(double, u);
    QFETCH(double, I);
    QFETCH(double, shownV);
    QFETCH(double, nextV);
    QFETCH(double, nextU);
    QFETCH(bool, spike);

    const BookType *book = FindBookType(type.toStdString());
    QVERIFY(book);
    PreciseStep step;
    QVERIFY(BookStep(book->parameters, BookDt, {v, u}, I, step));
    // shownV is the potential for display, held at the peak on a spike, while next.v already
    // carries the reset; without a spike the table has both equal.
    COMPARE_DOUBLE(step.shownV, shownV);
    COMPARE_DOUBLE(step.next.v, nextV);
    COMPARE_DOUBLE(step.next.u, nextU);
    QCOMPARE(step.spike, spike);
}

void tst_BookModel::featureStep_data()
{
    QTest::addColumn<QByteArray>("slug");
    QTest::addColumn<double>("v");
    QTest::addColumn<double>("u");
    QTest::addColumn<double>("I");
    QTest::addColumn<double>("shownV");
    QTest::addColumn<double>("nextV");
    QTest::addColumn<double>("nextU");
    QTest::addColumn<bool>("spike");

    // One step of the feature's tau from (v, u): e.g. the new v of -66.5 mV moves u, where the
    // old -70 mV would have left it at -14.
    QTest::newRow("standard u sees the new v") << QByteArray("tonic-spiking") << -70.0 << -14.0
                                               << 14.0 << -66.5 << -66.5 << -13.9965 << false;
    // v jumps to 97.5 and is shown as 30, but u sees the uncut value: 0.25 * 0.02 * 0.2 * 97.5 =
    // 0.0975, plus 6 for the spike.
    QTest::newRow("spike above 30")
        << QByteArray("tonic-spiking") << 25.0 << 0.0 << 0.0 << 30.0 << -65.0 << 6.0975 << true;
    // The spike test is v > 30, not >=: this step adds 0.25 * 40 to 20 and lands on 30 exactly, so
    // nothing is reset.
    QTest::newRow("exactly 30 is no spike")
        << QByteArray("tonic-spiking") << 20.0 << 216.0 << 0.0 << 30.0 << 30.0 << 214.95 << false;
    QTest::newRow("accommodation's u rule") << QByteArray("accommodation") << -65.0 << -16.0 << 2.0
                                            << -64.0 << -64.0 << -15.99 << false;
    // With 4.1 and 108 the terms add up to 144 - 246 + 108 - 6 + 1 = 1, so v rises by 0.25 mV.
    // With the usual 5 and 140 the sum would be -21 and v would fall.
    QTest::newRow("e, f = 4.1, 108")
        << QByteArray("class-1-excitable") << -60.0 << 6.0 << 1.0 << -59.74999999999999
        << -59.74999999999999 << 5.999875 << false;
}

void tst_BookModel::featureStep()
{
    QFETCH(QByteArray, slug);
    QFETCH(double, v);
    QFETCH(double, u);
    QFETCH(double, I);
    QFETCH(double, shownV);
    QFETCH(double, nextV);
    QFETCH(double, nextU);
    QFETCH(bool, spike);

    const Feature *feature = FindFeature(slug.toStdString());
    QVERIFY(feature);
    PreciseStep step;
    QVERIFY(FeatureStep(feature->parameters, feature->tau, {v, u}, I, step));
    COMPARE_DOUBLE(step.shownV, shownV);
    COMPARE_DOUBLE(step.next.v, nextV);
    COMPARE_DOUBLE(step.next.u, nextU);
    QCOMPARE(step.spike, spike);
}

void tst_BookModel::runawayIsRefused()
{
    // A potential far beyond the peak squares past double's range within a step or two; the step
    // that would produce a non-finite state leaves the caller's result alone.
    PreciseStep step;
    // A marker value that no step here would produce, so any write to the result shows. Both calls
    // share the object, so the second check also relies on the first.
    step.shownV = 1234;
    QVERIFY(!BookStep(FindBookType("RS")->parameters, BookDt, {1e200, 0}, 0, step));
    COMPARE_DOUBLE(step.shownV, 1234.0);
    QVERIFY(!FeatureStep(Features().front().parameters, 0.25, {1e200, 0}, 0, step));
    COMPARE_DOUBLE(step.shownV, 1234.0);
}

void tst_BookModel::featureTable()
{
    QCOMPARE(Features().size(), std::size_t(20));
    for (const Feature &feature : Features()) {
        // Compares addresses: the lookup has to return the table's own entry, and of two entries
        // with the same slug at least one would fail.
        QCOMPARE(FindFeature(feature.slug), &feature);
        // The step count per ms and tau name the same step, so t = i / n is the step's time.
        COMPARE_DOUBLE(feature.tau, 1.0 / feature.stepsPerMs);
        QVERIFY2(!ValidateProtocol(feature.protocol), feature.slug);
    }
    // The lookup distinguishes upper and lower case.
    QVERIFY(!FindFeature("Tonic-Spiking"));
}

void tst_BookModel::featureCurrents_data()
{
    QTest::addColumn<QByteArray>("slug");
    // The rows come from the table itself, so an added feature is tested without a change here,
    // provided PublishedCurrent() knows its slug.
    for (const Feature &feature : Features())
        QTest::newRow(feature.slug) << QByteArray(feature.slug);
}

void tst_BookModel::featureCurrents()
{
    QFETCH(QByteArray, slug);
    const Feature &feature = *FindFeature(slug.toStdString());

    ProtocolRunner runner;
    // The sweep is started once and the times then only increase, as in a run.
    runner.StartSweep(feature.protocol, 0);
    const long steps = long(feature.T) * feature.stepsPerMs;
    // The end point is included: 100 ms at 4 steps per ms is checked at 401 times, from 0 to 100.
    for (long i = 0; i <= steps; ++i) {
        // Time is divided out afresh at each step. Adding up tau would gather rounding errors, and
        // the strict edges in PublishedCurrent() could then switch one step off.
        const double t = double(i) / feature.stepsPerMs;
        const double published = PublishedCurrent(feature.slug, t);
        const double current = runner.Current(t, feature.tau, ProtocolControls {});
        if (Bits(current) != Bits(published))
            QFAIL(qPrintable(QStringLiteral("t = %1: %2, published %3")
                                 .arg(t, 0, 'g', 17)
                                 .arg(current, 0, 'g', 17)
                                 .arg(published, 0, 'g', 17)));
    }
}

// These tests need no event loop or application object, so none is created.
QTEST_APPLESS_MAIN(tst_BookModel)
#include "tst_bookmodel.moc"
