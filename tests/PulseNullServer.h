// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private PulseAudio server with one null sink, for tests and benchmarks that need a real sound
// server without touching the machine's own. start() points this process's PulseAudio clients
// (Qt Multimedia among them) at it through the environment, so call it before the first use of
// Qt's audio devices.
class PulseNullServer
{
public:
    PulseNullServer() = default;
    ~PulseNullServer();
    PulseNullServer(const PulseNullServer &) = delete;
    PulseNullServer &operator=(const PulseNullServer &) = delete;

    // Starts the server and waits until it answers. False with errorString() on failure.
    bool start();
    QString errorString() const { return m_error; }

    static QString sinkName() { return QStringLiteral("spikarium_null"); }
    QString monitorName() const { return sinkName() + QStringLiteral(".monitor"); }
    QString serverAddress() const; // "unix:<socket>"

    // The environment for a PulseAudio client program (pactl, parec) of this server.
    QProcessEnvironment clientEnvironment() const;

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_error;
    bool m_started = false;
};
