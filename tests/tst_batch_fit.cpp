// SPDX-License-Identifier: GPL-3.0-or-later
// --fit: the batch mode fits the model to a recording, writes the fitted parameter file and
// prints the rows of --compare with the fitted parameters. Bad arguments are one line on stderr,
// exit code 2 and no file.
#include "ParameterFile.h"
#include "Presets.h"
#include "RecordingRun.h"
#include "tst_batch_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <sstream>

namespace {

// Three sweeps of the program's RS with a = 0.05, d = 60, steps of 40, 60 and 80 pA, as CSV
// sweep,t_ms,v_mV,I_pA.
void WriteKnownCell(const QString &path)
{
    RunSetup cell;
    cell.type = FindPreset("RS");
    cell.bars = {{BarId::A, 5}, {BarId::D, 60}};
    Recording recording;
    for (int n = 0; n < 3; ++n) {
        RecordedSweep sweep;
        sweep.number = n;
        sweep.intervalMs = 1;
        sweep.voltageMv.assign(400, 0.0f);
        for (int i = 0; i < 400; ++i)
            sweep.stimulusPa.push_back(float(i >= 50 && i < 350 ? 40 + 20 * n : 0));
        recording.sweeps.push_back(sweep);
    }
    const std::optional<RecordingDrive> drive = DriveRecording(cell, recording, false);
    QVERIFY(drive);
    std::ofstream file(path.toStdString());
    file << "sweep,t_ms,v_mV,I_pA\n";
    for (std::size_t s = 0; s < recording.sweeps.size(); ++s) {
        const ModelSweep model = RunDrivenSweep(drive->sweeps[s]);
        for (std::size_t i = 0; i < 400; ++i)
            file << s << ',' << i << ',' << model.v[i] << ',' << recording.sweeps[s].stimulusPa[i]
                 << '\n';
    }
}

} // namespace

class TestBatchFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fits();
    void badArguments_data();
    void badArguments();

private:
    QTemporaryDir dir;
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
    const QStringList args {"--type",       "RS",  "--fit",  recording, "--fit-params", "a,d",
                            "--fit-sweeps", "0,2", "--seed", "3",       "--output",     output};
    const BatchResult run = Batch(args);
    QCOMPARE(run.err, std::string());
    QCOMPARE(run.code, 0);
    const ParameterFileResult file = ReadParameterFile(output);
    QVERIFY(file.parameters);
    QCOMPARE(file.parameters->Parameter(BarId::A), std::optional<float>(0.05f));
    QCOMPARE(file.parameters->Parameter(BarId::D), std::optional<float>(60.0f));
    QCOMPARE(run.out.substr(0, run.out.find('\n')),
             std::string("sweep,spikes_recorded,spikes_model,gamma,rmse_sub_mV"));
    std::istringstream rows(run.out);
    std::string line;
    std::getline(rows, line);
    int count = 0;
    while (std::getline(rows, line)) {
        QCOMPARE(line.substr(0, 2), std::to_string(count) + ",");
        // A perfect match: gamma 1, no subthreshold error beyond the CSV's rounding.
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, ',');)
            fields.push_back(f);
        QCOMPARE(fields.size(), std::size_t(5));
        QCOMPARE(fields[1], fields[2]);
        QCOMPARE(fields[3], std::string("1"));
        QVERIFY2(std::stod(fields[4]) < 0.01, line.c_str());
        ++count;
    }
    QCOMPARE(count, 3);

    // The same seed, the same file.
    QFile first(output);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray bytes = first.readAll();
    first.close();
    QCOMPARE(Batch(args).code, 0);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), bytes);
}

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
    QTest::newRow("unknown parameter")
        << QStringList {"--type", "RS", "--fit", rec, "--fit-params", "a,e", "--output", out}
        << "--fit-params: unknown parameter 'e': use C, k, vr, vt, vpeak, a, b, c or d";
    QTest::newRow("k in the program's model")
        << QStringList {"--type", "RS", "--fit", rec, "--fit-params", "k", "--output", out}
        << "--fit-params k: the program's model does not use k (the book's model does)";
    QTest::newRow("twice") << QStringList {"--type",       "RS",  "--fit",    rec,
                                           "--fit-params", "a,a", "--output", out}
                           << "--fit: a is named twice";
    QTest::newRow("empty item") << QStringList {"--type",       "RS",   "--fit",    rec,
                                                "--fit-params", "a,,b", "--output", out}
                                << "--fit-params needs a list such as a,b,c,d";
    QTest::newRow("no such sweep")
        << QStringList {"--type", "RS",           "--fit", rec,        "--fit-params",
                        "a",      "--fit-sweeps", "0,7",   "--output", out}
        << "--fit-sweeps: the recording has no sweep 7";
    QTest::newRow("bad sweep list")
        << QStringList {"--type", "RS",           "--fit", rec,        "--fit-params",
                        "a",      "--fit-sweeps", "x",     "--output", out}
        << "--fit-sweeps 'x': expected sweep numbers such as 0,2,4";
    QTest::newRow("bad seed") << QStringList {"--type", "RS", "--fit",    rec, "--fit-params", "a",
                                              "--seed", "-1", "--output", out}
                              << "--seed '-1': expected a whole number from 0 to 4294967295";
    QTest::newRow("seed without fit") << QStringList {"--type", "RS", "--seed", "3"}
                                      << "--fit-params, --fit-sweeps and --seed belong to --fit";
    QTest::newRow("with compare")
        << QStringList {"--type", "RS",           "--fit", rec,        "--compare",
                        rec,      "--fit-params", "a",     "--output", out}
        << "--fit runs one sweep per recorded sweep: it takes neither --compare nor --fi nor "
           "--ticks nor --sweeps nor --spikes";
    QTest::newRow("missing recording")
        << QStringList {"--type",       "RS", "--fit",    "@DIR@/none.csv",
                        "--fit-params", "a",  "--output", out}
        << "";
}

void TestBatchFit::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString out = dir.filePath("bad.spikarium");
    for (QString &arg : args) {
        arg.replace("@REC@", recording);
        arg.replace("@OUT@", out);
        arg.replace("@DIR@", dir.path());
    }
    const BatchResult run = Batch(args);
    QCOMPARE(run.code, 2);
    QCOMPARE(run.out, std::string());
    QCOMPARE(std::count(run.err.begin(), run.err.end(), '\n'), 1L);
    if (!message.isEmpty())
        QCOMPARE(QString::fromStdString(run.err), "spikarium: " + message + "\n");
    else
        QVERIFY(run.err.rfind("spikarium: --fit '", 0) == 0);
    QVERIFY(!QFile::exists(out));
}

QTEST_GUILESS_MAIN(TestBatchFit)
#include "tst_batch_fit.moc"
