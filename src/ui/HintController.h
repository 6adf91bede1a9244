// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QAction;
class QEvent;
class QMenu;
class QTimer;
class QWidget;

// Hints of the whole application, handled in one place instead of in every control.
//
// A hint is a text "short|long", split at its FIRST bar; blanks belong to the parts, and a hint
// without a bar is both its own short and long part. The short part is the tooltip, the long part
// the current hint that the main window shows in its status bar. A control without a hint of its
// own uses the hint of its nearest ancestor (up to and including its window) that has one.
//
// One HintController is created for the application. It installs itself as an event filter on
// the application object and from there:
//  - answers every tooltip request (QEvent::ToolTip) with the short part of the inherited hint,
//    but only while the application switch ShowHint() is on and the control or one of its
//    ancestors has its ShowHint on (SetWidgetShowHint; a control that never set it follows its
//    parent, a window that never set it counts as on). While either switch is off, no tooltip
//    shows, Qt's own included;
//  - refreshes the current hint when the application falls idle after mouse activity: the long
//    part of the inherited hint of the control under the mouse, or empty;
//  - while a menu is open or the keyboard walks the menu bar, makes the long part of the
//    highlighted item's hint the current hint (empty for an item without one); opening a menu
//    highlights its own menu action.
// A change of the current hint to a different text emits OnHint(); the same text again does not.
//
// Hints are stored as the dynamic property "hint" of the widget or action (a QMenu keeps its hint
// on its menuAction()), so that tools and tests can read them with QObject::property.
//
// Accessibility: SetHint names a control after the short part when the control has no caption
// (buttons, labels and group boxes with a text are named after it by Qt, which follows later
// changes of the text; number labels after their left text and the current slider after its
// name, by their own accessibility) and its owner has not named it, and gives it the long part as
// accessible description, which screen readers announce after the name. Menu items are named after
// their text by Qt; their long part becomes QAction::whatsThis (the item's What's This help). Qt's
// accessible menu items report no description at all, so screen readers hear a highlighted item's
// long part only through the status bar that shows the current hint. statusTip stays unused: Qt
// would send it to the main window's status bar by itself.
class HintController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    Q_PROPERTY(QString CurrentHint READ CurrentHint WRITE SetCurrentHint NOTIFY OnHint)
public:
    explicit HintController(QObject *parent = nullptr);
    ~HintController() override;

    // The hint store. An empty text removes the hint.
    static void SetHint(QWidget *control, const QString &hint);
    static void SetHint(QAction *item, const QString &hint);
    static void SetHint(QMenu *menu, const QString &hint); // on its menuAction()
    static QString Hint(const QObject *object); // own hint, raw; a QMenu's from its menuAction()
    // The nearest non-empty hint from control up to its window; empty when the chain has none.
    static QString InheritedHint(const QWidget *control);

    static QString ShortPart(const QString &hint);
    static QString LongPart(const QString &hint);

    // Per-control tooltip switch, a tri-state: set on or off, or unset (follows the parent).
    static void SetWidgetShowHint(QWidget *control, bool show);
    static void ClearWidgetShowHint(QWidget *control); // follow the parent again
    static bool WidgetShowHint(const QWidget *control); // the effective setting

    // Application-wide tooltip switch, on from the start.
    bool ShowHint() const { return showHint; }
    void SetShowHint(bool show);

    // The current hint: a long part, or empty.
    QString CurrentHint() const { return currentHint; }
    void SetCurrentHint(const QString &hint);

    // Entry points of the refresh, also for callers that know the control or item themselves.
    void UpdateFromWidget(const QWidget *control); // nullptr: nothing under the mouse
    void UpdateFromAction(const QAction *item); // nullptr: no item highlighted
    // The control under QCursor::pos(). Does nothing while a menu is open or the keyboard is in
    // the menu bar: the highlighted item owns the current hint then.
    void UpdateFromCursor();

    // The tooltip that would show over control now; empty when none would.
    QString TooltipFor(const QWidget *control) const;

    // Follows the highlighted items of menu. Menus are also picked up when they first show, so
    // calling this is only needed for menus that are highlighted without being shown.
    void WatchMenu(QMenu *menu);

signals:
    // The current hint changed to a different text.
    void OnHint();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void menuHovered(QAction *item);
    void menuBarHovered(QAction *item);
    void scheduleRefresh();
    bool handleToolTip(QWidget *control, QEvent *event);

    QString currentHint;
    bool showHint = true;
    QTimer *idle = nullptr;
};
