// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalogSlider.h"

#include "CurrentGrid.h"
#include "WidgetAccessibility.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <cmath>

namespace {
// Draws a vertical slider with a name, a value box and a scale, and lets mouse, wheel and keys
// move its value over a grid. User input is turned into a step index, which SetStepIndex clamps
// and converts to a value for SetValue; that snaps it, stores it, repaints and emits
// OnValueChange. Painting and mouse handling both take their geometry from TrackRect, so the
// pointer is drawn where a click is read. Range setters leave the current value alone, so code
// that reads it clamps it again.
constexpr int Bevel = 2; // outer bevel, pixels
// Counted in grid steps, so the distance a page key covers depends on gridSteps and the range.
constexpr int PageSteps = 10;
} // namespace

AnalogSlider::AnalogSlider(QWidget *parent)
    : QWidget(parent)
    , gridSteps(CurrentGridSteps)
    , pointerColor(qRgb(0, 255, 0))
{
    InstallWidgetAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    resize(105, 319);
}

void AnalogSlider::SetValue(float v)
{
    // An exactly equal value is no change, even when it lies off the grid or outside the range.
    // NaN is no value at all and would pass every clamp: it is ignored.
    if (v == value || std::isnan(v))
        return;
    // A different request can still snap to the value already held. The second comparison catches
    // that, so a drag within one grid step sends no repeated signals.
    const float snapped = SnapCurrent(v, valueFrom, valueTo, gridSteps);
    if (snapped == value)
        return;
    // Stored before Changed and the signal, so that anyone who reads the slider in response sees
    // the new value.
    value = snapped;
    Changed();
    emit OnValueChange(value);
}

// The stored value is neither snapped nor clamped again and no signal is sent. Until the next
// SetValue, a value outside the new range is drawn at the nearer end, while the value box still
// shows its real number.
void AnalogSlider::SetValueFrom(float from)
{
    // A range end that is not a number would make every later value NaN.
    if (from == valueFrom || !std::isfinite(from))
        return;
    valueFrom = from;
    update();
}

void AnalogSlider::SetValueTo(float to)
{
    if (to == valueTo || !std::isfinite(to))
        return;
    valueTo = to;
    update();
}

void AnalogSlider::SetGridSteps(int steps)
{
    // At least 1, because SetStepIndex divides by it. No repaint is needed: the drawn scale
    // depends on scaleSteps and scaleSubSteps instead.
    gridSteps = qMax(1, steps);
}

void AnalogSlider::SetUnit(const QString &text)
{
    unit = text;
    // The unit is part of ValueText, so this goes through Changed, which also informs assistive
    // tools, and not just through update.
    Changed();
}

void AnalogSlider::SetName(const QString &text)
{
    name = text;
    update();
}

void AnalogSlider::SetValueDecimals(int decimals)
{
    valueDecimals = qBound(0, decimals, 15);
    Changed();
}

void AnalogSlider::SetScaleDecimals(int decimals)
{
    scaleDecimals = qBound(0, decimals, 15);
    update();
}

void AnalogSlider::SetScaleSteps(int steps)
{
    // Together with the same limit on sub-steps this keeps the tick count, a divisor in
    // paintEvent, above zero.
    scaleSteps = qMax(1, steps);
    update();
}

void AnalogSlider::SetScaleSubSteps(int steps)
{
    scaleSubSteps = qMax(1, steps);
    update();
}

QColor AnalogSlider::PointerColor() const
{
    return QColor::fromRgb(pointerColor);
}

void AnalogSlider::SetPointerColor(const QColor &color)
{
    // rgb() drops the alpha channel, so a translucent colour comes back from PointerColor as
    // opaque.
    pointerColor = color.rgb();
    update();
}

QString AnalogSlider::ValueText() const
{
    const QString number = QString::number(static_cast<double>(value), 'f', valueDecimals);
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

// With a text height of 16 and the default size of 105 by 319, top is 62, bottom is 303 and x is
// 58. The sum for top mirrors the name and value box drawn in paintEvent and must change with
// them. In a very short widget bottom is held at top, which leaves no travel.
QRect AnalogSlider::TrackRect() const
{
    const int fh = fontMetrics().height();
    // Below the name and the value box; half a text line of room at both ends for the labels.
    const int top = Bevel + 4 + fh + 4 + fh + 6 + 4 + fh / 2 + 2;
    const int bottom = height() - Bevel - 4 - fh / 2 - 2;
    const int x = width() / 2 + 6;
    return QRect(QPoint(x, top), QPoint(x + 5, qMax(top, bottom)));
}

QSize AnalogSlider::sizeHint() const
{
    return {105, 319};
}

// The inverse of SetStepIndex. With a range of -10 to 400 and 41 steps, 90 gives 100 * 41 / 410 =
// 10. An empty or reversed range gives 0.
int AnalogSlider::StepIndex() const
{
    const double span = static_cast<double>(valueTo) - valueFrom;
    if (!(span > 0))
        return 0;
    const double v = std::clamp(static_cast<double>(value), static_cast<double>(valueFrom),
                                static_cast<double>(valueTo));
    return static_cast<int>(std::nearbyint((v - valueFrom) * gridSteps / span));
}

void AnalogSlider::SetStepIndex(int index)
{
    // Stepping past an end lands on that end, so a key pressed there changes nothing once the
    // value is at the limit.
    const int i = qBound(0, index, gridSteps);
    const double span = static_cast<double>(valueTo) - valueFrom;
    SetValue(static_cast<float>(valueFrom + i * span / gridSteps));
}

int AnalogSlider::StepAt(int y) const
{
    const QRect track = TrackRect();
    const int travel = track.bottom() - track.top();
    if (travel <= 0)
        return 0;
    // y grows downwards, so distance is measured up from the bottom, which is step 0. On a track
    // from 62 to 303 with 41 steps, y = 183 gives 120 / 241 * 41 = 20.4, so step 20. Positions
    // beyond the track clamp to an end.
    const double fraction = static_cast<double>(track.bottom() - y) / travel;
    return qBound(0, static_cast<int>(std::nearbyint(fraction * gridSteps)), gridSteps);
}

void AnalogSlider::Changed()
{
    update();
    // The event is built only while an assistive tool is listening. OnValueChange is left to
    // SetValue, because a new unit or number format also comes through here.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent ev(this, double(value));
        QAccessible::updateAccessibility(&ev);
    }
}

void AnalogSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &pal = palette();
    qDrawShadePanel(&painter, rect(), pal, false, Bevel, &pal.brush(QPalette::Button));

    const QFontMetrics fm = fontMetrics();
    const int fh = fm.height();
    painter.setPen(pal.color(QPalette::ButtonText));
    const QRect nameArea(Bevel, Bevel + 4, width() - 2 * Bevel, fh);
    painter.drawText(nameArea, Qt::AlignCenter, name);

    const QRect valueBox(Bevel + 6, nameArea.bottom() + 4, width() - 2 * Bevel - 12, fh + 6);
    qDrawShadePanel(&painter, valueBox, pal, true, 1, &pal.brush(QPalette::Base));
    painter.setPen(pal.color(QPalette::Text));
    painter.drawText(valueBox, Qt::AlignCenter, ValueText());

    // Scale: labelled steps and unlabelled sub-steps to the left of the track.
    const QRect track = TrackRect();
    const double span = static_cast<double>(valueTo) - valueFrom;
    const int travel = track.bottom() - track.top();
    painter.setPen(pal.color(QPalette::ButtonText));
    const int ticks = scaleSteps * scaleSubSteps;
    for (int t = 0; t <= ticks; ++t) {
        // Each tick is computed from the bottom, not from the previous tick, so rounding does not
        // add up and the last one falls exactly on the track's top.
        const int y = track.bottom() - static_cast<int>(std::lround(double(travel) * t / ticks));
        const bool major = t % scaleSubSteps == 0;
        const int length = major ? 7 : 4;
        painter.drawLine(track.left() - 4 - length, y, track.left() - 4, y);
        if (major) {
            const double v = valueFrom + span * t / ticks;
            const QString label = QString::number(v, 'f', scaleDecimals);
            // The label ends 13 pixels left of the track and a major tick begins at 11, which
            // keeps the two apart.
            const QRect area(Bevel + 2, y - fh / 2, track.left() - 13 - Bevel - 2, fh);
            painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter, label);
        }
    }
    qDrawShadePanel(&painter, track.adjusted(0, -2, 0, 2), pal, true, 1,
                    &pal.brush(QPalette::Dark));

    // Pointer: a lime arrow pointing at the track from the right.
    const double fraction = span > 0
        ? (std::clamp(static_cast<double>(value), double(valueFrom), double(valueTo)) - valueFrom)
            / span
        : 0;
    // With a range of -10 to 400 and a travel of 241, a value of 90 lies 100 / 410 * 241 = 58.8,
    // rounded to 59 pixels, above the bottom.
    const int py = track.bottom() - static_cast<int>(std::lround(fraction * travel));
    const int px = track.right() + 2;
    const QPolygon arrow({QPoint(px, py), QPoint(px + 8, py - 6), QPoint(px + 22, py - 6),
                          QPoint(px + 22, py + 6), QPoint(px + 8, py + 6)});
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromRgb(pointerColor));
    painter.setPen(QPen(pal.color(QPalette::Shadow), 1));
    painter.drawPolygon(arrow);

    if (hasFocus()) {
        // The style's own focus frame, inside the bevel; the style decides whether it shows
        // after a mouse click too.
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(Bevel + 1, Bevel + 1, -Bevel - 1, -Bevel - 1);
        option.backgroundColor = pal.color(QPalette::Button);
        painter.setRenderHint(QPainter::Antialiasing, false);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void AnalogSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Widened by the full width on both sides, so a press on the labels or the pointer counts too.
    // The 10 pixels above and below make the end positions easier to hit; presses higher up, on
    // the name or value box, do nothing.
    const QRect grip = TrackRect().adjusted(-width(), -10, width(), 10);
    if (!grip.contains(event->position().toPoint()))
        return;
    dragging = true;
    SetStepIndex(StepAt(event->position().toPoint().y()));
}

void AnalogSlider::mouseMoveEvent(QMouseEvent *event)
{
    // The flag keeps a press that began outside the grip area from moving the value once the mouse
    // crosses the track.
    if (dragging)
        SetStepIndex(StepAt(event->position().toPoint().y()));
}

void AnalogSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

void AnalogSlider::wheelEvent(QWheelEvent *event)
{
    // A wheel notch is 120 units, but fine devices send less at a time, so the rest is carried
    // over. Three deltas of 50 add up to 150: one step, with 30 kept. Division truncates towards
    // zero, so scrolling down works the same way.
    wheelRemainder += event->angleDelta().y();
    const int notches = wheelRemainder / 120;
    wheelRemainder -= notches * 120;
    if (notches != 0)
        SetStepIndex(StepIndex() + notches);
    event->accept();
}

void AnalogSlider::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        SetStepIndex(StepIndex() + 1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        SetStepIndex(StepIndex() - 1);
        break;
    case Qt::Key_PageUp:
        SetStepIndex(StepIndex() + PageSteps);
        break;
    case Qt::Key_PageDown:
        SetStepIndex(StepIndex() - PageSteps);
        break;
    case Qt::Key_Home:
        SetStepIndex(0);
        break;
    case Qt::Key_End:
        SetStepIndex(gridSteps);
        break;
    default:
        // Keys not handled here go to the base class, and the return skips the accept below so
        // that a parent can still receive them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
