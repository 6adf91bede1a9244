// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalogSlider.h"
#include "CsvWriter.h"
#include "MkRangeSlider.h"
#include "RunEngine.h"
#include "StreamSink.h"
#include "tst_batch_support.h"
#include "tst_window_fixture.h"

#include <QtTest>

#include <QAction>
#include <QPushButton>
#include <QScrollBar>

#include <sstream>

// The window and the batch mode are two drivers of one run engine. Here the real window is
// driven as a user drives it (menu items, bars, the range slider's thumbs, the current slider,
// the run buttons) and the batch mode is given the same settings as options; both runs must
// hand out the same samples, bit for bit, over two sweeps. On the way, every control of the
// window must show what the engine holds.

namespace {

// Collects the samples of the window's run as the batch mode writes them.
class Recorder : public SampleListener
{
public:
    Recorder()
        : sink(text)
        , writer(sink)
    {
        writer.Header();
    }
    void OnSample(const Sample &sample) override
    {
        writer.Row(sample);
        sweepsEnded += sample.sweepEnd;
    }
    std::string Text()
    {
        writer.Flush();
        return text.str();
    }

    int sweepsEnded = 0;

private:
    std::ostringstream text;
    StreamSink sink;
    CsvWriter writer;
};

struct Setting
{
    const char *bar; // scroll bar object name
    int position;
    const char *option; // the same as a --set option
};

} // namespace

class tst_Parity : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init() { CreateWindow(); }
    void cleanup() { DestroyWindow(); }
    void sameSamples_data();
    void sameSamples();

private:
    void CheckControlsShowEngine();
};

void tst_Parity::CheckControlsShowEngine()
{
    const RunEngine &engine = window->Engine();
    auto *range = child<TmkRangeSlider>("rngInput");
    QCOMPARE(range->Min(), engine.window.Min);
    QCOMPARE(range->Max(), engine.window.Max);
    QCOMPARE(range->MinPosition(), engine.window.MinPosition);
    QCOMPARE(range->MaxPosition(), engine.window.MaxPosition);
    auto *slider = child<AnalogSlider>("slidCurrentIn");
    QCOMPARE(slider->Value(), engine.current.Value);
    QCOMPARE(slider->ValueFrom(), engine.current.From);
    QCOMPARE(slider->ValueTo(), engine.current.To);
    for (const ParameterBar &bar : ParameterBars())
        QCOMPARE(child<QScrollBar>(bar.barName)->value(), engine.BarPosition(bar.id));
}

void tst_Parity::sameSamples_data()
{
    QTest::addColumn<QStringList>("items"); // menu items chosen in turn; the last is the type
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("timeBase"); // 0: untouched
    QTest::addColumn<int>("low"); // current-on window; 0: untouched
    QTest::addColumn<int>("high");
    QTest::addColumn<double>("current"); // NaN: untouched
    QTest::addColumn<QVariantList>("settings"); // bar name, position, --set text

    const double untouched = qQNaN();
    const auto row = [&](const char *name, QStringList items, const char *type, int timeBase,
                         int low, int high, double current, QVariantList settings = {}) {
        QTest::newRow(name) << items << QString(type) << timeBase << low << high << current
                            << settings;
    };
    row("RS", {"mnuRS"}, "RS", 0, 0, 0, untouched);
    row("IB", {"mnuIB"}, "IB", 0, 0, 0, untouched);
    row("CH", {"mnuCH"}, "CH", 0, 0, 0, untouched);
    row("FS", {"mnuFS"}, "FS", 0, 0, 0, untouched);
    row("LTS", {"mnuLTS"}, "LTS", 0, 0, 0, untouched);
    row("LS", {"mnuLS"}, "LS", 0, 0, 0, untouched);
    // Right after Regular Spiking the slider keeps 65 pA, which the batch mode, starting from
    // the slider's design value, snaps to 64.8: another type first makes both snap.
    row("TC after IB", {"mnuIB", "mnuThalamocortical"}, "TC", 0, 0, 0, untouched);
    row("TC, current set", {"mnuThalamocortical"}, "TC", 0, 0, 0, 33.3);
    row("RTN", {"mnuReticularThalamic"}, "RTN", 0, 0, 0, untouched);
    row("RS, parameters set", {"mnuRS"}, "RS", 0, 0, 0, untouched,
        {"sbVt", 45, "Vt=-45", "sbB", 5, "b=5", "sbCap", 150, "Cap=150", "sbA", 7, "a=0.07"});
    row("CH, short time base", {"mnuCH"}, "CH", 300, 0, 0, untouched);
    row("FS, narrow window", {"mnuFS"}, "FS", 0, 100, 200, untouched);
    row("LTS, window below the lower thumb", {"mnuLTS"}, "LTS", 0, 3, 8, untouched);
    row("LTS, current off the grid", {"mnuLTS"}, "LTS", 0, 0, 0, 200.5);
    row("IB, everything", {"mnuIB"}, "IB", 500, 5, 450, 300.0,
        {"sbD", 50, "d=50", "sbK", 150, "k=1.5", "sbc", 60, "c=-60"});
}

void tst_Parity::sameSamples()
{
    QFETCH(QStringList, items);
    QFETCH(QString, type);
    QFETCH(int, timeBase);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(double, current);
    QFETCH(QVariantList, settings);

    // The window, as a user drives it.
    for (const QString &item : items)
        child<QAction>(item.toLatin1().constData())->trigger();
    QStringList args {"--type", type, "--sweeps", "2"};
    if (timeBase) {
        child<QScrollBar>("sbT")->setValue(timeBase);
        args << "--time-base" << QString::number(timeBase);
    }
    if (low) {
        // The user drags the thumb that moves away from the other one first.
        auto *range = child<TmkRangeSlider>("rngInput");
        if (high >= range->MinPosition()) {
            range->SetMaxPosition(high);
            range->SetMinPosition(low);
        } else {
            range->SetMinPosition(low);
            range->SetMaxPosition(high);
        }
        args << "--window" << QStringLiteral("%1:%2").arg(low).arg(high);
    }
    if (!qIsNaN(current)) {
        child<AnalogSlider>("slidCurrentIn")->SetValue(float(current));
        args << "--current" << QString::number(current);
    }
    for (int i = 0; i + 2 < settings.size(); i += 3) {
        child<QScrollBar>(settings[i].toByteArray().constData())->setValue(settings[i + 1].toInt());
        args << "--set" << settings[i + 2].toString();
    }
    CheckControlsShowEngine();
    if (QTest::currentTestFailed())
        return;

    // A new run, as the batch mode starts one once its options are set: Stop, then ReStart.
    child<QPushButton>("btnStop")->click();
    child<QPushButton>("btnStart")->click();
    Recorder recorder;
    window->Engine().AddListener(&recorder);
    for (int tick = 0; tick < 20000 && recorder.sweepsEnded < 2; ++tick)
        window->tmrCycleTimer();
    window->Engine().RemoveListener(&recorder);
    QCOMPARE(recorder.sweepsEnded, 2);

    // The batch mode with the same settings.
    const BatchResult batch = Batch(args);
    QCOMPARE(batch.code, 0);

    const QStringList fromWindow = QString::fromStdString(recorder.Text()).split('\n');
    const QStringList fromBatch = QString::fromStdString(batch.out).split('\n');
    QCOMPARE(fromWindow.size(), fromBatch.size());
    for (int i = 0; i < fromWindow.size(); ++i)
        QCOMPARE(fromWindow[i], fromBatch[i]);
}

QTEST_MAIN(tst_Parity)
#include "tst_parity.moc"
