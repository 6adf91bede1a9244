// SPDX-License-Identifier: GPL-3.0-or-later
// --compare: the model against a recording, sweep by sweep. A recording made from the model's
// own runs (its spikes drawn to +30 mV, as a real cell's are) must come back as a perfect match;
// one of a different cell must not; bad recordings and conflicting options are refused with one
// line.

#include "tst_batch_support.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The batch rows of one sweep of `args` as a recording's sweep: t_ms, v_mV and I_pA, the
// potential of a step that spiked (the recovery variable jumps by d) drawn at RS's peak, 35 mV.
std::string RecordedSweep(const QStringList &args, int sweep, double d)
{
    const BatchResult run = Batch(args);
    if (run.code != 0)
        return {};
    std::string rows;
    double lastU = 0;
    bool first = true;
    for (const std::string &line : Lines(run.out)) {
        if (first) {
            first = false;
            continue;
        }
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');)
            f.push_back(x);
        const double u = std::stod(f[4]);
        const bool spiked = f[0] != "0" && u - lastU > d / 2;
        lastU = u;
        rows += std::to_string(sweep) + "," + f[1] + "," + (spiked ? std::string("35") : f[3]) + ","
            + f[2] + "\n";
    }
    return rows;
}

void WriteFile(const QString &path, const std::string &text)
{
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

} // namespace

class TestBatchCompare : public QObject
{
    Q_OBJECT

private slots:
    void theModelMatchesItself();
    void anotherCellDoesNot();
    void refusals_data();
    void refusals();
};

void TestBatchCompare::theModelMatchesItself()
{
    // RS at 70 and 100 pA: a step family of two sweeps, run as one family.
    QTemporaryDir dir;
    const QString path = dir.filePath("rs.csv");
    const std::string sweep0 = RecordedSweep({"--type", "RS", "--current", "70"}, 0, 100);
    const std::string sweep1 = RecordedSweep({"--type", "RS", "--current", "100"}, 1, 100);
    QVERIFY(!sweep0.empty() && !sweep1.empty());
    WriteFile(path, "sweep,t_ms,v_mV,I_pA\n" + sweep0 + sweep1);

    const BatchResult compared = Batch({"--type", "RS", "--compare", path});
    QCOMPARE(compared.code, 0);
    QVERIFY2(compared.err.empty(), compared.err.c_str());
    const std::vector<std::string> rows = Lines(compared.out);
    QCOMPARE(rows.size(), std::size_t(3));
    QCOMPARE(rows[0], std::string("sweep,spikes_recorded,spikes_model,gamma,rmse_sub_mV"));
    for (std::size_t s = 1; s < rows.size(); ++s) {
        const QStringList f = QString::fromStdString(rows[s]).split(',');
        QCOMPARE(f.size(), 5);
        QCOMPARE(f[0], QString::number(s - 1));
        QVERIFY2(f[1].toInt() > 3, rows[s].c_str());
        QCOMPARE(f[2], f[1]);
        QCOMPARE(f[3], QString("1"));
        QCOMPARE(f[4], QString("0"));
    }
}

void TestBatchCompare::anotherCellDoesNot()
{
    // The same recording against a chattering cell at the same stimulus.
    QTemporaryDir dir;
    const QString path = dir.filePath("rs.csv");
    WriteFile(path,
              "sweep,t_ms,v_mV,I_pA\n"
                  + RecordedSweep({"--type", "RS", "--current", "70"}, 0, 100));
    const BatchResult compared = Batch({"--type", "CH", "--compare", path});
    QCOMPARE(compared.code, 0);
    const std::vector<std::string> rows = Lines(compared.out);
    QCOMPARE(rows.size(), std::size_t(2));
    const QStringList f = QString::fromStdString(rows[1]).split(',');
    QVERIFY2(f[3].toDouble() < 0.9 && f[4].toDouble() > 1, rows[1].c_str());

    // --protocol overrides the recording's stimulus: with no current at all nothing fires.
    const QString quiet = dir.filePath("quiet.spikarium-protocol");
    WriteFile(quiet, R"({"format": "spikarium-protocol", "version": 1, "holding": 0,
                          "sweeps": 1, "epochs": []})");
    const BatchResult silent = Batch({"--type", "RS", "--compare", path, "--protocol", quiet});
    QCOMPARE(silent.code, 0);
    QVERIFY2(QString::fromStdString(Lines(silent.out)[1]).split(',')[2] == "0", silent.out.c_str());
}

void TestBatchCompare::refusals_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "" << QStringList() << "cannot be opened";
    QTest::newRow("bad CSV") << "t_ms,v_mV\n0,1\n" << QStringList() << "at least 2 samples";
    QTest::newRow("no stimulus") << "t_ms,v_mV\n0,-70\n1,-70\n2,-70\n"
                                 << QStringList()
                                 << "has no stimulus (--protocol gives the model one)";
    QTest::newRow("too long") << "t_ms,v_mV,I_pA\n0,-70,0\n4000,-70,0\n"
                              << QStringList()
                              << "lasts 8000 ms; the model's sweeps last at most 3000 ms";
    QTest::newRow("with --fi") << "t_ms,v_mV,I_pA\n0,-70,0\n1,-70,0\n"
                               << QStringList {"--fi", "0:100:3"} << "takes neither --fi";
    QTest::newRow("with --sweeps") << "t_ms,v_mV,I_pA\n0,-70,0\n1,-70,0\n"
                                   << QStringList {"--sweeps", "2"} << "nor --sweeps";
}

void TestBatchCompare::refusals()
{
    QFETCH(QString, recording);
    QFETCH(QStringList, more);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("cell.csv");
    if (!recording.isEmpty())
        WriteFile(path, recording.toStdString());
    const QString output = dir.filePath("out.csv");
    const BatchResult result
        = Batch(QStringList {"--type", "RS", "--compare", path, "--output", output} + more);
    QCOMPARE(result.code, 2);
    QVERIFY2(QString::fromStdString(result.err).contains(message), result.err.c_str());
    QCOMPARE(Lines(result.err).size(), std::size_t(1));
    QVERIFY(!QFile::exists(output));
}

QTEST_GUILESS_MAIN(TestBatchCompare)
#include "tst_batch_compare.moc"
