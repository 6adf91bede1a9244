// SPDX-License-Identifier: GPL-3.0-or-later
#include "HintController.h"

#include "AnalogSlider.h"
#include "NumberLabel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

namespace {

const char HintProperty[] = "hint";
const char ShowHintProperty[] = "showHint"; // unset: follows the parent
// The accessible name and description that SetHint put there, so that a later SetHint may
// replace them but never what the control's owner chose.
const char HintNameProperty[] = "hintAccessibleName";
const char HintDescriptionProperty[] = "hintAccessibleDescription";

// Qt names these after their own text, and keeps doing so when it changes (a button's "Start"
// becoming "ReStart"), which a name of ours would hide. Other controls would get their group
// box's title or nothing, so the hint names them better.
bool NamedByCaption(const QWidget *control)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(control))
        return !button->text().isEmpty();
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return !label->text().isEmpty();
    if (const auto *group = qobject_cast<const QGroupBox *>(control))
        return !group->title().isEmpty();
    // A readout is named after its left text ("Membrain"), the current slider after its name
    // ("Input Current"): what the user reads there, where the short hint ("Vm", "Ic") is not.
    if (const auto *label = qobject_cast<const NumberLabel *>(control))
        return !label->LeftText().isEmpty();
    if (const auto *slider = qobject_cast<const AnalogSlider *>(control))
        return !slider->Name().isEmpty();
    return false;
}

// Sets what the hint gave a control before to value, unless the control's owner has put
// something else there; remembers the value in the property named mark.
template<typename Get, typename Set>
void ReplaceOurs(QWidget *control, const char *mark, const QString &value, Get get, Set set)
{
    const QString current = (control->*get)();
    if (!current.isEmpty() && current != control->property(mark).toString())
        return; // chosen by the owner
    (control->*set)(value);
    control->setProperty(mark, value.isEmpty() ? QVariant() : QVariant(value));
}

void NameAfterHint(QWidget *control, const QString &hint)
{
    const QString name
        = hint.isEmpty() || NamedByCaption(control) ? QString() : HintController::ShortPart(hint);
    ReplaceOurs(control, HintNameProperty, name, &QWidget::accessibleName,
                &QWidget::setAccessibleName);
    // A hint without a bar would otherwise be announced twice, as name and as description.
    QString description = HintController::LongPart(hint);
    if (description == name)
        description.clear();
    ReplaceOurs(control, HintDescriptionProperty, description, &QWidget::accessibleDescription,
                &QWidget::setAccessibleDescription);
}

// The chain a hint or a tooltip switch is inherited along: the control, its parents, and its
// window as the last link (a dialog does not inherit from the window that owns it).
template<typename F> const QWidget *FindInChain(const QWidget *control, F found)
{
    for (const QWidget *w = control; w; w = w->parentWidget()) {
        if (found(w))
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

} // namespace

HintController::HintController(QObject *parent)
    : QObject(parent)
    , idle(new QTimer(this))
{
    // Collapses a burst of mouse events into one refresh once the event queue has drained.
    idle->setSingleShot(true);
    idle->setInterval(0);
    connect(idle, &QTimer::timeout, this, &HintController::UpdateFromCursor);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

HintController::~HintController()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void HintController::SetHint(QWidget *control, const QString &hint)
{
    if (!control)
        return;
    control->setProperty(HintProperty, hint.isEmpty() ? QVariant() : QVariant(hint));
    NameAfterHint(control, hint);
}

void HintController::SetHint(QAction *item, const QString &hint)
{
    if (!item)
        return;
    item->setProperty(HintProperty, hint.isEmpty() ? QVariant() : QVariant(hint));
    const QString ours = item->property(HintDescriptionProperty).toString();
    if (item->whatsThis().isEmpty() || item->whatsThis() == ours) {
        const QString description = LongPart(hint);
        item->setWhatsThis(description);
        item->setProperty(HintDescriptionProperty,
                          description.isEmpty() ? QVariant() : QVariant(description));
    }
}

void HintController::SetHint(QMenu *menu, const QString &hint)
{
    if (menu)
        SetHint(menu->menuAction(), hint);
}

QString HintController::Hint(const QObject *object)
{
    if (!object)
        return QString();
    if (const QMenu *menu = qobject_cast<const QMenu *>(object))
        return menu->menuAction()->property(HintProperty).toString();
    return object->property(HintProperty).toString();
}

QString HintController::InheritedHint(const QWidget *control)
{
    // A menu's hint belongs to its title item, which the menu machinery reports itself.
    const QWidget *owner = FindInChain(control, [](const QWidget *w) {
        return !qobject_cast<const QMenu *>(w) && !Hint(w).isEmpty();
    });
    return owner ? Hint(owner) : QString();
}

QString HintController::ShortPart(const QString &hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString HintController::LongPart(const QString &hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

void HintController::SetWidgetShowHint(QWidget *control, bool show)
{
    if (!control)
        return;
    control->setProperty(ShowHintProperty, show);
    if (!show)
        QToolTip::hideText();
}

void HintController::ClearWidgetShowHint(QWidget *control)
{
    if (control)
        control->setProperty(ShowHintProperty, QVariant());
}

bool HintController::WidgetShowHint(const QWidget *control)
{
    const QWidget *decided = FindInChain(
        control, [](const QWidget *w) { return w->property(ShowHintProperty).isValid(); });
    // A window that never chose keeps Qt's default: tooltips on.
    return decided ? decided->property(ShowHintProperty).toBool() : control != nullptr;
}

void HintController::SetShowHint(bool show)
{
    showHint = show;
    if (!show)
        QToolTip::hideText();
}

void HintController::SetCurrentHint(const QString &hint)
{
    if (hint == currentHint)
        return;
    currentHint = hint;
    emit OnHint();
}

void HintController::UpdateFromWidget(const QWidget *control)
{
    SetCurrentHint(LongPart(InheritedHint(control)));
}

void HintController::UpdateFromAction(const QAction *item)
{
    SetCurrentHint(item ? LongPart(Hint(item)) : QString());
}

void HintController::UpdateFromCursor()
{
    // An open menu, or a menu bar walked with the keyboard, owns the current hint until it is
    // left; its highlighted item decides.
    if (qobject_cast<QMenu *>(QApplication::activePopupWidget())
        || qobject_cast<QMenuBar *>(QApplication::focusWidget()))
        return;
    UpdateFromWidget(QApplication::widgetAt(QCursor::pos()));
}

QString HintController::TooltipFor(const QWidget *control) const
{
    if (!control || !showHint)
        return QString();
    // The control or one of its ancestors must let tooltips show.
    if (!FindInChain(control, [](const QWidget *w) { return WidgetShowHint(w); }))
        return QString();
    return ShortPart(InheritedHint(control));
}

void HintController::WatchMenu(QMenu *menu)
{
    if (menu)
        connect(menu, &QMenu::hovered, this, &HintController::menuHovered, Qt::UniqueConnection);
}

void HintController::menuHovered(QAction *item)
{
    UpdateFromAction(item);
}

void HintController::menuBarHovered(QAction *item)
{
    // The mouse passing over a closed menu bar highlights nothing; an open menu reports its
    // title when it shows. What remains is the keyboard walking the bar.
    if (auto *bar = qobject_cast<QMenuBar *>(sender()); bar && bar->hasFocus())
        UpdateFromAction(item);
}

void HintController::scheduleRefresh()
{
    if (!idle->isActive())
        idle->start();
}

bool HintController::handleToolTip(QWidget *control, QEvent *event)
{
    auto *help = static_cast<QHelpEvent *>(event);
    const bool allowed
        = showHint && FindInChain(control, [](const QWidget *w) { return WidgetShowHint(w); });
    if (!allowed) {
        QToolTip::hideText();
        event->accept();
        return true;
    }
    const QString hint = InheritedHint(control);
    if (hint.isEmpty())
        return false; // not ours: Qt's own tooltip, if the control has one
    const QString tip = ShortPart(hint);
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, control);
    event->accept();
    return true;
}

bool HintController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        if (watched->isWidgetType())
            return handleToolTip(static_cast<QWidget *>(watched), event);
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::Wheel:
        scheduleRefresh();
        break;
    case QEvent::Show:
        if (auto *bar = qobject_cast<QMenuBar *>(watched)) {
            connect(bar, &QMenuBar::hovered, this, &HintController::menuBarHovered,
                    Qt::UniqueConnection);
        } else if (auto *menu = qobject_cast<QMenu *>(watched)) {
            WatchMenu(menu);
            // Opening a menu highlights its title, in the menu bar or in the parent menu.
            UpdateFromAction(menu->menuAction());
        }
        break;
    case QEvent::Hide:
        if (qobject_cast<QMenu *>(watched))
            scheduleRefresh();
        break;
    case QEvent::FocusIn:
        // The keyboard has entered the menu bar, which highlighted its first title just before.
        if (auto *bar = qobject_cast<QMenuBar *>(watched))
            UpdateFromAction(bar->activeAction());
        break;
    case QEvent::FocusOut:
        if (qobject_cast<QMenuBar *>(watched))
            scheduleRefresh();
        break;
    default:
        break;
    }
    return false;
}
