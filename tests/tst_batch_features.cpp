// SPDX-License-Identifier: GPL-3.0-or-later
// --features: the rows of the model alone over a family, the rows beside a recording made from the
// model's own runs (their timing agrees; the model has no spike shape), and the refusals.
#include "tst_batch_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<QStringList> Rows(const std::string &text)
{
    std::vector<QStringList> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        rows.push_back(QString::fromStdString(line).split(','));
    return rows;
}

void WriteFile(const QString &path, const std::string &text)
{
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// Five sweeps from -50 pA in steps of 50 pA, 100 to 600 ms over a holding of 0 pA.
const char *const Family = R"({"format": "spikarium-protocol", "version": 1, "holding": 0,
    "sweeps": 5, "epochs": [
      {"shape": "step", "start": 100, "duration": 500, "level": -50, "level_delta": 50}]})";

// A sweep of the program's model at `current` as a recording: t_ms, v_mV, I_pA, the steps that
// spiked drawn at +30 mV.
std::string RecordedSweep(int sweep, const QString &current)
{
    const BatchResult run = Batch({"--type", "RS", "--current", current, "--spikes"});
    std::string rows;
    const std::vector<QStringList> lines = Rows(run.out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const QStringList &f = lines[i];
        rows += std::to_string(sweep) + "," + f[1].toStdString() + ","
            + (f[5] == "1" ? std::string("30") : f[3].toStdString()) + "," + f[2].toStdString()
            + "\n";
    }
    return rows;
}

} // namespace

class TestBatchFeatures : public QObject
{
    Q_OBJECT

private slots:
    void modelAlone();
    void featuresModelUnits();
    void besideARecording();
    void fitRecordNamesTheObjective();
    void refusals_data();
    void refusals();
};

void TestBatchFeatures::modelAlone()
{
    QTemporaryDir dir;
    const QString family = dir.filePath("family.spikarium-protocol");
    WriteFile(family, Family);
    const BatchResult result = Batch({"--model", "book", "--type", "RS", "--time-base", "700",
                                      "--protocol", family, "--features"});
    QCOMPARE(result.code, 0);
    QVERIFY2(result.err.empty(), result.err.c_str());
    const std::vector<QStringList> rows = Rows(result.out);
    QCOMPARE(rows[0].join(','), QString("sweep,feature,unit,value"));
    QCOMPARE(rows.size(), std::size_t(1 + 5 * 17 + 5));
    std::map<QString, QString> cell;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        QCOMPARE(rows[i].size(), 4);
        QCOMPARE(rows[i][0], i <= 5 * 17 ? QString::number((i - 1) / 17) : QString("cell"));
        if (rows[i][0] == "cell")
            cell[rows[i][1]] = rows[i][3];
    }
    // The first row of a sweep and the units as written.
    QCOMPARE(rows[1].mid(0, 3).join(','), QString("0,spike_count,"));
    QCOMPARE(rows[2].mid(1, 2).join(','), QString("mean_rate,Hz"));
    QCOMPARE(rows[12].mid(1, 2).join(','), QString("input_resistance,MOhm"));
    // The model has no spike shape, even where it fires (sweep 4, 150 pA).
    QCOMPARE(rows[4 * 17 + 1][1], QString("spike_count"));
    QVERIFY(rows[4 * 17 + 1][3].toInt() > 0);
    QCOMPARE(rows[4 * 17 + 14][1], QString("ap_threshold"));
    QCOMPARE(rows[4 * 17 + 14][3], QString());
    // RS fires from about 50 pA: a rheobase among the levels, a slope, a resistance from the two
    // quiet sweeps below it.
    QVERIFY2(cell["rheobase"] == "50" || cell["rheobase"] == "100", result.out.c_str());
    QVERIFY(cell["fi_slope"].toDouble() > 0);
    QVERIFY(cell["input_resistance"].toDouble() > 0);
    // The sag of the -50 pA sweep, the only hyperpolarising one; the time constant last.
    QVERIFY(!cell["sag_ratio"].isEmpty());
    QCOMPARE(rows.back()[1], QString("tau_m"));

    // --features-epoch chooses the same epoch by its number.
    const BatchResult first = Batch({"--model", "book", "--type", "RS", "--time-base", "700",
                                     "--protocol", family, "--features", "--features-epoch", "1"});
    QCOMPARE(first.out, result.out);
}

// The features' model counts current in units of its own: no feature of it may read per pA.
void TestBatchFeatures::featuresModelUnits()
{
    const BatchResult result = Batch({"--feature", "rebound-spike", "--features"});
    QCOMPARE(result.code, 0);
    QVERIFY2(result.out.find("pA") == std::string::npos, result.out.c_str());
    QVERIFY2(result.out.find("MOhm") == std::string::npos, result.out.c_str());
    const std::vector<QStringList> rows = Rows(result.out);
    std::map<QString, QString> units;
    for (const QStringList &row : rows)
        units[row[1]] = row[2];
    QCOMPARE(units["input_resistance"], QString("mV/model unit"));
    QCOMPARE(units["rheobase"], QString("model units"));
    QCOMPARE(units["fi_slope"], QString("Hz/model unit"));
}

void TestBatchFeatures::besideARecording()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rs.csv");
    WriteFile(path,
              "sweep,t_ms,v_mV,I_pA\n" + RecordedSweep(0, "0") + RecordedSweep(1, "50")
                  + RecordedSweep(2, "100"));
    const BatchResult result = Batch({"--type", "RS", "--compare", path, "--features"});
    QCOMPARE(result.code, 0);
    const std::vector<QStringList> rows = Rows(result.out);
    QCOMPARE(rows[0].join(','), QString("sweep,feature,unit,recorded,model"));
    QCOMPARE(rows.size(), std::size_t(1 + 3 * 17 + 5));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const QStringList &f = rows[i];
        QCOMPARE(f.size(), 5);
        const QString key = f[1];
        if (key == "spike_count" || key == "latency" || key == "first_isi" || key == "mean_rate")
            QVERIFY2(f[3] == f[4]
                         || std::abs(f[3].toDouble() - f[4].toDouble()) < 1e-3 * f[3].toDouble(),
                     f.join(',').toLocal8Bit());
        if (key.startsWith("ap_") || key == "ahp")
            QCOMPARE(f[4], QString());
    }
    QCOMPARE(rows[1 + 2 * 17][0], QString("2"));
    QCOMPARE(rows[1 + 3 * 17][0], QString("cell"));
    QCOMPARE(rows[1 + 3 * 17][1], QString("rheobase"));
    QCOMPARE(rows[1 + 3 * 17][3], rows[1 + 3 * 17][4]);
    QVERIFY(!rows[1 + 3 * 17][3].isEmpty());
}

// A short fit on both objectives: the record names the objective and its mu, and the features'
// mean of the fitted and the held-out sweeps.
void TestBatchFeatures::fitRecordNamesTheObjective()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rs.csv");
    WriteFile(path,
              "sweep,t_ms,v_mV,I_pA\n" + RecordedSweep(0, "0") + RecordedSweep(1, "50")
                  + RecordedSweep(2, "100"));
    const QString output = dir.filePath("fit.spikarium");
    const BatchResult result
        = Batch({"--type", "RS", "--fit", path, "--fit-params", "a", "--fit-sweeps", "0,2",
                 "--fit-objective", "both", "--fit-evaluations", "40", "--output", output});
    QCOMPARE(result.code, 0);
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject fit = QJsonDocument::fromJson(file.readAll()).object()["fit"].toObject();
    QCOMPARE(fit["objective"].toString(), QString("both"));
    QCOMPARE(fit["mu"].toDouble(), 0.1);
    QVERIFY(fit["features_fitted"].isDouble());
    QVERIFY(fit["features_held_out"].isDouble());
    QVERIFY(fit["features_fitted"].toDouble() >= 0);
}

void TestBatchFeatures::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("epoch without --features")
        << QStringList {"--type", "RS", "--features-epoch", "1"}
        << "--features-epoch belongs to --features";
    QTest::newRow("epoch 0") << QStringList {"--type", "RS", "--features", "--features-epoch", "0"}
                             << "expected an epoch's number, from 1 to 64";
    QTest::newRow("no such epoch")
        << QStringList {"--type", "RS", "--features", "--features-epoch", "2"}
        << "--features: epoch 2 does not exist: the stimulus has 1 epoch";
    QTest::newRow("with --fi") << QStringList {"--type", "RS", "--features", "--fi", "0:10:2"}
                               << "it takes neither --fi";
    QTest::newRow("with --ticks") << QStringList {"--type", "RS", "--features", "--ticks", "10"}
                                  << "nor --ticks";
    QTest::newRow("a value") << QStringList {"--type", "RS", "--features=1"}
                             << "option --features takes no value";
    QTest::newRow("unknown objective")
        << QStringList {"--type",       "RS", "--fit",           "x.csv",
                        "--fit-params", "a",  "--fit-objective", "spikes"}
        << "--fit-objective 'spikes': use gamma, features or both";
    QTest::newRow("mu without both")
        << QStringList {"--type",          "RS",       "--fit",    "x.csv", "--fit-params", "a",
                        "--fit-objective", "features", "--fit-mu", "1"}
        << "--fit-mu weighs the features in --fit-objective both";
    QTest::newRow("objective without --fit")
        << QStringList {"--type", "RS", "--fit-objective", "both"}
        << "--fit-objective and --fit-mu belong to --fit";
}

void TestBatchFeatures::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString output = dir.filePath("out.csv");
    const BatchResult result = Batch(args + QStringList {"--output", output});
    QCOMPARE(result.code, 2);
    QVERIFY2(QString::fromStdString(result.err).contains(message), result.err.c_str());
    QVERIFY(!QFile::exists(output));
}

QTEST_GUILESS_MAIN(TestBatchFeatures)
#include "tst_batch_features.moc"
