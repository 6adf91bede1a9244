// SPDX-License-Identifier: GPL-3.0-or-later
// The spike click through a real sound server: a private PulseAudio server with a null sink is
// recorded while the click path plays, and the clicks are counted in the recording.
#include "ClickSound.h"
#include "PulseNullServer.h"
#include "SpikeClicker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

constexpr int recordRate = 44100;

struct Recording
{
    QVector<qint16> samples;

    // Starts of sound: the level rises above threshold after at least gapMs of quiet.
    QVector<int> onsets(int threshold = 1500, int gapMs = 100) const
    {
        QVector<int> result;
        const int gap = recordRate * gapMs / 1000;
        int quiet = gap;
        for (int i = 0; i < samples.size(); ++i) {
            if (std::abs(int(samples[i])) > threshold) {
                if (quiet >= gap)
                    result << i;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        return result;
    }

    int peakAround(int start, int length) const
    {
        int peak = 0;
        for (int i = start; i < std::min<int>(start + length, samples.size()); ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        return peak;
    }
};

// parec on the null sink's monitor, raw 16-bit mono, into a file.
class Recorder
{
public:
    explicit Recorder(const PulseNullServer &server)
        : server(server)
    { }

    bool start(QString *error)
    {
        parec.setProcessEnvironment(server.clientEnvironment());
        parec.setStandardOutputFile(dir.filePath(QStringLiteral("rec.raw")));
        parec.start(QStringLiteral("parec"),
                    {QStringLiteral("--device=") + server.monitorName(), QStringLiteral("--raw"),
                     QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                     QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        if (!parec.waitForStarted(5000)) {
            *error = QStringLiteral("cannot start parec: ") + parec.errorString();
            return false;
        }
        // Recording has begun once bytes arrive (the null sink's monitor sends silence).
        QElapsedTimer t;
        t.start();
        while (QFileInfo(dir.filePath(QStringLiteral("rec.raw"))).size() < 4410) {
            if (t.elapsed() > 5000 || parec.state() == QProcess::NotRunning) {
                *error = QStringLiteral("parec records nothing");
                return false;
            }
            QTest::qWait(20);
        }
        return true;
    }

    Recording stop()
    {
        parec.terminate();
        parec.waitForFinished(3000);
        QFile file(dir.filePath(QStringLiteral("rec.raw")));
        Recording r;
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            r.samples.resize(bytes.size() / 2);
            std::memcpy(r.samples.data(), bytes.constData(), size_t(r.samples.size()) * 2);
        }
        return r;
    }

private:
    const PulseNullServer &server;
    QTemporaryDir dir;
    QProcess parec;
};

QString clickFile()
{
    return QStringLiteral(SPIKARIUM_ASSETS_DIR "/Click.wav");
}

} // namespace

class tst_ClickSound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void clicksAreHeard();
    void restartDoesNotOverlap();
    void outputSleepsWhenQuiet();
    void failuresGiveHandleZero_data();
    void failuresGiveHandleZero();
    void handlesAndRelease();
    void lookupOrder();
    void cleanupTestCase();

private:
    PulseNullServer server;
    ClickSound sound;
};

void tst_ClickSound::initTestCase()
{
    if (!server.start())
        QFAIL(qPrintable(QStringLiteral("no PulseAudio server for the click test: ")
                         + server.errorString()));
    QVERIFY2(sound.Init(nullptr), "the audio output did not open on the test's sound server");
    QVERIFY(sound.isInitialised());
    QVERIFY(sound.Init(nullptr)); // a second call keeps the open output
}

void tst_ClickSound::clicksAreHeard()
{
    const quint32 handle = sound.StreamCreateFile(clickFile());
    QVERIFY(handle != 0);
    ClickStreamPlayer player(sound, handle);
    SpikeClicker clicker(player);

    Recorder recorder(server);
    QString error;
    QVERIFY2(recorder.start(&error), qPrintable(error));
    QTest::qWait(150);

    // Ticks of a spiking neuron: rest, spike over Vt, reset to c, below c. Each spike clicks once;
    // the tick at exactly c in between must not re-arm.
    const float Vt = -40, c = -50;
    constexpr int spikes = 5;
    for (int i = 0; i < spikes; ++i) {
        clicker.SpikeClick(true, -60, Vt, c);
        clicker.SpikeClick(true, 30, Vt, c);
        clicker.SpikeClick(true, 35, Vt, c);
        clicker.SpikeClick(true, c, Vt, c);
        clicker.SpikeClick(true, 20, Vt, c); // still armed off: no click
        clicker.SpikeClick(true, c - 5, Vt, c);
        QTest::qWait(250);
    }
    // Sound switched off: spikes stay silent.
    for (int i = 0; i < 3; ++i) {
        clicker.SpikeClick(false, 30, Vt, c);
        clicker.SpikeClick(false, -60, Vt, c);
        QTest::qWait(50);
    }
    QTest::qWait(400);
    const Recording rec = recorder.stop();
    QVERIFY(sound.StreamFree(handle));

    const QVector<int> onsets = rec.onsets();
    QCOMPARE(onsets.size(), spikes);
    // About 250 ms apart, as played.
    for (int i = 1; i < onsets.size(); ++i) {
        const int ms = (onsets[i] - onsets[i - 1]) * 1000 / recordRate;
        QVERIFY2(ms > 180 && ms < 400, qPrintable(QString::number(ms)));
    }
}

void tst_ClickSound::restartDoesNotOverlap()
{
    const quint32 handle = sound.StreamCreateFile(clickFile());
    QVERIFY(handle != 0);
    Recorder recorder(server);
    QString error;
    QVERIFY2(recorder.start(&error), qPrintable(error));
    QTest::qWait(150);

    sound.ChannelPlay(handle, true); // a single click, for its loudness
    QTest::qWait(300);
    // Two requests at once: a restart plays one click; two overlapping ones would double it.
    sound.ChannelPlay(handle, true);
    sound.ChannelPlay(handle, true);
    QTest::qWait(300);
    // Without restart a sounding stream goes on undisturbed.
    sound.ChannelPlay(handle, true);
    sound.ChannelPlay(handle, false);
    QTest::qWait(400);
    const Recording rec = recorder.stop();
    sound.StreamFree(handle);

    const QVector<int> onsets = rec.onsets();
    QCOMPARE(onsets.size(), 3);
    const int window = recordRate * 60 / 1000;
    const int single = rec.peakAround(onsets[0], window);
    QVERIFY(single > 5000);
    for (int i = 1; i < 3; ++i) {
        const int peak = rec.peakAround(onsets[i], window);
        QVERIFY2(std::abs(peak - single) < single / 5,
                 qPrintable(QStringLiteral("%1 vs %2").arg(peak).arg(single)));
    }
}

// "Corked: yes" or "no" for each playing stream of the server, as pactl reports them.
QStringList corkedStates(const PulseNullServer &server)
{
    QProcess pactl;
    pactl.setProcessEnvironment(server.clientEnvironment());
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished(5000);
    QStringList states;
    for (const QString &line : QString::fromLocal8Bit(pactl.readAllStandardOutput()).split('\n'))
        if (line.trimmed().startsWith(QLatin1String("Corked:")))
            states << line.trimmed().mid(7).trimmed();
    return states;
}

// Without clicks the output is suspended after a while (nothing feeds the server silence), and
// the next click resumes it and is heard.
void tst_ClickSound::outputSleepsWhenQuiet()
{
    const quint32 handle = sound.StreamCreateFile(clickFile());
    QVERIFY(handle != 0);
    QTRY_COMPARE_WITH_TIMEOUT(corkedStates(server), QStringList {QStringLiteral("yes")}, 6000);

    Recorder recorder(server);
    QString error;
    QVERIFY2(recorder.start(&error), qPrintable(error));
    QVERIFY(sound.ChannelPlay(handle, true));
    QTRY_COMPARE_WITH_TIMEOUT(corkedStates(server), QStringList {QStringLiteral("no")}, 3000);
    QTest::qWait(400);
    const Recording rec = recorder.stop();
    sound.StreamFree(handle);
    QCOMPARE(rec.onsets().size(), 1);
}

void tst_ClickSound::failuresGiveHandleZero_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QFile f(clickFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();

    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("text") << QByteArray("not a wave file at all") << true;
    QTest::newRow("header only") << good.left(44) << true;
    QTest::newRow("truncated data") << good.left(good.size() / 2) << true;
    QByteArray badFormat = good;
    badFormat[20] = 3; // IEEE float
    QTest::newRow("float format") << badFormat << true;
}

void tst_ClickSound::failuresGiveHandleZero()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("Click.wav"));
    if (exists) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QCOMPARE(sound.StreamCreateFile(name), 0u);
}

void tst_ClickSound::handlesAndRelease()
{
    // The stream's handle is never 0, and the release calls take any handle without harm.
    const quint32 a = sound.StreamCreateFile(clickFile());
    const quint32 b = sound.StreamCreateFile(clickFile());
    QVERIFY(a != 0 && b != 0 && a != b);
    QVERIFY(!sound.ChannelPlay(0, true));
    QVERIFY(!sound.StreamFree(0));
    QVERIFY(sound.StreamFree(a));
    QVERIFY(!sound.StreamFree(a));
    QVERIFY(!sound.ChannelPlay(a, true));
    QVERIFY(sound.ChannelPlay(b, true));

    // A closed output makes no streams; closing twice is harmless; it opens again.
    ClickSound other;
    QCOMPARE(other.StreamCreateFile(clickFile()), 0u);
    other.Free();
    QVERIFY(other.Init(nullptr));
    const quint32 c = other.StreamCreateFile(clickFile());
    QVERIFY(c != 0);
    QVERIFY(other.ChannelPlay(c, true));
    other.Free();
    other.Free();
    QVERIFY(!other.isInitialised());
    QVERIFY(!other.ChannelPlay(c, true));
    QCOMPARE(other.StreamCreateFile(clickFile()), 0u);
}

void tst_ClickSound::lookupOrder()
{
    // The working directory first, then the executable's directory, then the installed data.
    QTemporaryDir work;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    const QString name = QStringLiteral("tst_clicksound_probe.wav");
    const QString besideExe = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;

    QCOMPARE(ClickSound::LocateClickFile(name), name); // nowhere: the bare name
    {
        QFile f(besideExe);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(ClickSound::LocateClickFile(name), besideExe);
    {
        QFile f(work.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(QFileInfo(ClickSound::LocateClickFile(name)).canonicalFilePath(),
             QFileInfo(work.filePath(name)).canonicalFilePath());
    QFile::remove(besideExe);
    QVERIFY(QDir::setCurrent(saved));
    QCOMPARE(ClickSound::InstalledDataDir(), QStringLiteral(SPIKARIUM_INSTALLED_DATADIR));
}

void tst_ClickSound::cleanupTestCase()
{
    sound.Free();
}

QTEST_MAIN(tst_ClickSound)
#include "tst_clicksound.moc"
