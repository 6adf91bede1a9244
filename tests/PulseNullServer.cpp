// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseNullServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

// Runs a throwaway pulseaudio process inside a temporary directory and points PulseAudio clients
// at it. start() lays out the directory, launches the server with its socket at runtime/native and
// polls it with pactl under clientEnvironment(); once pactl gets an answer, the connection
// variables are exported into this process too. serverAddress() and the socket argument in start()
// have to name the same path, or the poll runs into its deadline. The destructor stops the process
// while the directory still exists.
PulseNullServer::~PulseNullServer()
{
    if (m_server.state() != QProcess::NotRunning) {
        // A polite stop first, a forced one after 3 s; the second wait lets QProcess collect the
        // killed child.
        m_server.terminate();
        if (!m_server.waitForFinished(3000)) {
            m_server.kill();
            m_server.waitForFinished(3000);
        }
    }
}

QString PulseNullServer::serverAddress() const
{
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("runtime/native"));
}

QProcessEnvironment PulseNullServer::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
    // This file says autospawn = no, so a client that finds no server fails instead of launching
    // one of its own.
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), m_dir.filePath(QStringLiteral("client.conf")));
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    return env;
}

bool PulseNullServer::start()
{
    if (m_started)
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary directory");
        return false;
    }
    QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
    // The socket is created in here, so access is narrowed to the owner whatever the umask
    // allowed.
    QFile(m_dir.filePath(QStringLiteral("runtime")))
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile clientConf(m_dir.filePath(QStringLiteral("client.conf")));
    if (!clientConf.open(QIODevice::WriteOnly) || clientConf.write("autospawn = no\n") < 0) {
        m_error = QStringLiteral("cannot write the client configuration");
        return false;
    }
    clientConf.close();

    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    // Inherited values would lead to another server or to the desktop's session bus, which this
    // server has to stay apart from.
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_server.setProcessEnvironment(env);
    // Error output joins server.log, where the failure message at the end picks it up.
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")));
    // As root the server refuses to run in user mode unless told it is meant; -n skips the
    // machine's default script, so only the null sink and the socket exist.
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("-n"),
                    QStringLiteral("--load=module-null-sink sink_name=") + sinkName()
                        + QStringLiteral(" rate=44100"),
                    QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=")
                        + runtime + QStringLiteral("/native")});
    if (!m_server.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start pulseaudio: ") + m_server.errorString();
        return false;
    }

    // Ready when pactl gets an answer.
    const QDeadlineTimer deadline(10000);
    // The deadline is tested between rounds, so a pactl that hangs from 9.9 s on can stretch the
    // wait to about 13 s.
    while (!deadline.hasExpired()) {
        if (m_server.state() == QProcess::NotRunning)
            break;
        QProcess pactl;
        pactl.setProcessEnvironment(clientEnvironment());
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        if (pactl.waitForFinished(3000) && pactl.exitStatus() == QProcess::NormalExit
            && pactl.exitCode() == 0) {
            const QProcessEnvironment client = clientEnvironment();
            // Exported after a good answer, so a failed start leaves this process's environment as
            // it was.
            for (const char *name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_CLIENTCONFIG"})
                qputenv(name, client.value(QLatin1String(name)).toLocal8Bit());
            m_started = true;
            return true;
        }
        QThread::msleep(100);
    }
    // An early exit of the server and a timeout both end here, with the last 600 bytes of its log
    // as the reason.
    QFile log(m_dir.filePath(QStringLiteral("server.log")));
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("pulseaudio did not come up: ")
        + QString::fromLocal8Bit(log.readAll().right(600));
    return false;
}
