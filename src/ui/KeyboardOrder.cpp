// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardOrder.h"

#include "RollOutPanel.h"
#include "WindowPlacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

#include <vector>

namespace {

// The stops after the menu bar, in reading order.
const char *const Stops[] = {
    "Chart",      "slidCurrentIn", "rngInput",   "btnStart", "btnStop", "btnResume", "rollStatus",
    "nlMembrain", "nlCurrentIn",   "nlRecovery", "nlPhase",  "sbCap",   "sbVr",      "sbVt",
    "sbK",        "sbA",           "sbB",        "sbc",      "sbD",     "sbT",
};

bool IsTabStop(const QWidget *w)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled();
}

// The next (or previous) stop of the window's focus chain after from.
QWidget *Neighbour(QWidget *from, bool next)
{
    for (QWidget *w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w->window() == from->window() && IsTabStop(w))
            return w;
    }
    return nullptr;
}

// The menu bar as a Tab stop. Qt's menu bar takes the focus only through Alt and then walks its
// menus with Tab; reached by Tab it would sit there with nothing highlighted and no key working.
class MenuBarStop : public QObject
{
public:
    explicit MenuBarStop(QMenuBar *bar)
        : QObject(bar)
        , bar(bar)
    {
        bar->setFocusPolicy(Qt::TabFocus);
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != bar)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
                tabbedIn = true;
                if (!bar->activeAction())
                    HighlightFirstMenu();
            }
            break;
        }
        case QEvent::Paint:
            // The style highlights a menu title only while its menu is open: the title that has
            // the keyboard gets the focus frame instead.
            if (bar->hasFocus() && bar->activeAction()) {
                static_cast<QObject *>(bar)->event(event);
                QPainter painter(bar);
                QStyleOptionFocusRect option;
                option.initFrom(bar);
                option.rect = bar->actionGeometry(bar->activeAction());
                option.backgroundColor = bar->palette().color(QPalette::Window);
                bar->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, bar);
                return true;
            }
            break;
        case QEvent::FocusOut:
            // An open menu takes the focus for a while; the bar is still the stop Tab reached.
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
                tabbedIn = false;
            break;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            if (!tabbedIn || !tab || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                break;
            const bool forward
                = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            if (QWidget *to = Neighbour(bar, forward))
                to->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        default:
            break;
        }
        return false;
    }

private:
    void HighlightFirstMenu()
    {
        // The menu bar's keyboard mode has no public switch; a tap of Alt is its documented way
        // in, and the menu bar watches its window for it. The press must report Alt held, which
        // Qt 6 derives from the modifiers given by flipping Alt for the Alt key itself.
        QWidget *window = bar->window();
        for (const Qt::KeyboardModifiers given : {Qt::NoModifier, Qt::AltModifier}) {
            QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_Alt, given);
            if (press.modifiers() != Qt::AltModifier)
                continue;
            QCoreApplication::sendEvent(window, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &release);
            break;
        }
    }

    QMenuBar *bar;
    bool tabbedIn = false;
};

// The parameter bars from the keyboard. Qt's styles draw a scroll bar the same with and without
// focus, so the style's focus frame is painted over a focused bar after it has painted itself.
// And Qt's scroll bars step backwards on Right and forwards on Left (they scroll a view); a bar
// that sets a value must go up with Right, as with Down and Page Down.
class ParameterBarKeys : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *bar = qobject_cast<QScrollBar *>(watched);
        if (!bar)
            return false;
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() != Qt::Key_Left && key->key() != Qt::Key_Right)
                || (key->modifiers() & ~Qt::KeypadModifier))
                return false;
            bar->triggerAction(key->key() == Qt::Key_Right ? QAbstractSlider::SliderSingleStepAdd
                                                           : QAbstractSlider::SliderSingleStepSub);
            return true;
        }
        if (event->type() != QEvent::Paint || !bar->hasFocus())
            return false;
        static_cast<QObject *>(bar)->event(event);
        QPainter painter(bar);
        QStyleOptionFocusRect option;
        option.initFrom(bar);
        option.backgroundColor = bar->palette().color(QPalette::Window);
        bar->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, bar);
        return true;
    }
};

} // namespace

void SetUpKeyboardOrder(QWidget *mainWindow)
{
    if (!mainWindow)
        return;
    std::vector<QWidget *> order;
    if (auto *bar = mainWindow->findChild<QMenuBar *>(QStringLiteral("mnuMain"))) {
        new MenuBarStop(bar);
        order.push_back(bar);
    }
    auto *barKeys = new ParameterBarKeys(mainWindow);
    for (const char *name : Stops) {
        auto *w = mainWindow->findChild<QWidget *>(QLatin1String(name));
        if (!w)
            continue;
        if (auto *roll = qobject_cast<RollOutPanel *>(w))
            w = roll->Button();
        if (auto *bar = qobject_cast<QScrollBar *>(w)) {
            // Clicking a bar's arrows keeps working as before; the focus it then takes lets the
            // arrow keys go on from there.
            bar->setFocusPolicy(Qt::StrongFocus);
            bar->installEventFilter(barKeys);
        }
        if (qstrcmp(name, "Chart") == 0)
            w->setFocusPolicy(Qt::StrongFocus);
        order.push_back(w);
    }
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    if (auto *chart = mainWindow->findChild<QWidget *>(QStringLiteral("Chart")))
        chart->setFocus(Qt::OtherFocusReason);
}

void KeepOnScreen(QWidget *window)
{
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    const QPoint fitted = WindowPlacement::FitInto(frame, screen->availableGeometry()).topLeft();
    if (fitted != frame.topLeft())
        window->move(fitted);
}
