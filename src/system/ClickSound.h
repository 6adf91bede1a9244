// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SpikeClicker.h"

#include <QObject>
#include <QString>

#include <memory>

class QWidget;

// The spike click's audio output on Qt Multimedia, with the five operations the window uses:
// open the output, make a stream from a wave file, play it, free the stream, close the output.
//
// The output stays open from Init to Free and is fed, on a thread of its own, by a mixer that
// sends silence until a stream is played; after two seconds without a sound it is suspended, and
// the next ChannelPlay resumes it. ChannelPlay only marks the stream to start from its beginning
// (and, after a quiet stretch, posts the resume to the audio thread), so it never waits for the
// sound device (QSoundEffect::play rebuilds its stream on every call and blocks for
// milliseconds).
//
// Call the operations from one thread, the one that owns the object (the GUI thread).
//
// Every failure is silent: no device or no sound server, a missing or damaged file, an unknown
// handle. Without a sound server Qt may still report a device, in which case Init succeeds and
// nothing is heard.
class ClickSound : public QObject
{
    Q_OBJECT
public:
    explicit ClickSound(QObject *parent = nullptr);
    ~ClickSound() override; // frees everything still open

    // Opens the default output at 44100 Hz. True when the output is ready; calling it again while
    // open changes nothing and returns true. The window is only the output's owner in spirit:
    // Qt's audio output needs no window.
    bool Init(QWidget *window);

    // Reads and parses a PCM wave file (see WavFile). A non-zero handle, or 0 when the output is
    // not open or the file is missing, unreadable or damaged.
    quint32 StreamCreateFile(const QString &fileName);

    // Starts the stream. restart true plays it from the beginning even while it still sounds (a
    // second click restarts the sample, it does not overlap it); restart false leaves a sounding
    // stream alone. False for an unknown handle (0 included). Returns at once.
    bool ChannelPlay(quint32 handle, bool restart);

    // Releases the stream; false for an unknown handle (0 included), which is harmless.
    bool StreamFree(quint32 handle);

    // Frees every stream and closes the output. Safe to call more than once and without Init.
    void Free();

    bool isInitialised() const;

    // Where "Click.wav" is read from: the working directory, then the executable's directory,
    // then the data directory beside it (../share/spikarium) and the installed data directory.
    // The first existing file wins; when there is none, the bare name (which then fails to open,
    // so the program stays silent).
    static QString LocateClickFile(const QString &fileName = QStringLiteral("Click.wav"));

    // The installed data directory, where the click is installed.
    static QString InstalledDataDir();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Plays one stream of a ClickSound from its start at every click the decision asks for.
class ClickStreamPlayer : public ClickPlayer
{
public:
    ClickStreamPlayer(ClickSound &sound, quint32 handle)
        : sound(sound)
        , handle(handle)
    { }
    void Play() override { sound.ChannelPlay(handle, true); }

private:
    ClickSound &sound;
    quint32 handle;
};
