// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of a click request on the GUI thread, with a real sound server (a private PulseAudio
// server with a null sink). Goal: at most 0.05 ms per request, a small part of a 10 ms tick.
// For comparison, QSoundEffect::play(), which rebuilds its stream on every call.
//
// Prints each figure as a ratio to the goal (below 1 meets it).
#include "ClickSound.h"
#include "PulseNullServer.h"
#include "SpikeClicker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double goalMs = 0.05;

struct Stats
{
    double mean, p99, max; // ms
};

Stats stats(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    return {sum / double(ms.size()), ms[ms.size() * 99 / 100], ms.back()};
}

void report(const char *what, const Stats &s)
{
    std::printf("%-44s mean %.4f ms (%.3f x goal)  p99 %.4f ms (%.3f x goal)  max %.4f ms "
                "(%.3f x goal)\n",
                what, s.mean, s.mean / goalMs, s.p99, s.p99 / goalMs, s.max, s.max / goalMs);
}

// Runs f count times, every intervalMs of real time while the event loop runs, timing each call.
template<typename F> std::vector<double> timed(int count, int intervalMs, F f)
{
    std::vector<double> ms;
    ms.reserve(size_t(count));
    QElapsedTimer pace;
    pace.start();
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        f(i);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (intervalMs > 0) {
            while (pace.elapsed() < qint64(i + 1) * intervalMs) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                QThread::usleep(200);
            }
        }
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString click = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                   : QStringLiteral(SPIKARIUM_ASSETS_DIR "/Click.wav");
    PulseNullServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no PulseAudio server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    ClickSound sound;
    if (!sound.Init(nullptr)) {
        std::fprintf(stderr, "the audio output did not open\n");
        return 1;
    }
    const quint32 handle = sound.StreamCreateFile(click);
    if (handle == 0) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(click));
        return 1;
    }

    // Back to back: the lock is rarely contended, this is the bare cost.
    report("ChannelPlay(restart), back to back",
           stats(timed(200000, 0, [&](int) { sound.ChannelPlay(handle, true); })));
    // At the tick rate while the sample plays: contention with the audio thread shows here.
    report("ChannelPlay(restart), one per 10 ms tick",
           stats(timed(400, 10, [&](int) { sound.ChannelPlay(handle, true); })));
    ClickStreamPlayer player(sound, handle);
    SpikeClicker clicker(player);
    report("SpikeClick, spike every 3rd tick", stats(timed(400, 10, [&](int i) {
               clicker.SpikeClick(true, i % 3 == 0 ? 30.f : -70.f, -40.f, -50.f);
           })));

    QSoundEffect effect;
    effect.setSource(QUrl::fromLocalFile(click));
    QElapsedTimer wait;
    wait.start();
    while (effect.status() != QSoundEffect::Ready && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (effect.status() == QSoundEffect::Ready) {
        report("QSoundEffect::play(), one per 100 ms (comparison)",
               stats(timed(40, 100, [&](int) { effect.play(); })));
    } else {
        std::printf("QSoundEffect did not load the click; no comparison\n");
    }
    sound.StreamFree(handle);
    sound.Free();
    return 0;
}
