// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>

#include <QFile>
#include <QProcess>

// Reference trajectories: the real program's batch output compared byte for byte with files kept
// in tests/golden/. Those files were checked bit for bit against values computed independently
// of this code, so this test notices what a comparison with the run cycle cannot: a change of the
// step's numbers, down to one extra rounding of an intermediate. It runs the built program, not
// the batch code, so it holds whatever the program's insides become.

namespace {

struct GoldenCase
{
    QString file;
    QStringList args;
};

// cases.txt: one case a line, the file name and then the arguments, separated by blanks; blank
// lines and lines starting with '#' are comments.
QList<GoldenCase> ReadCases(QString *error)
{
    QFile file(QStringLiteral(SPIKARIUM_GOLDEN_DIR "/cases.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.fileName() + ": " + file.errorString();
        return {};
    }
    QList<GoldenCase> cases;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QStringList words = line.split(' ', Qt::SkipEmptyParts);
        const QString name = words.takeFirst();
        if (words.isEmpty()) {
            *error = "cases.txt: no arguments for " + name;
            return {};
        }
        cases.append({name, words});
    }
    if (cases.isEmpty())
        *error = "cases.txt lists no case";
    return cases;
}

// The first line in which the two texts differ, 0-based, counting the header as line 0; a text
// that is a prefix of the other differs at the first line it lacks.
qsizetype FirstDifferingLine(const QList<QByteArray> &actual, const QList<QByteArray> &expected)
{
    const qsizetype common = std::min(actual.size(), expected.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (actual[i] != expected[i])
            return i;
    }
    return common;
}

QByteArray LineOrEnd(const QList<QByteArray> &lines, qsizetype index)
{
    return index < lines.size() ? lines[index] : QByteArray("(end of output)");
}

} // namespace

class tst_Golden : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesReference_data();
    void matchesReference();

private:
    QList<GoldenCase> cases;
};

void tst_Golden::initTestCase()
{
    QVERIFY2(QFileInfo(qEnvironmentVariable("SPIKARIUM_BIN")).isExecutable(),
             "SPIKARIUM_BIN must name the built program");
    QString error;
    cases = ReadCases(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_Golden::matchesReference_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("args");

    for (const GoldenCase &golden : cases)
        QTest::newRow(qPrintable(golden.file)) << golden.file << golden.args;
}

void tst_Golden::matchesReference()
{
    QFETCH(QString, file);
    QFETCH(QStringList, args);

    QFile reference(QStringLiteral(SPIKARIUM_GOLDEN_DIR "/") + file);
    QVERIFY2(reference.open(QIODevice::ReadOnly), qPrintable(reference.errorString()));
    const QByteArray expected = reference.readAll();

    QProcess process;
    // Cases name their protocol files relative to the folder of the references.
    process.setWorkingDirectory(QStringLiteral(SPIKARIUM_GOLDEN_DIR));
    process.start(qEnvironmentVariable("SPIKARIUM_BIN"), args);
    QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        QFAIL("the program did not exit");
    }
    const QByteArray actual = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(err.isEmpty(), err.constData());
    QCOMPARE(process.exitCode(), 0);

    if (actual == expected)
        return;
    // Name the first row that differs: with a trajectory, everything after it follows from it.
    const QList<QByteArray> actualLines = actual.split('\n');
    const QList<QByteArray> expectedLines = expected.split('\n');
    const qsizetype line = FirstDifferingLine(actualLines, expectedLines);
    QFAIL(
        qPrintable(QStringLiteral("%1 differs first in line %2:\n  program:   %3\n  reference: %4")
                       .arg(file)
                       .arg(line + 1)
                       .arg(QString::fromUtf8(LineOrEnd(actualLines, line)),
                            QString::fromUtf8(LineOrEnd(expectedLines, line)))));
}

QTEST_GUILESS_MAIN(tst_Golden)
#include "tst_golden.moc"
