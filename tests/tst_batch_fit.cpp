// SPDX-License-Identifier: GPL-3.0-or-later
// --fit: the batch mode fits the model to a recording, writes the fitted parameter file and
// prints the rows of --compare with the fitted parameters. Bad arguments are one line on stderr,
// exit code 2 and no file.
#include "BookModel.h"
#include "ParameterFile.h"
#include "Presets.h"
#include "RecordingRun.h"
#include "tst_batch_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <sstream>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The sweeps of cell, one a level: the level from sweep time from to to ms, 0 pA elsewhere,
// sampled every interval ms, as CSV sweep,t_ms,v_mV,I_pA.
void WriteCell(const QString &path, const RunSetup &cell, const std::vector<double> &levels,
               double interval, int samples, double from, double to)
{
    // The stimulus is built as if it had been recorded and the cell is then driven with it, so the
    // file holds the model's own answer to the currents beside it.
    Recording recording;
    for (std::size_t n = 0; n < levels.size(); ++n) {
        RecordedSweep sweep;
        sweep.number = int(n);
        sweep.intervalMs = interval;
        // The zeros only give the voltage the length of the stimulus. What reaches the file is the
        // model's voltage, written further down.
        sweep.voltageMv.assign(std::size_t(samples), 0.0f);
        // The step is half-open: the sample at from carries the level, the one at to is back at 0.
        // With interval 1, from 50 and to 350, samples 50 to 349 carry it, 300 in all.
        for (int i = 0; i < samples; ++i)
            sweep.stimulusPa.push_back(
                float(i * interval >= from && i * interval < to ? levels[n] : 0));
        recording.sweeps.push_back(sweep);
    }
    // A failed QVERIFY in this helper marks the test as failed but returns from the helper alone.
    // A caller with more to do has to ask QTest::currentTestFailed() before it goes on.
    const std::optional<RecordingDrive> drive = DriveRecording(cell, recording, false);
    QVERIFY(drive);
    // The stream keeps its default of six significant digits, so -60.12348 is written as -60.1235.
    // That rounding is why fits() allows a small subthreshold error instead of asking for 0. The
    // file is flushed and closed when the function returns, before a run reads it.
    std::ofstream file(path.toStdString());
    file << "sweep,t_ms,v_mV,I_pA\n";
    for (std::size_t s = 0; s < recording.sweeps.size(); ++s) {
        const ModelSweep model = RunDrivenSweep(drive->sweeps[s]);
        // The model's sweep may be longer than the recorded one; only its first samples values are
        // written. A shorter one would be read past its end below.
        QVERIFY(model.v.size() >= std::size_t(samples));
        for (int i = 0; i < samples; ++i)
            file << s << ',' << i * interval << ',' << model.v[std::size_t(i)] << ','
                 << recording.sweeps[s].stimulusPa[std::size_t(i)] << '\n';
    }
}

// Three sweeps of the program's RS with a = 0.05, d = 60, steps of 40, 60 and 80 pA.
void WriteKnownCell(const QString &path)
{
    // The 400 samples of 1 ms make sweeps of 400 ms, with 50 ms of rest on both sides of the step.
    // fits() expects exactly the two values set here, so a change to them has to be made there as
    // well.
    RunSetup cell;
    cell.type = FindPreset("RS");
    cell.bars = {{BarId::A, 5}, {BarId::D, 60}};
    WriteCell(path, cell, {40, 60, 80}, 1, 400, 50, 350);
}

// A file that can't be opened, text that isn't JSON and JSON that isn't an object all give an
// empty object. A key that is absent then reads as 0 or as an empty string, so a failure shows up
// in the comparisons of the calling test.
QJsonObject ReadJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Both sides of a key comparison are sorted the same way, so a test checks which keys are there
// and not their order. An extra key fails it just as a missing one does.
QStringList Keys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Lets the expected keys be listed in the order a reader thinks of them; the sort then matches
// that of Keys().
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// The tests share one recording, which initTestCase() writes and the others only read. Those that
// write into the shared folder use a file name of their own, so that none finds the output of
// another; badArguments() relies on this when it checks that its output doesn't exist. Tests that
// need links, spare inputs or an empty folder make a scratch folder for each row.
class TestBatchFit : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests and skips them if it fails, so they can take the
    // recording as given.
    void initTestCase();
    void fits();
    void bookFileHoldsTheWholeRun();
    void boundIsMarked();
    void dendriteFitted();
    void badArguments_data();
    void badArguments();
    void outputOverInput_data();
    void outputOverInput();
    void writeErrorKeepsItsReason_data();
    void writeErrorKeepsItsReason();

private:
    // Removed with all it holds when the test object is destroyed.
    QTemporaryDir dir;
    // Full path of the known cell's CSV, empty until initTestCase() has run.
    QString recording;
};

void TestBatchFit::initTestCase()
{
    QVERIFY(dir.isValid());
    recording = dir.filePath("cell.csv");
    WriteKnownCell(recording);
}

// The known cell comes back, on the bars' grid, from the type's own values; sweep 1 is held
// out, and every sweep gets its row.
void TestBatchFit::fits()
{
    const QString output = dir.filePath("fit.spikarium");
    // The evaluations and lambda are left out on purpose of this list, so the 20000 and 0.5
    // checked further down are the defaults.
    const QStringList args {"--type",       "RS",  "--fit",  recording, "--fit-params", "a,d",
                            "--fit-sweeps", "0,2", "--seed", "3",       "--output",     output};
    const BatchResult run = Batch(args);
    // Standard error is compared before the exit code, so a failing run shows its message in the
    // test log. Being empty, it also shows that neither value ended on a bound, which would have
    // brought a warning.
    QCOMPARE(run.err, std::string());
    QCOMPARE(run.code, 0);
    const ParameterFileResult file = ReadParameterFile(output);
    QVERIFY(file.parameters);
    // Compared without a tolerance: the fit has to land on the very grid values the cell was made
    // with, and the file has to read back to the same floats.
    QCOMPARE(file.parameters->Parameter(BarId::A), std::optional<float>(0.05f));
    QCOMPARE(file.parameters->Parameter(BarId::D), std::optional<float>(60.0f));
    QCOMPARE(run.out.substr(0, run.out.find('\n')),
             std::string("sweep,spikes_recorded,spikes_model,gamma,rmse_sub_mV,fitted"));
    std::istringstream rows(run.out);
    std::string line;
    std::getline(rows, line);
    int count = 0;
    while (std::getline(rows, line)) {
        // Two characters are enough for the number and its comma because the sweeps are 0 to 2.
        // From sweep 10 on this comparison would no longer fit.
        QCOMPARE(line.substr(0, 2), std::to_string(count) + ",");
        // A perfect match: gamma 1, no subthreshold error beyond the CSV's rounding.
        std::vector<std::string> fields;
        // std::getline gives no field for an empty end of line: "1,5,5,1,0.001," splits into five
        // fields, not six. The size check catches that before the fields are indexed.
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, ',');)
            fields.push_back(f);
        QCOMPARE(fields.size(), std::size_t(6));
        QCOMPARE(fields[1], fields[2]);
        QCOMPARE(fields[3], std::string("1"));
        QVERIFY2(std::stod(fields[4]) < 0.01, line.c_str());
        // Sweep 1 is missing from --fit-sweeps 0,2, so its row says 0 for fitted; the other two
        // say 1.
        QCOMPARE(fields[5], std::string(count == 1 ? "0" : "1"));
        ++count;
    }
    // Without this a run that printed the header alone would pass, since the loop would have
    // nothing to check.
    QCOMPARE(count, 3);

    // Every value of the run, as the window saves it, and what the fit did.
    const QJsonObject json = ReadJson(output);
    // The program's model writes neither model, vpeak nor dt; the book's file in
    // bookFileHoldsTheWholeRun() has all three.
    QCOMPARE(Keys(json),
             Sorted({"format", "version", "type", "Cap", "Vr", "Vt", "k", "a", "b", "c", "d",
                     "current", "time_base", "window", "fit"}));
    const QJsonObject fit = json["fit"].toObject();
    QCOMPARE(Keys(fit),
             Sorted({"recording", "sweeps", "held_out", "parameters", "objective", "lambda", "seed",
                     "evaluations", "evaluations_run", "objective_value", "gamma_fitted",
                     "gamma_held_out"}));
    QCOMPARE(fit["objective"].toString(), QString("gamma"));
    QCOMPARE(fit["recording"].toString(), recording);
    QCOMPARE(fit["sweeps"].toArray(), QJsonArray({0, 2}));
    // The held-out sweeps are those of the recording that --fit-sweeps leaves out.
    QCOMPARE(fit["held_out"].toArray(), QJsonArray({1}));
    QCOMPARE(fit["seed"].toInt(), 3);
    // This is the budget. How many evaluations were really made is noted apart, as
    // evaluations_run.
    QCOMPARE(fit["evaluations"].toInt(), 20000);
    QCOMPARE(fit["lambda"].toDouble(), 0.5);
    QCOMPARE(fit["gamma_fitted"].toDouble(), 1.0);
    // The held-out sweep matches as well as the fitted ones because it comes from the same cell,
    // whose parameters were found exactly.
    QCOMPARE(fit["gamma_held_out"].toDouble(), 1.0);
    const QJsonArray parameters = fit["parameters"].toArray();
    QCOMPARE(parameters.size(), 2);
    // The whole object is compared, with exact doubles. The float 0.05f widened to a double is
    // 0.0500000007..., which would not equal 0.05, so the file has to hold the short decimal
    // value.
    QCOMPARE(
        parameters[0].toObject(),
        QJsonObject({{"name", "a"}, {"low", 0.01}, {"high", 0.3}, {"value", 0.05}, {"bound", ""}}));
    // The entries stand in the order of --fit-params, here a and then d.
    QCOMPARE(parameters[1].toObject()["name"].toString(), QString("d"));
    QCOMPARE(parameters[1].toObject()["high"].toDouble(), 200.0);

    // The same seed, the same file.
    QFile first(output);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray bytes = first.readAll();
    first.close();
    QCOMPARE(Batch(args).code, 0);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), bytes);
}

// The book's model: the file holds every value of the run, not only those fitted, and the fit's
// own settings come from the options.
void TestBatchFit::bookFileHoldsTheWholeRun()
{
    const QString output = dir.filePath("book.spikarium");
    // Without --fit-sweeps every sweep of the recording is fitted and none is held out.
    const BatchResult run
        = Batch({"--model", "book", "--type", "RS", "--fit", recording, "--fit-params", "a,b",
                 "--fit-evaluations", "40", "--fit-lambda", "0", "--output", output});
    QCOMPARE(run.code, 0);
    const QJsonObject json = ReadJson(output);
    QCOMPARE(Keys(json),
             Sorted({"format", "version", "model", "type", "Cap", "Vr", "Vt", "k", "a", "b", "c",
                     "d", "vpeak", "dt", "current", "time_base", "window", "fit"}));
    QCOMPARE(json["model"].toString(), QString("book"));
    const QJsonObject fit = json["fit"].toObject();
    QCOMPARE(fit["evaluations"].toInt(), 40);
    // The budget is a ceiling: the search may stop before it is used up.
    QVERIFY(fit["evaluations_run"].toInt() <= 40);
    QCOMPARE(fit["lambda"].toDouble(), 0.0);
    QCOMPARE(fit["sweeps"].toArray(), QJsonArray({0, 1, 2}));
    QCOMPARE(fit["held_out"].toArray(), QJsonArray());
    // With no sweep held out there is no gamma to report. isNull() is true for a JSON null but not
    // for an absent key, so the key has to be written even then.
    QVERIFY(fit["gamma_held_out"].isNull());
    // The fitted values are the file's own.
    const QJsonArray parameters = fit["parameters"].toArray();
    QCOMPARE(parameters[0].toObject()["value"].toDouble(), json["a"].toDouble());
    QCOMPARE(parameters[1].toObject()["value"].toDouble(), json["b"].toDouble());
    // The file reads back, its note of the fit included.
    QVERIFY(ReadParameterFile(output).parameters);
}

// A value that ends on its range's bound is named on standard error and in the file. One
// evaluation keeps the start: a = 0.3 and d = 200 at the top of their bars, b inside.
void TestBatchFit::boundIsMarked()
{
    const QString output = dir.filePath("bound.spikarium");
    // --set moves the start of the fit, and a single evaluation leaves no room to move away from
    // it. The order of the --set options is the reverse of --fit-params, which shows that the
    // warning below follows the latter.
    const BatchResult run
        = Batch({"--type", "RS", "--set", "d=200", "--set", "a=0.3", "--fit", recording,
                 "--fit-params", "a,d,b", "--fit-evaluations", "1", "--output", output});
    QCOMPARE(run.code, 0);
    // A value on its bound is a warning only: the exit code stays 0 and the file is written. b
    // isn't named because it lies inside its range.
    QCOMPARE(run.err,
             std::string("spikarium: warning: --fit: on the bound of their range, the best may "
                         "lie beyond it: a = 0.3 (high end of 0.01 to 0.3), d = 200 (high end "
                         "of 1 to 200)\n"));
    const QJsonArray parameters = ReadJson(output)["fit"].toObject()["parameters"].toArray();
    QCOMPARE(parameters[0].toObject()["bound"].toString(), QString("high"));
    QCOMPARE(parameters[1].toObject()["bound"].toString(), QString("high"));
    QCOMPARE(parameters[2].toObject()["bound"].toString(), QString(""));
    QCOMPARE(ReadJson(output)["fit"].toObject()["evaluations_run"].toInt(), 1);
}

// LS's dendrite by its table's keys: from a recording of the two-compartment cell with g_dend 2
// and a_dend 0.02 (the book's: 1.2 and 0.01), under their keys in the fit's note and the file.
void TestBatchFit::dendriteFitted()
{
    // No WriteKnownCell() here: the dendrite's keys belong to the book's LS, so the cell is given
    // by its book type and by values under the table's keys.
    RunSetup cell;
    cell.model = ModelKind::Book;
    cell.bookType = FindBookType("LS");
    cell.values = {{"g_dend", 2}, {"a_dend", 0.02}};
    const QString ls = dir.filePath("ls.csv");
    // The 2800 samples of 0.25 ms make 700 ms a sweep, and the step from 100 to 600 ms covers
    // samples 400 to 2399.
    WriteCell(ls, cell, {120, 180}, 0.25, 2800, 100, 600);
    // A check that failed inside WriteCell() has returned from that function alone; going on would
    // fit a missing or incomplete file.
    if (QTest::currentTestFailed())
        return;
    const QString output = dir.filePath("ls.spikarium");
    // A_DEND is given in capitals to show that names are matched whatever their case; the note and
    // the file then use the table's spelling, a_dend.
    const BatchResult run
        = Batch({"--model", "book", "--type", "LS", "--fit", ls, "--fit-params", "g_dend,A_DEND",
                 "--fit-evaluations", "1500", "--output", output});
    QCOMPARE(run.err, std::string());
    QCOMPARE(run.code, 0);
    const QJsonObject json = ReadJson(output);
    const QJsonArray parameters = json["fit"].toObject()["parameters"].toArray();
    QCOMPARE(parameters.size(), 2);
    QCOMPARE(parameters[0].toObject()["name"].toString(), QString("g_dend"));
    QCOMPARE(parameters[1].toObject()["name"].toString(), QString("a_dend"));
    QCOMPARE(parameters[0].toObject()["low"].toDouble(), 0.0);
    QCOMPARE(parameters[0].toObject()["high"].toDouble(), 5.0);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject p = parameters[i].toObject();
        const double value = p["value"].toDouble();
        // The file runs what the note reports.
        QCOMPARE(json[p["name"].toString()].toDouble(), value);
        // Within 10 percent means 1.8 to 2.2 for g_dend and 0.018 to 0.022 for a_dend. The book's
        // own 1.2 and 0.01 lie outside, so a fit that never left them would fail.
        const double truth = i == 0 ? 2 : 0.02;
        QVERIFY2(std::abs(value - truth) <= 0.1 * truth, qPrintable(p["name"].toString()));
    }
    QCOMPARE(json["fit"].toObject()["gamma_fitted"].toDouble(), 1.0);
}

// Each row is a command line and the message it has to give, without the leading "spikarium: " and
// the line end. badArguments() fills in the placeholders: @REC@, @OUT@ and @DIR@ in the arguments,
// but @DIR@ alone in the message. An empty message means that just the start of the line is
// checked.
void TestBatchFit::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    const QString rec = QStringLiteral("@REC@");
    const QString out = QStringLiteral("@OUT@");
    QTest::newRow("no parameters") << QStringList {"--type", "RS", "--fit", rec, "--output", out}
                                   << "--fit needs --fit-params, e.g. --fit-params a,b,c,d";
    QTest::newRow("no output")
        << QStringList {"--type", "RS", "--fit", rec, "--fit-params", "a"}
        << "--fit needs --output FILE for the fitted parameter file (the rows go to standard "
           "output)";
    // The wrong name comes second, after a valid one, so the whole list has to be checked and the
    // message has to name the right item.
    QTest::newRow("unknown parameter")
        << QStringList {"--type", "RS", "--fit", rec, "--fit-params", "a,e", "--output", out}
        << "--fit-params: unknown parameter 'e': use C, k, vr, vt, vpeak, a, b, c or d";
    // The names known are the model's table's: LS adds its dendrite's.
    QTest::newRow("unknown parameter in LS")
        << QStringList {"--model", "book",         "--type", "LS",       "--fit",
                        rec,       "--fit-params", "e",      "--output", out}
        << "--fit-params: unknown parameter 'e': use C, k, vr, vt, vpeak, a, b, c, d, g_dend or "
           "a_dend";
    QTest::newRow("unknown parameter in the book's RS")
        << QStringList {"--model", "book",         "--type", "RS",       "--fit",
                        rec,       "--fit-params", "vd",     "--output", out}
        << "--fit-params: unknown parameter 'vd': use C, k, vr, vt, vpeak, a, b, c or d";
    // A key of another cell type's table is no name of this one's.
    QTest::newRow("g_dend in the program's LS")
        << QStringList {"--type", "LS", "--fit", rec, "--fit-params", "g_dend", "--output", out}
        << "--fit-params: unknown parameter 'g_dend': use C, k, vr, vt, vpeak, a, b, c or d";
    // dt is a name the book's model knows but doesn't fit, so it gets a message of its own and not
    // the one for unknown names.
    QTest::newRow("the book's step")
        << QStringList {"--model", "book",         "--type", "RS",       "--fit",
                        rec,       "--fit-params", "dt",     "--output", out}
        << "--fit-params dt: the book's model does not fit dt";
    // k is among the names listed as usable, yet the program's model has no use for it. The
    // message says so instead of calling it unknown.
    QTest::newRow("k in the program's model")
        << QStringList {"--type", "RS", "--fit", rec, "--fit-params", "k", "--output", out}
        << "--fit-params k: the program's model does not use k (the book's model does)";
    QTest::newRow("twice") << QStringList {"--type",       "RS",  "--fit",    rec,
                                           "--fit-params", "a,a", "--output", out}
                           << "--fit: a is named twice";
    QTest::newRow("empty item") << QStringList {"--type",       "RS",   "--fit",    rec,
                                                "--fit-params", "a,,b", "--output", out}
                                << "--fit-params needs a list such as a,b,c,d";
    // The recording has sweeps 0 to 2. Sweep 0 is fine, so the message names 7 alone.
    QTest::newRow("no such sweep")
        << QStringList {"--type", "RS",           "--fit", rec,        "--fit-params",
                        "a",      "--fit-sweeps", "0,7",   "--output", out}
        << "--fit-sweeps: the recording has no sweep 7";
    QTest::newRow("bad sweep list")
        << QStringList {"--type", "RS",           "--fit", rec,        "--fit-params",
                        "a",      "--fit-sweeps", "x",     "--output", out}
        << "--fit-sweeps 'x': expected sweep numbers such as 0,2,4";
    // The upper end, 4294967295, is 2^32 - 1, the largest unsigned 32-bit number.
    QTest::newRow("bad seed") << QStringList {"--type", "RS", "--fit",    rec, "--fit-params", "a",
                                              "--seed", "-1", "--output", out}
                              << "--seed '-1': expected a whole number from 0 to 4294967295";
    // One message covers all five options that mean nothing without --fit; this row and the next
    // reach it through different ones.
    QTest::newRow("seed without fit")
        << QStringList {"--type", "RS", "--seed", "3"}
        << "--fit-params, --fit-sweeps, --fit-evaluations, --fit-lambda and --seed belong to --fit";
    QTest::newRow("evaluations without fit")
        << QStringList {"--type", "RS", "--fit-evaluations", "10"}
        << "--fit-params, --fit-sweeps, --fit-evaluations, --fit-lambda and --seed belong to --fit";
    QTest::newRow("no evaluation")
        << QStringList {"--type",
                        "RS",
                        "--fit",
                        rec,
                        "--fit-params",
                        "a",
                        "--fit-evaluations",
                        "0",
                        "--output",
                        out}
        << "--fit-evaluations '0': expected a whole number from 1 to 100000000";
    // 1e3 is 1000 and would be within the range, but only plain digits count as a whole number
    // here.
    QTest::newRow("evaluations not whole")
        << QStringList {"--type",
                        "RS",
                        "--fit",
                        rec,
                        "--fit-params",
                        "a",
                        "--fit-evaluations",
                        "1e3",
                        "--output",
                        out}
        << "--fit-evaluations '1e3': expected a whole number from 1 to 100000000";
    QTest::newRow("negative lambda")
        << QStringList {"--type", "RS",           "--fit", rec,        "--fit-params",
                        "a",      "--fit-lambda", "-0.1",  "--output", out}
        << "--fit-lambda '-0.1': expected a number from 0 to 100";
    // Many number parsers accept nan, and it compares false with both ends of a range, so a test
    // for "below 0 or above 100" alone would let it through.
    QTest::newRow("lambda not a number")
        << QStringList {"--type", "RS",           "--fit", rec,        "--fit-params",
                        "a",      "--fit-lambda", "nan",   "--output", out}
        << "--fit-lambda 'nan': expected a number from 0 to 100";
    // Refused before the fit, which would take days with this budget.
    QTest::newRow("output's folder missing")
        << QStringList {"--type",
                        "RS",
                        "--fit",
                        rec,
                        "--fit-evaluations",
                        "100000000",
                        "--fit-params",
                        "a,b,c,d",
                        "--output",
                        "@DIR@/missing/fit.spikarium"}
        << "cannot write '@DIR@/missing/fit.spikarium': No such file or directory";
    QTest::newRow("with compare")
        << QStringList {"--type", "RS",           "--fit", rec,        "--compare",
                        rec,      "--fit-params", "a",     "--output", out}
        << "--fit runs one sweep per recorded sweep: it takes neither --compare nor --fi nor "
           "--ticks nor --sweeps nor --spikes";
    // The message is left empty, so the text after the opening quote of the path isn't compared.
    QTest::newRow("missing recording")
        << QStringList {"--type",       "RS", "--fit",    "@DIR@/none.csv",
                        "--fit-params", "a",  "--output", out}
        << "";
}

void TestBatchFit::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // No test or row may create this file: its absence at the end is the proof that a refused run
    // wrote nothing.
    const QString out = dir.filePath("bad.spikarium");
    for (QString &arg : args) {
        arg.replace("@REC@", recording);
        arg.replace("@OUT@", out);
        arg.replace("@DIR@", dir.path());
    }
    message.replace("@DIR@", dir.path());
    const BatchResult run = Batch(args);
    QCOMPARE(run.code, 2);
    QCOMPARE(run.out, std::string());
    // Exactly one line end, so the error is a single line even where its text isn't compared.
    QCOMPARE(std::count(run.err.begin(), run.err.end(), '\n'), 1L);
    // rfind() with position 0 can match at the very start alone, which makes it a test for the
    // prefix.
    if (!message.isEmpty())
        QCOMPARE(QString::fromStdString(run.err), "spikarium: " + message + "\n");
    else
        QVERIFY(run.err.rfind("spikarium: --fit '", 0) == 0);
    QVERIFY(!QFile::exists(out));
}

// The input column also selects the command line that outputOverInput() builds, and alias the way
// it names the output. A new value in either needs a branch there, or it falls through to --fit or
// to the same name.
void TestBatchFit::outputOverInput_data()
{
    QTest::addColumn<QString>("input"); // the option reading the file the output names
    QTest::addColumn<QString>("alias"); // how --output names it
    QTest::newRow("--fit, the same name") << "--fit"
                                          << "same";
    QTest::newRow("--fit, a symbolic link") << "--fit"
                                            << "symlink";
    // A hard link is a second name with no path leading back to the first, so comparing resolved
    // paths can't find it; the identity of the file itself has to be compared.
    QTest::newRow("--fit, a hard link") << "--fit"
                                        << "hardlink";
    QTest::newRow("--compare, another spelling") << "--compare"
                                                 << "dotted";
    QTest::newRow("--params") << "--params"
                              << "same";
    QTest::newRow("--protocol") << "--protocol"
                                << "same";
}

// An output that is one of the run's inputs, under any name, is refused before anything runs,
// and the input stays as it was.
void TestBatchFit::outputOverInput()
{
    QFETCH(QString, input);
    QFETCH(QString, alias);
    // Every row gets fresh inputs and links, and works on a copy of the recording, so an input
    // overwritten by mistake would not spoil the other tests.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString cell = scratch.filePath("cell.csv");
    QVERIFY(QFile::copy(recording, cell));
    const QString params = scratch.filePath("cell.spikarium");
    // A fit of one evaluation is the quickest way to a valid parameter file for the --params row.
    // The output here is a new name, so this run has to succeed.
    QCOMPARE(Batch({"--type", "RS", "--fit", cell, "--fit-params", "a", "--fit-evaluations", "1",
                    "--output", params})
                 .code,
             0);
    const QString protocol = scratch.filePath("step.spikarium-protocol");
    {
        // The inner block ends the life of the QFile, which flushes and closes it before a run
        // reads the protocol.
        QFile file(protocol);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format": "spikarium-protocol", "version": 1, "holding": 0,)"
                   R"( "sweeps": 1, "epochs": [{"shape": "step", "start": 10, "duration": 100,)"
                   R"( "level": 50}]})");
    }
    // --fit and --compare both read the recording, so they share the last case.
    const QString file = input == "--params" ? params : input == "--protocol" ? protocol : cell;
    QString output = file;
    if (alias == "symlink") {
        output = scratch.filePath("link");
        QVERIFY(QFile::link(file, output));
    } else if (alias == "hardlink") {
        output = scratch.filePath("hard");
        // The link is made in the folder of its target because a hard link can't cross file
        // systems. encodeName() turns the path into the bytes the system call takes.
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(output).constData()),
                 0);
    } else if (alias == "dotted") {
        output = scratch.path() + "/./" + QFileInfo(file).fileName();
    }
    QStringList args;
    if (input == "--compare")
        args = QStringList {"--type", "RS", "--compare", cell};
    else if (input == "--params")
        args = QStringList {"--params", params, "--ticks", "3"};
    else if (input == "--protocol")
        args = QStringList {"--type", "RS", "--protocol", protocol, "--ticks", "3"};
    else
        args = QStringList {"--type", "RS", "--fit", cell, "--fit-params", "a"};
    args << "--output" << output;

    // The content is taken before the run, since afterwards there would be nothing left to compare
    // an overwritten input with.
    QFile before(file);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    const BatchResult run = Batch(args);
    QCOMPARE(run.code, 2);
    // The message repeats the output as it was typed, link or dotted path included, and names the
    // option that reads the same file.
    QCOMPARE(QString::fromStdString(run.err),
             "spikarium: --output '" + output + "' is the file " + input
                 + " reads: write to another file\n");
    QVERIFY(before.open(QIODevice::ReadOnly));
    QCOMPARE(before.readAll(), bytes);
}

void TestBatchFit::writeErrorKeepsItsReason_data()
{
    // The two rows fail with different system errors, so a fixed text in the program could not
    // satisfy both.
    QTest::addColumn<bool>("device"); // /dev/full, or a regular file beyond the size limit
    QTest::newRow("a full device") << true;
    QTest::newRow("a file beyond the size limit") << false;
}

// A write that fails carries the system's reason, not a generic one, and leaves nothing.
void TestBatchFit::writeErrorKeepsItsReason()
{
    QFETCH(bool, device);
    // The device exists on Linux but not on every Unix, hence the skip.
    if (device && ::access("/dev/full", W_OK) != 0)
        QSKIP("no /dev/full");
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString output = device ? QString("/dev/full") : scratch.filePath("fit.spikarium");
    const QStringList args {
        "--type", "RS",       "--fit", recording, "--fit-params", "a", "--fit-evaluations",
        "1",      "--output", output};
    rlimit saved {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, the write
    // fails with EFBIG instead, and the program can report it.
    const auto previousXfsz = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
    // restored without privileges.
    rlimit small = saved;
    // 64 bytes is less than the parameter file needs, so the write fails on the way and not at the
    // opening of the file.
    small.rlim_cur = 64;
    if (!device)
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const BatchResult run = Batch(args);
    // The limit and the signal are restored before any comparison, because a failed QCOMPARE
    // returns at once and would leave the small limit to the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousXfsz);
    QCOMPARE(run.code, 2);
    // No rows are printed when the parameter file can't be written, even though the fit itself was
    // done.
    QCOMPARE(run.out, std::string());
    QCOMPARE(QString::fromStdString(run.err),
             "spikarium: cannot write '" + output
                 + "': " + (device ? "No space left on device" : "File too large") + "\n");
    // Hidden entries are listed too, so a temporary file left beside the output would fail the
    // test as much as a partial output. The device row writes nothing into this folder and has
    // nothing to check.
    if (!device)
        QCOMPARE(
            QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBatchFit)
#include "tst_batch_fit.moc"
