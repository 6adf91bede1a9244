// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged and hostile recordings through the real program: every one is refused with exit code 2
// and exactly one line on standard error, in bounded time and memory (the reader's child
// included), never by a signal, never with a stray line of a library. The program runs under an
// address-space limit of this test's own, so that a regression fails here instead of taking the
// machine's memory. Files are made from the recordings the readers' tests write, field by field,
// and from small reproducers kept in tests/data/hostile.
#include "tst_recording_files.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <sys/resource.h>

using namespace test_recordings;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true; // the sanitizer's shadow memory needs an unbounded address space
#else
constexpr bool Sanitized = false;
#endif

constexpr rlim_t AddressLimit = rlim_t(2) << 30;
constexpr long MaxResidentKiB = 1 << 20; // 1 GiB
constexpr qint64 MaxMs = 30'000;

struct Run
{
    int code = -1;
    bool signalled = false;
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;
};

Run Spikarium(const QStringList &args)
{
    QProcess process;
    process.setProgram(QString::fromLocal8Bit(qgetenv("SPIKARIUM_BIN")));
    process.setArguments(args);
    process.setChildProcessModifier([] {
        if (!Sanitized) {
            const rlimit limit {AddressLimit, AddressLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
    });
    QElapsedTimer clock;
    clock.start();
    process.start();
    Run run;
    if (!process.waitForFinished(int(2 * MaxMs))) {
        process.kill();
        process.waitForFinished();
    }
    run.ms = clock.elapsed();
    run.signalled = process.exitStatus() != QProcess::NormalExit;
    run.code = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The largest resident set of any child this test has waited for (grandchildren included).
long MaxChildResidentKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// The byte image with `value` written at `at`.
template<typename T> std::string Patched(std::string bytes, std::size_t at, T value)
{
    std::memcpy(&bytes[at], &value, sizeof value);
    return bytes;
}

bool SetNumber(hid_t object, const char *name, double value)
{
    if (H5Aexists(object, name) > 0)
        H5Adelete(object, name);
    NumberAttribute(object, name, H5T_IEEE_F64LE, value);
    return true;
}

// The NWB recording with `change` made to its first sweep's group.
template<typename Change> bool ChangedNwb(const QString &path, Change change)
{
    if (!WriteNwb(path, true))
        return false;
    const hid_t file = H5Fopen(path.toLocal8Bit().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hid_t group = H5Gopen2(file, "acquisition/CurrentClampSeries_0", H5P_DEFAULT);
    const bool done = group >= 0 && change(file, group);
    H5Gclose(group);
    H5Fclose(file);
    return done;
}

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refused_data();
    void refused();
    void goodFileOurReaderReads();

private:
    QTemporaryDir dir;
    QString Made(const QString &name, const std::string &bytes)
    {
        const QString path = dir.filePath(name);
        WriteFile(path, bytes);
        return path;
    }
};

void TestHostileFiles::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(!qgetenv("SPIKARIUM_BIN").isEmpty());
}

void TestHostileFiles::refused_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("says");

    const QString kept = QStringLiteral(SPIKARIUM_HOSTILE_DIR) + '/';
    const std::string abf1 = Abf1Image(true);
    const std::string abf2 = Abf2Image();

    // Memory: sizes a damaged header makes up.
    QTest::newRow("ABF 1 episodes 2^31") << "--compare" << kept + "abf1-episode-count-huge.abf"
                                         << "sweeps whose lengths do not add up";
    QTest::newRow("ABF 1 episodes 0") << "--compare" << kept + "abf1-episode-count-zero.abf"
                                      << "sweeps whose lengths do not add up";
    QTest::newRow("ABF 1 data pointer")
        << "--compare" << Made("pointer.abf", Patched<std::int32_t>(abf1, 40, 0x7fffffff))
        << "data section that its header does not describe";
    QTest::newRow("ABF 2 data entries 2^62")
        << "--compare"
        << Made("entries.abf", Patched<std::int64_t>(abf2, 244, std::int64_t(1) << 62))
        << "is truncated: its data end early";
    QTest::newRow("ABF 2 section entry size")
        << "--compare" << Made("section.abf", Patched<std::uint32_t>(abf2, 80, 0xffffffffu))
        << "section map";
    {
        const QString path = dir.filePath("amplified.nwb");
        // One dataset of a billion fill values: a few KB on disk, 4 GB once read.
        QVERIFY(ChangedNwb(path, [](hid_t, hid_t group) {
            H5Ldelete(group, "data", H5P_DEFAULT);
            const hsize_t n = 1'000'000'000, chunk = 1 << 20;
            const hid_t space = H5Screate_simple(1, &n, nullptr);
            const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
            H5Pset_chunk(create, 1, &chunk);
            const hid_t data
                = H5Dcreate2(group, "data", H5T_STD_I32LE, space, H5P_DEFAULT, create, H5P_DEFAULT);
            StringAttribute(data, "unit", "volts");
            H5Dclose(data);
            H5Pclose(create);
            H5Sclose(space);
            return data >= 0;
        }));
        QTest::newRow("NWB fill-value dataset")
            << "--compare" << path << "declares 1000000000 samples";
    }

    // Stray lines: files a library reports on standard error.
    QTest::newRow("one byte") << "--compare" << kept + "one-byte.abf"
                              << "is not an ABF file";
    QTest::newRow("text") << "--compare" << Made("notes.txt", "# Notes\n\nNot a recording.\n")
                          << "is not a recording in a format this program reads";
    {
        const QString whole = dir.filePath("whole.gdf");
        QVERIFY(WriteGdf(whole, InMilli));
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QTest::newRow("GDF cut") << "--compare" << Made("cut.gdf", in.read(300).toStdString())
                                 << "cut.gdf";
    }

    // Wrong success: scalings and values no cell gives.
    QTest::newRow("ABF 1 range NaN")
        << "--compare"
        << Made("range.abf", Patched<float>(abf1, 244, std::numeric_limits<float>::quiet_NaN()))
        << "channel 1: a scaling of nan per count";
    QTest::newRow("ABF 1 resolution 1")
        << "--compare" << Made("resolution.abf", Patched<std::int32_t>(abf1, 252, 1))
        << "mV, beyond \u00b12000 mV";
    QTest::newRow("ABF 1 resolution -1")
        << "--compare" << Made("negative.abf", Patched<std::int32_t>(abf1, 252, -1))
        << "not a positive finite number";
    QTest::newRow("ABF 1 scale factor 1e-30")
        << "--compare" << Made("factor.abf", Patched<float>(abf1, 922 + 4 * 3, 1e-30f))
        << "sweep 0, channel 'Vm', sample 1: a potential of";
    QTest::newRow("ABF 1 samples per episode 0")
        << "--compare" << Made("zero.abf", Patched<std::int32_t>(abf1, 138, 0))
        << "sweeps whose lengths do not add up";
    QTest::newRow("ABF 1 samples per episode 2^31-1")
        << "--compare" << Made("long.abf", Patched<std::int32_t>(abf1, 138, 0x7fffffff))
        << "sweeps whose lengths do not add up";
    QTest::newRow("ABF 2 range Inf")
        << "--compare"
        << Made("inf.abf", Patched<float>(abf2, 512 + 110, std::numeric_limits<float>::infinity()))
        << "a scaling of inf per count";
    QTest::newRow("CSV lost decimal point")
        << "--compare" << Made("point.csv", "t_ms,v_mV\n0,-65.1\n0.1,2900000000000000\n0.2,-65\n")
        << "sweep 0, channel 'v', sample 2: a potential of 2.9e+15 mV";
    const struct
    {
        const char *name, *field;
        double value;
        const char *says;
    } fields[] = {
        {"NWB conversion NaN", "conversion", std::numeric_limits<double>::quiet_NaN(),
         "\"conversion\" is nan, expected a positive finite number"},
        {"NWB conversion negative", "conversion", -1e-9,
         "\"conversion\" is -1e-09, expected a positive finite number"},
        {"NWB offset Inf", "offset", std::numeric_limits<double>::infinity(),
         "\"offset\" is inf, expected a finite number"},
    };
    for (const auto &f : fields) {
        const QString path = dir.filePath(QString(f.name).replace(' ', '_') + ".nwb");
        QVERIFY(ChangedNwb(path, [&](hid_t, hid_t group) {
            const hid_t data = H5Dopen2(group, "data", H5P_DEFAULT);
            SetNumber(data, f.field, f.value);
            H5Dclose(data);
            return true;
        }));
        QTest::newRow(f.name) << "--compare" << path << f.says;
    }
    {
        const QString path = dir.filePath("rate.nwb");
        QVERIFY(ChangedNwb(path, [](hid_t, hid_t group) {
            const hid_t start = H5Dopen2(group, "starting_time", H5P_DEFAULT);
            SetNumber(start, "rate", std::numeric_limits<double>::infinity());
            H5Dclose(start);
            return true;
        }));
        QTest::newRow("NWB rate Inf")
            << "--compare" << path << "the rate of starting_time is inf Hz";
    }
    {
        const QString path = dir.filePath("start.nwb");
        QVERIFY(ChangedNwb(path, [](hid_t, hid_t group) {
            const hid_t start = H5Dopen2(group, "starting_time", H5P_DEFAULT);
            const double t = -1;
            H5Dwrite(start, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &t);
            H5Dclose(start);
            return true;
        }));
        QTest::newRow("NWB starting_time negative")
            << "--compare" << path << "starting_time is -1 s";
    }
    {
        const QString path = dir.filePath("unit.nwb");
        QVERIFY(ChangedNwb(path, [](hid_t, hid_t group) {
            const hid_t data = H5Dopen2(group, "data", H5P_DEFAULT);
            H5Adelete(data, "unit");
            NumberAttribute(data, "unit", H5T_IEEE_F64LE, 7);
            H5Dclose(data);
            return true;
        }));
        QTest::newRow("NWB numeric unit") << "--compare" << path << "the unit is not a text";
    }
    {
        const QString path = dir.filePath("link.nwb");
        QVERIFY(ChangedNwb(path, [](hid_t file, hid_t) {
            const hid_t acquisition = H5Gopen2(file, "acquisition", H5P_DEFAULT);
            H5Lcreate_external("/etc/elsewhere.nwb", "/acquisition/x", acquisition, "outside",
                               H5P_DEFAULT, H5P_DEFAULT);
            H5Gclose(acquisition);
            return true;
        }));
        QTest::newRow("NWB external link")
            << "--compare" << path << "'outside' is a link into another file";
    }

    // Messages: names and paths with controls, bidirectional overrides and broken UTF-8.
    QTest::newRow("ATF channel name")
        << "--compare"
        << Made("name.atf",
                "ATF\t1.0\n0\t2\n\"Time (ms)\"\t\"v\xe2\x80\xae\xff (mV)\"\n0\t-65\n0.1\t5e5\n")
        << "channel 'v\\u{202e}\\xff', sample 2: a potential of 500000 mV";
    QTest::newRow("path") << "--compare" << dir.filePath("cell\n\x1b[2J\xe2\x80\xae.csv")
                          << "cell\\n\\u{1b}[2J\\u{202e}.csv";

    // Protocol files: a repeated key would silently drop what came before it.
    QTest::newRow("protocol repeated keys")
        << "--protocol" << kept + "repeated-keys.spikarium-protocol"
        << "key \"sweeps\" given more than once";
}

void TestHostileFiles::refused()
{
    QFETCH(QString, option);
    QFETCH(QString, path);
    QFETCH(QString, says);
    QStringList args {"--type", "RS", option, path};
    if (option != "--compare")
        args << "--ticks"
             << "5";
    const Run run = Spikarium(args);
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(!run.signalled, qPrintable(err));
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.count('\n') == 1 && run.err.endsWith('\n'), run.err.constData());
    QVERIFY2(err.contains(says), qPrintable(err));
    // Nothing of the file's raw bytes reaches the terminal: valid UTF-8, no override.
    QCOMPARE(err.toUtf8(), run.err);
    QVERIFY(!err.contains(QChar(0x202e)) && !err.contains(QChar(0x1b)));
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.ms < MaxMs, qPrintable(QString::number(run.ms)));
    QVERIFY2(MaxChildResidentKiB() < MaxResidentKiB,
             qPrintable(QString::number(MaxChildResidentKiB())));
}

// A reproducer whose damage lies in a field its header does not use (a sampling-sequence entry
// past its channels): libbiosig corrupted its heap on it, our reader reads it as the file it was
// made from without the damage, and the program says nothing on standard error.
void TestHostileFiles::goodFileOurReaderReads()
{
    const QString damaged
        = QStringLiteral(SPIKARIUM_HOSTILE_DIR) + "/abf1-sampling-sequence-zeroed.abf";
    QFile in(damaged);
    QVERIFY(in.open(QIODevice::ReadOnly));
    // The same file with its unused sequence entries all "none", as a writer leaves them.
    std::string bytes = in.readAll().toStdString();
    for (std::size_t entry = 2; entry < 16; ++entry)
        bytes = Patched<std::int16_t>(bytes, 410 + 2 * entry, -1);
    const QString original = Made("original.abf", bytes);
    const Run a = Spikarium({"--type", "RS", "--compare", damaged});
    const Run b = Spikarium({"--type", "RS", "--compare", original});
    QVERIFY(!a.signalled);
    QCOMPARE(a.code, 0);
    QCOMPARE(a.err, QByteArray());
    QCOMPARE(b.code, 0);
    QCOMPARE(a.out, b.out);
    QCOMPARE(a.out.count('\n'), 1 + Sweeps);
}

QTEST_GUILESS_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
