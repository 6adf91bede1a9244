// SPDX-License-Identifier: GPL-3.0-or-later
// The stimulus protocol's current, step by step: every shape with values worked out by hand,
// deltas across a family, bindings to the controls, the strict ends of epochs and overlapping
// epochs; the noise process's statistics; and the run engine with the default protocol against
// the current it has always computed.
#include "BuiltinProtocols.h"
#include "HeadlessViews.h"
#include "Protocol.h"
#include "RunEngine.h"
#include "RunSetup.h"
#include "tst_simulation_fakes.h"

#include <QtTest>

#include <cmath>

// Feeds hand-built and built-in protocols to a ProtocolRunner and compares the current it returns
// with values worked out beforehand. The table-driven tests build one row per case, and the slot
// of the same name without "_data" fetches and checks it. Two tests instead tick a RunEngine with
// a listener attached and judge the samples it reports, and one reads the drawing calls logged by
// a display. A runner must be given its sweep with StartSweep before it is asked for a current,
// and it may carry state from step to step, so the helpers walk through a sweep in time order. The
// metatype declaration lets a Protocol be a column of a test table.
Q_DECLARE_METATYPE(Protocol)

namespace {

constexpr double Pi = 3.14159265358979323846;

// Fields that are not in the list keep the value a new Epoch gives them. The list is applied last,
// so a Start or Duration in it would replace the two arguments.
Epoch MakeEpoch(EpochShape shape, double start, double duration,
                std::initializer_list<std::pair<EpochField, double>> fields)
{
    Epoch e;
    e.shape = shape;
    e[EpochField::Start].value = start;
    e[EpochField::Duration].value = duration;
    for (const auto &[field, value] : fields)
        e[field].value = value;
    return e;
}

Protocol OneEpoch(const Epoch &e, double holding = 1, int sweeps = 1)
{
    Protocol p;
    p.holding = holding;
    p.sweeps = sweeps;
    p.epochs = {e};
    return p;
}

// The current of family sweep n at sweep time t, stepping the sweep from 0 in steps of dt so that
// the runner sees every step before t, as a run does.
double CurrentAt(const Protocol &p, int n, double t, const ProtocolControls &controls = {},
                 double dt = 1)
{
    // A new runner for each call keeps the rows independent: nothing from an earlier row's sweep
    // can reach this one.
    ProtocolRunner runner;
    runner.StartSweep(p, n);
    double current = 0;
    // The last step taken is the largest multiple of dt that is not above t, so t should be a
    // multiple of dt. With dt = 0.5 the sums are exact in binary and a row at 989.5 ms is met
    // exactly. A negative t would skip the loop and give 0.
    for (double s = 0; s <= t; s += dt)
        current = runner.Current(s, dt, controls);
    return current;
}

} // namespace

// Qt Test runs each private slot as a test, and calls a slot ending in "_data" first to fill the
// table of its partner. A renamed test therefore needs its data slot renamed with it.
class tst_protocol : public QObject
{
    Q_OBJECT

private slots:
    void current_data();
    void current();
    void validation_data();
    void validation();
    void builtinsDoWhatTheirNamesSay_data();
    void builtinsDoWhatTheirNamesSay();
    void noiseIsReproducibleAndHasItsStatistics();
    void defaultProtocolGivesTheEngineItsOldCurrent();
    void familySweepsAndQueuedProtocols();
    void currentTraceJoinsItsStepsOnlyForAProtocol();
    void runnerAnswersAsAFreshOneInAnyOrder();
};

void tst_protocol::current_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<int>("sweep");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("expected");

    using F = EpochField;
    using S = EpochShape;
    // The step is on for 10 < t < 30. Both bounds belong to the holding current of 1 pA, which the
    // rows at exactly 10 and 30 ms pin down.
    const Protocol step = OneEpoch(MakeEpoch(S::Step, 10, 20, {{F::Level, 50}}));
    QTest::newRow("step: before") << step << 0 << 5.0 << 1.0;
    QTest::newRow("step: at its start (strict)") << step << 0 << 10.0 << 1.0;
    QTest::newRow("step: inside") << step << 0 << 11.0 << 50.0;
    QTest::newRow("step: last step inside") << step << 0 << 29.0 << 50.0;
    QTest::newRow("step: at its end (strict)") << step << 0 << 30.0 << 1.0;

    Epoch stepFamily = MakeEpoch(S::Step, 10, 20, {{F::Level, 50}});
    // A delta is added once per family sweep, counted from 0. Sweep 3 has a level of 50 + 3 * 25 =
    // 125 pA, and sweep 2 lasts 20 + 2 * 10 = 40 ms, so it is still on at 49 ms with 100 pA.
    stepFamily[F::Level].delta = 25;
    stepFamily[F::Duration].delta = 10;
    const Protocol family = OneEpoch(stepFamily, -5, 4);
    QTest::newRow("family: sweep 0 level") << family << 0 << 20.0 << 50.0;
    QTest::newRow("family: sweep 3 level") << family << 3 << 20.0 << 125.0;
    QTest::newRow("family: sweep 0 ends at 30") << family << 0 << 35.0 << -5.0;
    QTest::newRow("family: sweep 2 lasts 40 ms") << family << 2 << 49.0 << 100.0;

    // The ramp climbs 80 pA in 400 ms, 0.2 pA per ms. At t = 200 it has run for 100 ms and stands
    // at -20 + 20 = 0 pA; at t = 400 it has run for 300 ms and stands at 40 pA.
    const Protocol ramp = OneEpoch(MakeEpoch(S::Ramp, 100, 400, {{F::From, -20}, {F::To, 60}}));
    QTest::newRow("ramp: a quarter in") << ramp << 0 << 200.0 << 0.0;
    QTest::newRow("ramp: three quarters in") << ramp << 0 << 400.0 << 40.0;

    // Between pulses the current is the epoch's base of -3 pA, not the holding current of 1 pA. A
    // pulse includes its first instant and excludes its last: 20 ms is 0 ms into a period and on,
    // 12 ms is 2 ms into one and off.
    const Protocol pulses = OneEpoch(MakeEpoch(
        S::Pulses, 0, 100, {{F::Base, -3}, {F::Amplitude, 80}, {F::Width, 2}, {F::Period, 10}}));
    QTest::newRow("pulses: in the pulse") << pulses << 0 << 11.0 << 80.0;
    QTest::newRow("pulses: width is exclusive") << pulses << 0 << 12.0 << -3.0;
    QTest::newRow("pulses: between") << pulses << 0 << 15.0 << -3.0;
    QTest::newRow("pulses: period start") << pulses << 0 << 20.0 << 80.0;

    // The division by 1000 is there because times are in ms and frequencies in Hz. At 25 ms, a
    // quarter of the 100 ms period, the angle is 90 + 90 = 180 degrees, so the current is back at
    // the offset of 10 pA.
    const Protocol sine = OneEpoch(
        MakeEpoch(S::Sine, 0, 1000,
                  {{F::Offset, 10}, {F::Amplitude, 5}, {F::FrequencyHz, 10}, {F::PhaseDeg, 90}}));
    QTest::newRow("sine: a quarter period")
        << sine << 0 << 25.0 << 10 + 5 * std::sin(2 * Pi * 10 * 25 / 1000 + 90 * Pi / 180);
    QTest::newRow("sine: 1 ms") << sine << 0 << 1.0
                                << 10 + 5 * std::sin(2 * Pi * 10 * 1.0 / 1000 + 90 * Pi / 180);

    const Protocol chirp = OneEpoch(MakeEpoch(
        S::Chirp, 100, 1000, {{F::Offset, 0}, {F::Amplitude, 2}, {F::FromHz, 1}, {F::ToHz, 21}}));
    // Time since the epoch's start, 600 - 100. The frequency rises linearly from 1 to 21 Hz, so
    // the phase is its integral, s + 20 * s * s / (2 * 1000), and not frequency times time. Here
    // that is 500 + 2500 = 3000, or 3 whole cycles after the division by 1000.
    const double s = 500;
    QTest::newRow("chirp: halfway")
        << chirp << 0 << 600.0 << 2 * std::sin(2 * Pi * (1 * s + 20 * s * s / 2000) / 1000);

    Epoch wave;
    wave.shape = S::Waveform;
    wave[F::Start].value = 50;
    // Sample times count from the epoch's start, and the last one sets its length: the epoch runs
    // from 50 to 80 ms with no duration given. At 75 ms it is 25 ms in, three quarters of the way
    // from 100 to -100 pA, which is -50 pA.
    wave.samples = {{0, 0}, {10, 100}, {30, -100}};
    const Protocol waveform = OneEpoch(wave, 7);
    QTest::newRow("waveform: rising") << waveform << 0 << 55.0 << 50.0;
    QTest::newRow("waveform: falling") << waveform << 0 << 75.0 << -50.0;
    QTest::newRow("waveform: past its last sample") << waveform << 0 << 80.0 << 7.0;

    // The default stimulus, bound to the controls: slider 65 pA, window (11, 990).
    QTest::newRow("default: before the window") << DefaultProtocol() << 0 << 11.0 << 1.0;
    // At a step of 0.5 ms the runner has already passed 11.5 ms, but 12 is the first whole
    // millisecond inside the window, whose low end at 11 is excluded.
    QTest::newRow("default: inside") << DefaultProtocol() << 0 << 12.0 << 65.0;
    QTest::newRow("default: at the high thumb") << DefaultProtocol() << 0 << 990.0 << 1.0;
    Epoch bound = MakeEpoch(S::Ramp, 0, 0, {{F::From, 0}});
    // The window supplies both times, so the zeros given above for start and duration do not
    // count: the ramp starts at 11 and lasts 990 - 11 = 979 ms. In sweep 2 its end value is 65 + 2
    // * 10 = 85 pA, and at 500.5 ms, halfway, the current is 42.5 pA.
    bound[F::Start].binding = Binding::Window;
    bound[F::Duration].binding = Binding::Window;
    bound[F::To].binding = Binding::Slider;
    bound[F::To].delta = 10;
    QTest::newRow("bound ramp with a delta")
        << OneEpoch(bound, 1, 3) << 2 << 500.5 << (65.0 + 20) * 489.5 / 979;

    // Overlaps: the last active epoch wins, wherever it lies in time.
    Protocol overlap;
    overlap.holding = 0;
    // The epochs cover 0 to 100, 40 to 60 and 50 to 150 ms. At 55 ms all three are active, so the
    // order in this list alone decides the answer.
    overlap.epochs = {MakeEpoch(S::Step, 0, 100, {{F::Level, 10}}),
                      MakeEpoch(S::Step, 40, 20, {{F::Level, 20}}),
                      MakeEpoch(S::Step, 50, 100, {{F::Level, 30}})};
    QTest::newRow("overlap: first alone") << overlap << 0 << 30.0 << 10.0;
    QTest::newRow("overlap: second over first") << overlap << 0 << 45.0 << 20.0;
    QTest::newRow("overlap: third over both") << overlap << 0 << 55.0 << 30.0;
    QTest::newRow("overlap: third past the first") << overlap << 0 << 120.0 << 30.0;
}

void tst_protocol::current()
{
    QFETCH(Protocol, protocol);
    QFETCH(int, sweep);
    QFETCH(double, t);
    QFETCH(double, expected);
    // A row whose protocol is itself invalid fails here with the validator's text, before a wrong
    // current could be blamed on the runner.
    QVERIFY2(!ValidateProtocol(protocol), ValidateProtocol(protocol).value_or("").c_str());
    // The controls are the slider, the window's low end and its high end. The expected values in
    // the table assume these three numbers, so changing them here means working out the bound rows
    // again.
    const double got = CurrentAt(protocol, sweep, t, {65, 11, 990}, 0.5);
    QCOMPARE(got, expected);
}

void tst_protocol::builtinsDoWhatTheirNamesSay_data()
{
    // With the slider at 65 pA and the window (11, 990).
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("sweep");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("expected");
    // The tag is built from the name, sweep and time, so a failing row tells which point of which
    // protocol went wrong.
    auto row = [](const char *name, int sweep, double t, double expected) {
        QTest::addRow("%s, sweep %d, %g ms", name, sweep, t) << name << sweep << t << expected;
    };
    row("Step (sliders)", 0, 5, 1);
    row("Step (sliders)", 0, 500, 65);
    row("Step family", 0, 500, 65);
    // The family starts at the slider's value, and four sweeps later it is 100 pA higher.
    row("Step family", 4, 500, 165);
    // 200 ms of -100 pA, then the slider's step to the window's end.
    row("Hyperpolarising pre-pulse", 0, 5, -100);
    row("Hyperpolarising pre-pulse", 0, 100, -100);
    row("Hyperpolarising pre-pulse", 0, 199, -100);
    row("Hyperpolarising pre-pulse", 0, 201, 65);
    row("Hyperpolarising pre-pulse", 0, 989, 65);
    row("Hyperpolarising pre-pulse", 0, 995, 1);
    row("Ramp", 0, 11, 1);
    // The ramp goes from 0 to the slider's 65 pA over the window. 500.5 ms is the middle of 11 to
    // 990, hence 32.5 pA, while at 11 ms itself the row above expects the holding current.
    row("Ramp", 0, 500.5, 32.5);
    row("Ramp", 0, 989.5, 65 * 978.5 / 979);
    // 5 ms pulses, 10 ms apart in sweep 0 and 15 ms in sweep 1, two of them.
    row("Pulse pair", 0, 13, 65);
    // The interval is counted from start to start. In sweep 0 the pulses cover 11 to 16 and 21 to
    // 26 ms; in sweep 1 the second one moves to 26 to 31 ms.
    row("Pulse pair", 0, 18, 1);
    row("Pulse pair", 0, 23, 65);
    row("Pulse pair", 0, 33, 1);
    row("Pulse pair", 1, 23, 1);
    row("Pulse pair", 1, 28, 65);
    // A third pulse at the same interval would run from 41 to 46 ms, so this row shows that the
    // pair ends after two.
    row("Pulse pair", 1, 43, 1);
    // 2 ms every 25 ms (40 Hz).
    row("Pulse train", 0, 12, 65);
    row("Pulse train", 0, 14, 1);
    row("Pulse train", 0, 37, 65);
    // Pulses begin at 11 ms and every 25 ms after, and 11 + 38 * 25 = 961, so this is the first
    // instant of the 39th pulse. It would show a drift that the early pulses hide.
    row("Pulse train", 0, 961, 65);
    // 20 pA at 5 Hz: the crest a quarter period (50 ms) into the window, the trough at 150 ms.
    row("Sine", 0, 61, 85);
    row("Sine", 0, 161, 45);
    // Half a millisecond into the 979 ms window, around the slider's 65 pA. The phase is again the
    // integral of a rising frequency, here from 1 to 20 Hz: 0.5 + 19 * 0.5 * 0.5 / (2 * 979).
    row("Chirp", 0, 11.5, 65 + 20 * std::sin(2 * Pi * (0.5 + 19 * 0.25 / (2 * 979)) / 1000));
    // Only the time before the window has a value that can be written down. The noise itself is
    // judged by its statistics in a test of its own.
    row("Noise on a step", 0, 5, 1);
    // The thalamic rebound: the pre-pulse for 0 <= t < 120 ms over the slider's step.
    row("TC rebound (-1200 pA, 120 ms)", 0, 0, -1200);
    row("TC rebound (-1200 pA, 120 ms)", 0, 119, -1200);
    row("TC rebound (-1200 pA, 120 ms)", 0, 120, 65);
    // 999 ms lies past the window's high end of 990 and the step is still on, unlike the pre-pulse
    // protocol, which is back at 1 pA by 995 ms.
    row("TC rebound (-1200 pA, 120 ms)", 0, 999, 65);
    row("RTN rebound (-350 pA, 120 ms)", 0, 60, -350);
    row("RTN rebound (-350 pA, 120 ms)", 0, 121, 65);
}

void tst_protocol::builtinsDoWhatTheirNamesSay()
{
    QFETCH(QString, name);
    QFETCH(int, sweep);
    QFETCH(double, t);
    QFETCH(double, expected);
    const std::optional<Protocol> p = BuiltinProtocol(name.toStdString());
    // A name that is not found gives an empty optional, so this check must come before the
    // protocol is dereferenced.
    QVERIFY(p);
    QVERIFY(!ValidateProtocol(*p));
    const double got = CurrentAt(*p, sweep, t, {65, 11, 990}, 0.5);
    QVERIFY2(std::abs(got - expected) < 1e-9,
             qPrintable(QStringLiteral("got %1, expected %2").arg(got).arg(expected)));
}

void tst_protocol::validation_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QString>("error");

    using F = EpochField;
    using S = EpochShape;
    // Each row stores a copy of p, so p can be changed or replaced for the next row. The messages
    // count epochs from 1.
    Protocol p = OneEpoch(MakeEpoch(S::Step, 0, 0, {{F::Level, 1}}));
    QTest::newRow("zero duration") << p << "epoch 1: \"duration\" must be greater than 0";
    p = OneEpoch(MakeEpoch(S::Step, 0, 10, {{F::Level, 1}}));
    // The durations are 10, 5 and 0 ms. Only the third sweep breaks the rule, so the check must
    // look beyond the first sweep's values.
    p.epochs[0][F::Duration].delta = -5;
    p.sweeps = 3;
    QTest::newRow("duration shrinking to 0")
        << p << "epoch 1: \"duration\" must be greater than 0 in every sweep";
    p = OneEpoch(MakeEpoch(S::Step, 0, 10, {{F::Level, 1e7}}));
    QTest::newRow("too large")
        << p << "epoch 1: \"level\" must be a finite number from -1000000 to 1000000";
    p = OneEpoch(MakeEpoch(S::Step, 0, 10, {{F::Level, NAN}}));
    QTest::newRow("not finite")
        << p << "epoch 1: \"level\" must be a finite number from -1000000 to 1000000";
    // The first epoch is valid, so the message has to carry the number of the epoch at fault and
    // not just the first.
    p.epochs = {MakeEpoch(S::Step, 0, 10, {}),
                MakeEpoch(S::Pulses, 0, 10, {{F::Width, 1}, {F::Period, 0}})};
    QTest::newRow("second epoch's period") << p << "epoch 2: \"period\" must be greater than 0";
    p = OneEpoch(MakeEpoch(S::Noise, 0, 10, {{F::TauMs, 5}, {F::Sd, -1}}));
    QTest::newRow("negative sd") << p << "epoch 1: \"sd\" must be 0 or greater";
    p = OneEpoch(MakeEpoch(S::Noise, 0, 10, {{F::TauMs, 0}}));
    QTest::newRow("zero tau") << p << "epoch 1: \"tau_ms\" must be greater than 0";
    p = OneEpoch(MakeEpoch(S::Step, 0, 10, {}));
    p.epochs[0][F::Start].binding = Binding::Slider;
    QTest::newRow("start bound to the slider")
        << p << "epoch 1: \"start\" cannot follow the slider";
    p = OneEpoch(MakeEpoch(S::Step, 0, 10, {}));
    p.sweeps = 101;
    QTest::newRow("too many sweeps") << p << "\"sweeps\" must be a whole number from 1 to 100";
    // Put back in range so that the 65 epochs are the only fault in the next row.
    p.sweeps = 1;
    p.epochs.assign(65, MakeEpoch(S::Step, 0, 10, {}));
    QTest::newRow("too many epochs") << p << "\"epochs\" may hold at most 64 epochs";
    Epoch wave;
    wave.shape = S::Waveform;
    // Equal times are refused as well as falling ones. The second 5 is the third sample, counted
    // from 1.
    wave.samples = {{0, 0}, {5, 1}, {5, 2}};
    QTest::newRow("waveform times not increasing")
        << OneEpoch(wave) << "epoch 1: \"samples\" must have increasing times (sample 3)";
    wave.samples = {{1, 0}, {5, 1}};
    QTest::newRow("waveform not from 0")
        << OneEpoch(wave) << "epoch 1: \"samples\" must start at 0 ms";
}

void tst_protocol::validation()
{
    QFETCH(Protocol, protocol);
    QFETCH(QString, error);
    // A protocol that is wrongly accepted shows up as "valid" against the expected message, rather
    // than as access to an empty optional.
    QCOMPARE(QString::fromStdString(ValidateProtocol(protocol).value_or("valid")), error);
}

void tst_protocol::noiseIsReproducibleAndHasItsStatistics()
{
    using F = EpochField;
    const double mean = 40, sd = 15, tau = 5, dt = 0.25;
    const int steps = 100000;
    // The last sample is taken at 100000 * 0.25 = 25000 ms. The end of an epoch is excluded, so
    // the extra 1 ms keeps that sample in the noise.
    Epoch e = MakeEpoch(EpochShape::Noise, 0, steps * dt + 1,
                        {{F::Mean, mean}, {F::Sd, sd}, {F::TauMs, tau}, {F::Seed, 42}});
    const Protocol p = OneEpoch(e, 0, 2);

    std::vector<double> x(steps);
    ProtocolRunner runner;
    runner.StartSweep(p, 0);
    // The first time is dt and not 0, because the epoch's start is excluded and t = 0 would give
    // the holding current.
    for (int i = 0; i < steps; ++i)
        x[i] = runner.Current((i + 1) * dt, dt, {});

    // The same seed, the same numbers; the next family sweep, other numbers.
    ProtocolRunner again;
    again.StartSweep(p, 0);
    ProtocolRunner next;
    next.StartSweep(p, 1);
    QCOMPARE(again.Current(dt, dt, {}), x[0]);
    QVERIFY(next.Current(dt, dt, {}) != x[0]);

    double sum = 0, sum2 = 0;
    for (double v : x) {
        sum += v;
        sum2 += v * v;
    }
    const double m = sum / steps;
    // The mean of the squares less the square of the mean.
    const double var = sum2 / steps - m * m;
    // The correlation time from the autocorrelation at one lag: rho = exp(-dt / tau).
    double cov = 0;
    for (int i = 1; i < steps; ++i)
        cov += (x[i] - m) * (x[i - 1] - m);
    cov /= (steps - 1);
    // Solves rho = exp(-dt / tau) for tau. With dt = 0.25 and tau = 5 the neighbouring samples
    // should correlate at about exp(-0.05) = 0.951.
    const double tauEstimate = -dt / std::log(cov / var);
    // The limit is 1.5 pA. Correlated samples average out slowly: 25000 ms is 5000 correlation
    // times, which gives the mean a standard error of about 15 * sqrt(2 / 5000) = 0.3 pA. A
    // shorter run would need a wider limit.
    QVERIFY2(std::fabs(m - mean) < 0.05 * sd * 2, qPrintable(QString::number(m)));
    QVERIFY2(std::fabs(std::sqrt(var) - sd) / sd < 0.05,
             qPrintable(QString::number(std::sqrt(var))));
    QVERIFY2(std::fabs(tauEstimate - tau) / tau < 0.05, qPrintable(QString::number(tauEstimate)));

    // A first-order check of the generator itself: standard normal moments.
    NoiseSource source(7);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < steps; ++i) {
        const double z = source.NextNormal();
        s1 += z;
        s2 += z * z;
    }
    // These draws should be independent, so the limits can be tight: with 100000 of them the
    // standard error is about 0.003 for the mean and 0.0045 for the mean square.
    QVERIFY(std::fabs(s1 / steps) < 0.02);
    QVERIFY(std::fabs(s2 / steps - 1) < 0.02);
}

void tst_protocol::defaultProtocolGivesTheEngineItsOldCurrent()
{
    // Over a whole sweep with a window and a set-point off the round numbers, every step's current
    // is the set-point strictly inside the window and 1 pA elsewhere, bit for bit.
    TimerOnlyView control;
    RunEngine engine(control);
    RunSetup setup;
    setup.type = FindPreset("CH");
    setup.timeBase = 300;
    setup.window = std::make_pair(3, 8);
    setup.current = 200.5f;
    QVERIFY(ApplyRunSetup(engine, setup));
    // Works out the expected current for each sample from the engine's own window and set-point
    // and counts the misses, so a single comparison after the run covers every step.
    struct Check : SampleListener
    {
        const RunEngine *engine = nullptr;
        int wrong = 0;
        int samples = 0;
        void OnSample(const Sample &s) override
        {
            ++samples;
            const bool on = engine->window.MinPosition < s.t && s.t < engine->window.MaxPosition;
            const float expected = on ? engine->current.Value : 1.0f;
            // Compares the bytes of the floats, since a tolerance would let a changed rounding
            // through. The sample's own on flag has to agree with the window too.
            if (std::memcmp(&expected, &s.I, sizeof(float)) != 0 || s.on != on)
                ++wrong;
        }
    } check;
    // Must be set before the first tick, because OnSample dereferences it.
    check.engine = &engine;
    engine.AddListener(&check);
    for (int i = 0; i < 305; ++i)
        engine.Tick();
    // Without this count a listener that was never called would pass with 0 wrong samples.
    QCOMPARE(check.samples, 305);
    QCOMPARE(check.wrong, 0);
}

void tst_protocol::familySweepsAndQueuedProtocols()
{
    using F = EpochField;
    TimerOnlyView control;
    RunEngine engine(control);
    RunSetup setup;
    setup.type = FindPreset("RS");
    setup.timeBase = 100;
    Epoch e = MakeEpoch(EpochShape::Step, 10, 50, {{F::Level, 20}});
    e[F::Level].delta = 10;
    setup.protocol = OneEpoch(e, 0, 3);
    QVERIFY(ApplyRunSetup(engine, setup));

    struct Record : SampleListener
    {
        std::vector<std::pair<int, float>> inside; // (family sweep, current) at t = 20
        void OnSample(const Sample &s) override
        {
            // t = 20 comes once in a sweep and lies inside both the family's step (10 to 60) and
            // the queued one (0 to 200), so each sweep leaves one entry.
            if (s.t == 20)
                inside.emplace_back(s.sweep, s.I);
        }
    } record;
    engine.AddListener(&record);
    // A sweep of T = 100 is 102 ticks. Four sweeps: the family of three starts over.
    for (int i = 0; i < 4 * 102; ++i) {
        // Tick 50 of the fourth sweep, after that sweep has recorded its t = 20. The queued
        // protocol is expected from the next sweep on, for which the loop below adds 102 ticks.
        if (i == 3 * 102 + 50)
            engine.QueueProtocol(OneEpoch(MakeEpoch(EpochShape::Step, 0, 200, {{F::Level, 99}})));
        engine.Tick();
    }
    for (int i = 0; i < 102; ++i)
        engine.Tick();
    // The fourth entry is the family starting over at sweep 0. The fifth is the queued protocol,
    // whose own sweep count starts at 0.
    const std::vector<std::pair<int, float>> expected
        = {{0, 20.f}, {1, 30.f}, {2, 40.f}, {0, 20.f}, {0, 99.f}};
    QCOMPARE(record.inside, expected);
}

void tst_protocol::currentTraceJoinsItsStepsOnlyForAProtocol()
{
    // The current steps from 1 to 65 pA after t = 11: with joining on, one riser at the step's
    // start joins the flat pieces; off (the program's own stimulus), the flat pieces alone.
    for (const bool join : {false, true}) {
        // A new rig for each pass, so the second search cannot find a drawing call logged by the
        // first.
        Rig rig;
        WritePresetParameters(rig.model, *FindPreset("RS"));
        rig.model.T = 1000;
        rig.model.tau = 1;
        rig.model.SetRestState();
        rig.display.SetJoinCurrent(join);
        rig.engine.StartRun();
        for (int i = 0; i < 14; ++i)
            rig.engine.Tick();
        const auto riser = std::find(rig.log.begin(), rig.log.end(), Call("DrawTo", {11, 65}));
        QCOMPARE(riser != rig.log.end(), join);
        // The check above has already returned if the riser is missing, so stepping back from it
        // is valid here. The pen must have moved to the old level of 1 pA at the same x, or the
        // riser would start elsewhere.
        if (join)
            QCOMPARE(*(riser - 1), Call("MoveTo", {11, 1}));
    }
}

// A runner that keeps where it is between calls (the current between two bounds, the bound it
// stands after) answers every call, forwards, backwards, on a bound, after the controls moved,
// as a runner that sees only that call.
void tst_protocol::runnerAnswersAsAFreshOneInAnyOrder()
{
    Epoch slider = MakeEpoch(EpochShape::Step, 10, 30, {});
    slider[EpochField::Level].binding = Binding::Slider;
    Protocol p = OneEpoch(slider, 1);
    // Lies within the slider's step, which runs from 10 to 40 ms, and covers it from 25 to 35.
    // Together with the ramp from 50 to 60 this gives changes of the winning epoch, a gap at
    // holding current and a current that varies between bounds.
    p.epochs.push_back(MakeEpoch(EpochShape::Step, 25, 10, {{EpochField::Level, -20}}));
    p.epochs.push_back(
        MakeEpoch(EpochShape::Ramp, 50, 10, {{EpochField::From, 0}, {EpochField::To, 10}}));
    QVERIFY(!ValidateProtocol(p));

    struct Call
    {
        double t;
        double slider;
    };
    // The order matters. It has steps back (12, 11, 10.5), times on a bound (10, 25, 35, 40, 60),
    // the same time with another slider value (20 at 65, then at 80) and leaps to 1e9 and to -3,
    // each of which could leave a stale piece behind.
    const Call calls[]
        = {{0, 65},  {5, 65},    {10, 65}, {12, 65}, {11, 65}, {10.5, 65}, {25, 65}, {30, 65},
           {26, 65}, {35, 65},   {36, 65}, {8, 65},  {20, 65}, {20, 80},   {21, 80}, {39, 80},
           {40, 80}, {40.5, 80}, {55, 80}, {54, 80}, {57, 80}, {60, 80},   {70, 80}, {39.5, 80},
           {12, 65}, {1e9, 65},  {-3, 65}, {12, 65}, {25, 80}, {13, 80}};
    ProtocolRunner kept;
    kept.StartSweep(p, 0);
    for (const Call &call : calls) {
        const ProtocolControls controls {call.slider, 11, 990};
        ProtocolRunner fresh;
        fresh.StartSweep(p, 0);
        bool freshActive = false;
        // The two flags start out opposite, so a call that failed to write its flag would show as
        // a difference.
        bool keptActive = true;
        const double expected = fresh.Current(call.t, 1, controls, &freshActive);
        const double got = kept.Current(call.t, 1, controls, &keptActive);
        // Exact equality is meant: the kept runner has to reach the very same number, not a close
        // one.
        QVERIFY2(got == expected && keptActive == freshActive,
                 qPrintable(QString("at %1 ms: %2 for %3").arg(call.t).arg(got).arg(expected)));
    }
}

// Supplies a main with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(tst_protocol)
#include "tst_protocol.moc"
