#include <QtTest>

#include <QProcess>

// The real program: any argument must select the batch mode before a window is created. A
// program that opened its window instead would not exit; the wait below turns that into a
// failure rather than a hang.

namespace {

struct ProcessResult
{
    bool finished;
    int code;
    QString out;
    QString err;
};

ProcessResult Run(const QStringList &args)
{
    QProcess process;
    process.start(qEnvironmentVariable("SPIKARIUM_BIN"), args);
    if (!process.waitForStarted(10000))
        return {false, -1, QString(), process.errorString()};
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
        return {false, -1, QString(), "did not exit: no batch mode?"};
    }
    return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class tst_BatchCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exits_data();
    void exits();
};

void tst_BatchCli::initTestCase()
{
    QVERIFY2(QFileInfo(qEnvironmentVariable("SPIKARIUM_BIN")).isExecutable(),
             "SPIKARIUM_BIN must name the built program");
    // One probe first, so that a program without batch mode fails once instead of once per row.
    const ProcessResult probe = Run({"--version"});
    QVERIFY2(probe.finished,
             "the program did not exit on --version: main() does not hand its "
             "arguments to the batch mode");
}

void tst_BatchCli::exits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("outStart");
    QTest::addColumn<QString>("errStart");

    QTest::newRow("help") << QStringList {"--help"} << 0 << "Usage: spikarium "
                          << "";
    QTest::newRow("version") << QStringList {"--version"} << 0
                             << "spikarium " SPIKARIUM_VERSION "\n"
                             << "";
    QTest::newRow("unknown type") << QStringList {"--type", "XX"} << 2 << ""
                                  << "spikarium: unknown neuron type 'XX'";
    QTest::newRow("short run") << QStringList {"--type", "RS", "--ticks", "2"} << 0
                               << "tick,t_ms,I_pA,v_mV,u_pA\n0,0,1,16.81,-4.6085997\n1,1,1,-50,"
                               << "";
    QTest::newRow("divergent run")
        << QStringList {"--type", "RS", "--set", "Cap=1", "--set", "b=-10"} << 3
        << "tick,t_ms,I_pA,v_mV,u_pA\n"
        << "spikarium: the model diverged";
}

void tst_BatchCli::exits()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, outStart);
    QFETCH(QString, errStart);

    const ProcessResult result = Run(args);
    QVERIFY2(result.finished, qPrintable(result.err));
    QCOMPARE(result.code, code);
    if (outStart.isEmpty())
        QVERIFY2(result.out.isEmpty(), qPrintable(result.out.left(200)));
    else
        QVERIFY2(result.out.startsWith(outStart), qPrintable(result.out.left(200)));
    if (errStart.isEmpty())
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
    else
        QVERIFY2(result.err.startsWith(errStart) && result.err.count('\n') == 1,
                 qPrintable(result.err));
}

QTEST_GUILESS_MAIN(tst_BatchCli)
#include "tst_batch_cli.moc"
