// SPDX-License-Identifier: GPL-3.0-or-later
// A recorded stimulus as a protocol: run through the protocol's own evaluation, the protocol must
// give the current the recording had, sample for sample, for step families (from samples and from
// an ABF-style table, durations growing included) and for anything else as a waveform.
#include "Protocol.h"
#include "RecordedProtocol.h"
#include "Recording.h"

#include <QtTest>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using Current = std::function<double(int sweep, std::size_t i)>;

Recording Make(int sweeps, std::size_t samples, double intervalMs, const Current &current)
{
    Recording recording;
    recording.format = "test";
    for (int n = 0; n < sweeps; ++n) {
        RecordedSweep sweep;
        sweep.number = n;
        sweep.intervalMs = intervalMs;
        sweep.voltageMv.assign(samples, -65.0f);
        for (std::size_t i = 0; i < samples; ++i)
            sweep.stimulusPa.push_back(float(current(n, i)));
        recording.sweeps.push_back(std::move(sweep));
    }
    return recording;
}

// The protocol's current at times t0, t0 + h, ... of family sweep n, as a run computes it.
std::vector<double> Run(const Protocol &protocol, int n, double h, std::size_t steps)
{
    ProtocolRunner runner;
    runner.StartSweep(protocol, n);
    std::vector<double> current;
    for (std::size_t k = 0; k < steps; ++k)
        current.push_back(runner.Current(double(k) * h, h, ProtocolControls {}));
    return current;
}

// Family sweep n of the protocol against recorded sweep n at the recorded samples.
QString Mismatch(const Recording &recording, const Protocol &protocol)
{
    if (const std::optional<std::string> invalid = ValidateProtocol(protocol))
        return QString::fromStdString(*invalid);
    for (std::size_t n = 0; n < recording.sweeps.size(); ++n) {
        const RecordedSweep &sweep = recording.sweeps[n];
        const std::vector<double> current
            = Run(protocol, int(n), sweep.intervalMs, sweep.stimulusPa.size());
        for (std::size_t i = 0; i < current.size(); ++i) {
            if (std::fabs(current[i] - sweep.stimulusPa[i]) > 1e-9)
                return QString("sweep %1 sample %2: %3 pA, recorded %4 pA")
                    .arg(n)
                    .arg(i)
                    .arg(current[i])
                    .arg(sweep.stimulusPa[i]);
        }
    }
    return {};
}

} // namespace

class TestRecordedProtocol : public QObject
{
    Q_OBJECT

private slots:
    void stepFamilies_data();
    void stepFamilies();
    void fromTable();
    void waveform_data();
    void waveform();
    void errors();
};

void TestRecordedProtocol::stepFamilies_data()
{
    QTest::addColumn<int>("sweeps");
    QTest::addColumn<Current>("current");
    QTest::addColumn<int>("epochs");
    // 400 samples at 0.1 ms.
    QTest::newRow("one step growing by 50 pA") << 3 << Current([](int n, std::size_t i) {
        return i >= 100 && i < 300 ? 50.0 * (n + 1) : -20.0;
    }) << 1;
    QTest::newRow("pre-pulse and step, the pre-pulse fixed")
        << 4 << Current([](int n, std::size_t i) {
               return i < 50 ? 0.0 : i < 150 ? -100.0 : i < 250 ? 25.0 * n : 0.0;
           })
        << 2; // the pre-pulse and the step (at the holding current in sweep 0)
    QTest::newRow("from the first sample")
        << 2 << Current([](int n, std::size_t i) { return i < 200 ? 10.0 * n : 5.0; }) << 2;
    QTest::newRow("one sweep of constant current")
        << 1 << Current([](int, std::size_t) { return 7.0; }) << 0;
    QTest::newRow("steps within 0.5 pA of noise") << 3 << Current([](int n, std::size_t i) {
        return (i >= 100 && i < 300 ? 40.0 * n : 0.0) + ((i * 7919) % 5) * 0.1;
    }) << 1;
}

void TestRecordedProtocol::stepFamilies()
{
    QFETCH(int, sweeps);
    QFETCH(Current, current);
    QFETCH(int, epochs);
    Recording recording = Make(sweeps, 400, 0.1, current);
    std::string why;
    const std::optional<Protocol> family = StepFamilyProtocol(recording, &why);
    QVERIFY2(family, why.c_str());
    QCOMPARE(family->sweeps, sweeps);
    QCOMPARE(int(family->epochs.size()), epochs);
    // The noise of a recorded current stays within the tolerance but is not in the protocol.
    if (QByteArray(QTest::currentDataTag()).contains("noise")) {
        for (RecordedSweep &sweep : recording.sweeps) {
            for (float &i : sweep.stimulusPa)
                i = float(std::round(i / 10) * 10);
        }
    }
    const QString fault = Mismatch(recording, *family);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    const std::optional<RecordedDrive> drive = DriveForSweep(recording, std::size_t(sweeps - 1), 1);
    QVERIFY(drive && drive->stepFamily);
    QCOMPARE(drive->familySweep, sweeps - 1);
}

void TestRecordedProtocol::fromTable()
{
    // Holding -20 pA; from sample 6 for 20 samples at -40 pA growing by 10 samples a sweep, then
    // 100 samples at 30 pA (+15 pA a sweep), then 0 samples (off), then holding.
    RecordedStimulusTable table;
    table.holdingPa = -20;
    table.epochs.push_back({0.6, 2.0, 1.0, -40, 0});
    table.epochs.push_back({2.6, 10.0, 0, 30, 15});
    table.epochs.push_back({12.6, 0, 0, 99, 0});
    Recording recording = Make(4, 400, 0.1, [&](int n, std::size_t i) {
        const std::size_t second = 26 + 10 * std::size_t(n);
        return i < 6 ? -20.0 : i < second ? -40.0 : i < second + 100 ? 30.0 + 15 * n : -20.0;
    });
    recording.stimulusTable = table;
    std::string why;
    const std::optional<Protocol> family = StepFamilyProtocol(recording, &why);
    QVERIFY2(family, why.c_str());
    QCOMPARE(family->epochs.size(), std::size_t(2));
    QCOMPARE(family->epochs[1][EpochField::Start].delta, 1.0); // follows the growing first epoch
    const QString fault = Mismatch(recording, *family);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestRecordedProtocol::waveform_data()
{
    QTest::addColumn<Current>("current");
    QTest::addColumn<double>("h");
    QTest::newRow("ramp at 0.25 ms")
        << Current([](int, std::size_t i) { return 0.5 * double(i); }) << 0.25;
    QTest::newRow("sine at 1 ms") << Current([](int n, std::size_t i) {
        return 100 * std::sin(0.01 * double(i)) + n;
    }) << 1.0;
    QTest::newRow("at the recorded step")
        << Current([](int, std::size_t i) { return double((i * 7919) % 13); }) << 0.1;
}

void TestRecordedProtocol::waveform()
{
    QFETCH(Current, current);
    QFETCH(double, h);
    const Recording recording = Make(2, 401, 0.1, current);
    QVERIFY(!StepFamilyProtocol(recording));
    for (std::size_t n = 0; n < 2; ++n) {
        std::string error;
        const std::optional<RecordedDrive> drive = DriveForSweep(recording, n, h, &error);
        QVERIFY2(drive, error.c_str());
        QVERIFY(!drive->stepFamily);
        QCOMPARE(drive->familySweep, 0);
        const std::optional<std::string> invalid = ValidateProtocol(drive->protocol);
        QVERIFY2(!invalid, invalid ? invalid->c_str() : "");
        // At the model's steps the recorded current, linear between its samples, from t = 0 to
        // the last recorded sample at 40 ms.
        const std::size_t steps = std::size_t(std::floor(40.0 / h + 1e-9)) + 1;
        const std::vector<double> run = Run(drive->protocol, 0, h, steps);
        for (std::size_t k = 0; k < steps; ++k) {
            const double x = double(k) * h / 0.1;
            const std::size_t i = std::min<std::size_t>(std::size_t(x + 1e-9), 399);
            const double f = x - double(i);
            const std::vector<float> &recorded = recording.sweeps[n].stimulusPa;
            const double expected
                = recorded[i] + f * (double(recorded[i + 1]) - double(recorded[i]));
            QVERIFY2(std::fabs(run[k] - expected) < 1e-6,
                     qPrintable(QString("sweep %1, t %2 ms: %3 pA, recorded %4 pA")
                                    .arg(n)
                                    .arg(double(k) * h)
                                    .arg(run[k])
                                    .arg(expected)));
        }
    }
}

void TestRecordedProtocol::errors()
{
    std::string error;
    Recording none = Make(1, 100, 0.1, [](int, std::size_t) { return 0.0; });
    none.sweeps[0].stimulusPa.clear();
    QVERIFY(!DriveForSweep(none, 0, 1, &error));
    QVERIFY(QString::fromStdString(error).contains("has no stimulus"));
    QVERIFY(!DriveForSweep(none, 3, 1, &error));

    // 20 s at the book's step of 0.25 ms needs 80001 samples; at 0.1 ms 200001: too many.
    const Recording longSweep
        = Make(1, 200001, 0.1, [](int, std::size_t i) { return double(i % 3); });
    QVERIFY(WaveformProtocol(longSweep.sweeps[0], 0.25, &error));
    QVERIFY(!WaveformProtocol(longSweep.sweeps[0], 0.1, &error));
    QVERIFY(QString::fromStdString(error).contains("100000"));

    const Recording huge = Make(1, 10, 0.1, [](int, std::size_t i) { return i == 5 ? 2e6 : 0.0; });
    QVERIFY(!WaveformProtocol(huge.sweeps[0], 0.1, &error));
    QVERIFY(QString::fromStdString(error).contains("10^6"));

    // A family of more than 100 sweeps is not one protocol: each sweep is its own waveform.
    const Recording many = Make(101, 20, 0.1, [](int n, std::size_t i) { return i > 5 ? n : 0.0; });
    std::string why;
    QVERIFY(!StepFamilyProtocol(many, &why));
    QVERIFY(QString::fromStdString(why).contains("100 sweeps"));
    QVERIFY(DriveForSweep(many, 100, 0.1));

    // Levels that do not change by the same amount each sweep.
    const Recording uneven = Make(3, 20, 0.1, [](int n, std::size_t i) {
        return i > 5 ? (n == 2 ? 120.0 : 50.0 * (n + 1)) : 0.0;
    });
    QVERIFY(!StepFamilyProtocol(uneven, &why));
    QVERIFY(QString::fromStdString(why).contains("sweep 2"));
}

QTEST_GUILESS_MAIN(TestRecordedProtocol)
#include "tst_recordedprotocol.moc"
