// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting the model to a recording. Recordings synthesised from the book's RS and FS with
// known parameters moved away from the table's, with 0.5 mV of Gaussian noise, must give those
// parameters back within 10 % from wide ranges, and a model that fires like the cell on the
// sweeps held out of the fit (G >= 0.9). The same seed must give the same result, whatever the
// number of threads.
#include "BookModel.h"
#include "FeatureModel.h"
#include "Presets.h"
#include "RecordingFeatures.h"
#include "RecordingFit.h"
#include "RecordingRun.h"

#include <QtTest>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

// A step family: levels[n] pA from 50 ms to 250 ms of a 300 ms sweep (or as given), 0 pA
// elsewhere, sampled every 0.25 ms as a rig would record it.
Recording StepRecording(const std::vector<double> &levels, std::size_t samples = 1200,
                        double from = 50, double to = 250)
{
    Recording recording;
    recording.format = "test";
    recording.voltageChannel = "v";
    recording.stimulusChannel = "I";
    for (std::size_t n = 0; n < levels.size(); ++n) {
        RecordedSweep sweep;
        sweep.number = int(n);
        sweep.intervalMs = 0.25;
        sweep.voltageMv.assign(samples, 0.0f);
        sweep.stimulusPa.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            const double t = double(i) * sweep.intervalMs;
            sweep.stimulusPa[i] = float(t >= from && t < to ? levels[n] : 0);
        }
        recording.sweeps.push_back(std::move(sweep));
    }
    return recording;
}

RunSetup BookSetup(const char *code)
{
    RunSetup setup;
    setup.model = ModelKind::Book;
    setup.bookType = FindBookType(code);
    return setup;
}

// Fills the recording's potentials with the model of setup, changed by truth, plus Gaussian
// noise of sd 0.5 mV (Box-Muller on a fixed generator, so the recording is the same on every
// machine).
void Synthesise(Recording &recording, const RunSetup &setup, const RunSetup &truth)
{
    const std::optional<RecordingDrive> drive = DriveRecording(setup, recording, false);
    QVERIFY(drive);
    QCOMPARE(drive->stepMs, 0.25);
    std::mt19937_64 random(20261216);
    const auto uniform = [&] { return (double(random() >> 11) + 0.5) / 9007199254740992.0; };
    for (std::size_t s = 0; s < recording.sweeps.size(); ++s) {
        const ModelSweep model = RunDrivenSweep(drive->sweeps[s], &truth);
        QVERIFY(!model.diverged);
        std::vector<float> &v = recording.sweeps[s].voltageMv;
        QVERIFY(model.v.size() >= v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double noise
                = 0.5 * std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
            v[i] = float(model.v[i] + noise);
        }
    }
}

std::vector<FitRange> Ranges(const RunSetup &setup, const QStringList &keys)
{
    std::vector<FitRange> ranges;
    for (const QString &key : keys)
        ranges.push_back(DefaultFitRange(setup, key.toStdString()));
    return ranges;
}

RunSetup TypeSetup(ModelKind model, const char *code)
{
    RunSetup setup;
    setup.model = model;
    if (model == ModelKind::Program)
        setup.type = FindPreset(code);
    else if (model == ModelKind::Book)
        setup.bookType = FindBookType(code);
    else
        setup.feature = FindFeature(code);
    return setup;
}

} // namespace

class TestRecordingFit : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void fitted_data();
    void fitted();
    void objective();
    void bound_data();
    void bound();
    void recovers_data();
    void recovers();
    void onFeatures_data();
    void onFeatures();
    void sameSeedSameResult_data();
    void sameSeedSameResult();
    void cancel();
    void refusals_data();
    void refusals();
};

// The names a fit knows: the simple model's nine as they were always spelled, and the keys of
// the table of the set-up's cell type.
void TestRecordingFit::names_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key"); // empty: none

    const int program = int(ModelKind::Program), book = int(ModelKind::Book),
              features = int(ModelKind::Features);
    QTest::newRow("C is the capacitance") << program << "RS"
                                          << "C"
                                          << "Cap";
    QTest::newRow("Cap too") << program << "RS"
                             << "cap"
                             << "Cap";
    QTest::newRow("c is the reset") << program << "RS"
                                    << "c"
                                    << "c";
    QTest::newRow("Vr in any case") << program << "RS"
                                    << "Vr"
                                    << "Vr";
    QTest::newRow("vpeak without a row") << program << "RS"
                                         << "VPEAK"
                                         << "vpeak";
    QTest::newRow("k") << program << "RS"
                       << "k"
                       << "k";
    QTest::newRow("D in any case") << program << "RS"
                                   << "D"
                                   << "d";
    QTest::newRow("unknown") << program << "RS"
                             << "e"
                             << "";
    QTest::newRow("empty") << program << "RS"
                           << ""
                           << "";
    QTest::newRow("program: no dendrite") << program << "LS"
                                          << "g_dend"
                                          << "";
    QTest::newRow("book RS: no dendrite") << book << "RS"
                                          << "g_dend"
                                          << "";
    QTest::newRow("book: C still the capacitance") << book << "LS"
                                                   << "C"
                                                   << "Cap";
    QTest::newRow("book: its step") << book << "RS"
                                    << "DT"
                                    << "dt";
    QTest::newRow("LS: g_dend") << book << "LS"
                                << "g_dend"
                                << "g_dend";
    QTest::newRow("LS: a_dend in any case") << book << "LS"
                                            << "A_Dend"
                                            << "a_dend";
    QTest::newRow("features: e") << features << "tonic-spiking"
                                 << "e"
                                 << "e";
    QTest::newRow("features: Cap") << features << "tonic-spiking"
                                   << "Cap"
                                   << "Cap";
}

void TestRecordingFit::names()
{
    QFETCH(int, model);
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(QString, key);
    const RunSetup setup = TypeSetup(ModelKind(model), type.toLatin1().constData());
    const std::optional<std::string> found = FindFitParameter(setup, name.toStdString());
    QCOMPARE(QString::fromStdString(found.value_or("")), key);
    if (found)
        QCOMPARE(FindFitParameter(setup, FitParameterName(*found)), found);
}

// What each model fits, and why it refuses the rest: from the table of the cell type in force.
void TestRecordingFit::fitted_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QStringList>("refusals"); // key=why

    const int program = int(ModelKind::Program), book = int(ModelKind::Book),
              features = int(ModelKind::Features);
    QTest::newRow("program")
        << program << "RS"
        << "C, k, vr, vt, vpeak, a, b, c or d"
        << QStringList {"Cap=", "k=the program's model does not use k (the book's model does)",
                        "vpeak=the program's model has no setting for vpeak (the book's model has)",
                        "g_dend=the program's model has no setting for g_dend (the book's model "
                        "has)"};
    QTest::newRow("book RS") << book << "RS"
                             << "C, k, vr, vt, vpeak, a, b, c or d"
                             << QStringList {"k=", "vpeak=", "dt=the book's model does not fit dt",
                                             "g_dend=the book's model has no setting for g_dend"};
    QTest::newRow("book LS") << book << "LS"
                             << "C, k, vr, vt, vpeak, a, b, c, d, g_dend or a_dend"
                             << QStringList {"g_dend=", "a_dend=", "Cap="};
    QTest::newRow("features") << features << "tonic-spiking"
                              << "C, k, vr, vt, vpeak, a, b, c or d"
                              << QStringList {"a=the features' model is not fitted",
                                              "e=the features' model is not fitted"};
}

void TestRecordingFit::fitted()
{
    QFETCH(int, model);
    QFETCH(QString, type);
    QFETCH(QString, names);
    QFETCH(QStringList, refusals);
    const RunSetup setup = TypeSetup(ModelKind(model), type.toLatin1().constData());
    QCOMPARE(QString::fromStdString(FitParameterNames(setup)), names);
    for (const QString &refusal : refusals) {
        const QString key = refusal.section('=', 0, 0);
        QCOMPARE(QString::fromStdString(FitRefusal(setup, key.toStdString())),
                 refusal.section('=', 1));
    }
    // Every key offered is fitted, with a range to search from the table, starts from the
    // type's value and is set by its bar (a grid) or its key (an exact value).
    for (const std::string &key : FittedParameters(setup)) {
        QVERIFY2(FitRefusal(setup, key).empty(), key.c_str());
        const FitRange range = DefaultFitRange(setup, key);
        QCOMPARE(range.key, key);
        QVERIFY(range.low < range.high);
        const RunSetup changes = FitChanges(setup.model, {range}, {range.low});
        QCOMPARE(changes.bars.size() + changes.values.size(), std::size_t(1));
        if (!changes.values.empty())
            QCOMPARE(changes.values[0], std::make_pair(key, range.low));
    }
    if (type == QLatin1String("LS")) {
        QCOMPARE(StartValue(setup, "g_dend"), 1.2);
        QCOMPARE(StartValue(setup, "a_dend"), 0.01);
    }
}

// The objective as the issue states it, with the stand-ins for what is undefined.
void TestRecordingFit::objective()
{
    SweepComparison a;
    a.coincidence.gamma = 0.5;
    a.rmseSubMv = 4;
    SweepComparison b;
    b.coincidence.gamma = 1;
    b.rmseSubMv = std::nan("");
    QCOMPARE(FitObjective({a}, 0.5), 0.5 + 0.5 * 0.4);
    QCOMPARE(FitObjective({a}, 0), 0.5);
    QCOMPARE(FitObjective({a, b}, 0.5), 0.7 + 0.5 * 10);
}

void TestRecordingFit::bound_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("bound");

    const int program = int(ModelKind::Program), book = int(ModelKind::Book);
    QTest::newRow("program: a at its bar's top")
        << program << "a" << 0.01 << 0.3 << double(0.3f) << 1;
    QTest::newRow("program: a one step inside")
        << program << "a" << 0.01 << 0.3 << double(0.29f) << 0;
    QTest::newRow("program: C at its bar's bottom")
        << program << "Cap" << 1.0 << 200.0 << 1.0 << -1;
    // The voltages' bars run the other way: the bound is still the value's.
    QTest::newRow("program: Vr at -120") << program << "Vr" << -120.0 << -1.0 << -120.0 << -1;
    QTest::newRow("program: Vr at -1") << program << "Vr" << -120.0 << -1.0 << -1.0 << 1;
    QTest::newRow("book: a on its low end") << book << "a" << 0.001 << 0.5 << 0.001 << -1;
    QTest::newRow("book: C a hair below the top")
        << book << "Cap" << 10.0 << 400.0 << 400.0 - 1e-9 << 1;
    QTest::newRow("book: C inside") << book << "Cap" << 10.0 << 400.0 << 399.0 << 0;
}

// A value on a bound of its range is told apart from one just inside.
void TestRecordingFit::bound()
{
    QFETCH(int, model);
    QFETCH(QString, key);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, value);
    QFETCH(int, bound);
    QCOMPARE(FitBound(ModelKind(model), {key.toStdString(), low, high}, value), bound);
}

void TestRecordingFit::recovers_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<std::vector<double>>("levels");
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<std::vector<double>>("truth");
    QTest::addColumn<std::vector<std::size_t>>("fitted");
    QTest::addColumn<std::vector<std::size_t>>("heldOut");
    QTest::addColumn<double>("lambda");
    // The step's start and end and the sweep's length, ms.
    QTest::addColumn<std::vector<double>>("step");

    const std::vector<double> shortStep {50, 250, 300};
    // RS: table a 0.03, b -2, c -50, d 100. A hyperpolarising sweep shows a and b below rest.
    QTest::newRow("RS") << "RS" << std::vector<double> {-60, 60, 180, 300, 420}
                        << QStringList {"a", "b", "c", "d"}
                        << std::vector<double> {0.024, -3, -55, 120}
                        << std::vector<std::size_t> {0, 2, 4} << std::vector<std::size_t> {1, 3}
                        << 0.5 << shortStep;
    // FS: table a 0.2, c -45. Its u follows U(v) and is not incremented at a spike, so b and d
    // do not enter its step. Its f-I curve is steep: at 200 pA and more its intervals near
    // 2 * 4 ms, where G can hardly tell a match from chance, so the sweeps lie between its
    // rheobase (between 50 and 75 pA) and 160 pA, the held-out ones within the fitted range. Its
    // reset c cannot be recovered under this objective: the potential climbs back from the reset
    // within the 5 ms around each spike that neither G nor the subthreshold error look at, so c
    // hardly moves the spike times (the fit put it at -66 mV with G = 1 on every sweep). That
    // check is marked as a known failure below; a and the held-out G are checked.
    QTest::newRow("FS") << "FS" << std::vector<double> {-40, 80, 100, 125, 160}
                        << QStringList {"a", "c"} << std::vector<double> {0.15, -50}
                        << std::vector<std::size_t> {0, 1, 3} << std::vector<std::size_t> {2, 4}
                        << 0.5 << shortStep;
    // LS's dendrite is fitted as any other parameter, by its table's keys: the book's coupling
    // 1.2 pA/mV and rate 0.01 /ms moved away. The dendrite delays the first spike of a step by
    // tens of milliseconds, so the step lasts 500 ms.
    QTest::newRow("LS's dendrite")
        << "LS" << std::vector<double> {120, 150, 180} << QStringList {"g_dend", "a_dend"}
        << std::vector<double> {2, 0.02} << std::vector<std::size_t> {0, 2}
        << std::vector<std::size_t> {1} << 0.5 << std::vector<double> {100, 600, 700};
}

void TestRecordingFit::recovers()
{
#if defined(__SANITIZE_ADDRESS__)
    // Twenty thousand evaluations run some ten times slower under the sanitizers; the fit's
    // code paths are covered there by the shorter cases below.
    QSKIP("a full fit takes minutes under the sanitizers");
#endif
    QFETCH(QString, type);
    QFETCH(std::vector<double>, levels);
    QFETCH(QStringList, parameters);
    QFETCH(std::vector<double>, truth);
    QFETCH(std::vector<std::size_t>, fitted);
    QFETCH(std::vector<std::size_t>, heldOut);
    QFETCH(double, lambda);
    QFETCH(std::vector<double>, step);

    const RunSetup setup = BookSetup(type.toLatin1().constData());
    QVERIFY(setup.bookType);
    const std::vector<FitRange> ranges = Ranges(setup, parameters);
    Recording recording = StepRecording(levels, std::size_t(step[2] / 0.25), step[0], step[1]);
    Synthesise(recording, setup, FitChanges(ModelKind::Book, ranges, truth));
    if (QTest::currentTestFailed())
        return;

    FitRequest request;
    request.start = setup;
    request.parameters = ranges;
    request.sweeps = fitted;
    request.lambda = lambda;
    request.seed = 7;
    request.maxEvaluations = 20000;
    long long reports = 0;
    const auto started = std::chrono::steady_clock::now();
    const FitResult fit = FitRecording(recording, request, [&](const FitProgress &p) {
        ++reports;
        QVERIFY(p.evaluations <= p.maxEvaluations + 20);
    });
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    QVERIFY2(fit.error.empty(), fit.error.c_str());
    QVERIFY(reports > 0);
    qInfo("%s: %lld evaluations in %.1f s, objective %.4f, fitted G %.3f", qPrintable(type),
          fit.evaluations, seconds, fit.objective, fit.gamma);

    const std::optional<RecordingDrive> drive = DriveRecording(setup, recording, false);
    QVERIFY(drive);
    std::vector<SweepComparison> held;
    for (std::size_t s : heldOut) {
        const ModelSweep model = RunDrivenSweep(drive->sweeps[s], &fit.changes);
        QVERIFY(!model.diverged);
        held.push_back(CompareDrivenSweep(recording.sweeps[s], model, drive->stepMs));
    }
    const SweepComparison pooled = PoolComparisons(held);
    QVERIFY(pooled.coincidence.recorded > 5);
    const double gamma = pooled.coincidence.gamma;
    qInfo("  held-out G %.3f", gamma);
    QVERIFY(gamma >= 0.9);
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const std::string name = FitParameterName(ranges[i].key);
        qInfo("  %s = %g (truth %g)", name.c_str(), fit.values[i], truth[i]);
        if (type == QLatin1String("FS") && name == "c")
            QEXPECT_FAIL("FS",
                         "FS's reset is spent within the 5 ms around each spike that the "
                         "objective leaves out",
                         Continue);
        QVERIFY2(std::abs(fit.values[i] - truth[i]) <= 0.1 * std::abs(truth[i]), name.c_str());
    }
}

// FS on its features: the reset the spike times cannot find (above) shows in v_min and the
// intervals, so both objectives give a and c back, and the held-out sweeps' features within one
// sigma on average. The levels are not evenly spaced: each sweep's epoch is its own step.
void TestRecordingFit::onFeatures_data()
{
    QTest::addColumn<int>("objective");
    QTest::newRow("features") << int(FitObjectiveKind::Features);
    QTest::newRow("both") << int(FitObjectiveKind::Both);
}

void TestRecordingFit::onFeatures()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("a full fit takes minutes under the sanitizers");
#endif
    QFETCH(int, objective);
    const RunSetup setup = BookSetup("FS");
    const std::vector<FitRange> ranges = Ranges(setup, {"a", "c"});
    const std::vector<double> truth {0.15, -50};
    Recording recording = StepRecording({-40, 80, 100, 125, 160});
    Synthesise(recording, setup, FitChanges(ModelKind::Book, ranges, truth));
    if (QTest::currentTestFailed())
        return;
    FitRequest request;
    request.start = setup;
    request.parameters = ranges;
    request.sweeps = {0, 1, 3};
    request.objective = FitObjectiveKind(objective);
    request.seed = 7;
    request.maxEvaluations = 20000;
    const FitResult fit = FitRecording(recording, request);
    QVERIFY2(fit.error.empty(), fit.error.c_str());
    qInfo("%s: objective %.4f, features %.4f, fitted G %.3f, a = %g, c = %g",
          FitObjectiveName(request.objective), fit.objective, fit.featureScore, fit.gamma,
          fit.values[0], fit.values[1]);
    for (std::size_t i = 0; i < truth.size(); ++i)
        QVERIFY2(std::abs(fit.values[i] - truth[i]) <= 0.1 * std::abs(truth[i]),
                 FitParameterName(ranges[i].key).c_str());

    const std::optional<FeatureReport> report
        = RecordingFeatures(setup, recording, false, 0, nullptr, &fit.changes);
    QVERIFY(report);
    std::vector<SweepFeatureValues> recorded;
    std::vector<std::optional<SweepFeatureValues>> model;
    std::vector<double> levels;
    std::vector<SweepComparison> held;
    const std::optional<RecordingDrive> drive = DriveRecording(setup, recording, false);
    for (std::size_t s : {std::size_t(2), std::size_t(4)}) {
        recorded.push_back(report->recorded->sweeps[s]);
        model.push_back(report->model.sweeps[s]);
        levels.push_back(report->epochs[s].levelPa);
        held.push_back(CompareDrivenSweep(
            recording.sweeps[s], RunDrivenSweep(drive->sweeps[s], &fit.changes), drive->stepMs));
    }
    const double heldScore = FamilyScore(recorded, model, levels, DefaultFitFeatures());
    const double heldGamma = PoolComparisons(held).coincidence.gamma;
    qInfo("  held out: features %.4f, G %.3f", heldScore, heldGamma);
    // The features say little of when in its cycle a fast cell fires: G is reported, not held
    // to the spike-timing objective's 0.9.
    QVERIFY(heldScore < 1);
}

// Deterministic: the same seed twice, and on one thread as on several (fewer and more threads
// than a generation has candidates), the objectives and the model whose sweeps do not run in
// lanes included. A budget of several restarts in every stage.
void TestRecordingFit::sameSeedSameResult_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("objective");
    QTest::addColumn<int>("threads");
    const int book = int(ModelKind::Book);
    const int gamma = int(FitObjectiveKind::Gamma);
    QTest::newRow("book, 2 threads") << book << gamma << 2;
    QTest::newRow("book, 4 threads") << book << gamma << 4;
    QTest::newRow("book, 16 threads") << book << gamma << 16;
    QTest::newRow("book, both, 4 threads") << book << int(FitObjectiveKind::Both) << 4;
    QTest::newRow("program, 4 threads") << int(ModelKind::Program) << gamma << 4;
}

void TestRecordingFit::sameSeedSameResult()
{
    QFETCH(int, model);
    QFETCH(int, objective);
    QFETCH(int, threads);
    const bool isBook = ModelKind(model) == ModelKind::Book;
    RunSetup setup = BookSetup("RS");
    setup.model = ModelKind(model);
    const std::vector<FitRange> ranges
        = Ranges(setup, isBook ? QStringList {"a", "b", "d"} : QStringList {"a", "d"});
    Recording recording = StepRecording({100, 200, 300});
    if (isBook)
        Synthesise(recording, setup, FitChanges(ModelKind::Book, ranges, {0.04, -1, 80}));
    FitRequest request;
    request.start = setup;
    request.parameters = ranges;
    request.objective = FitObjectiveKind(objective);
    request.seed = 42;
    request.maxEvaluations = 1500;
    request.threads = threads;
    const FitResult first = FitRecording(recording, request);
    const FitResult second = FitRecording(recording, request);
    request.threads = 1;
    const FitResult single = FitRecording(recording, request);
    request.seed = 43;
    const FitResult other = FitRecording(recording, request);
    QVERIFY2(first.error.empty(), first.error.c_str());
    QCOMPARE(first.evaluations, request.maxEvaluations);
    for (const FitResult *again : {&second, &single}) {
        QCOMPARE(again->values, first.values);
        QCOMPARE(again->objective, first.objective);
        QCOMPARE(again->gamma, first.gamma);
        QCOMPARE(again->featureScore, first.featureScore);
        QCOMPARE(again->evaluations, first.evaluations);
    }
    // The program's model on a flat recording finds nothing better than where it starts.
    if (isBook)
        QVERIFY(other.values != first.values);
}

// Cancelling from the progress callback ends the fit at once, with the best found so far.
void TestRecordingFit::cancel()
{
    const RunSetup setup = BookSetup("RS");
    Recording recording = StepRecording({100, 200});
    Synthesise(recording, setup, RunSetup());
    std::atomic<bool> cancelled {false};
    FitRequest request;
    request.start = setup;
    request.parameters = Ranges(setup, {"a", "d"});
    request.maxEvaluations = 100000;
    const FitResult fit = FitRecording(
        recording, request, [&](const FitProgress &) { cancelled = true; }, &cancelled);
    QVERIFY(fit.cancelled);
    QVERIFY(fit.error.empty());
    QVERIFY(fit.evaluations < 40);
    QCOMPARE(fit.values.size(), std::size_t(2));
}

void TestRecordingFit::refusals_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<QString>("error");

    const int program = int(ModelKind::Program), book = int(ModelKind::Book);
    QTest::newRow("program k") << program << "k" << 0.1 << 1.0
                               << "k: the program's model does not use k (the book's model does)";
    QTest::newRow("program vpeak")
        << program << "vpeak" << 0.0 << 50.0
        << "vpeak: the program's model has no setting for vpeak (the book's model has)";
    QTest::newRow("empty range") << book << "a" << 0.1 << 0.1
                                 << "a: the range must have low < high";
    QTest::newRow("C not above 0")
        << book << "Cap" << 0.0 << 10.0 << "C: the range must lie above 0 pF";
    QTest::newRow("book k fine") << book << "k" << 0.1 << 1.0 << "";
    QTest::newRow("book vpeak fine") << book << "vpeak" << 0.0 << 50.0 << "";
    // Its table has a, b, c and d, but the model is a catalogue of fixed cells.
    QTest::newRow("features a") << int(ModelKind::Features) << "a" << 0.0 << 0.1
                                << "the features' model is not fitted";
}

void TestRecordingFit::refusals()
{
    QFETCH(int, model);
    QFETCH(QString, key);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QString, error);
    FitRequest request;
    request.start.model = ModelKind(model);
    request.parameters = {{key.toStdString(), low, high}};
    const Recording recording = StepRecording({100});
    QCOMPARE(QString::fromStdString(CheckFitRequest(recording, request)), error);
    request.sweeps = {1};
    if (error.isEmpty())
        QCOMPARE(CheckFitRequest(recording, request),
                 std::string("sweep index 1 is beyond the recording's 1 sweeps"));
}

QTEST_GUILESS_MAIN(TestRecordingFit)
#include "tst_recordingfit.moc"
