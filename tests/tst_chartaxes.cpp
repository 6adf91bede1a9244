// SPDX-License-Identifier: GPL-3.0-or-later
// The chart's axes follow what is drawn: every current a protocol gives lies on the current axis,
// a recorded cell's potentials on the membrane axis; the program's own stimulus keeps the
// declared axes exactly.

#include "BuiltinProtocols.h"
#include "ChartScale.h"
#include "LayerChart.h"
#include "RecordingChooser.h"
#include "RecordingView.h"
#include "tst_window_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

// Drives the real main window, tick by tick or with an opened recording, then reads the chart's
// current and membrane ranges to see that they have widened around the data. A listener on the
// engine gathers the extremes of the current over the whole run, and the axis is held against
// these rather than against the protocol's numbers. Each case ends by removing what widened the
// axes and checking that the declared ranges return. The protocols travel as test data, which
// needs the type registered here as a metatype.
Q_DECLARE_METATYPE(Protocol)

namespace {

class CurrentProbe : public SampleListener
{
public:
    void OnSample(const Sample &sample) override
    {
        low = std::min(low, sample.I);
        high = std::max(high, sample.I);
    }
    // The limits start inverted, so a run that delivers no sample leaves low above high, which the
    // test checks for.
    float low = 1e9f;
    float high = -1e9f;
};

// The sweeps above the slider's range (0 to 100 pA for RS): 150, 250 and 350 pA.
Protocol FamilyAboveSlider()
{
    Protocol p;
    p.holding = 0;
    p.sweeps = 3;
    Epoch step;
    step[EpochField::Start].value = 100;
    step[EpochField::Duration].value = 300;
    step[EpochField::Level].value = 150;
    step[EpochField::Level].delta = 100;
    p.epochs.push_back(step);
    return p;
}

} // namespace

class tst_ChartAxes : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row, so every protocol meets a new window with the RS
    // ranges.
    void init();
    void cleanup() { DestroyWindow(); }

    void everyCurrentOnTheAxis_data();
    void everyCurrentOnTheAxis();
    void recordedPotentialsOnTheAxis();

private:
    ChartScale &Current() const { return child<LayerChart>("Chart")->ScaleY(2); }
    ChartScale &Membrane() const { return child<LayerChart>("Chart")->ScaleY(1); }
};

void tst_ChartAxes::init()
{
    CreateWindow();
    window->mnuRSClick();
}

void tst_ChartAxes::everyCurrentOnTheAxis_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("family above the slider") << FamilyAboveSlider();
    for (const std::string &name : BuiltinProtocolNames())
        if (std::optional<Protocol> p = BuiltinProtocol(name))
            QTest::newRow(name.c_str()) << *p;
}

void tst_ChartAxes::everyCurrentOnTheAxis()
{
    QFETCH(Protocol, protocol);
    RunEngine &engine = window->Engine();
    CurrentProbe probe;
    engine.AddListener(&probe);
    engine.SetProtocol(protocol);
    // One tick more than the whole part of T for each sweep: a family of three gets 3 * (int(T) +
    // 1).
    const int ticks = (int(engine.model.T) + 1) * protocol.sweeps;
    for (int i = 0; i < ticks; ++i)
        window->tmrCycleTimer();
    // The probe lives on the stack and a failing QVERIFY returns at once, so it is taken off the
    // engine before the checks.
    engine.RemoveListener(&probe);
    QVERIFY(probe.low <= probe.high); // the run ran
    // The comparison is strict: a current lying exactly on the axis's edge fails.
    QVERIFY2(Current().RangeLow() < probe.low && probe.high < Current().RangeHigh(),
             qPrintable(QStringLiteral("currents %1 to %2 pA, axis %3 to %4")
                            .arg(probe.low)
                            .arg(probe.high)
                            .arg(Current().RangeLow())
                            .arg(Current().RangeHigh())));

    // Back to the program's own stimulus: the declared axes, exactly.
    engine.SetProtocol(DefaultProtocol());
    QCOMPARE(Current().RangeLow(), double(engine.MinCurrent()));
    QCOMPARE(Current().RangeHigh(), double(engine.MaxCurrent()));
    // The literals pin the RS range itself, which agreement with the engine alone would not.
    QCOMPARE(Current().RangeLow(), 0.0);
    QCOMPARE(Current().RangeHigh(), 100.0);
    QCOMPARE(Membrane().RangeLow(), -70.0);
    QCOMPARE(Membrane().RangeHigh(), 40.0);
}

void tst_ChartAxes::recordedPotentialsOnTheAxis()
{
    // A cell resting at -100 mV that fires to +45 mV, with a step of -100 pA.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cell.csv"));
    {
        // The inner block closes the stream, so the file is complete before the window opens it.
        std::ofstream out(path.toStdString());
        out << "t_ms,v_mV,I_pA\n";
        // 600 ms in steps of 0.5 ms: rows 199, 399 and so on spike, the first at 99.5 ms, and the
        // current step covers 100 to 399.5 ms.
        for (int i = 0; i < 1200; ++i)
            out << i * 0.5 << ',' << (i % 200 == 199 ? 45 : -100) << ','
                << (i >= 200 && i < 800 ? -100 : 0) << '\n';
    }
    window->OpenFile(path);
    RecordingChooser *chooser = AwaitChooser();
    QVERIFY(chooser);
    chooser->accept();
    QVERIFY(window->CurrentRecording());
    QVERIFY2(Membrane().RangeLow() < -100 && Membrane().RangeHigh() > 45,
             qPrintable(QString::number(Membrane().RangeLow())));
    QVERIFY2(Current().RangeLow() < -100, qPrintable(QString::number(Current().RangeLow())));

    // With the recording closed, its -100 and +45 mV must no longer hold the axis open.
    window->Recordings()->Close();
    QCOMPARE(Membrane().RangeLow(), -70.0);
    QCOMPARE(Membrane().RangeHigh(), 40.0);
}

QTEST_MAIN(tst_ChartAxes)
#include "tst_chartaxes.moc"
