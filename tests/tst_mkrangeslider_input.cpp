// SPDX-License-Identifier: GPL-3.0-or-later
// Range slider interaction: dragging the thumbs (alone and with Shift), OnChange held back during
// a drag, the arrow keys with Shift and Ctrl, and focus.

#include "MkRangeSlider.h"
#include "tst_mkrangeslider_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Mouse events with full control of buttons and modifiers on every move (QTest::mouseMove has
// no modifiers).
void SendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, modifiers);
    QCoreApplication::sendEvent(w, &e);
}

void Press(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(w, QEvent::MouseButtonPress, pos, button, button);
}

void Move(QWidget *w, QPoint pos, Qt::KeyboardModifiers modifiers = {})
{
    SendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, modifiers);
}

void Release(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

// The main window's slider, shown and active so that it can take the focus.
std::unique_ptr<TmkRangeSlider> ShownSlider()
{
    auto s = MakeMainWindowSlider();
    s->show();
    s->activateWindow();
    if (!QTest::qWaitForWindowActive(s.get()))
        qWarning("slider window not active");
    return s;
}

QPoint MinGrip(const TmkRangeSlider &s)
{
    return s.MinThumb()->BkgRect().center();
}

QPoint MaxGrip(const TmkRangeSlider &s)
{
    return s.MaxThumb()->BkgRect().center();
}

} // namespace

class tst_MkRangeSliderInput : public QObject
{
    Q_OBJECT

private slots:
    void dragKeepsOffset_data();
    void dragKeepsOffset();
    void dragMinPastMax();
    void dragPastEnds();
    void shiftDrag_data();
    void shiftDrag();
    void otherButtonsOnlyFocus_data();
    void otherButtonsOnlyFocus();
    void pressBesideThumbs();
    void dragBackToStart();
    void releaseWithoutDrag();
    void verticalDrag();
    void keys_data();
    void keys();
    void keysReenableChange();
    void keyFocusRouting();
};

void tst_MkRangeSliderInput::dragKeepsOffset_data()
{
    QTest::addColumn<bool>("minThumb");
    QTest::addColumn<int>("dx");

    QTest::newRow("Min right 100") << true << 100;
    QTest::newRow("Min right 1") << true << 1;
    QTest::newRow("Max left 150") << false << -150;
    QTest::newRow("Max left 3") << false << -3;
}

void tst_MkRangeSliderInput::dragKeepsOffset()
{
    QFETCH(bool, minThumb);
    QFETCH(int, dx);

    auto s = ShownSlider();
    TmkEventLog log(s.get(), TmkEventLog::NoBefore);
    // Grab the thumb off its hotspot: the value follows the mouse by the pixel distance moved.
    const QPoint grip = (minThumb ? MinGrip(*s) : MaxGrip(*s)) + QPoint(2, 0);
    const int startPix = s->ValueToPix(minThumb ? 11 : 990);
    Press(s.get(), grip);
    QVERIFY(log.Events.isEmpty());
    Move(s.get(), grip + QPoint(dx / 2, 3)); // the cross direction does not matter
    Move(s.get(), grip + QPoint(dx, 0));
    const int expected = s->PixToValue(startPix + dx);
    QCOMPARE(minThumb ? s->MinPosition() : s->MaxPosition(), expected);
    QVERIFY(!log.Events.contains("Change"));
    const QString event = minThumb ? "MinPos" : "MaxPos";
    QCOMPARE(log.Events.last(), QStringLiteral("%1 %2").arg(event).arg(expected));
    log.Take();
    Release(s.get(), grip + QPoint(dx, 0));
    QCOMPARE(log.Take(), QStringList {"Change"});
    // OnChange is back for changes made by code.
    s->SetMinPosition(50);
    QCOMPARE(log.Take(), (QStringList {"MinPos 50", "Change"}));
}

void tst_MkRangeSliderInput::dragMinPastMax()
{
    auto s = ShownSlider();
    s->SetMaxPosition(100);
    TmkEventLog log(s.get(), TmkEventLog::NoBefore);
    const QPoint grip = MinGrip(*s);
    Press(s.get(), grip);
    Move(s.get(), grip + QPoint(300, 0));
    QCOMPARE(s->MinPosition(), 100);
    QCOMPARE(s->MaxPosition(), 100);
    log.Take();
    // Every further move asks for a value beyond the Max thumb: fires again with the same value.
    Move(s.get(), grip + QPoint(310, 0));
    Move(s.get(), grip + QPoint(320, 0));
    QCOMPARE(log.Take(), (QStringList {"MinPos 100", "MinPos 100"}));
    Release(s.get(), grip + QPoint(320, 0));
    QCOMPARE(log.Take(), QStringList {"Change"});
    // Touching thumbs: the Min thumb ends one pixel before the Max thumb begins.
    QCOMPARE(s->MinThumb()->BkgRect().right() + 1, s->MaxThumb()->BkgRect().left());
}

void tst_MkRangeSliderInput::dragPastEnds()
{
    auto s = ShownSlider();
    QPoint grip = MinGrip(*s);
    Press(s.get(), grip);
    Move(s.get(), grip + QPoint(-500, 0)); // beyond the control: the mouse stays captured
    QCOMPARE(s->MinPosition(), 1);
    Release(s.get(), grip + QPoint(-500, 0));

    grip = MaxGrip(*s);
    Press(s.get(), grip);
    Move(s.get(), grip + QPoint(500, 0));
    QCOMPARE(s->MaxPosition(), 1000);
    Release(s.get(), grip + QPoint(500, 0));
}

void tst_MkRangeSliderInput::shiftDrag_data()
{
    QTest::addColumn<QPoint>("start"); // MinPosition, MaxPosition
    QTest::addColumn<bool>("minThumb");
    QTest::addColumn<int>("dx");
    QTest::addColumn<QPoint>("end"); // (0, 0): both moved by the grabbed thumb's own change

    // A pixel is about 2.26 values.
    QTest::newRow("Max towards Max stops at Max")
        << QPoint(11, 990) << false << 40 << QPoint(21, 1000);
    QTest::newRow("Min towards Min stops at Min")
        << QPoint(11, 990) << true << -40 << QPoint(1, 980);
    QTest::newRow("Max left moves both") << QPoint(300, 700) << false << -100 << QPoint();
    QTest::newRow("Min right moves both") << QPoint(300, 700) << true << 50 << QPoint();
}

void tst_MkRangeSliderInput::shiftDrag()
{
    QFETCH(QPoint, start);
    QFETCH(bool, minThumb);
    QFETCH(int, dx);
    QFETCH(QPoint, end);

    auto s = ShownSlider();
    s->SetMinPosition(start.x());
    s->SetMaxPosition(start.y());
    TmkEventLog log(s.get(), TmkEventLog::NoBefore);
    const QPoint grip = minThumb ? MinGrip(*s) : MaxGrip(*s);
    Press(s.get(), grip);
    // Move in single pixels, as a real drag does, so the pair reaches the end exactly.
    const int sign = dx < 0 ? -1 : 1;
    for (int d = sign; d != dx + sign; d += sign)
        Move(s.get(), grip + QPoint(d, 0), Qt::ShiftModifier);
    if (end.isNull()) {
        const int from = minThumb ? start.x() : start.y();
        const int delta = s->PixToValue(s->ValueToPix(from) + dx) - from;
        end = start + QPoint(delta, delta);
        QVERIFY(delta != 0);
    }
    QCOMPARE(s->MinPosition(), end.x());
    QCOMPARE(s->MaxPosition(), end.y());
    QCOMPARE(s->MaxPosition() - s->MinPosition(), start.y() - start.x()); // the width is kept
    QVERIFY(!log.Events.contains("Change"));
    // The grabbed thumb's signal comes first at every move.
    QVERIFY(log.Events.first().startsWith(minThumb ? "MinPos" : "MaxPos"));
    log.Take();
    Release(s.get(), grip + QPoint(dx, 0));
    QCOMPARE(log.Take(), QStringList {"Change"});
}

void tst_MkRangeSliderInput::otherButtonsOnlyFocus_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void tst_MkRangeSliderInput::otherButtonsOnlyFocus()
{
    QFETCH(Qt::MouseButton, button);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QPushButton("other", &window);
    auto *s = new TmkRangeSlider(&window);
    layout->addWidget(other);
    layout->addWidget(s);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QVERIFY(other->hasFocus());
    TmkEventLog log(s, TmkEventLog::NoBefore);
    const QPoint grip = MinGrip(*s);
    SendMouse(s, QEvent::MouseButtonPress, grip, button, button);
    QVERIFY(s->hasFocus());
    SendMouse(s, QEvent::MouseMove, grip + QPoint(50, 0), Qt::NoButton, button);
    SendMouse(s, QEvent::MouseButtonRelease, grip + QPoint(50, 0), button, Qt::NoButton);
    QCOMPARE(s->MinPosition(), 0);
    QVERIFY(log.Events.isEmpty());
}

void tst_MkRangeSliderInput::pressBesideThumbs()
{
    auto s = ShownSlider();
    TmkEventLog log(s.get(), TmkEventLog::NoBefore);
    const QPoint onRuler(200, 14);
    Press(s.get(), onRuler);
    Move(s.get(), onRuler + QPoint(30, 0));
    Release(s.get(), onRuler + QPoint(30, 0));
    QCOMPARE(s->MinPosition(), 11);
    QCOMPARE(s->MaxPosition(), 990);
    QVERIFY(log.Events.isEmpty());
    // The hit area is the thumb's whole rectangle, transparent corners included, right and
    // bottom edges excluded.
    const QRect r = s->MinThumb()->BkgRect();
    QVERIFY(s->MinThumb()->MyPoint(r.left(), r.top()));
    QVERIFY(!s->MinThumb()->MyPoint(r.left() + r.width(), r.top()));
    QVERIFY(!s->MinThumb()->MyPoint(r.left(), r.top() + r.height()));
}

void tst_MkRangeSliderInput::dragBackToStart()
{
    auto s = ShownSlider();
    // A value on a pixel of its own, so that the way back gives the same value (11 does not:
    // it shows at pixel 4, and pixel 4 stands for 10).
    const int onPixel = s->PixToValue(20);
    QCOMPARE(s->PixToValue(s->ValueToPix(onPixel)), onPixel);
    s->SetMinPosition(onPixel);
    TmkEventLog log(s.get(), TmkEventLog::NoBefore);
    const QPoint grip = MinGrip(*s);
    Press(s.get(), grip);
    Move(s.get(), grip + QPoint(20, 0));
    Move(s.get(), grip);
    Release(s.get(), grip);
    QCOMPARE(s->MinPosition(), onPixel);
    QVERIFY(!log.Events.contains("Change"));
    log.Take();

    // A press and release on a thumb without a move changes nothing either; afterwards changes
    // made by code report OnChange again.
    Press(s.get(), MaxGrip(*s));
    Release(s.get(), MaxGrip(*s));
    QVERIFY(log.Events.isEmpty());
    s->SetMaxPosition(500);
    QCOMPARE(log.Take(), (QStringList {"MaxPos 500", "Change"}));
}

void tst_MkRangeSliderInput::releaseWithoutDrag()
{
    auto s = ShownSlider();
    // A drag sets the positions remembered at its press...
    Press(s.get(), MinGrip(*s));
    Release(s.get(), MinGrip(*s));
    // ...then code moves a thumb...
    s->SetMinPosition(30);
    TmkEventLog log(s.get(), TmkEventLog::NoBefore);
    // ...and a click beside the thumbs, or with another button, reports nothing.
    Press(s.get(), QPoint(200, 14));
    Release(s.get(), QPoint(200, 14));
    Press(s.get(), MinGrip(*s), Qt::RightButton);
    Release(s.get(), MinGrip(*s), Qt::RightButton);
    QVERIFY(log.Events.isEmpty());
}

void tst_MkRangeSliderInput::verticalDrag()
{
    TmkRangeSlider s;
    s.SetOrientation(rsVertical);
    s.SetMax(100);
    s.SetMaxPosition(100);
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    QCOMPARE(s.size(), QSize(50, 200));
    const QPoint grip = MaxGrip(s);
    Press(&s, grip);
    Move(&s, grip + QPoint(0, -87)); // up: towards Min
    QCOMPARE(s.MaxPosition(), s.PixToValue(s.ValueToPix(100) - 87));
    QVERIFY(s.MaxPosition() < 100);
    Release(&s, grip + QPoint(0, -87));
}

void tst_MkRangeSliderInput::keys_data()
{
    QTest::addColumn<TmkOrientation>("orientation");
    QTest::addColumn<int>("minStart");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("minPos");
    QTest::addColumn<int>("maxPos");
    QTest::addColumn<QStringList>("events");

    const auto none = Qt::KeyboardModifiers();
    const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    // Horizontal, from 11 and 990 on 1..1000.
    QTest::newRow("Right") << rsHorizontal << 11 << int(Qt::Key_Right) << none << 12 << 990
                           << QStringList {"MinPos 12", "Change"};
    QTest::newRow("Left") << rsHorizontal << 11 << int(Qt::Key_Left) << none << 10 << 990
                          << QStringList {"MinPos 10", "Change"};
    QTest::newRow("Up") << rsHorizontal << 11 << int(Qt::Key_Up) << none << 12 << 990
                        << QStringList {"MinPos 12", "Change"};
    QTest::newRow("Down") << rsHorizontal << 11 << int(Qt::Key_Down) << none << 10 << 990
                          << QStringList {"MinPos 10", "Change"};
    QTest::newRow("Ctrl+Left") << rsHorizontal << 11 << int(Qt::Key_Left) << ctrl << 11 << 989
                               << QStringList {"MaxPos 989", "Change"};
    QTest::newRow("Ctrl+Up") << rsHorizontal << 11 << int(Qt::Key_Up) << ctrl << 11 << 991
                             << QStringList {"MaxPos 991", "Change"};
    QTest::newRow("Shift+Right") << rsHorizontal << 11 << int(Qt::Key_Right) << shift << 12 << 991
                                 << QStringList {"MinPos 12", "Change", "MaxPos 991", "Change"};
    QTest::newRow("Shift+Ctrl+Left")
        << rsHorizontal << 11 << int(Qt::Key_Left) << (shift | ctrl) << 10 << 989
        << QStringList {"MinPos 10", "Change", "MaxPos 989", "Change"};
    QTest::newRow("Alt+Right is Right")
        << rsHorizontal << 11 << int(Qt::Key_Right) << Qt::KeyboardModifiers(Qt::AltModifier) << 12
        << 990 << QStringList {"MinPos 12", "Change"};
    QTest::newRow("Shift+Left at Min")
        << rsHorizontal << 1 << int(Qt::Key_Left) << shift << 1 << 990 << QStringList();
    // The setter is asked for Min - 1: clamped, but it still reports.
    QTest::newRow("Left at Min") << rsHorizontal << 1 << int(Qt::Key_Left) << none << 1 << 990
                                 << QStringList {"MinPos 1", "Change"};
    QTest::newRow("other key") << rsHorizontal << 11 << int(Qt::Key_A) << none << 11 << 990
                               << QStringList();
    // Vertical: Min at the top, so Up lowers the value.
    QTest::newRow("vertical Up") << rsVertical << 11 << int(Qt::Key_Up) << none << 10 << 990
                                 << QStringList {"MinPos 10", "Change"};
    QTest::newRow("vertical Down") << rsVertical << 11 << int(Qt::Key_Down) << none << 12 << 990
                                   << QStringList {"MinPos 12", "Change"};
    QTest::newRow("vertical Right") << rsVertical << 11 << int(Qt::Key_Right) << none << 10 << 990
                                    << QStringList {"MinPos 10", "Change"};
    QTest::newRow("vertical Ctrl+Left") << rsVertical << 11 << int(Qt::Key_Left) << ctrl << 11
                                        << 991 << QStringList {"MaxPos 991", "Change"};
}

void tst_MkRangeSliderInput::keys()
{
    QFETCH(TmkOrientation, orientation);
    QFETCH(int, minStart);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, minPos);
    QFETCH(int, maxPos);
    QFETCH(QStringList, events);

    // Once as a key press delivered to the control, once through DoKeyDown.
    for (bool viaEvent : {true, false}) {
        auto s = MakeMainWindowSlider();
        s->SetOrientation(orientation);
        s->SetMinPosition(minStart);
        TmkEventLog log(s.get(), TmkEventLog::NoBefore);
        const bool arrow = key >= Qt::Key_Left && key <= Qt::Key_Down;
        if (viaEvent) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers);
            QCoreApplication::sendEvent(s.get(), &press);
            QCOMPARE(press.isAccepted(), arrow); // other keys go on to the parent
        } else {
            QCOMPARE(s->DoKeyDown(key, modifiers), arrow);
        }
        QCOMPARE(s->MinPosition(), minPos);
        QCOMPARE(s->MaxPosition(), maxPos);
        QCOMPARE(log.Take(), events);
    }
}

void tst_MkRangeSliderInput::keysReenableChange()
{
    auto s = ShownSlider();
    TmkEventLog log(s.get(), TmkEventLog::NoBefore);
    const QPoint grip = MinGrip(*s);
    Press(s.get(), grip);
    Move(s.get(), grip + QPoint(10, 0));
    QVERIFY(!log.Take().contains("Change"));
    // Any key during the drag switches OnChange back on for the rest of it.
    QTest::keyClick(s.get(), Qt::Key_Shift);
    Move(s.get(), grip + QPoint(20, 0));
    const QStringList events = log.Take();
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.last(), QStringLiteral("Change"));
    Release(s.get(), grip + QPoint(20, 0));
    QCOMPARE(log.Take(), QStringList {"Change"});
}

void tst_MkRangeSliderInput::keyFocusRouting()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *s = new TmkRangeSlider(&window);
    auto *next = new QPushButton("next", &window);
    layout->addWidget(s);
    layout->addWidget(next);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    s->setFocus();
    QVERIFY(s->hasFocus());
    // Keys typed into the window reach the focused slider; arrows keep the focus there.
    QWindow *handle = window.windowHandle();
    QTest::keyClick(handle, Qt::Key_Right);
    QTest::keyClick(handle, Qt::Key_Down);
    QTest::keyClick(handle, Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(s->hasFocus());
    QCOMPARE(s->MinPosition(), 0);
    QCOMPARE(s->MaxPosition(), 10);
    QTest::keyClick(handle, Qt::Key_Up);
    QCOMPARE(s->MinPosition(), 1);
    QCOMPARE(s->MaxPosition(), 10);
    QTest::keyClick(handle, Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(s->MaxPosition(), 9);
    QVERIFY(s->hasFocus());
    // Tab still moves on.
    QTest::keyClick(handle, Qt::Key_Tab);
    QVERIFY(next->hasFocus());
}

QTEST_MAIN(tst_MkRangeSliderInput)
#include "tst_mkrangeslider_input.moc"
