// SPDX-License-Identifier: GPL-3.0-or-later
// Range slider: range and positions, their validation, clamping and signals, the loading state,
// the property interface, the ruler metrics, the value/pixel mapping, ticks and thumb shapes.

#include "MkRangeSlider.h"
#include "tst_mkrangeslider_support.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using Tick = TmkRangeSlider::TmkTickMark;
// QFETCH moves values through QVariant, so the element type of the `some` column in ticks_data()
// must be a known metatype. The macro has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(TmkRangeSlider::TmkTickMark)

namespace {

// The two ends span 2^32 - 1 values, more than int can count, so rows built on them show whether
// the slider works out its range in a wider type.
constexpr int IntMin = std::numeric_limits<int>::min();
constexpr int IntMax = std::numeric_limits<int>::max();

// Runs one named setter; the table rows name the setter rather than carry a function.
void Apply(TmkRangeSlider &s, const QString &op, int value)
{
    // An unknown name ends in the last branch, which records the failure. Return from here does
    // not end the calling test, so a mistyped row also runs into the caller's own checks.
    if (op == "Min")
        s.SetMin(value);
    else if (op == "Max")
        s.SetMax(value);
    else if (op == "MinPosition")
        s.SetMinPosition(value);
    else if (op == "MaxPosition")
        s.SetMaxPosition(value);
    else if (op == "Frequency")
        s.SetFrequency(value);
    else if (op == "Orientation")
        s.SetOrientation(static_cast<TmkOrientation>(value));
    else if (op == "TickStyle")
        s.SetTickStyle(static_cast<TmkTickStyle>(value));
    else if (op == "ThumbStyle")
        s.SetThumbStyle(static_cast<TmkThumbStyle>(value));
    else
        QFAIL(qPrintable("unknown setter " + op));
}

// The field order matches the `after` lists in the test data: range first, then positions.
struct State
{
    int Min, Max, MinPos, MaxPos;
};

// Aggregate initialisation goes by position, so the getters must stay in the order in which State
// declares its fields.
State StateOf(const TmkRangeSlider &s)
{
    return {s.Min(), s.Max(), s.MinPosition(), s.MaxPosition()};
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first, to
// build the table for the slot of the same name. The tests build their own sliders and share no
// state, so a slot can be moved or run alone.
class tst_MkRangeSliderModel : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void rullerMetrics_data();
    void rullerMetrics();
    void mapping_data();
    void mapping();
    void rullerLengthHandler_data();
    void rullerLengthHandler();
    void rullerLengthHandlerThrows();
    void setterEvents_data();
    void setterEvents();
    void clampedPositionFiresAgain();
    void rangeErrors_data();
    void rangeErrors();
    void rangeOrderOnNewControl();
    void loading();
    void orientationSwapsSize();
    void properties();
    void ticks_data();
    void ticks();
    void autoFrequency_data();
    void autoFrequency();
    void thumbShapes_data();
    void thumbShapes();
    void thumbSizes_data();
    void thumbSizes();
    void accessibleText();
};

// Fixes the defaults that the other tests build on: range 0..10, positions at both ends, and a
// ruler of 174 pixels. If a default changes, expected values further down change with it.
void tst_MkRangeSliderModel::construction()
{
    TmkRangeSlider s;
    QCOMPARE(s.Min(), 0);
    QCOMPARE(s.Max(), 10);
    QCOMPARE(s.MinPosition(), 0);
    QCOMPARE(s.MaxPosition(), 10);
    QCOMPARE(s.Frequency(), 0);
    QCOMPARE(s.Orientation(), rsHorizontal);
    QCOMPARE(s.TickStyle(), rsBottomRight);
    QCOMPARE(s.ThumbStyle(), rsStandard);
    QCOMPARE(s.size(), QSize(200, 32));
    QCOMPARE(s.sizeHint(), QSize(200, 32));
    QCOMPARE(s.minimumSize(), QSize(50, 10));
    QCOMPARE(s.focusPolicy(), Qt::StrongFocus);
    // The width of 200 less two thumbs of 10 and 6 pixels of margin leaves 174.
    QCOMPARE(s.RullerLength(), 174);
    // QRect built from two points counts both corners: 186 - 13 + 1 = 174 wide and 16 - 6 + 1 = 11
    // high. The left edge 13 is a margin of 3 plus the Min thumb's width of 10.
    QCOMPARE(s.RullerRect(), QRect(QPoint(13, 6), QPoint(186, 16)));
    // Exclusive edges as the ruler's own arithmetic uses them.
    QCOMPARE(s.RullerRect().x() + s.RullerRect().width(), 187);
    QCOMPARE(s.RullerRect().y() + s.RullerRect().height(), 17);
    // 174 pixels over the 10 steps from 0 to 10. QCOMPARE compares doubles with a tolerance, so
    // the rounding of 17.4 does no harm.
    QCOMPARE(s.PixelsPerStep(), 17.4);
    QCOMPARE(s.MinThumb()->Slider(), &s);
    QCOMPARE(s.MaxThumb()->Slider(), &s);
}

// The expected length is the size along the direction of travel, less two thumbs, less 6. For the
// corner style that is 200 - 2 * 19 - 6 = 156, and the ruler starts at 3 + 19 = 22. Tick style
// shifts the ruler only across the travel, from 6 to 9 with the standard thumb.
void tst_MkRangeSliderModel::rullerMetrics_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<TmkOrientation>("orientation");
    QTest::addColumn<TmkTickStyle>("tickStyle");
    QTest::addColumn<TmkThumbStyle>("thumbStyle");
    QTest::addColumn<int>("length");
    QTest::addColumn<QRect>("rect");

    QTest::newRow("new control") << QSize(200, 32) << rsHorizontal << rsBottomRight << rsStandard
                                 << 174 << QRect(13, 6, 174, 11);
    QTest::newRow("main window") << QSize(468, 32) << rsHorizontal << rsTopLeft << rsStandard << 442
                                 << QRect(13, 9, 442, 11);
    QTest::newRow("vertical") << QSize(32, 200) << rsVertical << rsBottomRight << rsStandard << 174
                              << QRect(6, 13, 11, 174);
    QTest::newRow("vertical top-left")
        << QSize(32, 200) << rsVertical << rsTopLeft << rsStandard << 174 << QRect(9, 13, 11, 174);
    QTest::newRow("triangle") << QSize(200, 32) << rsHorizontal << rsBottomRight << rsTriangle
                              << 174 << QRect(13, 6, 174, 11);
    QTest::newRow("corner") << QSize(200, 32) << rsHorizontal << rsBottomRight << rsCorner << 156
                            << QRect(22, 6, 156, 11);
    QTest::newRow("arrow") << QSize(200, 32) << rsHorizontal << rsBottomRight << rsArrow << 150
                           << QRect(25, 9, 150, 11);
    // Two arrow thumbs and the margins fill the minimum width exactly: the ruler keeps 1 pixel.
    QTest::newRow("arrow at minimum width")
        << QSize(50, 32) << rsHorizontal << rsBottomRight << rsArrow << 1 << QRect(25, 9, 1, 11);
}

// The order of the setup matters. Outside loading, SetOrientation swaps width and height, so the
// wanted size is applied after it.
void tst_MkRangeSliderModel::rullerMetrics()
{
    QFETCH(QSize, size);
    QFETCH(TmkOrientation, orientation);
    QFETCH(TmkTickStyle, tickStyle);
    QFETCH(TmkThumbStyle, thumbStyle);
    QFETCH(int, length);
    QFETCH(QRect, rect);

    TmkRangeSlider s;
    s.SetOrientation(orientation);
    s.SetTickStyle(tickStyle);
    s.SetThumbStyle(thumbStyle);
    s.resize(size);
    // The value must differ from the default 0, because an unchanged frequency returns early and
    // would refresh nothing.
    s.SetFrequency(1); // a full refresh recomputes the ruler
    // Catches a minimum size, or the refresh itself, altering the requested size. The 50-pixel row
    // sits exactly on the horizontal minimum width.
    QCOMPARE(s.size(), size);
    QCOMPARE(s.RullerLength(), length);
    QCOMPARE(s.RullerRect(), rect);
    // The range is still the default 0..10, hence the divisor.
    QCOMPARE(s.PixelsPerStep(), length / 10.0);
    QVERIFY(s.TickStep() >= 1);
}

// Both directions share one table. Rounding goes to the nearest integer, with exact halves going
// to the even one: pixel 1 is value 0.5 and gives 0, pixel 3 is 1.5 and gives 2. Results are not
// limited to the range or to the ruler, only to what an int can hold.
void tst_MkRangeSliderModel::mapping_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<bool>("toPix"); // ValueToPix when true, else PixToValue
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("expected");

    // 174 pixels over 87 values: 2 pixels per value; halves go to the even neighbour.
    QTest::newRow("pix 1 -> 0 (half to even)") << 0 << 87 << false << 1 << 0;
    QTest::newRow("pix 3 -> 2 (half to even)") << 0 << 87 << false << 3 << 2;
    QTest::newRow("pix -10 -> -5 (unclamped)") << 0 << 87 << false << -10 << -5;
    QTest::newRow("pix 200 -> 100 (unclamped)") << 0 << 87 << false << 200 << 100;
    QTest::newRow("value 87 -> 174") << 0 << 87 << true << 87 << 174;
    QTest::newRow("value 0 -> 0") << 0 << 87 << true << 0 << 0;
    // 43.5 pixels per value.
    QTest::newRow("value 1 -> 44 (43.5 to even)") << 0 << 4 << true << 1 << 44;
    QTest::newRow("value 3 -> 130 (130.5 to even)") << 0 << 4 << true << 3 << 130;
    // The range of 10 gives 17.4 pixels per value, so one value below Min lies at -17.4, rounded
    // to -17.
    QTest::newRow("value below min") << 5 << 15 << true << 4 << -17;
    QTest::newRow("offset min") << 5 << 15 << false << 0 << 5;
    // The widest range: no overflow, ends map exactly, beyond the end saturates.
    QTest::newRow("widest: Max -> length") << IntMin << IntMax << true << IntMax << 174;
    QTest::newRow("widest: Min -> 0") << IntMin << IntMax << true << IntMin << 0;
    QTest::newRow("widest: length -> Max") << IntMin << IntMax << false << 174 << IntMax;
    QTest::newRow("widest: past end saturates") << IntMin << IntMax << false << 300 << IntMax;
    QTest::newRow("widest: before start saturates") << IntMin << IntMax << false << -300 << IntMin;
}

// The ruler keeps its default length, so the expected numbers depend on the range alone.
void tst_MkRangeSliderModel::mapping()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(bool, toPix);
    QFETCH(int, input);
    QFETCH(int, expected);

    TmkRangeSlider s;
    // The setters refuse an empty or reversed range, so the order must keep Min below Max after
    // the first call too. When the new Max is above the current 10, raising it first makes room
    // for any new Min. Otherwise the new Min is below 10 and can go first, whereas a Max of 0 or
    // less set first would be refused against the current Min 0.
    if (max > s.Max()) {
        s.SetMax(max);
        s.SetMin(min);
    } else {
        s.SetMin(min);
        s.SetMax(max);
    }
    QCOMPARE(s.RullerLength(), 174);
    QCOMPARE(toPix ? s.ValueToPix(input) : s.PixToValue(input), expected);
}

// A length asked for by the handler decides the widget's size, not the other way round: 300 + 2 *
// 10 + 6 = 326. Requests below 30 are raised to 30, which gives 56. The vertical row is 50 wide
// because the swap of orientation takes place under the horizontal minimum width.
void tst_MkRangeSliderModel::rullerLengthHandler_data()
{
    QTest::addColumn<TmkOrientation>("orientation");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("length");
    QTest::addColumn<QSize>("size");

    QTest::newRow("10 raised to 30") << rsHorizontal << 10 << 30 << QSize(56, 32);
    QTest::newRow("0 raised to 30") << rsHorizontal << 0 << 30 << QSize(56, 32);
    QTest::newRow("negative raised to 30") << rsHorizontal << -5 << 30 << QSize(56, 32);
    QTest::newRow("300 widens") << rsHorizontal << 300 << 300 << QSize(326, 32);
    QTest::newRow("vertical 100") << rsVertical << 100 << 100 << QSize(50, 126);
}

// The handler receives the length by reference and overwrites it. It runs during a refresh, so the
// test sets new frequencies to provoke one.
void tst_MkRangeSliderModel::rullerLengthHandler()
{
    QFETCH(TmkOrientation, orientation);
    QFETCH(int, requested);
    QFETCH(int, length);
    QFETCH(QSize, size);

    TmkRangeSlider s;
    s.SetOrientation(orientation);
    const int before = s.RullerLength();
    QList<int> seen;
    QList<TmkRangeSlider *> senders;
    s.SetOnGetRullerLength([&](TmkRangeSlider *sender, int &value) {
        senders << sender;
        seen << value;
        value = requested;
    });
    QVERIFY(seen.isEmpty()); // a plain store
    s.SetFrequency(2);
    // value(0) yields a default when the list is empty, so a handler that was never called shows
    // up as a failed comparison rather than an out-of-range access.
    QCOMPARE(seen.value(0), before); // the handler sees the previous length
    QCOMPARE(senders.value(0), &s);
    QCOMPARE(s.RullerLength(), length);
    QCOMPARE(s.size(), size);
    QCOMPARE(s.PixelsPerStep(), length / 10.0);

    // Once the size fits the length, it stays put.
    s.SetFrequency(3);
    QCOMPARE(seen.last(), length);
    QCOMPARE(s.size(), size);
}

// An exception from the handler may reach code that called a setter, but must not unwind through
// Qt's event delivery, which does not support exceptions thrown from event handlers.
void tst_MkRangeSliderModel::rullerLengthHandlerThrows()
{
    TmkRangeSlider s;
    bool fail = true;
    s.SetOnGetRullerLength([&fail](TmkRangeSlider *, int &value) {
        if (fail)
            throw std::runtime_error("no length");
        value = 100;
    });
    // The setter's caller sees it...
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, s.SetFrequency(5));
    // ...painting and resizing do not let it through to Qt.
    s.resize(300, 32);
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    // grab() paints the widget at once, so the painting path runs while the handler still throws.
    // The size comparison assumes a device pixel ratio of 1, since the pixmap is measured in
    // device pixels.
    QCOMPARE(s.grab().size(), QSize(300, 32));
    // The ruler is measured again once the handler works.
    fail = false;
    // 6 rather than 5: whether or not the failed call had stored its value, this one counts as a
    // change and cannot return early.
    s.SetFrequency(6);
    QCOMPARE(s.RullerLength(), 100);
    QCOMPARE(s.width(), 2 * 10 + 100 + 6);
}

// The expected order is OnBeforeChange, then the signal for the changed member with its final
// value, then OnChange. A clamped position reports the clamped value, not the requested one:
// asking for 9 gives "MinPos 8".
void tst_MkRangeSliderModel::setterEvents_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<int>>("after"); // Min, Max, MinPosition, MaxPosition

    // Every row starts from range 0..10, positions 2 and 8. "Before" shows the state that
    // OnBeforeChange sees: Min Max MinPosition MaxPosition.
    const QString before = QStringLiteral("Before 0 10 2 8");
    QTest::newRow("MinPosition unchanged")
        << "MinPosition" << 2 << QStringList() << QList {0, 10, 2, 8};
    QTest::newRow("MinPosition inside")
        << "MinPosition" << 5 << QStringList {before, "MinPos 5", "Change"} << QList {0, 10, 5, 8};
    QTest::newRow("MinPosition below Min")
        << "MinPosition" << -3 << QStringList {before, "MinPos 0", "Change"} << QList {0, 10, 0, 8};
    QTest::newRow("MinPosition above MaxPosition")
        << "MinPosition" << 9 << QStringList {before, "MinPos 8", "Change"} << QList {0, 10, 8, 8};
    QTest::newRow("MaxPosition unchanged")
        << "MaxPosition" << 8 << QStringList() << QList {0, 10, 2, 8};
    QTest::newRow("MaxPosition inside")
        << "MaxPosition" << 3 << QStringList {before, "MaxPos 3", "Change"} << QList {0, 10, 2, 3};
    QTest::newRow("MaxPosition above Max")
        << "MaxPosition" << 12 << QStringList {before, "MaxPos 10", "Change"}
        << QList {0, 10, 2, 10};
    QTest::newRow("MaxPosition below MinPosition")
        << "MaxPosition" << 1 << QStringList {before, "MaxPos 2", "Change"} << QList {0, 10, 2, 2};
    // Min and Max store before OnBeforeChange; no early exit for an unchanged value; positions
    // moved by the new range fire no position signal.
    QTest::newRow("Min unchanged")
        << "Min" << 0 << QStringList {before, "Min 0", "Change"} << QList {0, 10, 2, 8};
    QTest::newRow("Min inside") << "Min" << 1 << QStringList {"Before 1 10 2 8", "Min 1", "Change"}
                                << QList {1, 10, 2, 8};
    // OnBeforeChange already sees Min 4 but still the old position 2. The position is lifted to 4
    // afterwards, without a "MinPos" entry.
    QTest::newRow("Min above MinPosition")
        << "Min" << 4 << QStringList {"Before 4 10 2 8", "Min 4", "Change"} << QList {4, 10, 4, 8};
    QTest::newRow("Min above both")
        << "Min" << 9 << QStringList {"Before 9 10 2 8", "Min 9", "Change"} << QList {9, 10, 9, 9};
    QTest::newRow("Max unchanged")
        << "Max" << 10 << QStringList {before, "Max 10", "Change"} << QList {0, 10, 2, 8};
    QTest::newRow("Max below MaxPosition")
        << "Max" << 5 << QStringList {"Before 0 5 2 8", "Max 5", "Change"} << QList {0, 5, 2, 5};
    // Both positions lie above the new Max, so 2 and 8 both end at 1.
    QTest::newRow("Max below both")
        << "Max" << 1 << QStringList {"Before 0 1 2 8", "Max 1", "Change"} << QList {0, 1, 1, 1};
    QTest::newRow("Max widened") << "Max" << 50
                                 << QStringList {"Before 0 50 2 8", "Max 50", "Change"}
                                 << QList {0, 50, 2, 8};
    // The display setters fire OnBeforeChange only.
    QTest::newRow("Frequency") << "Frequency" << 5 << QStringList {before} << QList {0, 10, 2, 8};
    QTest::newRow("Frequency unchanged")
        << "Frequency" << 0 << QStringList() << QList {0, 10, 2, 8};
    // A negative frequency ends like an unchanged one when the current value is 0: no signal at
    // all.
    QTest::newRow("Frequency negative")
        << "Frequency" << -1 << QStringList() << QList {0, 10, 2, 8};
    QTest::newRow("Orientation") << "Orientation" << int(rsVertical) << QStringList {before}
                                 << QList {0, 10, 2, 8};
    QTest::newRow("Orientation unchanged")
        << "Orientation" << int(rsHorizontal) << QStringList() << QList {0, 10, 2, 8};
    QTest::newRow("TickStyle") << "TickStyle" << int(rsTopLeft) << QStringList {before}
                               << QList {0, 10, 2, 8};
    QTest::newRow("TickStyle unchanged")
        << "TickStyle" << int(rsBottomRight) << QStringList() << QList {0, 10, 2, 8};
    QTest::newRow("ThumbStyle") << "ThumbStyle" << int(rsArrow) << QStringList {before}
                                << QList {0, 10, 2, 8};
    QTest::newRow("ThumbStyle unchanged")
        << "ThumbStyle" << int(rsStandard) << QStringList() << QList {0, 10, 2, 8};
}

// The same row runs on a hidden and on a visible slider, because the signals must not depend on
// whether the widget is on screen.
void tst_MkRangeSliderModel::setterEvents()
{
    QFETCH(QString, op);
    QFETCH(int, value);
    QFETCH(QStringList, events);
    QFETCH(QList<int>, after);

    for (bool shown : {false, true}) {
        TmkRangeSlider s;
        // Positions are set before the log is attached, so these calls leave no entries in it.
        s.SetMinPosition(2);
        s.SetMaxPosition(8);
        if (shown) {
            s.show();
            QVERIFY(QTest::qWaitForWindowExposed(&s));
        }
        TmkEventLog log(&s, TmkEventLog::BeforeWithState);
        QSignalSpy changes(&s, &TmkRangeSlider::OnChange);
        Apply(s, op, value);
        QCOMPARE(log.Take(), events);
        // contains() looks for a whole entry, so its result of true or false is also the expected
        // count: OnChange fires once or not at all.
        QCOMPARE(changes.count(), int(events.contains("Change")));
        const State st = StateOf(s);
        QCOMPARE((QList<int> {st.Min, st.Max, st.MinPos, st.MaxPos}), after);
        // Max must always land on the ruler's end. With a stale scale it would not: after Max goes
        // from 10 to 5, the old 17.4 pixels per step would give 87 instead of 174.
        if (op == "Min" || op == "Max") // the refresh brought the metrics up to date
            QCOMPARE(s.ValueToPix(s.Max()), s.RullerLength());
    }
}

// The test for an unchanged value compares the requested number with the stored one before any
// clamping. A caller that keeps asking for an out-of-range position therefore gets the full round
// of signals again, while asking for 8 here would be silent.
void tst_MkRangeSliderModel::clampedPositionFiresAgain()
{
    TmkRangeSlider s;
    s.SetMinPosition(2);
    s.SetMaxPosition(8);
    TmkEventLog log(&s);
    s.SetMinPosition(9);
    s.SetMinPosition(9); // already clamped to 8, but 9 differs from 8: fires again
    s.SetMaxPosition(12);
    s.SetMaxPosition(12);
    QCOMPARE(log.Take(),
             (QStringList {"Before", "MinPos 8", "Change", "Before", "MinPos 8", "Change", "Before",
                           "MaxPos 10", "Change", "Before", "MaxPos 10", "Change"}));
    QCOMPARE(s.MinPosition(), 8);
    QCOMPARE(s.MaxPosition(), 10);
}

// Equality is refused as well as reversal, so the range always spans at least one step and can
// serve as a divisor. The loading rows show that this check stays active while position clamping
// is switched off.
void tst_MkRangeSliderModel::rangeErrors_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<QString>("message");

    for (bool loading : {false, true}) {
        const char *suffix = loading ? " (loading)" : "";
        QTest::addRow("Max := Min%s", suffix) << "Max" << 0 << loading << "Max <= Min";
        QTest::addRow("Max below Min%s", suffix) << "Max" << -4 << loading << "Max <= Min";
        QTest::addRow("Min := Max%s", suffix) << "Min" << 10 << loading << "Min >= Max";
        QTest::addRow("Min := Max + 1%s", suffix) << "Min" << 11 << loading << "Min >= Max";
    }
}

// A refused value must leave no trace. Min and Max are normally stored before OnBeforeChange, so
// the check has to come ahead of both; the empty log and the unchanged state show that it does.
void tst_MkRangeSliderModel::rangeErrors()
{
    QFETCH(QString, op);
    QFETCH(int, value);
    QFETCH(bool, loading);
    QFETCH(QString, message);

    TmkRangeSlider s;
    // 3 and 7 lie away from the ends of the range, so a stray clamp to a refused bound would show
    // in the final state.
    s.SetMinPosition(3);
    s.SetMaxPosition(7);
    const double pps = s.PixelsPerStep();
    TmkEventLog log(&s);
    if (loading)
        s.BeginLoading();
    try {
        Apply(s, op, value);
        // Reached only when the setter accepted the value.
        QFAIL("no exception");
    } catch (const EmkRangeSlider &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    // Loading is ended before the state is read, so a change made on leaving the loading state
    // would be noticed too.
    if (loading)
        s.EndLoading();
    QVERIFY(log.Events.isEmpty());
    const State st = StateOf(s);
    QCOMPARE((QList<int> {st.Min, st.Max, st.MinPos, st.MaxPos}), (QList<int> {0, 10, 3, 7}));
    QCOMPARE(s.PixelsPerStep(), pps);
}

// A range lying wholly above the current one has to be entered from the top. With Min first, 20
// would meet the old Max of 10 and be refused.
void tst_MkRangeSliderModel::rangeOrderOnNewControl()
{
    TmkRangeSlider s;
    QVERIFY_THROWS_EXCEPTION(EmkRangeSlider, s.SetMin(20)); // Max is still 10
    s.SetMax(30);
    s.SetMin(20);
    QCOMPARE(s.Min(), 20);
    QCOMPARE(s.Max(), 30);
    // Both positions were below the new Min.
    QCOMPARE(s.MinPosition(), 20);
    QCOMPARE(s.MaxPosition(), 20);
}

// While loading, range and position setters store their values silently, and leaving the state
// neither clamps nor signals. The range check and the display setters keep working throughout.
void tst_MkRangeSliderModel::loading()
{
    TmkRangeSlider s;
    TmkEventLog log(&s);
    LoadMainWindowValues(s);
    // Only the display setters fire, and only OnBeforeChange; nothing is clamped afterwards.
    QCOMPARE(log.Take(), (QStringList {"Before", "Before"}));
    QVERIFY(!s.IsLoading());
    QCOMPARE(s.Min(), 1);
    QCOMPARE(s.Max(), 100);
    QCOMPARE(s.MinPosition(), 100);
    QCOMPARE(s.MaxPosition(), 100);
    QCOMPARE(s.Frequency(), 10);
    QCOMPARE(s.TickStyle(), rsTopLeft);
    QCOMPARE(s.size(), QSize(468, 32));
    QCOMPARE(s.RullerLength(), 442);
    QCOMPARE(s.RullerRect(), QRect(13, 9, 442, 11));
    // The range 1..100 has 99 steps, not 100.
    QCOMPARE(s.PixelsPerStep(), 442 / 99.0);

    // Positions are stored as given while loading, even outside the range, and stay so.
    {
        // Scopes may be nested on one slider. They close in reverse order at the end of the block,
        // after which the slider must no longer count as loading.
        TmkRangeSlider::LoadingScope outer(&s);
        TmkRangeSlider::LoadingScope inner(&s);
        s.SetMinPosition(500);
        s.SetMaxPosition(-5);
        s.SetMax(200); // no clamping, no signal
        s.SetOrientation(rsVertical); // runs in full, but keeps the size
        // The one entry comes from SetOrientation; the two positions and Max add none.
        QCOMPARE(log.Take(), QStringList {"Before"});
    }
    QVERIFY(!s.IsLoading());
    QCOMPARE(s.MinPosition(), 500);
    QCOMPARE(s.MaxPosition(), -5);
    QCOMPARE(s.Max(), 200);
    // Not swapped; only grown to the vertical minimum height.
    QCOMPARE(s.size(), QSize(468, 50));
    QCOMPARE(s.minimumSize(), QSize(10, 50));
    // Shows that closing the two scopes fired nothing.
    QVERIFY(log.Events.isEmpty());

    // After loading every setter takes its full path again, against the stored positions.
    s.SetMinPosition(10);
    QCOMPARE(log.Take(), (QStringList {"Before", "MinPos -5", "Change"}));
    s.EndLoading(); // unmatched: ignored
    QVERIFY(!s.IsLoading());
}

// Swapping 200 x 32 would give 32 x 200, but the width is held at 50. The minimum size is
// exchanged only after the swap, which is why the size hint is narrower than the widget.
void tst_MkRangeSliderModel::orientationSwapsSize()
{
    TmkRangeSlider s;
    s.SetOrientation(rsVertical);
    // The swap happens under the horizontal minimum width of 50.
    QCOMPARE(s.size(), QSize(50, 200));
    QCOMPARE(s.sizeHint(), QSize(32, 200));
    QCOMPARE(s.minimumSize(), QSize(10, 50));
    QCOMPARE(s.MinThumb()->Width(), 22);
    QCOMPARE(s.MinThumb()->Height(), 10);
    QCOMPARE(s.RullerLength(), 200 - 2 * 10 - 6);
    // Swapping back gives 200 x 50, not the original 32: the height gained on the first swap
    // stays. The ruler depends only on the size along the travel, so it returns to 174.
    s.SetOrientation(rsHorizontal);
    QCOMPARE(s.size(), QSize(200, 50));
    QCOMPARE(s.RullerLength(), 174);
}

// Writes through the property system reach the same setters and fire the same signals. The
// difference is in refusals, which are kept as text in LastPropertyError() instead of being
// thrown.
void tst_MkRangeSliderModel::properties()
{
    TmkRangeSlider s;
    TmkEventLog log(&s);
    QVERIFY(s.setProperty("Max", 50));
    QVERIFY(s.setProperty("MinPosition", 7));
    QCOMPARE(s.property("Max").toInt(), 50);
    QCOMPARE(s.property("MinPosition").toInt(), 7);
    QCOMPARE(log.Take(),
             (QStringList {"Before", "Max 50", "Change", "Before", "MinPos 7", "Change"}));
    QVERIFY(s.LastPropertyError().isEmpty());

    // A refused write through the meta-object system does not throw; nothing changes and the
    // message is kept.
    s.setProperty("Min", 50);
    QCOMPARE(s.Min(), 0);
    QCOMPARE(s.LastPropertyError(), QStringLiteral("Min >= Max"));
    s.setProperty("Max", -1);
    QCOMPARE(s.Max(), 50);
    QCOMPARE(s.LastPropertyError(), QStringLiteral("Max <= Min"));
    QVERIFY(log.Events.isEmpty());
    // An accepted write clears the message left by an earlier refusal.
    s.setProperty("Min", 5);
    QCOMPARE(s.Min(), 5);
    QVERIFY(s.LastPropertyError().isEmpty());
    // Drops the entries from the accepted Min write, so that the next comparison covers the
    // display setters alone.
    log.Take();

    // Enumerations by name and by number.
    QVERIFY(s.setProperty("TickStyle", "rsTopLeft"));
    QCOMPARE(s.TickStyle(), rsTopLeft);
    QVERIFY(s.setProperty("ThumbStyle", int(rsCorner)));
    QCOMPARE(s.ThumbStyle(), rsCorner);
    QCOMPARE(s.property("ThumbStyle").value<TmkThumbStyle>(), rsCorner);
    QVERIFY(s.setProperty("Orientation", QVariant::fromValue(rsVertical)));
    QCOMPARE(s.Orientation(), rsVertical);
    QVERIFY(s.setProperty("Frequency", 20));
    QCOMPARE(s.property("Frequency").toInt(), 20);
    QCOMPARE(log.Take(), (QStringList {"Before", "Before", "Before", "Before"}));

    const QMetaObject *mo = s.metaObject();
    for (const char *name : {"Min", "Max", "MinPosition", "MaxPosition", "Frequency", "Orientation",
                             "TickStyle", "ThumbStyle"}) {
        // For a missing name indexOfProperty() returns -1, and property(-1) gives an invalid
        // object. A renamed property therefore fails the check below under its own name.
        const QMetaProperty prop = mo->property(mo->indexOfProperty(name));
        QVERIFY2(prop.isValid() && prop.isWritable(), name);
    }
}

// A tick is its value, its pixel and whether it is major. Ticks are multiples of the step,
// beginning at Min - Min % step and ending before Max, so 0..10 in steps of 1 gives the ten values
// 0 to 9. The step is written as qint64 because the streamed type must match the column exactly.
void tst_MkRangeSliderModel::ticks_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<Tick>>("some"); // marks that must be in the list
    QTest::addColumn<QList<int>>("majors"); // every major value, in order

    QTest::newRow("new control") << 200 << 0 << 0 << 10 << qint64(1) << 10
                                 << QList<Tick> {{0, 0, true},
                                                 {1, 17, false},
                                                 {2, 35, false},
                                                 {5, 87, false},
                                                 {9, 157, false}}
                                 << QList<int> {0};
    QList<int> hundreds;
    for (int v = 0; v <= 900; v += 100)
        hundreds << v;
    // The tick at 0 lies before Min 1 and is centred on the ruler's first column.
    QTest::newRow("main window, Max 1000")
        << 468 << 10 << 1 << 1000 << qint64(10) << 100
        << QList<Tick> {{0, 0, true}, {10, 4, false}, {100, 44, true}, {990, 438, false}}
        << hundreds;
    // With Max 100 the tick at 0 falls 4 pixels before the ruler.
    QTest::newRow("main window, Max 100")
        << 468 << 10 << 1 << 100 << qint64(10) << 10
        << QList<Tick> {{0, -4, true}, {10, 40, false}, {90, 397, false}} << QList<int> {0};
    QList<int> autoMajors;
    for (int v = 0; v < 1000; v += 100)
        autoMajors << v;
    QTest::newRow("automatic, 1..1000 on 442")
        << 468 << 0 << 1 << 1000 << qint64(20) << 50 << QList<Tick> {{0, 0, true}, {20, 8, false}}
        << autoMajors;
    // The remainder takes Min's sign: the first tick lies after a negative Min.
    QTest::newRow("negative Min") << 200 << 5 << -7 << 10 << qint64(5) << 3
                                  << QList<Tick> {{-5, 20, false}, {0, 72, true}} << QList<int> {0};
    QTest::newRow("steps of 100 have majors every 1000")
        << 200 << 100 << 0 << 2500 << qint64(100) << 25
        << QList<Tick> {{0, 0, true}, {100, 7, false}} << QList<int> {0, 1000, 2000};
}

// Besides the listed samples, all marks are checked against ValueToPix(), so ticks and thumbs
// cannot drift apart.
void tst_MkRangeSliderModel::ticks()
{
    QFETCH(int, width);
    QFETCH(int, frequency);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(qint64, step);
    QFETCH(int, count);
    QFETCH(QList<Tick>, some);
    QFETCH(QList<int>, majors);

    TmkRangeSlider s;
    // A hidden widget gets its resize event only when shown. The setters that follow refresh the
    // ruler, so the new width is in effect before the ticks are read.
    s.resize(width, 32);
    s.SetMax(max);
    s.SetMin(min);
    // Rows with 0 repeat the default and leave the step automatic.
    s.SetFrequency(frequency);
    QCOMPARE(s.TickStep(), step);
    const QVector<Tick> marks = s.TickMarks();
    QCOMPARE(marks.size(), count);
    // In the failure text indexOf() may return -1, which value() answers with a default mark;
    // plain indexing would be out of bounds.
    for (const Tick &t : some)
        QVERIFY2(
            marks.contains(t),
            qPrintable(
                QStringLiteral("%1 at %2 (%3)")
                    .arg(t.Value)
                    .arg(t.Pix)
                    .arg(marks.value(marks.indexOf(Tick {t.Value, s.ValueToPix(t.Value), t.Major}))
                             .Pix)));
    QList<int> foundMajors;
    for (const Tick &t : marks) {
        QCOMPARE(t.Pix, s.ValueToPix(t.Value));
        QVERIFY(t.Value < max);
        if (t.Major)
            foundMajors << t.Value;
    }
    QCOMPARE(foundMajors, majors);
}

// The steps run 1, 2, 5, 10, 20, 50 and so on, and the first one that puts ticks at least 5 pixels
// apart is chosen. The limit falls between 34 and 35 values: 174 / 34 = 5.1 passes with step 1,
// while 174 / 35 = 4.97 needs step 2.
void tst_MkRangeSliderModel::autoFrequency_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<qint64>("step");

    QTest::newRow("174 px, 10 values") << 200 << 0 << 10 << qint64(1);
    QTest::newRow("174 px, 100 values") << 200 << 0 << 100 << qint64(5);
    QTest::newRow("174 px, 34 values") << 200 << 0 << 34 << qint64(1);
    QTest::newRow("174 px, 35 values") << 200 << 0 << 35 << qint64(2);
    QTest::newRow("442 px, 1..1000") << 468 << 1 << 1000 << qint64(20);
    QTest::newRow("442 px, 0..3000") << 468 << 0 << 3000 << qint64(50);
    // 442 x step passes 2^31 long before ticks are 5 pixels apart.
    QTest::newRow("442 px, whole int range") << 468 << IntMin << IntMax << qint64(50000000);
}

// The frequency is left at 0, which selects the automatic step.
void tst_MkRangeSliderModel::autoFrequency()
{
    QFETCH(int, width);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(qint64, step);

    TmkRangeSlider s;
    s.resize(width, 32);
    s.SetMax(max);
    s.SetMin(min);
    QCOMPARE(s.TickStep(), step);
    // The smallest step of the series that keeps ticks at least 5 pixels apart.
    const qint64 range = qint64(max) - min;
    QVERIFY(s.RullerLength() * step / range >= 5);
}

// The rows are the base outline of {0,0}, {3,0}, {3,7}, {0,4} enlarged three times. The Max thumb
// is mirrored left to right (x becomes 9 - x) and top-left ticks flip it upside down (y becomes 21
// - y). One mirroring also reverses the point order, and two restore it, as the last row shows.
// The origin follows: 9 becomes 21 - 9 = 12.
void tst_MkRangeSliderModel::thumbShapes_data()
{
    QTest::addColumn<TmkTickStyle>("tickStyle");
    QTest::addColumn<bool>("minThumb");
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<QVector<QPoint>>("polygon");

    QTest::newRow("bottom-right, Min") << rsBottomRight << true << QPoint(9, 9)
                                       << QVector<QPoint> {{0, 0}, {9, 0}, {9, 21}, {0, 12}};
    QTest::newRow("bottom-right, Max") << rsBottomRight << false << QPoint(0, 9)
                                       << QVector<QPoint> {{9, 12}, {0, 21}, {0, 0}, {9, 0}};
    QTest::newRow("top-left, Min")
        << rsTopLeft << true << QPoint(9, 12) << QVector<QPoint> {{0, 9}, {9, 0}, {9, 21}, {0, 21}};
    QTest::newRow("top-left, Max") << rsTopLeft << false << QPoint(0, 12)
                                   << QVector<QPoint> {{9, 21}, {0, 21}, {0, 0}, {9, 9}};
}

// Points run from 0 to 9 and from 0 to 21 inclusive, so the bitmap is one larger each way: 10 x
// 22.
void tst_MkRangeSliderModel::thumbShapes()
{
    QFETCH(TmkTickStyle, tickStyle);
    QFETCH(bool, minThumb);
    QFETCH(QPoint, origin);
    QFETCH(QVector<QPoint>, polygon);

    TmkRangeSlider s;
    s.SetTickStyle(tickStyle);
    const TmkThumbBitmap *thumb = minThumb ? s.MinThumb() : s.MaxThumb();
    QCOMPARE(thumb->Width(), 10);
    QCOMPARE(thumb->Height(), 22);
    QCOMPARE(thumb->Origin(), origin);
    QCOMPARE(thumb->Shape().Origin, origin);
    QCOMPARE(thumb->Shape().Points, polygon);
    // The hotspot is on the shape; the key colour outside it is transparent.
    QCOMPARE(qAlpha(thumb->Image().pixel(origin)), 255);

    // The transform is pure: the base shape is left as it was.
    const TmkPointsArray base = TmkRangeSlider::LoadThumbPoints(rsStandard);
    // The result is dropped on purpose; only the effect on the argument matters. Shapes are
    // derived from this base again and again, so a change to it would add up.
    TmkRangeSlider::TransformPoints(base, true, 3, 2);
    QCOMPARE(base.Origin, QPoint(3, 3));
    QCOMPARE(base.Points, (QVector<QPoint> {{0, 0}, {3, 0}, {3, 7}, {0, 4}}));
}

void tst_MkRangeSliderModel::thumbSizes_data()
{
    QTest::addColumn<TmkThumbStyle>("style");
    QTest::addColumn<QSize>("size"); // horizontal

    QTest::newRow("standard") << rsStandard << QSize(10, 22);
    QTest::newRow("triangle") << rsTriangle << QSize(10, 19);
    QTest::newRow("corner") << rsCorner << QSize(19, 19);
    QTest::newRow("arrow") << rsArrow << QSize(22, 25);
    // A number that names no style gets the size of the standard thumb.
    QTest::newRow("outside the enumeration") << static_cast<TmkThumbStyle>(9) << QSize(10, 22);
}

// Covers the four combinations of orientation and tick style for one thumb style. QVERIFY2 is used
// so that a failure names the combination, which the row name does not.
void tst_MkRangeSliderModel::thumbSizes()
{
    QFETCH(TmkThumbStyle, style);
    QFETCH(QSize, size);

    for (TmkOrientation orientation : {rsHorizontal, rsVertical}) {
        for (TmkTickStyle tickStyle : {rsBottomRight, rsTopLeft}) {
            const QString where = QStringLiteral("orientation %1 tick style %2")
                                      .arg(int(orientation))
                                      .arg(int(tickStyle));
            TmkRangeSlider s;
            s.SetOrientation(orientation);
            s.SetTickStyle(tickStyle);
            s.SetThumbStyle(style);
            const bool h = orientation == rsHorizontal;
            // Turning the slider turns the thumbs with it, so width and height change places.
            const QSize expected = h ? size : size.transposed();
            const TmkThumbBitmap *mn = s.MinThumb();
            const TmkThumbBitmap *mx = s.MaxThumb();
            QVERIFY2(QSize(mn->Width(), mn->Height()) == expected, qPrintable(where));
            QVERIFY2(QSize(mx->Width(), mx->Height()) == expected, qPrintable(where));
            // The Min thumb lies before its value, the Max thumb after it.
            if (h) {
                // The value sits on the Min thumb's last column and on the Max thumb's first, so
                // with equal positions the two bodies lie side by side instead of covering each
                // other.
                QVERIFY2(mn->Origin().x() == mn->Width() - 1, qPrintable(where));
                QVERIFY2(mx->Origin().x() == 0, qPrintable(where));
                QVERIFY2(mn->Origin().y() == mx->Origin().y(), qPrintable(where));
            } else {
                QVERIFY2(mn->Origin().y() == mn->Height() - 1, qPrintable(where));
                QVERIFY2(mx->Origin().y() == 0, qPrintable(where));
                QVERIFY2(mn->Origin().x() == mx->Origin().x(), qPrintable(where));
            }
            // The Max thumb is the Min thumb's mirror image across the direction of travel.
            const QImage a = mn->Image();
            const QImage b = mx->Image();
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x) {
                    // Mirrors along the direction of travel only: in a horizontal thumb 10 wide,
                    // column 0 is compared with column 9 of the same row.
                    const QPoint m
                        = h ? QPoint(a.width() - 1 - x, y) : QPoint(x, a.height() - 1 - y);
                    // Compares only whether a pixel is transparent, so the outlines must mirror
                    // while the colours may differ.
                    if ((qAlpha(a.pixel(x, y)) == 0) != (qAlpha(b.pixel(m)) == 0))
                        QFAIL(qPrintable(
                            where + QStringLiteral(" mirror differs at %1,%2").arg(x).arg(y)));
                }
            }
        }
    }
}

// The description has to follow the positions: after the move to 20 the old 11 must be gone. These
// are plain substring checks, so they hold only while no other number in the text contains those
// digits.
void tst_MkRangeSliderModel::accessibleText()
{
    auto s = MakeMainWindowSlider();
    QVERIFY(!s->accessibleName().isEmpty());
    QVERIFY(s->accessibleDescription().contains("11"));
    QVERIFY(s->accessibleDescription().contains("990"));
    s->SetMinPosition(20);
    QVERIFY(s->accessibleDescription().contains("20"));
    QVERIFY(!s->accessibleDescription().contains("11"));
}

// Supplies main() with an application object, which widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_MkRangeSliderModel)
#include "tst_mkrangeslider_model.moc"
