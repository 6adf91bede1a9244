// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClickSound.h"

#include "WavFile.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaDevices>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>

#ifndef SPIKARIUM_DATADIR
#define SPIKARIUM_DATADIR "/usr/local/share/spikarium"
#endif

namespace {

constexpr int outputRate = 44100; // Hz
// Output buffer, ms: about the delay between a spike and its click. Qt 6.4 feeds PulseAudio in
// 20 ms pieces and PulseAudio starts a stream only after two thirds of its buffer: a buffer much
// below 80 ms never fills far enough to start, and the output stays silent.
constexpr int bufferMs = 80;
// After this long without a click the output is suspended, so a window with the sound switched
// off (or a neuron at rest) keeps neither the audio thread nor the sound server busy with
// silence; the next click resumes it.
constexpr int idleMs = 2000;

// One stream: its sample, 16-bit mono at the output rate, and where it is playing. The GUI thread
// asks for a start by counting up playRequests and never waits; the audio thread notices the new
// count at its next read and starts the sample from its beginning.
struct Voice
{
    explicit Voice(std::shared_ptr<const QVector<qint16>> samples)
        : samples(std::move(samples))
    { }
    const std::shared_ptr<const QVector<qint16>> samples;
    std::atomic<quint32> playRequests {0};
    std::atomic<bool> sounding {false}; // written by the audio thread

    // Audio thread only.
    quint32 requestsSeen = 0;
    qsizetype position = 0;
};

// The streams. Only the GUI thread adds and removes them, under the lock; the audio thread reads
// the map under the lock, and the GUI thread, being the only writer, reads it without.
struct MixerState
{
    QMutex mutex;
    std::map<quint32, std::unique_ptr<Voice>> voices;
    // True while the output is suspended or about to be. A click takes it back (exchange) and
    // then asks the audio thread to resume; the audio thread sets it before its last look for
    // pending clicks, so one of the two always sees the other.
    std::atomic<bool> asleep {false};
};

// Endless source for the output: the playing voices mixed, silence otherwise. Lives on the audio
// thread and is read only there.
class ClickMixer : public QIODevice
{
public:
    ClickMixer(std::shared_ptr<MixerState> state, int channels, qint64 idleFrames,
               std::function<void()> onIdle, QObject *parent)
        : QIODevice(parent)
        , state(std::move(state))
        , channels(channels)
        , idleFrames(idleFrames)
        , onIdle(std::move(onIdle))
    { }

    // A voice sounds or a click waits to start.
    bool Busy() const
    {
        QMutexLocker lock(&state->mutex);
        for (const auto &[handle, voice] : state->voices) {
            if (voice->sounding.load(std::memory_order_relaxed)
                || voice->playRequests.load() != voice->requestsSeen)
                return true;
        }
        return false;
    }

    void ResetQuiet()
    {
        quietFrames = 0;
        idleReported = false;
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return std::numeric_limits<int>::max() + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxlen) override
    {
        const qint64 frameBytes = qint64(sizeof(qint16)) * channels;
        const qint64 frames = maxlen / frameBytes;
        constexpr qint64 block = 512;
        qint32 mix[block];
        qint16 out[block * 2];
        qint64 done = 0;
        bool sounded = false;
        QMutexLocker lock(&state->mutex);
        while (done < frames) {
            const qint64 n = std::min(block, frames - done);
            std::fill(mix, mix + n, 0);
            for (auto &[handle, voice] : state->voices) {
                const quint32 requests = voice->playRequests.load(std::memory_order_acquire);
                if (requests != voice->requestsSeen) {
                    voice->requestsSeen = requests;
                    voice->position = 0;
                    voice->sounding.store(true, std::memory_order_relaxed);
                }
                if (!voice->sounding.load(std::memory_order_relaxed))
                    continue;
                sounded = true;
                const QVector<qint16> &s = *voice->samples;
                const qint64 take = std::min<qint64>(n, s.size() - voice->position);
                for (qint64 i = 0; i < take; ++i)
                    mix[i] += s[voice->position + i];
                voice->position += take;
                if (voice->position >= s.size())
                    voice->sounding.store(false, std::memory_order_relaxed);
            }
            for (qint64 i = 0; i < n; ++i) {
                const qint16 v = qint16(std::clamp<qint32>(mix[i], -32768, 32767));
                for (int ch = 0; ch < channels; ++ch)
                    out[i * channels + ch] = v;
            }
            std::memcpy(data + done * frameBytes, out, size_t(n * frameBytes));
            done += n;
        }
        lock.unlock();
        if (sounded) {
            ResetQuiet();
        } else if (!idleReported && (quietFrames += frames) >= idleFrames) {
            idleReported = true;
            onIdle();
        }
        return done * frameBytes;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<MixerState> state;
    int channels;
    qint64 idleFrames;
    std::function<void()> onIdle; // called on the audio thread, once per quiet stretch
    qint64 quietFrames = 0;
    bool idleReported = false;
};

// Owns the output and its source on the audio thread.
class SinkHost : public QObject
{
public:
    bool open(const QAudioDevice &device, const QAudioFormat &format,
              std::shared_ptr<MixerState> mixerState)
    {
        state = std::move(mixerState);
        // Queued: the mixer reports from inside the output's read, which must not suspend it.
        auto onIdle = [this] {
            QMetaObject::invokeMethod(
                this, [this] { SleepIfIdle(); }, Qt::QueuedConnection);
        };
        mixer = new ClickMixer(state, format.channelCount(), qint64(outputRate) * idleMs / 1000,
                               onIdle, this);
        mixer->open(QIODevice::ReadOnly);
        sink = new QAudioSink(device, format, this);
        sink->setBufferSize(format.bytesForDuration(qint64(bufferMs) * 1000));
        sink->start(mixer);
        return sink->error() == QAudio::NoError && sink->state() != QAudio::StoppedState;
    }

    void close()
    {
        if (sink) {
            sink->stop();
            delete sink;
            sink = nullptr;
        }
        delete mixer;
        mixer = nullptr;
    }

    void Wake()
    {
        if (sink && sink->state() == QAudio::SuspendedState) {
            mixer->ResetQuiet();
            sink->resume();
        }
    }

private:
    void SleepIfIdle()
    {
        if (!sink || sink->state() == QAudio::SuspendedState)
            return;
        state->asleep.store(true);
        if (mixer->Busy()) {
            // A click came in between: stay awake (a wake it may have asked for finds the
            // output running and does nothing).
            state->asleep.store(false);
            mixer->ResetQuiet();
            return;
        }
        sink->suspend();
    }

    std::shared_ptr<MixerState> state;
    QAudioSink *sink = nullptr;
    ClickMixer *mixer = nullptr;
};

} // namespace

struct ClickSound::Private
{
    std::shared_ptr<MixerState> state = std::make_shared<MixerState>();
    QThread thread;
    SinkHost *host = nullptr;
    quint32 lastHandle = 0;
    bool initialised = false;

    void stopThread()
    {
        if (host) {
            QMetaObject::invokeMethod(
                host, [h = host] { h->close(); }, Qt::BlockingQueuedConnection);
        }
        thread.quit();
        thread.wait();
        delete host; // its thread has ended, nothing else touches it
        host = nullptr;
    }
};

ClickSound::ClickSound(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->thread.setObjectName(QStringLiteral("ClickSound"));
}

ClickSound::~ClickSound()
{
    Free();
}

bool ClickSound::Init(QWidget *window)
{
    Q_UNUSED(window)
    if (d->initialised)
        return true;

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(outputRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        format.setChannelCount(2);
    if (!device.isFormatSupported(format))
        return false;

    d->thread.start();
    d->host = new SinkHost;
    d->host->moveToThread(&d->thread);
    bool ok = false;
    QMetaObject::invokeMethod(
        d->host, [&] { ok = d->host->open(device, format, d->state); },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        d->stopThread();
        return false;
    }
    d->initialised = true;
    return true;
}

quint32 ClickSound::StreamCreateFile(const QString &fileName)
{
    if (!d->initialised)
        return 0;
    const std::optional<WavFile> wav = WavFile::Load(fileName);
    if (!wav)
        return 0;
    auto samples = std::make_shared<const QVector<qint16>>(wav->toMono16(outputRate));
    if (samples->isEmpty())
        return 0;

    QMutexLocker lock(&d->state->mutex);
    quint32 handle = d->lastHandle;
    do {
        ++handle; // 0 is never a handle
    } while (handle == 0 || d->state->voices.count(handle) != 0);
    d->lastHandle = handle;
    d->state->voices[handle] = std::make_unique<Voice>(std::move(samples));
    return handle;
}

bool ClickSound::ChannelPlay(quint32 handle, bool restart)
{
    // No lock: this thread is the only one that changes the map (see MixerState).
    const auto it = d->state->voices.find(handle);
    if (it == d->state->voices.end())
        return false;
    Voice &voice = *it->second;
    if (!restart && voice.sounding.load(std::memory_order_relaxed))
        return true;
    voice.playRequests.fetch_add(1);
    // The first click after a quiet stretch resumes the output; posting costs no wait.
    if (d->state->asleep.exchange(false) && d->host)
        QMetaObject::invokeMethod(
            d->host, [h = d->host] { h->Wake(); }, Qt::QueuedConnection);
    return true;
}

bool ClickSound::StreamFree(quint32 handle)
{
    QMutexLocker lock(&d->state->mutex);
    return d->state->voices.erase(handle) != 0;
}

void ClickSound::Free()
{
    if (d->initialised || d->host)
        d->stopThread();
    d->initialised = false;
    QMutexLocker lock(&d->state->mutex);
    d->state->voices.clear();
}

bool ClickSound::isInitialised() const
{
    return d->initialised;
}

QString ClickSound::InstalledDataDir()
{
    return QStringLiteral(SPIKARIUM_DATADIR);
}

QString ClickSound::LocateClickFile(const QString &fileName)
{
    if (QFileInfo(fileName).isAbsolute())
        return fileName;
    const QString exeDir = QCoreApplication::applicationDirPath();
    QStringList dirs {QDir::currentPath()};
    if (!exeDir.isEmpty()) {
        dirs << exeDir;
        dirs << QDir::cleanPath(exeDir + QStringLiteral("/../share/spikarium"));
    }
    dirs << InstalledDataDir();
    for (const QString &dir : std::as_const(dirs)) {
        const QFileInfo candidate(QDir(dir), fileName);
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return fileName;
}
