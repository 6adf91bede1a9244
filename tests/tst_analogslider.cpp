// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalogSlider.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

// Checks that AnalogSlider moves its value in steps of 1/500 of its range and signals
// OnValueChange once for a real change and not at all otherwise. The tests set the range before
// the value, because a value is snapped to the range in force when it is set and is not snapped
// again when the range changes. Direct calls, properties, keys, the wheel and the mouse are each
// driven in turn and read back through Value(). Every test function and data row starts from a new
// slider with its declared values.
class TestAnalogSlider : public QObject
{
    Q_OBJECT

private slots:
    void initialState();
    void snapping_data();
    void snapping();
    void equalValueChangesNothing();
    void rangeChangeKeepsValue();
    void properties();
    void keys_data();
    void keys();
    void wheel();
    void mouseDrag();
    void accessibility();
};

void TestAnalogSlider::initialState()
{
    AnalogSlider slider;
    QCOMPARE(slider.Value(), 90.0f);
    QCOMPARE(slider.ValueFrom(), -10.0f);
    QCOMPARE(slider.ValueTo(), 400.0f);
    QCOMPARE(slider.ValueText(), QStringLiteral("90.0 pA"));
    QCOMPARE(slider.Name(), QStringLiteral("Input Current"));
    QCOMPARE(slider.PointerColor(), QColor(0, 255, 0));
}

void TestAnalogSlider::snapping_data()
{
    QTest::addColumn<float>("from");
    QTest::addColumn<float>("to");
    QTest::addColumn<float>("set");
    QTest::addColumn<float>("expected");
    // One step is 800 / 500 = 1.6. 550 / 1.6 = 343.75 rounds to step 344, and 344 * 1.6 = 550.4.
    QTest::newRow("IB 550 on 0..800") << 0.f << 800.f << 550.f << 550.4f;
    // Steps are counted from the low end, not from zero: a step is 220 / 500 = 0.44, 111 / 0.44 is
    // about 252.3, and 252 * 0.44 - 100 = 10.88.
    QTest::newRow("11 on -100..120") << -100.f << 120.f << 11.f << 10.88f;
    QTest::newRow("100 on 0..450") << 0.f << 450.f << 100.f << 99.9f;
    // A step is 0.4 and 165 / 0.4 = 412.5 lies exactly between two steps. The even one, 412, gives
    // 164.8 - 100 = 64.8; rounding halves up would give 65.2.
    QTest::newRow("half step to even, 65 on -100..100") << -100.f << 100.f << 65.f << 64.8f;
    QTest::newRow("clamped low") << 0.f << 800.f << -50.f << 0.f;
    QTest::newRow("clamped high") << 0.f << 800.f << 1e9f << 800.f;
    // With the ends the wrong way round the result is ValueFrom, even for a 3 that lies between
    // them.
    QTest::newRow("inverted range: the low end") << 10.f << -10.f << 3.f << 10.f;
    // An infinite value is clamped like any other that is too low, unlike an infinite end of the
    // range, which equalValueChangesNothing shows to be ignored.
    QTest::newRow("infinity clamps")
        << 0.f << 800.f << -std::numeric_limits<float>::infinity() << 0.f;
}

void TestAnalogSlider::snapping()
{
    QFETCH(float, from);
    QFETCH(float, to);
    QFETCH(float, set);
    QFETCH(float, expected);
    AnalogSlider slider;
    slider.SetValueTo(to);
    slider.SetValueFrom(from);
    // The spy starts after the range is set, so it sees the value change alone.
    QSignalSpy spy(&slider, &AnalogSlider::OnValueChange);
    slider.SetValue(set);
    QCOMPARE(slider.Value(), expected);
    // A new row needs an expected value other than 90, the starting value, or no signal would
    // come. The signal carries the snapped value, not the one asked for.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toFloat(), expected);
}

void TestAnalogSlider::equalValueChangesNothing()
{
    // The declared 90 lies off the grid of -10..400 (nearest step 90.04); set again it stays.
    AnalogSlider slider;
    QSignalSpy spy(&slider, &AnalogSlider::OnValueChange);
    slider.SetValue(90);
    QCOMPARE(slider.Value(), 90.f);
    QCOMPARE(spy.count(), 0);
    // The check for an equal value comes before snapping, or 90 would have moved above. 90.01
    // differs, so it is snapped: 100.01 / 0.82 is nearest to step 122, and 122 * 0.82 - 10 =
    // 90.04. The 90.05 below lands on the same step, so equality is tested after snapping too.
    slider.SetValue(90.01f);
    QCOMPARE(slider.Value(), 90.04f);
    QCOMPARE(spy.count(), 1);
    // A value that snaps onto the present one is no change either.
    slider.SetValue(90.05f);
    QCOMPARE(slider.Value(), 90.04f);
    QCOMPARE(spy.count(), 1);

    // Not-a-number is no value: ignored, like a non-finite end of the range.
    slider.SetValue(std::numeric_limits<float>::quiet_NaN());
    slider.SetValueTo(std::numeric_limits<float>::quiet_NaN());
    slider.SetValueFrom(-std::numeric_limits<float>::infinity());
    QCOMPARE(slider.Value(), 90.04f);
    QCOMPARE(slider.ValueTo(), 400.f);
    QCOMPARE(slider.ValueFrom(), -10.f);
    QCOMPARE(spy.count(), 1);
}

void TestAnalogSlider::rangeChangeKeepsValue()
{
    AnalogSlider slider;
    slider.SetValueTo(800);
    slider.SetValueFrom(0);
    slider.SetValue(550);
    QSignalSpy spy(&slider, &AnalogSlider::OnValueChange);
    slider.SetValueTo(100); // the value now lies outside the range, and stays
    slider.SetValueFrom(-100);
    QCOMPARE(slider.Value(), 550.4f);
    QCOMPARE(spy.count(), 0);
    // The next key brings it into the range.
    slider.setFocus();
    QTest::keyClick(&slider, Qt::Key_Down);
    // The stray 550.4 is first brought to the high end, 100, and then moved down one step of 200 /
    // 500 = 0.4.
    QCOMPARE(slider.Value(), 99.6f);
}

void TestAnalogSlider::properties()
{
    AnalogSlider slider;
    // setProperty() returns true only for a property declared in the class. A misspelt name would
    // be stored as a dynamic property and return false.
    QVERIFY(slider.setProperty("ValueTo", 800.0f));
    QVERIFY(slider.setProperty("ValueFrom", 0.0f));
    QVERIFY(slider.setProperty("Value", 550.0f));
    QCOMPARE(slider.property("Value").toFloat(), 550.4f);
    QCOMPARE(slider.property("ValueTo").toFloat(), 800.0f);
}

void TestAnalogSlider::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<float>("expected");
    // Range 0..500: one step is 1 pA; the slider starts at 100.
    QTest::newRow("Up") << int(Qt::Key_Up) << 101.f;
    QTest::newRow("Right") << int(Qt::Key_Right) << 101.f;
    QTest::newRow("Down") << int(Qt::Key_Down) << 99.f;
    QTest::newRow("Left") << int(Qt::Key_Left) << 99.f;
    // A page is ten steps, so 100 becomes 110 here and 90 for Page Down.
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 110.f;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 90.f;
    QTest::newRow("Home") << int(Qt::Key_Home) << 0.f;
    QTest::newRow("End") << int(Qt::Key_End) << 500.f;
}

void TestAnalogSlider::keys()
{
    QFETCH(int, key);
    QFETCH(float, expected);
    AnalogSlider slider;
    slider.SetValueTo(500);
    slider.SetValueFrom(0);
    slider.SetValue(100);
    QSignalSpy spy(&slider, &AnalogSlider::OnValueChange);
    QTest::keyClick(&slider, Qt::Key(key));
    QCOMPARE(slider.Value(), expected);
    // One key press gives one signal, also for Home and End, which cross many steps at once.
    QCOMPARE(spy.count(), 1);

    // At the ends a further step changes nothing.
    slider.SetValue(500);
    // Setting 500 has signalled in most rows, though not after End, where the value was there
    // already. Clearing makes the count below start from zero in each case.
    spy.clear();
    QTest::keyClick(&slider, Qt::Key_PageUp);
    QCOMPARE(slider.Value(), 500.f);
    QCOMPARE(spy.count(), 0);
}

void TestAnalogSlider::wheel()
{
    AnalogSlider slider;
    slider.SetValueTo(500);
    slider.SetValueFrom(0);
    slider.SetValue(100);
    const QPoint centre = slider.rect().center();
    // The event carries just a vertical angle, where 120 is one notch of a usual wheel.
    // sendEvent() returns after delivery, so the value can be read at once.
    auto turn = [&](int delta) {
        QWheelEvent ev(centre, slider.mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&slider, &ev);
    };
    turn(120);
    QCOMPARE(slider.Value(), 101.f);
    turn(-240);
    QCOMPARE(slider.Value(), 99.f);
    turn(60); // half a notch: nothing yet
    QCOMPARE(slider.Value(), 99.f);
    // The first 60 was kept, not dropped: 60 + 60 makes one notch, and the value goes from 99 to
    // 100.
    turn(60);
    QCOMPARE(slider.Value(), 100.f);
}

void TestAnalogSlider::mouseDrag()
{
    AnalogSlider slider;
    slider.SetValueTo(500);
    slider.SetValueFrom(0);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    const QRect track = slider.TrackRect();
    // The press alone moves the value to the pointer. The top row of the track stands for ValueTo
    // and the bottom row for ValueFrom.
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier,
                      QPoint(track.center().x(), track.top()));
    QCOMPARE(slider.Value(), 500.f);
    QTest::mouseMove(&slider, QPoint(track.center().x(), track.bottom()));
    QCOMPARE(slider.Value(), 0.f);
    // Halfway down the travel is the middle step.
    const int middle = track.top() + (track.bottom() - track.top()) / 2;
    QTest::mouseMove(&slider, QPoint(track.center().x(), middle));
    // The tolerance is the range covered by one pixel of travel, since the halved pixel position
    // may lie off the true middle.
    QVERIFY(std::abs(slider.Value() - 250.f) <= 500.f / (track.bottom() - track.top()));
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier,
                        QPoint(track.center().x(), middle));
    const float held = slider.Value();
    QTest::mouseMove(&slider, QPoint(track.center().x(), track.bottom()));
    QCOMPARE(slider.Value(), held); // released: moving no longer drags
}

void TestAnalogSlider::accessibility()
{
    AnalogSlider slider;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&slider);
    QVERIFY(iface);
    // Name and value are the same texts that Name() and ValueText() give in initialState.
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Input Current"));
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("90.0 pA"));
    QCOMPARE(iface->role(), QAccessible::Slider);
}

QTEST_MAIN(TestAnalogSlider)
#include "tst_analogslider.moc"
