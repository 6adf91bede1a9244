// SPDX-License-Identifier: GPL-3.0-or-later
// The window mode: the part of the program with Qt's GUI, loaded only when a window opens.
#include "WindowMain.h"
#include "CommandLine.h"
#include "MessageText.h"
#include "ProgramFonts.h"
#include "uAbout.h"
#include "uModels.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Tick statistics for performance measurements on the real binary, switched on by the
// environment variable SPIKARIUM_TICK_LOG=<file>. The file is rewritten once a second and at exit
// with lines "key=value":
//   ticks                 timer ticks delivered so far
//   first_tick_epoch_ms   wall-clock time (ms since the epoch) at which the chart first painted
//                         after the first tick, or -1 before that
//   written_epoch_ms      wall-clock time of this write
// Wall-clock times let the caller measure from the moment it started the process. When the
// variable is unset nothing of this exists: no connection, no filter, no timer.
class TickLog : public QObject
{
public:
    TickLog(const QString &fileName, QTimer *cycleTimer, QWidget *chart, QObject *parent)
        : QObject(parent)
        , fileName(fileName)
        , chart(chart)
    {
        // Connected after the window's own handler, so a tick is counted once it has run.
        connect(cycleTimer, &QTimer::timeout, this, [this] {
            if (++ticks == 1 && this->chart)
                qApp->installEventFilter(this);
        });
        auto *writer = new QTimer(this);
        writer->setInterval(1000);
        connect(writer, &QTimer::timeout, this, &TickLog::Write);
        writer->start();
        connect(qApp, &QCoreApplication::aboutToQuit, this, &TickLog::Write);
        Write();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The first paint of the chart (or its trace overlay) after the first tick shows it.
        if (event->type() == QEvent::Paint && firstTickEpochMs < 0 && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (chart && (w == chart || chart->isAncestorOf(w))) {
                firstTickEpochMs = QDateTime::currentMSecsSinceEpoch();
                qApp->removeEventFilter(this);
            }
        }
        return false;
    }

private:
    void Write()
    {
        // Written beside and renamed over, so a reader never sees half a file; no sync to disk,
        // which would cost the measured process more than the statistics are worth.
        const QString partName = fileName + QStringLiteral(".part");
        QFile file(partName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return;
        const QByteArray text = "ticks=" + QByteArray::number(ticks) + "\nfirst_tick_epoch_ms="
            + QByteArray::number(firstTickEpochMs) + "\nwritten_epoch_ms="
            + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "\n";
        const bool written = file.write(text) == text.size();
        file.close();
        if (written)
            std::rename(QFile::encodeName(partName).constData(),
                        QFile::encodeName(fileName).constData());
    }

    QString fileName;
    QPointer<QWidget> chart;
    qint64 ticks = 0;
    qint64 firstTickEpochMs = -1;
};

// Whether Qt's -platform option chooses the platform plugin.
bool PlatformChosen(const std::vector<std::string> &args)
{
    for (const std::string &arg : args) {
        if (arg == "-platform" || arg == "--platform" || arg.rfind("-platform=", 0) == 0
            || arg.rfind("--platform=", 0) == 0)
            return true;
    }
    return false;
}

// Whether the window has somewhere to go: a display server named in the environment, or a
// platform plugin chosen (-platform, QT_QPA_PLATFORM: offscreen, vnc, ...). Without one Qt
// aborts with a core dump; the program says why in one line instead.
bool DisplayAvailable(const std::vector<std::string> &args)
{
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    }
    return PlatformChosen(args);
}

// Whether the X server that DISPLAY names answers. Qt's xcb plugin aborts when it does not, so the
// program asks first, through the same libxcb that plugin loads; where that library cannot be
// loaded the question is left to Qt.
bool XServerAnswers()
{
    void *xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return true;
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool answers = true;
    if (connect && hasError && disconnect) {
        void *connection = connect(nullptr, nullptr);
        answers = connection && hasError(connection) == 0;
        if (connection)
            disconnect(connection);
    }
    dlclose(xcb);
    return answers;
}

// Only DISPLAY says where the window goes (no Wayland, no platform chosen): Qt then takes xcb.
bool OnlyXDisplayNamed(const std::vector<std::string> &args)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    return !PlatformChosen(args);
}

} // namespace

int SpikariumWindowMain(int argc, char *argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!DisplayAvailable(args)) {
        std::fputs("spikarium: no display found (DISPLAY and WAYLAND_DISPLAY are unset); the "
                   "window needs one, the batch mode does not: spikarium --type RS --output "
                   "run.csv (see spikarium --help)\n",
                   stderr);
        return 2;
    }
    if (OnlyXDisplayNamed(args) && !XServerAnswers()) {
        const std::string line = "spikarium: no display found (the X server "
            + QuoteForMessage(qgetenv("DISPLAY").toStdString())
            + " does not answer); the window needs one, the batch mode does not: spikarium "
              "--type RS --output run.csv (see spikarium --help)\n";
        std::fputs(line.c_str(), stderr);
        return 2;
    }
#endif

    // While a run goes on the window repaints a few small rectangles 100 times a second. Through
    // X shared memory every flush waits for the server's completion event, which wakes the event
    // reader thread and then this one; through the socket those few kilobytes go without any
    // answer, which halves the wake-ups per tick. Whoever sets the variable keeps their choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Spikarium"));
    // Ties the windows to the installed desktop entry, whose icon the desktop then shows.
    QApplication::setDesktopFileName(QStringLiteral("io.github.spikarium.Spikarium"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/about/spikarium.png")));
    // Menus and dialogs use the application font, whose generic family may resolve to a monospace
    // face on a machine with few fonts.
    ProgramFonts::ResolveApplicationFont();

    TfrmModels frmModels;
    TfrmAbout frmAbout;
    // Closing the main window ends the program even while the about box is open.
    frmAbout.setAttribute(Qt::WA_QuitOnClose, false);
    frmModels.SetAboutBox(&frmAbout);

    const QString tickLog = qEnvironmentVariable("SPIKARIUM_TICK_LOG");
    if (!tickLog.isEmpty()) {
        if (auto *timer = frmModels.findChild<QTimer *>(QStringLiteral("tmrCycle")))
            new TickLog(tickLog, timer, frmModels.findChild<QWidget *>(QStringLiteral("Chart")),
                        &app);
    }

    frmModels.show();
    // "spikarium cell.spikarium" or "spikarium cell.abf": opened once the window is up, so that a
    // bad file's message has the window to stand on, which then keeps its start-up state.
    if (const std::optional<std::string> file = WindowFileArgument(args)) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(*file));
        QTimer::singleShot(0, &frmModels, [&frmModels, path] { frmModels.OpenFile(path); });
    }
    return app.exec();
}
