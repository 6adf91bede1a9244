// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPlacement.h"

#include "WidgetAccessibility.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A frame that the window manager adds after the first showing is known only some moments later;
// until then a move that leaves the screen is the program's, not the user's.
constexpr int SettleMs = 1500;
// Moving or resizing by hand sends events in bursts; the place is stored once the burst is over.
constexpr int SaveDelayMs = 400;

QSettings Settings()
{
    // QSettings cannot be copied; returning it by value works because the object is built directly
    // in the caller.
    return QSettings(QStringLiteral("Spikarium"), QStringLiteral("Spikarium"));
}

QString Key(const QWidget *window)
{
    // The key is built from the object name at each load and save, so the name must be set before
    // the first showing and stay unchanged. Windows with the same name, or with none, would share
    // one entry.
    return QStringLiteral("windows/") + window->objectName() + QStringLiteral("/geometry");
}

QWidget *Owner(const QWidget *window)
{
    QWidget *parent = window->parentWidget();
    return parent ? parent->window() : nullptr;
}

QRect Available(const QWidget *window)
{
    // A visible owner decides the screen, because a window not yet shown has no meaningful place
    // of its own.
    const QWidget *owner = Owner(window);
    const QScreen *screen = owner && owner->isVisible() ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The empty rectangle is invalid, which callers test for and then leave the window unfitted.
    return screen ? screen->availableGeometry() : QRect();
}

// The frame around the client area: the window's own once it has been shown, else its owner's
// (the same window manager draws both), else none.
QMargins FrameMargins(const QWidget *window)
{
    auto margins = [](const QWidget *w) {
        const QRect f = w->frameGeometry(), g = w->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                        f.bottom() - g.bottom());
    };
    // Equal rectangles mean that no frame is known for this window yet, so its own margins would
    // be zero and the owner's are the better estimate.
    if (window->testAttribute(Qt::WA_WState_Created)
        && window->frameGeometry() != window->geometry())
        return margins(window);
    if (const QWidget *owner = Owner(window); owner && owner->isVisible())
        return margins(owner);
    return QMargins();
}

// Watches one window through an event filter and lives as its child, so it goes when the window
// goes. The first Show places a remembered window, and each Show fits it to the screen; moves and
// resizes are fitted while the frame settles and, for a remembered window, start a delayed save;
// Hide saves at once.
class WindowKeeper : public QObject
{
public:
    WindowKeeper(QWidget *window, const QSize &preferred, bool remember)
        : QObject(window)
        , window(window)
        , preferred(preferred)
        , remember(remember)
    {
        window->installEventFilter(this);
        if (remember) {
            saveTimer = new QTimer(this);
            saveTimer->setSingleShot(true);
            saveTimer->setInterval(SaveDelayMs);
            connect(saveTimer, &QTimer::timeout, this, &WindowKeeper::Save);
            // A window still open when the program ends is where the user will look for it.
            connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
                if (this->window->isVisible())
                    Save();
            });
        }
    }

    // Works on the frame, not the client area, so that the title bar ends up on the screen too.
    void Refit()
    {
        const QRect available = Available(window);
        if (!available.isValid())
            return;
        const QMargins margins = FrameMargins(window);
        const QRect frame = window->geometry().marginsAdded(margins);
        const QRect fitted = WindowPlacement::FitInto(frame, available);
        // While the window settles, the resize and move below come back here through the event
        // filter; a frame that already fits ends the round.
        if (fitted == frame)
            return;
        // resize takes the client size, so the margins come off: a frame cut to 1280 x 770 with
        // margins of 4, 30, 4 and 4 gives 1272 x 736. The minimum size wins over the screen.
        if (fitted.size() != frame.size())
            window->resize(fitted.size().shrunkBy(margins).expandedTo(window->minimumSize()));
        // Unlike resize, move takes the frame's corner for a top-level window.
        window->move(fitted.topLeft());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // Only the first showing loads the stored place; later ones start from where the
            // window was hidden.
            if (!placed && remember)
                FirstPlace();
            placed = true;
            Refit();
            // Started after the fitting, so at the first showing the events that placing and
            // fitting cause do not call Refit again. Each later Show restarts the period.
            sinceShown.start();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // Changes made before the window shows are set-up, neither to be fitted nor stored.
            if (!window->isVisible())
                break;
            // A move 300 ms after showing is fitted; one at 2000 ms is left alone, so the user may
            // push the window partly off the screen.
            if (sinceShown.isValid() && sinceShown.elapsed() < SettleMs)
                Refit();
            // Starting a running timer restarts it, so a burst of events ends in a single write.
            if (saveTimer)
                saveTimer->start();
            break;
        case QEvent::Hide:
            if (remember && placed)
                Save();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void FirstPlace()
    {
        // Missing data, or data that restoreGeometry rejects, falls through to the preferred size.
        // The caller runs Refit afterwards in both cases.
        const QByteArray saved = Settings().value(Key(window)).toByteArray();
        if (!saved.isEmpty() && window->restoreGeometry(saved))
            return;
        const QRect available = Available(window);
        const QMargins margins = FrameMargins(window);
        QSize size = preferred;
        if (available.isValid())
            size = size.boundedTo(available.size().shrunkBy(margins));
        window->resize(size.expandedTo(window->minimumSize()));
        const QWidget *owner = Owner(window);
        const QPoint centre
            = owner && owner->isVisible() ? owner->frameGeometry().center() : available.center();
        QRect frame = window->geometry().marginsAdded(margins);
        frame.moveCenter(centre);
        window->move(frame.topLeft());
    }

    void Save()
    {
        // Drops a pending delayed save, which would only write the same place again after a Hide.
        if (saveTimer)
            saveTimer->stop();
        Settings().setValue(Key(window), window->saveGeometry());
    }

    QWidget *window;
    QSize preferred;
    bool remember;
    bool placed = false;
    // Invalid until the first Show, which the event filter tests before reading it.
    QElapsedTimer sinceShown;
    // Stays null for a window whose place is not remembered, so its moves start no save.
    QTimer *saveTimer = nullptr;
};

} // namespace

namespace WindowPlacement {

QSize MinimumSize()
{
    return QSize(560, 380);
}

QRect FitInto(const QRect &frame, const QRect &available)
{
    if (!available.isValid())
        return frame;
    // The size is cut first, so each move below can satisfy one edge without breaking the opposite
    // one. A frame at x 1000, 600 wide, ends at 1599; on a screen ending at 1279 it moves to x 680
    // and keeps its width.
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    if (fitted.right() > available.right())
        fitted.moveRight(available.right());
    if (fitted.bottom() > available.bottom())
        fitted.moveBottom(available.bottom());
    if (fitted.left() < available.left())
        fitted.moveLeft(available.left());
    if (fitted.top() < available.top())
        fitted.moveTop(available.top());
    return fitted;
}

void Manage(QWidget *window, const QSize &preferred)
{
    window->setMinimumSize(MinimumSize());
    // Qt announces its main windows and dialogs as windows already, each with its own interface.
    if (!window->inherits("QMainWindow") && !window->inherits("QDialog")) {
        window->setProperty(WindowRoleProperty, true);
        // Such a window may hold no widget that installs the factory itself, and without it the
        // property has no effect.
        InstallWidgetAccessibility();
    }
    new WindowKeeper(window, preferred, true);
}

void PlaceAt(QWidget *window, const QPoint &declaredTopLeft)
{
    window->move(declaredTopLeft);
    // The window must have its size by now, since Refit measures it at once. The size passed here
    // goes unused, as only a remembered window gets a first placing.
    auto *keeper = new WindowKeeper(window, window->size(), false);
    keeper->Refit();
}

QWidget *ScrolledContent(QWidget *window)
{
    // The layout is installed on the window itself, so the window must not have one already.
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    layout->addWidget(Scrolled(content));
    return content;
}

QScrollArea *Scrolled(QWidget *content)
{
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("scrollWindow"));
    area->setFrameShape(QFrame::NoFrame);
    // Lets the content grow with the area; scroll bars appear once the area is smaller than the
    // content's minimum.
    area->setWidgetResizable(true);
    // The area takes ownership of the content, but has no parent itself until the caller places
    // it.
    area->setWidget(content);
    return area;
}

} // namespace WindowPlacement
