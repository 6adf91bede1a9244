// SPDX-License-Identifier: GPL-3.0-or-later
#include "HintController.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

namespace {

// A window shaped like the main window: the hints sit at the same depths of the tree.
class Fixture : public QMainWindow
{
public:
    // Builds the tree and attaches the hints through the static SetHint, before a HintController
    // exists. The cases look the controls up by object name, and their expected texts follow from
    // who is whose parent here, so moving a control to another parent changes the hint it
    // inherits.
    Fixture()
    {
        setObjectName(QStringLiteral("frmModels"));
        auto *central = new QWidget(this);
        setCentralWidget(central);
        resize(700, 450);

        auto *pnlMain = make<QFrame>("pnlMain", central, QRect(0, 0, 480, 413));
        // Chart, pnlMain and the central widget have no hint, which makes this the control whose
        // search up the parents finds nothing.
        make<QFrame>("Chart", pnlMain, QRect(2, 10, 300, 300));
        auto *pnlControl = make<QFrame>("pnlControl", pnlMain, QRect(2, 335, 470, 49));
        auto *btnStart = make<QPushButton>("btnStart", pnlControl, QRect(300, 0, 56, 25));
        btnStart->setText(QStringLiteral("Start"));
        auto *btnResume = make<QPushButton>("btnResume", pnlControl, QRect(380, 23, 56, 25));
        btnResume->setText(QStringLiteral("Resume"));
        // Disabled so that the cases using it also cover a control that takes no input: its hint
        // and tooltip are still expected.
        btnResume->setEnabled(false);
        auto *own = make<QFrame>("qtOwnTip", pnlControl, QRect(10, 5, 40, 30));
        // A plain Qt tooltip on a control without a hint, to see that the controller lets it
        // through while hints are on and holds it back while they are off.
        own->setToolTip(QStringLiteral("qt own"));
        auto *twoBars = make<QFrame>("twoBars", pnlControl, QRect(60, 5, 40, 30));

        auto *rollStatus = make<QFrame>("rollStatus", central, QRect(480, 0, 220, 413));
        auto *pnlStatusRollout
            = make<QFrame>("pnlStatusRollout", rollStatus, QRect(10, 1, 205, 411));
        auto *gbStatus = make<QGroupBox>("gbStatus", pnlStatusRollout, QRect(2, 2, 200, 135));
        gbStatus->setTitle(QStringLiteral("Status"));
        auto *nlMembrain = make<QFrame>("nlMembrain", gbStatus, QRect(3, 23, 182, 20));
        auto *gbConstants
            = make<QGroupBox>("gbConstants", pnlStatusRollout, QRect(2, 210, 200, 196));
        gbConstants->setTitle(QStringLiteral("Constants"));
        make<QScrollBar>("sbA", gbConstants, QRect(6, 18, 118, 16))->setOrientation(Qt::Horizontal);
        make<QLabel>("lbla", gbConstants, QRect(130, 18, 60, 16))
            ->setText(QStringLiteral("a:0.03"));

        // The texts cover the forms a hint can take: two parts, no bar, two bars and an empty long
        // part. gbStatus and pnlStatusRollout are left without one, so they inherit from
        // rollStatus, while lbla stops at the nearer hint of gbConstants.
        HintController::SetHint(btnStart, QStringLiteral("Start|Start/Restart simulation run"));
        HintController::SetHint(btnResume, QStringLiteral("Resume Update"));
        HintController::SetHint(twoBars, QStringLiteral("Two|first|second"));
        HintController::SetHint(rollStatus, QStringLiteral("Status|Press to rollout Status"));
        HintController::SetHint(nlMembrain,
                                QStringLiteral("Vm|Membrain voltage - Charge on cell membrain"));
        HintController::SetHint(gbConstants, QStringLiteral("Initial Conditions"));
        HintController::SetHint(findChild<QScrollBar *>(QStringLiteral("sbA")),
                                QStringLiteral("a|"));

        // A menu's hint is set on the QMenu, but the cases read it through menuAction(), the
        // action that stands for the title in the menu bar.
        mnuFile = menuBar()->addMenu(QStringLiteral("File"));
        HintController::SetHint(mnuFile, QStringLiteral("file | File actions TBD"));
        addItem(mnuFile, "None1", "(None)", QString());
        mnuOptions = menuBar()->addMenu(QStringLiteral("Cortex"));
        HintController::SetHint(mnuOptions, QStringLiteral("Cortex|Neocortical para 8.2"));
        addItem(mnuOptions, "mnuRS", "Regular Spiking [RS]",
                QStringLiteral("RS type |Fires tonic spikes with decreasing frequency para 8.2.1"));
        mnuHelp = menuBar()->addMenu(QStringLiteral("Help"));
        addItem(mnuHelp, "mnuSound", "Sound", QString());
        addItem(mnuHelp, "mnuAbout", "About", QString());
        addItem(mnuHelp, "mnuHints", "Hints", QString());
    }

    // The parent owns the new widget, so deleting the window frees it. T needs a constructor that
    // takes just a parent; texts and titles are set by the caller afterwards.
    template<typename T> T *make(const char *name, QWidget *parent, const QRect &geometry)
    {
        auto *w = new T(parent);
        w->setObjectName(QLatin1String(name));
        w->setGeometry(geometry);
        return w;
    }

    // Items without a hint pass through SetHint as well, with an empty string, and must end up
    // like items that have none.
    void addItem(QMenu *menu, const char *name, const char *caption, const QString &hint)
    {
        QAction *a = menu->addAction(QLatin1String(caption));
        a->setObjectName(QLatin1String(name));
        HintController::SetHint(a, hint);
    }

    // Both lookups search the descendants and give null for an unknown name. The window itself is
    // not among them, so a case that wants it has to compare the name first.
    QWidget *w(const char *name) const { return findChild<QWidget *>(QLatin1String(name)); }
    QAction *a(const char *name) const { return findChild<QAction *>(QLatin1String(name)); }

    QMenu *mnuFile = nullptr;
    QMenu *mnuOptions = nullptr;
    QMenu *mnuHelp = nullptr;
};

// What the main window puts into its status panel on each hint event.
QString StatusPanel(const HintController &hints)
{
    // CurrentHint() is already a long part, and the panel splits it once more. With
    // "Two|first|second" the current hint is "first|second" and the panel shows "second"; a text
    // without a bar comes through unchanged.
    return HintController::LongPart(hints.CurrentHint());
}

// Asks for a tooltip the way Qt does when the mouse rests on the control.
void RequestToolTip(QWidget *control)
{
    // The event carries the centre both in the control's own and in screen coordinates. sendEvent
    // returns after the event has been handled, so the caller can look at QToolTip straight away.
    const QPoint local = control->rect().center();
    QHelpEvent help(QEvent::ToolTip, local, control->mapToGlobal(local));
    QApplication::sendEvent(control, &help);
}

} // namespace

// Qt Test runs the private slots as cases, with init() before and cleanup() after each case and
// each data row. Every one therefore starts with a fresh window, an empty current hint and no
// tooltip. The slots ending in _data fill the table for the case whose name they extend.
class tst_HintController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parts_data();
    void parts();
    void currentHintFollowsControl_data();
    void currentHintFollowsControl();
    void hintEventOnlyOnChange();
    void menuItems_data();
    void menuItems();
    void openMenuOwnsCurrentHint();
    void keyboardOnMenuBar();
    void cursorRefreshesOnIdle();
    void tooltip_data();
    void tooltip();
    void tooltipAfterMouseRests();
    void switchesOffLeaveCurrentHint();
    void accessibility();

private:
    Fixture *window = nullptr;
    HintController *hints = nullptr;
};

void tst_HintController::init()
{
    window = new Fixture;
    hints = new HintController(window);
    HintController::SetWidgetShowHint(window, true);
    // The cursor rests off the window, so that showing it leaves the current hint empty.
    window->move(100, 100);
    // The position lies outside the window, which is moved to (100, 100). With the mouse over a
    // control, showing the window could set a hint and spoil the counts and the empty start that
    // cases rely on.
    QCursor::setPos(QPoint(5, 5));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Checks that precondition, so a window that ended up under the cursor fails here and not
    // later with a puzzling hint.
    QVERIFY(!QApplication::widgetAt(QCursor::pos()));
    // A tooltip fades out with a delay; every case starts without one.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
}

void tst_HintController::cleanup()
{
    // Deleting the window has to take the controller with it, since the controller was constructed
    // with the window and is not deleted separately. Both pointers are cleared so that nothing
    // stale is left for the next case.
    delete window;
    window = nullptr;
    hints = nullptr;
}

// The rules behind the rows: the first bar splits the hint, later bars stay in the long part,
// blanks around the bar are kept, and a hint without a bar serves as both parts.
void tst_HintController::parts_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("shortPart");
    QTest::addColumn<QString>("longPart");

    QTest::newRow("both") << "Status|Press to rollout Status"
                          << "Status"
                          << "Press to rollout Status";
    QTest::newRow("no bar") << "Resume Update"
                            << "Resume Update"
                            << "Resume Update";
    QTest::newRow("empty long") << "a|"
                                << "a"
                                << "";
    QTest::newRow("empty short") << "|Only long"
                                 << ""
                                 << "Only long";
    QTest::newRow("blanks kept") << "file | File actions TBD"
                                 << "file "
                                 << " File actions TBD";
    QTest::newRow("first bar splits") << "x|first|second"
                                      << "x"
                                      << "first|second";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void tst_HintController::parts()
{
    QFETCH(QString, hint);
    QFETCH(QString, shortPart);
    QFETCH(QString, longPart);
    QCOMPARE(HintController::ShortPart(hint), shortPart);
    QCOMPARE(HintController::LongPart(hint), longPart);
}

// A control without a hint takes that of its nearest parent that has one. The current hint is the
// long part of what was found, and the panel column shows what splitting it again makes of it.
void tst_HintController::currentHintFollowsControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("panel"); // status panel: the long part applied once more

    QTest::newRow("chart, no hint in chain") << "Chart"
                                             << ""
                                             << "";
    QTest::newRow("window itself") << "frmModels"
                                   << ""
                                   << "";
    QTest::newRow("label in Constants") << "lbla"
                                        << "Initial Conditions"
                                        << "Initial Conditions";
    QTest::newRow("free area of Status group") << "gbStatus"
                                               << "Press to rollout Status"
                                               << "Press to rollout Status";
    QTest::newRow("panel inside roll-out") << "pnlStatusRollout"
                                           << "Press to rollout Status"
                                           << "Press to rollout Status";
    QTest::newRow("own hint over inherited") << "nlMembrain"
                                             << "Membrain voltage - Charge on cell membrain"
                                             << "Membrain voltage - Charge on cell membrain";
    // The hint "a|" counts as a hint although its long part is empty: the search stops at the
    // scroll bar and does not go on to "Initial Conditions" on the group around it.
    QTest::newRow("empty long part") << "sbA"
                                     << ""
                                     << "";
    QTest::newRow("no bar, disabled") << "btnResume"
                                      << "Resume Update"
                                      << "Resume Update";
    QTest::newRow("two bars") << "twoBars"
                              << "first|second"
                              << "second";
}

void tst_HintController::currentHintFollowsControl()
{
    QFETCH(QString, control);
    QFETCH(QString, current);
    QFETCH(QString, panel);

    // The lookup by name searches below the window, so the row that tests the window itself is
    // resolved here.
    QWidget *target = control == window->objectName() ? window : window->w(qPrintable(control));
    QVERIFY(target);
    // Starting from a different text proves that rows expecting an empty hint really clear the old
    // one.
    hints->SetCurrentHint(QStringLiteral("previous"));
    hints->UpdateFromWidget(target);
    QCOMPARE(hints->CurrentHint(), current);
    QCOMPARE(StatusPanel(*hints), panel);
}

void tst_HintController::hintEventOnlyOnChange()
{
    // The spy follows the text through the case: empty, the roll-out's hint, the RS item's hint,
    // empty again. That makes three changes, and the three calls that yield the text already there
    // must add no signal.
    QSignalSpy spy(hints, &HintController::OnHint);
    QCOMPARE(hints->CurrentHint(), QString());

    hints->UpdateFromWidget(window->w("Chart")); // empty to empty
    QCOMPARE(spy.count(), 0);
    hints->UpdateFromWidget(window->w("gbStatus"));
    QCOMPARE(spy.count(), 1);
    // This panel and gbStatus both inherit from rollStatus, so the control changes but the text
    // does not.
    hints->UpdateFromWidget(window->w("pnlStatusRollout")); // another control, same text
    QCOMPARE(spy.count(), 1);
    hints->UpdateFromAction(window->a("mnuRS"));
    QCOMPARE(spy.count(), 2);
    hints->UpdateFromAction(window->a("mnuSound"));
    QCOMPARE(spy.count(), 3);
    // Sound has already emptied the hint; About has none either, so the count stays at 3.
    hints->UpdateFromAction(window->a("mnuAbout"));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(hints->CurrentHint(), QString());
}

void tst_HintController::menuItems_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("current");

    QTest::newRow("RS item") << "mnuRS"
                             << "Fires tonic spikes with decreasing frequency para 8.2.1";
    QTest::newRow("Sound, no hint") << "mnuSound"
                                    << "";
    QTest::newRow("Hints, no hint") << "mnuHints"
                                    << "";
    QTest::newRow("None1, no hint") << "None1"
                                    << "";
    // File and Help stand for the menu titles, not for items. The blank after the bar in "file |
    // File actions TBD" belongs to the long part and must survive.
    QTest::newRow("File menu, leading blank") << "File"
                                              << " File actions TBD";
    QTest::newRow("Help menu, no hint") << "Help"
                                        << "";
}

void tst_HintController::menuItems()
{
    QFETCH(QString, item);
    QFETCH(QString, current);

    // The title actions were given no object name, so they are reached through their menus; the
    // items are found by name.
    QAction *action = item == QLatin1String("File") ? window->mnuFile->menuAction()
        : item == QLatin1String("Help")             ? window->mnuHelp->menuAction()
                                                    : window->a(qPrintable(item));
    QVERIFY(action);
    hints->SetCurrentHint(QStringLiteral("previous"));
    hints->UpdateFromAction(action);
    QCOMPARE(hints->CurrentHint(), current);
    // No long part in these rows contains a bar, so splitting again for the panel changes nothing
    // and one expected column is enough.
    QCOMPARE(StatusPanel(*hints), current);
}

void tst_HintController::openMenuOwnsCurrentHint()
{
    QMenu *cortex = window->mnuOptions;
    // Attached while the current hint is still empty, so the count at the end covers the whole
    // chain of changes.
    QSignalSpy spy(hints, &HintController::OnHint);

    // Opening the menu highlights its title; the controller finds the menu on its own.
    cortex->popup(window->mapToGlobal(QPoint(20, 20)));
    QTRY_VERIFY(cortex->isVisible());
    QCOMPARE(hints->CurrentHint(), QStringLiteral("Neocortical para 8.2"));

    cortex->setActiveAction(window->a("mnuRS"));
    QCOMPARE(hints->CurrentHint(),
             QStringLiteral("Fires tonic spikes with decreasing frequency para 8.2.1"));

    // Mouse activity over the window must not take the hint from the open menu.
    QTest::mouseMove(window->w("gbStatus"), QPoint(5, 5));
    // The short wait lets the mouse events be delivered. The direct call after it then repeats the
    // check without depending on when the controller looks at the cursor.
    QTest::qWait(20);
    hints->UpdateFromCursor();
    QCOMPARE(hints->CurrentHint(),
             QStringLiteral("Fires tonic spikes with decreasing frequency para 8.2.1"));

    // An item of another menu without a hint empties it.
    QMenu *help = window->mnuHelp;
    cortex->hide();
    help->popup(window->mapToGlobal(QPoint(60, 20)));
    QTRY_VERIFY(help->isVisible());
    help->setActiveAction(window->a("mnuAbout"));
    QCOMPARE(hints->CurrentHint(), QString());

    // Once the menu has closed, the control under the mouse decides again.
    help->hide();
    // The mouse was left over gbStatus earlier in the case, and that group inherits the roll-out's
    // hint. The hand-over may come after hide() returns, hence the retrying compare.
    QTRY_COMPARE(hints->CurrentHint(), QStringLiteral("Press to rollout Status"));
    // The shortest chain is the Cortex title, the RS item, empty, then the roll-out's hint, which
    // makes 4. It is a lower bound because closing one menu and opening the next may pass through
    // further texts.
    QVERIFY(spy.count() >= 4);
}

void tst_HintController::keyboardOnMenuBar()
{
    QMenuBar *bar = window->menuBar();
    // Begins with a hint that came from the mouse, so the next text can be put down to the menu
    // bar.
    QTest::mouseMove(window->w("lbla"), QPoint(3, 3));
    QTRY_COMPARE(hints->CurrentHint(), QStringLiteral("Initial Conditions"));

    // Alt puts the bar in keyboard mode on its first title; the arrows walk the titles.
    QTest::keyClick(window, Qt::Key_Alt);
    QTRY_VERIFY(bar->hasFocus());
    QCOMPARE(hints->CurrentHint(), QStringLiteral(" File actions TBD"));
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(hints->CurrentHint(), QStringLiteral("Neocortical para 8.2"));
    // Chart has no hint, so if the mouse had taken over from the bar, the text would now be empty
    // instead of the Cortex one.
    QTest::mouseMove(window->w("Chart"), QPoint(50, 50));
    QTest::qWait(20);
    QCOMPARE(hints->CurrentHint(), QStringLiteral("Neocortical para 8.2"));
    // From Cortex the arrow goes on to Help, which has no hint, so the text is emptied.
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(hints->CurrentHint(), QString());

    // Leaving the bar hands the current hint back to the mouse.
    QTest::keyClick(bar, Qt::Key_Escape);
    QTRY_VERIFY(!bar->hasFocus());
    // The mouse was last over Chart, so this is a real move onto the label and gives the
    // controller something to react to.
    QTest::mouseMove(window->w("lbla"), QPoint(4, 4));
    QTRY_COMPARE(hints->CurrentHint(), QStringLiteral("Initial Conditions"));
}

void tst_HintController::cursorRefreshesOnIdle()
{
    QSignalSpy spy(hints, &HintController::OnHint);
    // Nothing calls the controller directly here: the moves alone must bring the hint along. The
    // compares retry because the update follows from the event loop and not from the move itself.
    QTest::mouseMove(window->w("lbla"), QPoint(3, 3));
    QTRY_COMPARE(hints->CurrentHint(), QStringLiteral("Initial Conditions"));
    QTest::mouseMove(window->w("Chart"), QPoint(50, 50));
    QTRY_COMPARE(hints->CurrentHint(), QString());
    QTest::mouseMove(window->w("btnResume"), QPoint(5, 5));
    QTRY_COMPARE(hints->CurrentHint(), QStringLiteral("Resume Update"));
    // Empty to the label's text, back to empty over Chart, then the button's text: one signal for
    // each of the three changes.
    QCOMPARE(spy.count(), 3);
}

// The rows combine three switches with a control. The application switch off means no tooltip
// whatever the others say. For btnStart, which has a hint of its own, either the window's switch
// or its own being on is enough; a control with its switch unset follows the window.
void tst_HintController::tooltip_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("appSwitch");
    QTest::addColumn<int>("windowSwitch"); // 1 on, 0 off
    QTest::addColumn<int>("controlSwitch"); // -1 unset (follows the parent), 0 off, 1 on
    QTest::addColumn<QString>("tip"); // empty: no tooltip shows

    QTest::newRow("inherited short part") << "gbStatus" << true << 1 << -1 << "Status";
    QTest::newRow("label in Constants") << "lbla" << true << 1 << -1 << "Initial Conditions";
    QTest::newRow("empty long part") << "sbA" << true << 1 << -1 << "a";
    QTest::newRow("no bar") << "btnResume" << true << 1 << -1 << "Resume Update";
    QTest::newRow("two bars") << "twoBars" << true << 1 << -1 << "Two";
    QTest::newRow("no hint in chain") << "Chart" << true << 1 << -1 << "";
    QTest::newRow("Qt's own tooltip kept") << "qtOwnTip" << true << 1 << -1 << "qt own";
    QTest::newRow("window switch off") << "gbStatus" << true << 0 << -1 << "";
    // The switches also rule over a tooltip that was set with Qt's own setToolTip.
    QTest::newRow("window off, own tooltip") << "qtOwnTip" << true << 0 << -1 << "";
    QTest::newRow("application switch off") << "gbStatus" << false << 1 << -1 << "";
    QTest::newRow("application off, own tooltip") << "qtOwnTip" << false << 1 << -1 << "";
    QTest::newRow("control off, window on") << "btnStart" << true << 1 << 0 << "Start";
    QTest::newRow("control on, window off") << "btnStart" << true << 0 << 1 << "Start";
    QTest::newRow("control on, application off") << "btnStart" << false << 0 << 1 << "";
}

void tst_HintController::tooltip()
{
    QFETCH(QString, control);
    QFETCH(bool, appSwitch);
    QFETCH(int, windowSwitch);
    QFETCH(int, controlSwitch);
    QFETCH(QString, tip);

    QWidget *target = window->w(qPrintable(control));
    QVERIFY(target);
    hints->SetShowHint(appSwitch);
    HintController::SetWidgetShowHint(window, windowSwitch == 1);
    // With -1 the control's switch is left untouched, which is a different state from off.
    if (controlSwitch >= 0)
        HintController::SetWidgetShowHint(target, controlSwitch == 1);

    RequestToolTip(target);
    if (tip.isEmpty()) {
        // This can be checked at once: init() waited until no tooltip was showing, so one that is
        // visible now would come from the request above.
        QVERIFY(!QToolTip::isVisible());
    } else {
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
    }
    // The text on qtOwnTip belongs to Qt and not to a hint, so TooltipFor() is compared for the
    // other controls.
    if (control != QLatin1String("qtOwnTip"))
        QCOMPARE(hints->TooltipFor(target), tip);
}

void tst_HintController::tooltipAfterMouseRests()
{
    // Qt's own tooltip timer asks the disabled button; the answer is the hint's short part.
    QWidget *btnResume = window->w("btnResume");
    QTest::mouseMove(btnResume, QPoint(5, 5));
    // The limit has to exceed the delay before Qt wakes a tooltip, because no help event is sent
    // by hand in this case.
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
    QCOMPARE(QToolTip::text(), QStringLiteral("Resume Update"));
}

void tst_HintController::switchesOffLeaveCurrentHint()
{
    // The Hints item switches the window's tooltips only; the status bar keeps following.
    HintController::SetWidgetShowHint(window, false);
    QTest::mouseMove(window->w("nlMembrain"), QPoint(5, 5));
    QTRY_COMPARE(hints->CurrentHint(),
                 QStringLiteral("Membrain voltage - Charge on cell membrain"));
    // The move just before gave the current hint its text, so the missing tooltip shows that the
    // two outputs are switched apart from each other.
    RequestToolTip(window->w("nlMembrain"));
    QVERIFY(!QToolTip::isVisible());

    // Set by name through the property system, then read back with the getter, which checks that
    // the property is declared and tied to the same switch.
    hints->setProperty("ShowHint", false);
    QCOMPARE(hints->ShowHint(), false);
    // The window's switch is turned on again so that the application switch alone accounts for the
    // missing tooltip.
    HintController::SetWidgetShowHint(window, true);
    QTest::mouseMove(window->w("lbla"), QPoint(3, 3));
    QTRY_COMPARE(hints->CurrentHint(), QStringLiteral("Initial Conditions"));
    RequestToolTip(window->w("lbla"));
    QVERIFY(!QToolTip::isVisible());

    // Back on: tooltips show again.
    hints->SetShowHint(true);
    RequestToolTip(window->w("lbla"));
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Initial Conditions"));

    // Turning a switch off takes a tooltip that is showing away.
    HintController::SetWidgetShowHint(window, false);
    // Needs the retry because a tooltip that is taken away fades out with a delay.
    QTRY_VERIFY(!QToolTip::isVisible());
}

void tst_HintController::accessibility()
{
    // No caption: named after the short part, described by the long part.
    QWidget *sbA = window->w("sbA");
    // The hint is "a|", so the name comes from the short part and the empty long part leaves no
    // description.
    QCOMPARE(sbA->accessibleName(), QStringLiteral("a"));
    QCOMPARE(sbA->accessibleDescription(), QString());
    QWidget *roll = window->w("rollStatus");
    QCOMPARE(roll->accessibleName(), QStringLiteral("Status"));
    QCOMPARE(roll->accessibleDescription(), QStringLiteral("Press to rollout Status"));
    // The properties say what the controller stored; the interface says what assistive technology
    // is told. Both are checked because Qt stands between them.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(roll);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Status"));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Press to rollout Status"));

    // A hint without a bar names a control without a caption; it is not said twice.
    QWidget *pnlControl = window->w("pnlControl");
    HintController::SetHint(pnlControl, QStringLiteral("Run controls"));
    // Without a bar the short and the long part are the same text, so it is used as the name and
    // the description stays empty.
    QCOMPARE(pnlControl->accessibleName(), QStringLiteral("Run controls"));
    QCOMPARE(pnlControl->accessibleDescription(), QString());

    // A caption names the control and keeps naming it when it changes.
    auto *btnStart = qobject_cast<QPushButton *>(window->w("btnStart"));
    // The stored name stays empty for a button with a text, so Qt derives the name from the
    // caption. A stored "Start" would still be read out after the caption changes to "ReStart".
    QCOMPARE(btnStart->accessibleName(), QString());
    QCOMPARE(btnStart->accessibleDescription(), QStringLiteral("Start/Restart simulation run"));
    btnStart->setText(QStringLiteral("ReStart"));
    QCOMPARE(QAccessible::queryAccessibleInterface(btnStart)->text(QAccessible::Name),
             QStringLiteral("ReStart"));
    // The group's title is its caption, so the hint does not become the name. Here a hint without
    // a bar does serve as the description, since it says something the title does not.
    QCOMPARE(window->w("gbConstants")->accessibleName(), QString());
    QCOMPARE(window->w("gbConstants")->accessibleDescription(),
             QStringLiteral("Initial Conditions"));

    // A new hint replaces what the old one gave; what the owner chose stays.
    HintController::SetHint(sbA, QStringLiteral("alpha|Recovery time scale"));
    QCOMPARE(sbA->accessibleName(), QStringLiteral("alpha"));
    QCOMPARE(sbA->accessibleDescription(), QStringLiteral("Recovery time scale"));
    QWidget *chart = window->w("Chart");
    // Set by the owner before the control gets its first hint: the hint may still fill the
    // description, but it must leave the name alone.
    chart->setAccessibleName(QStringLiteral("Traces"));
    HintController::SetHint(chart, QStringLiteral("Chart|Traces of the run"));
    QCOMPARE(chart->accessibleName(), QStringLiteral("Traces"));
    QCOMPARE(chart->accessibleDescription(), QStringLiteral("Traces of the run"));
    // The owner now overwrites a description that came from a hint. The next SetHint has to notice
    // that the text is no longer the one it gave, and keep it.
    chart->setAccessibleDescription(QStringLiteral("Membrane potential and current"));
    HintController::SetHint(chart, QStringLiteral("Chart|Traces of the sweep"));
    QCOMPARE(chart->accessibleDescription(), QStringLiteral("Membrane potential and current"));
    // An empty hint takes back the name and the description that the earlier hint had supplied.
    HintController::SetHint(sbA, QString());
    QCOMPARE(sbA->accessibleName(), QString());
    QCOMPARE(sbA->accessibleDescription(), QString());
    QCOMPARE(HintController::Hint(sbA), QString());

    // Menu items: Qt names them after their text; the long part is their help text.
    QCOMPARE(window->a("mnuRS")->whatsThis(),
             QStringLiteral("Fires tonic spikes with decreasing frequency para 8.2.1"));
    QCOMPARE(window->mnuFile->menuAction()->whatsThis(), QStringLiteral(" File actions TBD"));
    // The hint reads back whole, with its bar and blanks; splitting it is left to ShortPart() and
    // LongPart().
    QCOMPARE(HintController::Hint(window->mnuFile), QStringLiteral("file | File actions TBD"));
    QCOMPARE(window->a("mnuSound")->whatsThis(), QString());
}

// Supplies main() with the application object that widgets need and runs the cases. The moc file
// has to be included below because the class with Q_OBJECT is declared in a source file and not in
// a header.
QTEST_MAIN(tst_HintController)
#include "tst_HintController.moc"
