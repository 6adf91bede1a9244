// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets.h"
#include "RunEngine.h"
#include "tst_simulation_fakes.h"

#include <QtTest>

#include <cmath>

#include <cstring>

namespace {

// Regular Spiking as a preset load leaves it; the tests then start runs by hand.
void LoadRegularSpiking(Rig &rig)
{
    // Only the model is written. startRunExactCalls compares the whole log after calling this, so
    // loading must not reach the view or the chart.
    WritePresetParameters(rig.model, *FindPreset("RS"));
    rig.model.SetRestState();
}

// Runs one tick and returns the calls it made.
CallLog Tick(Rig &rig)
{
    // The log keeps growing over a test, so its size before the tick marks where this tick's calls
    // begin; earlier entries stay in place.
    const std::size_t before = rig.log.size();
    rig.engine.Tick();
    return CallLog(rig.log.begin() + std::ptrdiff_t(before), rig.log.end());
}

// With a QStringList, a failing QCOMPARE names the first entry that differs.
QStringList ToList(const CallLog &log)
{
    QStringList list;
    for (const std::string &call : log)
        list << QString::fromStdString(call);
    return list;
}

// QCOMPARE on floats allows a small relative error. Comparing the bytes demands the identical
// value and also tells 0 from -0.
bool SameBits(float x, float y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// What the view shows: the run's whole state.
struct ViewState
{
    bool timer;
    bool startEnabled;
    bool stopEnabled;
    bool resumeEnabled;
    // Neither caption is owned: each points to a literal from Expected or to a static string in
    // StateOf. Compare states through Describe, which reads the text, and not by pointer.
    const char *startCaption;
    const char *resumeCaption;
};

ViewState StateOf(const FakeView &view)
{
    // The next call overwrites these strings, so a ViewState from here must be described before
    // StateOf runs again. runStates does so with its "before" state.
    static std::string start, resume; // keep the captions alive for the comparison
    start = view.captions[int(RunButton::Start)];
    resume = view.captions[int(RunButton::Resume)];
    return {view.timer,
            view.enabled[int(RunButton::Start)],
            view.enabled[int(RunButton::Stop)],
            view.enabled[int(RunButton::Resume)],
            start.c_str(),
            resume.c_str()};
}

// Turning the state into one line lets a single QCOMPARE cover all six fields and print both
// sides. Running reads: timer 1, start 0 "ReStart", stop 1, resume 1 "Pause".
QString Describe(const ViewState &s)
{
    return QStringLiteral("timer %1, start %2 \"%3\", stop %4, resume %5 \"%6\"")
        .arg(s.timer)
        .arg(s.startEnabled)
        .arg(QString::fromUtf8(s.startCaption))
        .arg(s.stopEnabled)
        .arg(s.resumeEnabled)
        .arg(QString::fromUtf8(s.resumeCaption));
}

// The two AfterStop states differ from Running and Paused only in that Start is enabled: resuming
// out of Stopped leaves it as the stop set it, whereas StartRun disables it.
enum class RunState { Design, Running, Paused, Stopped, RunningAfterStop, PausedAfterStop };
enum class Action { Start, Stop, Resume, Preset, Close };

// The reachable states as the buttons and the timer show them.
ViewState Expected(RunState state)
{
    switch (state) {
    case RunState::Design:
        // Only here is Resume disabled and does the first button read "Start"; Stop is enabled
        // although nothing runs yet.
        return {false, true, true, false, "Start", "Resume"};
    case RunState::Running:
        return {true, false, true, true, "ReStart", "Pause"};
    case RunState::Paused:
        return {false, false, true, true, "ReStart", "Resume"};
    case RunState::Stopped:
        // The resume caption is "Paused" here but "Resume" in both paused states, which is how a
        // stopped run can be told from a paused one.
        return {false, true, false, true, "ReStart", "Paused"};
    case RunState::RunningAfterStop:
        return {true, true, true, true, "ReStart", "Pause"};
    case RunState::PausedAfterStop:
        return {false, true, true, true, "ReStart", "Resume"};
    }
    // Reached only by a value outside the enum; both captions are then null.
    return {};
}

void Apply(RunEngine &cycle, Action action)
{
    switch (action) {
    case Action::Start:
        cycle.StartRun();
        break;
    case Action::Stop:
        cycle.StopRun();
        break;
    case Action::Resume:
        cycle.PauseResume();
        break;
    case Action::Preset: // what a preset load does to the run
        // The stop half matters even when nothing runs. StartRun sets no caption on the start
        // button, as startRunExactCalls shows, so from Design it is StopRun that turns "Start"
        // into "ReStart".
        cycle.StopRun();
        cycle.StartRun();
        break;
    case Action::Close:
        cycle.FormClose();
        break;
    }
}

// How each state is reached from the window as laid out: start-up loads a preset.
void Reach(RunEngine &cycle, RunState state)
{
    // Each state builds on a simpler one by recursion, so PausedAfterStop is the sequence Preset,
    // Stop, Resume, Resume. The engine must be fresh, because Design does nothing and relies on
    // the initial state.
    switch (state) {
    case RunState::Design:
        return;
    case RunState::Running:
        Apply(cycle, Action::Preset);
        return;
    case RunState::Paused:
        Reach(cycle, RunState::Running);
        Apply(cycle, Action::Resume);
        return;
    case RunState::Stopped:
        Reach(cycle, RunState::Running);
        Apply(cycle, Action::Stop);
        return;
    case RunState::RunningAfterStop:
        Reach(cycle, RunState::Stopped);
        Apply(cycle, Action::Resume);
        return;
    case RunState::PausedAfterStop:
        Reach(cycle, RunState::RunningAfterStop);
        Apply(cycle, Action::Resume);
        return;
    }
}

} // namespace

// These let addColumn and QFETCH carry the enums inside a QVariant; the macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(RunState)
Q_DECLARE_METATYPE(Action)

class tst_RunCycle : public QObject
{
    Q_OBJECT

private slots:
    void oneTickExactCalls();
    void startRunExactCalls();
    // Qt Test calls currentGate once for each row its _data slot adds. The other _data slots pair
    // with their tests in the same way.
    void currentGate_data();
    void currentGate();
    void currentOverAWholeSweep();
    void wrapAfterTimeBase();
    void loweringTimeBaseEndsSweep_data();
    void loweringTimeBaseEndsSweep();
    void runStates_data();
    void runStates();
    void divergenceStopsRun();
};

void tst_RunCycle::oneTickExactCalls()
{
    Rig rig;
    LoadRegularSpiking(rig);
    rig.model.T = 1000;
    rig.model.LastV = -60;
    rig.model.LastU = 0;
    // 12 is the first time at which the default window lets the current through, so the tick uses
    // 65. Time traces are drawn from DataCnt - 1, hence the segments from 11 to 12 below.
    rig.engine.DataCnt = 12;

    // The f suffix makes these the exact values the float model holds; widened to double, they
    // then format to the same text as the logged calls.
    const double v = -59.349998474121094f; // the step from rest with 65 pA
    const double u = -0.03900009021162987f;
    // The order is part of the contract: everything from the first segment to the labels lies
    // between Suppress(1) and Suppress(0), and the click comes last. Layer 4 plots recovery
    // against potential, from (-60,0) to (v,u); the other three plot against time. The current
    // trace has the same height, 65, at both ends of its segment.
    const QStringList expected {
        "Suppress(1)",
        "Layer(4)",
        "Color(0,0,0)",
        "Width(1)",
        "MoveTo(-60,0)",
        QString::fromStdString(Call("DrawTo", {v, u})),
        "Layer(3)",
        "Color(0,128,0)",
        "Width(1)",
        "MoveTo(11,0)",
        QString::fromStdString(Call("DrawTo", {12, u})),
        "Layer(2)",
        "Color(255,0,0)",
        "Width(2)",
        "MoveTo(11,65)",
        "DrawTo(12,65)",
        "Layer(1)",
        "Color(0,0,255)",
        "Width(1)",
        "MoveTo(11,-60)",
        QString::fromStdString(Call("DrawTo", {12, v})),
        QString::fromStdString(Call("Membrain", {v})),
        "CurrentIn(65)",
        QString::fromStdString(Call("Recovery", {u})),
        "Suppress(0)",
        QString::fromStdString(Call("SpikeClick", {v, -40, -50})),
    };
    QCOMPARE(ToList(Tick(rig)), expected);
    // The time advances and the new values become the Last ones only after drawing, so the next
    // tick continues from the end of this segment.
    QCOMPARE(rig.engine.DataCnt, 13.0);
    QVERIFY(SameBits(rig.model.LastV, float(v)));
    QVERIFY(SameBits(rig.model.LastU, float(u)));
    QVERIFY(SameBits(rig.model.I, 65.f));
}

void tst_RunCycle::startRunExactCalls()
{
    Rig rig;
    LoadRegularSpiking(rig);
    rig.model.T = 2500;
    rig.model.LastV = -42;
    rig.model.LastU = 5;
    // A sweep already under way, so that the reset to 0 can be seen.
    rig.engine.DataCnt = 700;
    // Distinctive limits show that StartRun reads the axis back. They return as the third and
    // fifth arguments of SetRange, around the new upper time limit 2500.
    rig.chart.yLow = -120;
    rig.chart.yHigh = 60;

    rig.engine.StartRun();
    // The membrane axis keeps its range; only the time axis follows T.
    const QStringList expected {"ClearGraf()",
                                "SetRange(1,0,-120,2500,60)",
                                "btnStart.Enabled(0)",
                                "btnStop.Enabled(1)",
                                "btnResume.Enabled(1)",
                                "btnResume.Caption(Pause)",
                                "Timer(1)"};
    QCOMPARE(ToList(rig.log), expected);
    QCOMPARE(rig.engine.DataCnt, 0.0);
    // A new run goes on from the state the previous one reached.
    QCOMPARE(rig.model.LastV, -42.f);
    QCOMPARE(rig.model.LastU, 5.f);
}

// The rows pin both ends of the window as exclusive: the current is on only while MinPosition <
// DataCnt < MaxPosition. With thumbs at 11 and 990, times 12 to 989 are on, while 11 and 990
// themselves are off.
void tst_RunCycle::currentGate_data()
{
    QTest::addColumn<int>("minPosition");
    QTest::addColumn<int>("maxPosition");
    QTest::addColumn<double>("dataCnt");
    QTest::addColumn<bool>("on");

    QTest::newRow("first tick of a sweep") << 1 << 100 << 0.0 << false;
    QTest::newRow("at lower thumb 1") << 1 << 100 << 1.0 << false;
    QTest::newRow("one past lower thumb 1") << 1 << 100 << 2.0 << true;
    QTest::newRow("at lower thumb 11") << 11 << 990 << 11.0 << false;
    QTest::newRow("first on tick") << 11 << 990 << 12.0 << true;
    QTest::newRow("last on tick") << 11 << 990 << 989.0 << true;
    QTest::newRow("at upper thumb") << 11 << 990 << 990.0 << false;
    QTest::newRow("past upper thumb") << 11 << 990 << 995.0 << false;
    // Thumbs that are equal or one apart leave no whole number strictly between them, so the
    // current never comes on. Two apart, 500 and 502, leave just 501.
    QTest::newRow("equal thumbs") << 500 << 500 << 500.0 << false;
    QTest::newRow("one apart, lower") << 500 << 501 << 500.0 << false;
    QTest::newRow("one apart, upper") << 500 << 501 << 501.0 << false;
    QTest::newRow("two apart, between") << 500 << 502 << 501.0 << true;
}

void tst_RunCycle::currentGate()
{
    QFETCH(int, minPosition);
    QFETCH(int, maxPosition);
    QFETCH(double, dataCnt);
    QFETCH(bool, on);

    Rig rig;
    LoadRegularSpiking(rig);
    // This keeps every DataCnt in the table, at most 995, within the time base, so no row runs
    // into the end of a sweep.
    rig.model.T = 1000;
    rig.model.LastV = -60;
    rig.engine.window.MinPosition = minPosition;
    rig.engine.window.MaxPosition = maxPosition;
    rig.engine.current.Value = 0; // on, the current is the set-point, which need not be positive
    rig.engine.DataCnt = dataCnt;

    const CallLog calls = Tick(rig);
    // Switched off, the current is 1 and not 0. A set-point of 0 therefore still differs from the
    // off value, and the two cases cannot be confused.
    const float expected = on ? 0.f : 1.f;
    QVERIFY(SameBits(rig.model.I, expected));
    // The label must be given the same value that the model used.
    QVERIFY(std::find(calls.begin(), calls.end(), Call("CurrentIn", {expected})) != calls.end());
}

void tst_RunCycle::currentOverAWholeSweep()
{
    Rig rig;
    LoadRegularSpiking(rig);
    rig.engine.StartRun();
    int onTicks = 0;
    // A sweep with T at 1000 takes 1002 ticks: 0 to 1000 draw, and the one at 1001 ends it.
    for (int tick = 0; tick <= 1001; ++tick) {
        // Read before the tick, because Tick advances the time or, at the end of the sweep, resets
        // it.
        const double time = rig.engine.DataCnt;
        QCOMPARE(time, double(tick));
        rig.engine.Tick();
        // The thumbs stay at their defaults, so this also pins the default window of 11 to 990.
        const bool on = time >= 12 && time <= 989;
        QVERIFY2(SameBits(rig.model.I, on ? 65.f : 1.f), qPrintable(QString::number(time)));
        onTicks += on;
    }
    // 989 - 12 + 1 = 978.
    QCOMPARE(onTicks, 978);
    QCOMPARE(rig.engine.DataCnt, 0.0);
}

void tst_RunCycle::wrapAfterTimeBase()
{
    Rig rig;
    LoadRegularSpiking(rig);
    rig.model.u = 3; // to tell the rest recovery value from a plain zero
    rig.engine.StartRun();

    // Ticks 0 .. 1000 each draw the segment ending at their sweep time and never clear.
    CallLog calls;
    for (int tick = 0; tick <= 1000; ++tick) {
        calls = Tick(rig);
        QVERIFY(std::find(calls.begin(), calls.end(), "ClearGraf()") == calls.end());
    }
    // The time now exceeds T but nothing has been cleared yet: the end of a sweep is noticed by
    // the following tick. "calls" still holds the tick at 1000.
    QCOMPARE(rig.engine.DataCnt, 1001.0);
    QVERIFY(std::find(calls.begin(), calls.end(), Call("DrawTo", {1000, rig.model.NextV}))
            != calls.end());

    // The tick at T + 1 takes its step, draws, then clears everything and starts the next sweep
    // from 0 mV and u; its own results are dropped except on the recovery label.
    const float lastV = rig.model.LastV;
    // LastV had to be saved before this tick, since the wrap sets it to 0. NextV and NextU can be
    // read afterwards, as they keep the result of the dropped step.
    calls = Tick(rig);
    const float nextV = rig.model.NextV;
    const float nextU = rig.model.NextU;
    // Only the end of the log is compared, from the last trace segment on. The potential label and
    // the click receive the reset value 0, while the recovery label still receives nextU although
    // LastU is already back at u. The current is 1 because 1001 lies past the window.
    const QStringList tail {QString::fromStdString(Call("MoveTo", {1000, lastV})),
                            QString::fromStdString(Call("DrawTo", {1001, nextV})),
                            "ClearGraf()",
                            "Membrain(0)",
                            "CurrentIn(1)",
                            QString::fromStdString(Call("Recovery", {nextU})),
                            "Suppress(0)",
                            "SpikeClick(0,-40,-50)"};
    QCOMPARE(ToList(calls).mid(calls.size() - tail.size()), tail);
    QCOMPARE(rig.engine.DataCnt, 0.0);
    QCOMPARE(rig.model.LastV, 0.f);
    QCOMPARE(rig.model.LastU, 3.f);

    // The next sweep starts at time 0 with a segment from -1.
    calls = Tick(rig);
    // At time 0 the previous point is 0 - 1 = -1, and its height is the LastV of 0 that the wrap
    // left.
    QVERIFY(std::find(calls.begin(), calls.end(), "MoveTo(-1,0)") != calls.end());
    QCOMPARE(rig.engine.DataCnt, 1.0);
}

void tst_RunCycle::loweringTimeBaseEndsSweep_data()
{
    QTest::addColumn<int>("newT");
    QTest::addColumn<int>("ticksUntilClear");

    // The sweep stands at 500 when T changes, and a tick ends it only if DataCnt > T. For 300 and
    // 499 this holds at once. For 500 it does not: that tick draws and moves to 501, and the
    // second tick clears.
    QTest::newRow("well below") << 300 << 1;
    QTest::newRow("one below") << 499 << 1;
    QTest::newRow("equal: one more segment") << 500 << 2;
}

void tst_RunCycle::loweringTimeBaseEndsSweep()
{
    QFETCH(int, newT);
    QFETCH(int, ticksUntilClear);

    Rig rig;
    LoadRegularSpiking(rig);
    rig.engine.StartRun();
    // T is still the preset's here, large enough that 500 ticks pass without a wrap.
    for (int tick = 0; tick < 500; ++tick)
        rig.engine.Tick();
    QCOMPARE(rig.engine.DataCnt, 500.0);

    rig.model.T = newT;
    for (int tick = 1; tick <= ticksUntilClear; ++tick) {
        const CallLog calls = Tick(rig);
        const bool cleared = std::find(calls.begin(), calls.end(), "ClearGraf()") != calls.end();
        // Checks both directions: no clear before the expected tick, and a clear on it.
        QCOMPARE(cleared, tick == ticksUntilClear);
    }
    QCOMPARE(rig.engine.DataCnt, 0.0);
}

void tst_RunCycle::runStates_data()
{
    QTest::addColumn<RunState>("from");
    QTest::addColumn<Action>("action");
    QTest::addColumn<RunState>("to"); // ignored for Close, which has its own outcome

    struct Row
    {
        const char *name;
        RunState from;
        Action action;
        RunState to;
    };
    // Buttons that a state shows as disabled have no row: Start is left out for Running and
    // Paused, Stop for Stopped. Both AfterStop states have every action. Design has only the
    // preset load.
    const Row rows[] = {
        {"design, start-up preset", RunState::Design, Action::Preset, RunState::Running},
        {"running, stop", RunState::Running, Action::Stop, RunState::Stopped},
        {"running, pause", RunState::Running, Action::Resume, RunState::Paused},
        {"running, preset", RunState::Running, Action::Preset, RunState::Running},
        {"running, close", RunState::Running, Action::Close, RunState::Running},
        {"paused, stop", RunState::Paused, Action::Stop, RunState::Stopped},
        {"paused, resume", RunState::Paused, Action::Resume, RunState::Running},
        {"paused, preset", RunState::Paused, Action::Preset, RunState::Running},
        {"paused, close", RunState::Paused, Action::Close, RunState::Paused},
        {"stopped, restart", RunState::Stopped, Action::Start, RunState::Running},
        {"stopped, paused button", RunState::Stopped, Action::Resume, RunState::RunningAfterStop},
        {"stopped, preset", RunState::Stopped, Action::Preset, RunState::Running},
        {"stopped, close", RunState::Stopped, Action::Close, RunState::Stopped},
        {"running after stop, restart", RunState::RunningAfterStop, Action::Start,
         RunState::Running},
        {"running after stop, stop", RunState::RunningAfterStop, Action::Stop, RunState::Stopped},
        {"running after stop, pause", RunState::RunningAfterStop, Action::Resume,
         RunState::PausedAfterStop},
        {"running after stop, preset", RunState::RunningAfterStop, Action::Preset,
         RunState::Running},
        {"running after stop, close", RunState::RunningAfterStop, Action::Close, RunState::Running},
        {"paused after stop, restart", RunState::PausedAfterStop, Action::Start, RunState::Running},
        {"paused after stop, stop", RunState::PausedAfterStop, Action::Stop, RunState::Stopped},
        {"paused after stop, resume", RunState::PausedAfterStop, Action::Resume,
         RunState::RunningAfterStop},
        {"paused after stop, preset", RunState::PausedAfterStop, Action::Preset, RunState::Running},
        {"paused after stop, close", RunState::PausedAfterStop, Action::Close, RunState::Running},
    };
    for (const Row &row : rows)
        QTest::newRow(row.name) << row.from << row.action << row.to;
}

void tst_RunCycle::runStates()
{
    QFETCH(RunState, from);
    QFETCH(Action, action);
    QFETCH(RunState, to);

    Rig rig;
    Reach(rig.engine, from);
    const ViewState before = StateOf(rig.view);
    // Confirms that Reach arrived; otherwise a wrong starting state would look like a wrong
    // transition.
    QCOMPARE(Describe(before), Describe(Expected(from)));

    // Markers must be set after Reach, which restarts the run and zeroes DataCnt. The log is
    // cleared for the same reason, so that only calls made by the action are counted.
    rig.engine.DataCnt = 123;
    rig.model.LastV = -42;
    rig.model.LastU = 5;
    rig.log.clear();
    Apply(rig.engine, action);

    ViewState expected = Expected(to);
    if (action == Action::Close) {
        // Closing stops the timer, enables Start and disables Stop; captions stay.
        expected = Expected(from);
        expected.timer = false;
        expected.startEnabled = true;
        expected.stopEnabled = false;
    }
    // A preset load counts one ClearGraf below although it stops and starts, so stopping by itself
    // must not clear the chart.
    QCOMPARE(Describe(StateOf(rig.view)), Describe(expected));

    // Only StartRun starts a new sweep; resuming continues it where it stood. No state change
    // touches the running potential.
    const bool restarts = action == Action::Start || action == Action::Preset;
    QCOMPARE(rig.engine.DataCnt, restarts ? 0.0 : 123.0);
    QCOMPARE(int(std::count(rig.log.begin(), rig.log.end(), "ClearGraf()")), restarts ? 1 : 0);
    QCOMPARE(rig.model.LastV, -42.f);
    QCOMPARE(rig.model.LastU, 5.f);
}

void tst_RunCycle::divergenceStopsRun()
{
    Rig rig;
    LoadRegularSpiking(rig);
    rig.model.Cap = 1; // with b -10 the model runs away within a few hundred steps
    rig.model.b = -10;
    // The preset action used by Reach only stops and starts the run, so the Cap and b set above
    // survive it.
    Reach(rig.engine, RunState::Running);

    int reports = 0;
    double reportedTime = -1;
    bool timerOffWhenReported = false;
    rig.engine.OnDiverged = [&](double dataCnt) {
        ++reports;
        reportedTime = dataCnt;
        // Sampled inside the callback, this shows that the timer is already off when the listener
        // is told, and not merely once the tick has returned.
        timerOffWhenReported = !rig.view.timer;
    };

    // The limit keeps the test finite if the model never diverges; the count check after the loop
    // then fails.
    for (int tick = 0; tick < 5000 && reports == 0; ++tick) {
        // Which tick diverges is not known in advance, so time and model are copied before each
        // one.
        const double time = rig.engine.DataCnt;
        const NeuronModel state = rig.model;
        const CallLog calls = Tick(rig);
        if (reports == 0)
            continue;

        // Nothing of the diverging tick is drawn, shown or clicked; the run goes to the Stopped
        // state.
        const QStringList expected {
            "Timer(0)",           "btnStart.Caption(ReStart)", "btnStart.Enabled(1)",
            "btnStop.Enabled(0)", "btnResume.Enabled(1)",      "btnResume.Caption(Paused)"};
        // The exact match also shows that the check comes before any drawing: there is not even a
        // Suppress call.
        QCOMPARE(ToList(calls), expected);
        QCOMPARE(reportedTime, time);
        // The failed tick does not count, so the time stays where it was.
        QCOMPARE(rig.engine.DataCnt, time);
        // The running state goes back to where a sweep starts, so that a new run can go on.
        QCOMPARE(rig.model.LastV, 0.0f);
        QCOMPARE(rig.model.LastU, rig.model.u);
        // NextV and NextU still hold the previous tick's results; the diverged values never reach
        // the model.
        QVERIFY(SameBits(rig.model.NextV, state.NextV));
        QVERIFY(SameBits(rig.model.NextU, state.NextU));
    }
    QCOMPARE(reports, 1);
    QVERIFY(timerOffWhenReported);
    QCOMPARE(Describe(StateOf(rig.view)), Describe(Expected(RunState::Stopped)));

    // Without a listener the tick still stops the run.
    rig.engine.OnDiverged = nullptr;
    // Resuming from Stopped turns the timer back on with the parameters still bad, so the run
    // diverges a second time. The loop ends when the tick switches the timer off.
    rig.engine.PauseResume();
    for (int tick = 0; tick < 5000 && rig.view.timer; ++tick)
        rig.engine.Tick();
    QCOMPARE(Describe(StateOf(rig.view)), Describe(Expected(RunState::Stopped)));

    // With sane parameters again, ReStart runs on.
    rig.model.Cap = 100;
    rig.model.b = -2;
    rig.engine.StartRun();
    // With T at 1000, 2000 ticks span a full sweep of 1002 and most of a second, so the wrap is
    // crossed as well.
    for (int tick = 0; tick < 2000; ++tick)
        rig.engine.Tick();
    // A timer that is still on means no tick diverged, since divergence would have stopped it.
    QVERIFY(rig.view.timer);
    QVERIFY(std::isfinite(rig.model.LastV));
}

// The engine runs against fakes and its ticks are called by hand, so no application object or
// event loop is needed.
QTEST_APPLESS_MAIN(tst_RunCycle)
#include "tst_runcycle.moc"
