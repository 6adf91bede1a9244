// SPDX-License-Identifier: GPL-3.0-or-later
#include "RollOutPanel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

// Drives a real RollOutPanel and checks the widths, signals and accessible data that its owner
// depends on. Each test builds its own panel, so no state passes between tests. Most of them call
// the setters and read the result at once; buttonToggles instead shows the panel and sends mouse
// and key events to its button, once per row from buttonToggles_data.
class TestRollOutPanel : public QObject
{
    Q_OBJECT

private slots:
    void initialState();
    void collapseAndExpand();
    void widthIsSetBeforeTheSignal();
    void buttonToggles_data();
    void buttonToggles();
    void settableWidths();
    void accessibility();
};

void TestRollOutPanel::initialState()
{
    RollOutPanel panel;
    QVERIFY(!panel.Collapsed());
    QCOMPARE(panel.width(), 232);
    QCOMPARE(panel.ButtonColor(), panel.palette().color(QPalette::Light));
    QCOMPARE(panel.TopFrameColor(), QColor(166, 202, 240));
    panel.resize(232, 413);
    // The content starts at x 21 and is 212 wide, so it ends at 233, one pixel past the 232-wide
    // panel. Its height is 413 less one pixel at the top and one at the bottom.
    QCOMPARE(panel.ContentArea()->geometry(), QRect(21, 1, 212, 411));
    QCOMPARE(panel.ContentArea()->parentWidget(), &panel);
}

void TestRollOutPanel::collapseAndExpand()
{
    RollOutPanel panel;
    QSignalSpy collapse(&panel, &RollOutPanel::OnCollapse);
    QSignalSpy expand(&panel, &RollOutPanel::OnExpand);
    panel.SetCollapsed(true);
    QVERIFY(panel.Collapsed());
    QCOMPARE(panel.width(), 22);
    QCOMPARE(collapse.count(), 1);
    QCOMPARE(expand.count(), 0);
    // isHidden reads the widget's own flag. isVisible would be false throughout, as the panel is
    // never shown here.
    QVERIFY(panel.ContentArea()->isHidden());
    QCOMPARE(panel.ContentArea()->width(), 212); // the owner's width arithmetic relies on it

    panel.SetCollapsed(true); // no change, no event
    QCOMPARE(collapse.count(), 1);

    panel.SetCollapsed(false);
    QCOMPARE(panel.width(), 232);
    QCOMPARE(expand.count(), 1);
    QVERIFY(!panel.ContentArea()->isHidden());
}

void TestRollOutPanel::widthIsSetBeforeTheSignal()
{
    RollOutPanel panel;
    QList<int> seen;
    // The width is sampled inside the slot, so a panel that emitted first and resized afterwards
    // would record the old width.
    connect(&panel, &RollOutPanel::OnCollapse, &panel, [&] { seen << panel.width(); });
    connect(&panel, &RollOutPanel::OnExpand, &panel, [&] { seen << panel.width(); });
    panel.SetCollapsed(true);
    panel.SetCollapsed(false);
    QCOMPARE(seen, QList<int>({22, 232}));
}

void TestRollOutPanel::buttonToggles_data()
{
    QTest::addColumn<int>("how"); // 0 mouse click, 1 Space, 2 Return, 3 Enter
    QTest::newRow("click") << 0;
    QTest::newRow("Space") << 1;
    QTest::newRow("Return") << 2;
    QTest::newRow("Enter") << 3;
}

void TestRollOutPanel::buttonToggles()
{
    QFETCH(int, how);
    RollOutPanel panel;
    panel.SetCaption(QStringLiteral("S t a t u s"));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QAbstractButton *button = panel.Button();
    QCOMPARE(button->geometry().width(), RollOutPanel::ButtonWidth);
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    QSignalSpy collapse(&panel, &RollOutPanel::OnCollapse);
    auto press = [&] {
        switch (how) {
        case 0:
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 50));
            break;
        case 1:
            QTest::keyClick(button, Qt::Key_Space);
            break;
        case 2:
            QTest::keyClick(button, Qt::Key_Return);
            break;
        default:
            QTest::keyClick(button, Qt::Key_Enter);
        }
    };
    button->setFocus();
    press();
    // The toggle may arrive through the event loop, so the check retries before the signal count
    // is read.
    QTRY_VERIFY(panel.Collapsed());
    QCOMPARE(collapse.count(), 1);
    press();
    QTRY_VERIFY(!panel.Collapsed());
}

void TestRollOutPanel::settableWidths()
{
    RollOutPanel panel;
    panel.SetAWidth(300);
    QCOMPARE(panel.width(), 300);
    panel.SetCWidth(30);
    QCOMPARE(panel.width(), 300); // applies when collapsed
    panel.SetCollapsed(true);
    QCOMPARE(panel.width(), 30);
    // The reverse case: a new expanded width set while collapsed has to wait, then replaces the
    // earlier 300.
    panel.SetAWidth(232);
    QCOMPARE(panel.width(), 30);
    panel.SetCollapsed(false);
    QCOMPARE(panel.width(), 232);
}

void TestRollOutPanel::accessibility()
{
    RollOutPanel panel;
    panel.SetCaption(QStringLiteral("S t a t u s"));
    // Qt's accessibility cache owns the returned interfaces, so they are not deleted here.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&panel);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("S t a t u s"));
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(panel.Button());
    QVERIFY(button);
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("S t a t u s"));
    QCOMPARE(button->role(), QAccessible::Button);
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestRollOutPanel)
#include "tst_rolloutpanel.moc"
