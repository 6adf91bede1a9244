// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The real program: any argument must select the batch mode before a window is created. A
// program that opened its window instead would not exit; the wait below turns that into a
// failure rather than a hang.

namespace {

// Outcome of one run of the program. `finished` is true only after a normal exit. A failed start
// or a timeout gives false with code -1 and a reason in `err`; a run ended by a signal also gives
// false, but keeps its captured output.
struct ProcessResult
{
    bool finished;
    int code;
    QString out;
    QString err;
};

// Runs the program to its end and blocks the calling thread meanwhile, so anything the program
// needs while it runs, such as a FIFO's reader, must already be going on another thread. An empty
// `folder` leaves it in the test's own working directory.
ProcessResult Run(const QStringList &args, const QString &folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(qEnvironmentVariable("SPIKARIUM_BIN"), args);
    if (!process.waitForStarted(10000))
        return {false, -1, QString(), process.errorString()};
    if (!process.waitForFinished(15000)) {
        process.kill();
        // kill() does not wait for the process to end. This second wait collects it before the
        // QProcess is destroyed.
        process.waitForFinished(5000);
        return {false, -1, QString(), "did not exit: no batch mode?"};
    }
    return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// An unreadable file and an empty one both come back as an empty array, so a comparison proves
// something only when the expected bytes are not empty. On a FIFO this blocks until a writer has
// opened it and then closed it.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

// Files left in a folder, hidden ones included (a temporary file would be hidden).
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

// Shared by the baseline run in initTestCase() and the runs in outputTargets(). Both must use the
// same arguments, because their output is compared byte for byte.
const QStringList ShortRun {"--type", "RS", "--ticks", "5"};

} // namespace

class tst_BatchCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exits_data();
    void exits();
    void outputTargets_data();
    void outputTargets();
    void signalRemovesTemporaryFile_data();
    void signalRemovesTemporaryFile();
    void messagesEchoInputSafely();
    void qtOptionsOpenTheWindow();
    void noDisplay_data();
    void noDisplay();
    void loadsOnlyWhatTheRunNeeds_data();
    void loadsOnlyWhatTheRunNeeds();

private:
    // Standard output of the ShortRun baseline, set once in initTestCase(). outputTargets()
    // expects these same bytes wherever --output sends them.
    QByteArray expectedRows;
};

// QtTest calls this before the other slots and skips them if it fails, so they can rely on a
// program that starts, exits and has produced `expectedRows`.
void tst_BatchCli::initTestCase()
{
    QVERIFY2(QFileInfo(qEnvironmentVariable("SPIKARIUM_BIN")).isExecutable(),
             "SPIKARIUM_BIN must name the built program");
    // One probe first, so that a program without batch mode fails once instead of once per row.
    const ProcessResult probe = Run({"--version"});
    QVERIFY2(probe.finished,
             "the program did not exit on --version: main() does not hand its "
             "arguments to the batch mode");
    const ProcessResult rows = Run(ShortRun);
    QCOMPARE(rows.code, 0);
    expectedRows = rows.out.toUtf8();
    // Also rules out an empty baseline, which would match the empty array ReadAll() returns for a
    // file that was never written.
    QVERIFY(expectedRows.startsWith("tick,"));
}

void tst_BatchCli::exits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    // Both text columns hold the required beginning of a stream. An empty one is a stricter
    // demand: that stream must stay empty.
    QTest::addColumn<QString>("outStart");
    QTest::addColumn<QString>("errStart");

    QTest::newRow("help") << QStringList {"--help"} << 0 << "Usage: spikarium "
                          << "";
    QTest::newRow("version") << QStringList {"--version"} << 0
                             << "spikarium " SPIKARIUM_VERSION "\n"
                             << "";
    QTest::newRow("unknown type") << QStringList {"--type", "XX"} << 2 << ""
                                  << "spikarium: unknown neuron type 'XX'";
    // The expected text stops after the potential of tick 1, so the last column of that row and
    // whatever follows are not compared.
    QTest::newRow("short run") << QStringList {"--type", "RS", "--ticks", "2"} << 0
                               << "tick,t_ms,I_pA,v_mV,u_pA\n0,0,1,16.81,-4.6085997\n1,1,1,-50,"
                               << "";
    // Code 3 sets a model that diverged while running apart from code 2 for a refused argument.
    // The header is expected on standard output even so, together with the message on the error
    // stream.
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

void tst_BatchCli::outputTargets_data()
{
    // What --output names, made in a scratch folder "{dir}"; what must hold afterwards.
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errPart"); // empty: no message

    QTest::newRow("new file") << "new" << 0 << "";
    QTest::newRow("regular file, mode 600, replaced whole") << "mode600" << 0 << "";
    QTest::newRow("symlink: its target is replaced, the link stays") << "link" << 0 << "";
    QTest::newRow("read-only file refused") << "readonly" << 2 << "Permission denied";
    // 236 times 'x' plus the 4 bytes of ".csv" make 240. Where names may have 255 bytes, that
    // leaves 15, so a temporary name built by adding more than that to the target's name would
    // fail.
    QTest::newRow("name of 240 bytes") << "long" << 0 << "";
    QTest::newRow("FIFO written directly") << "fifo" << 0 << "";
    QTest::newRow("device written directly") << "device" << 0 << "";
    QTest::newRow("device that is full")
        << "/dev/full" << 2 << "cannot write '/dev/full': No space left on device";
    QTest::newRow("standard output") << "-" << 0 << "";
    QTest::newRow("folder") << "folder" << 2 << "Is a directory";
}

void tst_BatchCli::outputTargets()
{
    QFETCH(QString, target);
    QFETCH(int, code);
    QFETCH(QString, errPart);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    // Absolute paths and "-" go to the program as they are; other keys become a name in the
    // scratch folder. Some branches below replace the path again.
    QString path = target.startsWith('/') || target == "-" ? target : folder + "/" + target;
    QStringList expectedEntries;
    // Runs after the program has ended. It captures by reference, so it sees the final `path`.
    // Rows with nothing more to examine leave it empty, hence the test before the call.
    std::function<void()> check;

    if (target == "mode600") {
        WriteAll(path, "old contents\n");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        check = [&] {
            QCOMPARE(ReadAll(path), expectedRows);
            // Qt keeps one hex digit each for owner, current user, group and others, and the mask
            // covers all four. Mode 0600 therefore shows up as read and write for owner and user,
            // with nothing for group or others.
            QCOMPARE(QFileInfo(path).permissions() & 0x7777,
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        };
        expectedEntries = {"mode600"};
    } else if (target == "link") {
        WriteAll(folder + "/real", "old\n");
        QVERIFY(QFile::link(folder + "/real", path));
        check = [&] {
            QVERIFY(QFileInfo(path).isSymLink());
            QCOMPARE(ReadAll(folder + "/real"), expectedRows);
        };
        // Entries() sorts by name and the lists are compared in order, so names must be given here
        // in that order.
        expectedEntries = {"link", "real"};
    } else if (target == "readonly") {
        WriteAll(path, "keep me\n");
        // The folder itself stays writable, so renaming a new file over this one would be
        // possible. The refusal has to come from the file's own mode.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        check = [&] { QCOMPARE(ReadAll(path), QByteArray("keep me\n")); };
        expectedEntries = {"readonly"};
    } else if (target == "long") {
        path = folder + "/" + QString(236, 'x') + ".csv";
        check = [&] { QCOMPARE(ReadAll(path), expectedRows); };
        expectedEntries = {QFileInfo(path).fileName()};
    } else if (target == "fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        expectedEntries = {"fifo"};
    } else if (target == "device") {
        // A real device is never replaced by a test: as root a private null device is made in
        // the scratch folder; otherwise /dev/null itself is safe, as nobody may replace it.
        if (::geteuid() == 0) {
            QVERIFY(::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3))
                    == 0);
            expectedEntries = {"device"};
        } else {
            path = "/dev/null";
        }
        check = [&] {
            struct stat st
            {
            };
            // If the program had renamed a finished file over the device, stat() would report a
            // regular file here.
            QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
            QVERIFY(S_ISCHR(st.st_mode));
        };
    } else if (target == "folder") {
        path = folder;
    } else if (target == "new") {
        check = [&] { QCOMPARE(ReadAll(path), expectedRows); };
        expectedEntries = {"new"};
    }

    // A FIFO needs its reader, as with the shell's '>'.
    QByteArray fromFifo;
    QThread *reader = nullptr;
    if (target == "fifo") {
        // Opening a FIFO for reading blocks until a writer opens it, and Run() blocks this thread
        // until the program exits. The reader therefore needs its own thread, started before
        // Run().
        reader = QThread::create([&] { fromFifo = ReadAll(path); });
        reader->start();
    }

    // The scratch folder is also the working directory, so a program that took "-" for a file name
    // would leave a file there and fail the folder check below.
    const ProcessResult result = Run(QStringList(ShortRun) << "--output" << path, folder);
    if (reader) {
        // The thread writes `fromFifo`, so it may be read here only once the wait has succeeded.
        QVERIFY(reader->wait(10000));
        delete reader;
        QCOMPARE(fromFifo, expectedRows);
    }
    QVERIFY2(result.finished, qPrintable(result.err));
    QCOMPARE(result.code, code);
    if (errPart.isEmpty()) {
        QCOMPARE(result.err, QString());
    } else {
        QVERIFY2(result.err.startsWith("spikarium: cannot write ") && result.err.count('\n') == 1
                     && result.err.contains(errPart),
                 qPrintable(result.err));
    }
    QCOMPARE(result.out.toUtf8(), target == "-" ? expectedRows : QByteArray());
    if (check)
        check();
    // The listing includes hidden files, so a leftover temporary file fails the row even when the
    // output itself is right.
    if (target != "folder")
        QCOMPARE(Entries(folder), expectedEntries);
}

void tst_BatchCli::signalRemovesTemporaryFile_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    // No handler sees it: only a file without a name (O_TMPFILE) leaves nothing behind.
    QTest::newRow("SIGKILL") << SIGKILL;
}

void tst_BatchCli::signalRemovesTemporaryFile()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("run.csv");
    WriteAll(path, "old contents\n");

    QProcess process;
    process.start(qEnvironmentVariable("SPIKARIUM_BIN"),
                  {"--type", "RS", "--ticks", "2000000000", "--output", path});
    QVERIFY(process.waitForStarted(10000));
    // Wait until rows are being written to the temporary file, named or not.
    const QString descriptors = QString("/proc/%1/fd").arg(process.processId());
    const auto writtenTemporary = [&] {
        for (const QFileInfo &fd : QDir(descriptors).entryInfoList(QDir::System | QDir::Files)) {
            const QString target = fd.symLinkTarget();
            struct stat info = {};
            if (target.startsWith(dir.path() + "/") && !target.endsWith("/run.csv")
                && ::stat(QFile::encodeName(fd.filePath()).constData(), &info) == 0
                && info.st_size > 0)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(writtenTemporary(), 10000);
    const bool named = Entries(dir.path()).size() == 2;
    if (signal == SIGKILL && named) {
        process.kill();
        process.waitForFinished(10000);
        QSKIP("the test folder's file system has no O_TMPFILE");
    }
    QVERIFY(::kill(pid_t(process.processId()), signal) == 0);
    QVERIFY(process.waitForFinished(10000));
    // Ended by the signal itself, as the shell reports with 128 + N.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), signal);
    QCOMPARE(Entries(dir.path()), QStringList {"run.csv"});
    QCOMPARE(ReadAll(path), QByteArray("old contents\n"));
}

void tst_BatchCli::messagesEchoInputSafely()
{
    // A huge argument is echoed cut short, on one line, with control characters escaped.
    const QString huge = "--" + QString(100000, 'z');
    ProcessResult result = Run({"--type", "RS", huge});
    QCOMPARE(result.code, 2);
    QVERIFY2(result.err.size() < 300 && result.err.count('\n') == 1, qPrintable(result.err));
    QVERIFY(result.err.startsWith("spikarium: unknown option '--zzz"));

    result = Run({"--type", "RS\n\x1b[31mred"});
    QCOMPARE(result.code, 2);
    QVERIFY2(result.err.count('\n') == 1 && !result.err.contains('\x1b'), qPrintable(result.err));
    QVERIFY2(result.err.contains("RS\\n\\u{1b}[31mred"), qPrintable(result.err));
}

void tst_BatchCli::qtOptionsOpenTheWindow()
{
    // Qt's own options are no batch options: the window opens (on the offscreen platform here)
    // and stays until it is ended.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("SPIKARIUM_BIN"), {"-platform", "offscreen", "-reverse"});
    QVERIFY(process.waitForStarted(10000));
    // A batch run would have exited at once with code 2; the window keeps running.
    QVERIFY(!process.waitForFinished(1500));
    // Looks just for the prefix of batch messages, so warnings from Qt itself on the error stream
    // do not fail the test.
    QVERIFY(!process.readAllStandardError().contains("spikarium:"));
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
}

void tst_BatchCli::noDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    // DISPLAY as given: unset, or naming a server that is not there (no socket of that number).
    QTest::addColumn<QString>("display");
    QTest::newRow("no arguments") << QStringList() << QString();
    QTest::newRow("a Qt option") << QStringList {"-reverse"} << QString();
    QTest::newRow("a file to open") << QStringList {"cell.spikarium"} << QString();
    QTest::newRow("a display that does not answer") << QStringList() << QString(":4711");
}

// Without a display the window cannot open: one line says so and how to run without one, exit
// code 2, instead of Qt's abort.
void tst_BatchCli::noDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(QString, display);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(variable);
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("SPIKARIUM_BIN"), args);
    QVERIFY(process.waitForStarted(10000));
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("spikarium: no display found") && err.contains("--help"),
             qPrintable(err));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

// The heavy libraries are loaded by the parts that need them, when a run first does: a batch run
// that neither fits nor reads a binary recording starts without pagmo, libbiosig, HDF5 or Qt's
// GUI (together most of what a short run used to cost), and one that fits brings the fit's part.
void tst_BatchCli::loadsOnlyWhatTheRunNeeds_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("notLoaded");

    const QStringList heavy {"libpagmo",         "libbiosig",        "libhdf5",
                             "libQt6Gui",        "libQt6Widgets",    "libQt6Multimedia",
                             "libQCustomPlot",   "spikarium_window", "spikarium_fit",
                             "spikarium_readers"};
    QTest::newRow("rows") << QStringList {"--type", "RS", "--ticks", "50"} << QStringList()
                          << heavy;
    QTest::newRow("f-I") << QStringList {"--model",     "book", "--type", "RS",
                                         "--time-base", "100",  "--fi",   "0:100:5"}
                         << QStringList() << heavy;
    QTest::newRow("CSV recording compared")
        << QStringList {"--type", "RS", "--compare", "@DIR@/cell.csv"} << QStringList() << heavy;
    QTest::newRow("fit") << QStringList {"--type",
                                         "RS",
                                         "--fit",
                                         "@DIR@/cell.csv",
                                         "--fit-params",
                                         "a",
                                         "--fit-evaluations",
                                         "20"}
                         << QStringList {"spikarium_fit", "libpagmo"}
                         << QStringList {"libbiosig", "libhdf5", "libQt6Widgets",
                                         "spikarium_window"};
}

void tst_BatchCli::loadsOnlyWhatTheRunNeeds()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, notLoaded);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two sweeps of 200 ms at 0.25 ms, a step of 300 pA from 50 ms, at rest otherwise.
    QByteArray csv = "sweep,t_ms,v_mV,I_pA\n";
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (int i = 0; i < 800; ++i) {
            const double t = i * 0.25;
            const bool on = t >= 50 && t < 150;
            csv += QByteArray::number(sweep) + "," + QByteArray::number(t) + ","
                + (on && i % 40 == 0 ? "20" : "-60") + "," + (on ? "300" : "0") + "\n";
        }
    }
    WriteAll(dir.filePath("cell.csv"), csv);
    args.replaceInStrings("@DIR@", dir.path());

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The dynamic loader names every object it loads, on the standard error.
    env.insert("LD_DEBUG", "files");
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("SPIKARIUM_BIN"),
                  args << "--output"
                       << "/dev/null");
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QStringList files;
    const QString log = QString::fromUtf8(process.readAllStandardError());
    static const QRegularExpression file("file=(\\S+)");
    for (auto it = file.globalMatch(log); it.hasNext();)
        files << it.next().captured(1);
    QVERIFY2(!files.isEmpty(), qPrintable(log.left(500)));
    for (const QString &name : loaded)
        QVERIFY2(files.filter(name).size() > 0, qPrintable(name + " was not loaded"));
    for (const QString &name : notLoaded)
        QVERIFY2(files.filter(name).isEmpty(),
                 qPrintable(name + " was loaded: " + files.filter(name).join(' ')));
}

// The test needs no display of its own: it gets a QCoreApplication, and windows exist only in the
// program it starts.
QTEST_GUILESS_MAIN(tst_BatchCli)
#include "tst_batch_cli.moc"
