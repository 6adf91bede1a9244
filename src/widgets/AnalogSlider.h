// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

// The vertical current slider: a value in [ValueFrom, ValueTo] that moves on a grid of
// GridSteps equal steps across that range: CurrentGridSteps (500) unless set otherwise (the
// book's types: one step per pA).
//
// SetValue: a value exactly equal to the present one changes nothing; any other is clamped into
// the range and moved to the nearest step (SnapCurrent). A change of the range leaves the present
// value as it is, even outside the new range; the next SetValue or user action brings it back.
// OnValueChange is emitted on every change of the value, from code or from the user. A NaN value
// and a non-finite range end are ignored; an infinite value clamps like any other.
//
// User: dragging the pointer (the step under the mouse), the wheel (one step a notch), Up and
// Right one step up, Down and Left one step down, Page Up and Page Down ten steps, Home and End
// the ends of the range.
//
// Look: the name at the top, the value below it formatted with ValueDecimals decimals (1, as
// "##0.0") and the unit, then a scale of ScaleSteps steps with ScaleSubSteps sub-steps labelled
// with ScaleDecimals decimals (0, as "##0"), a lime pointer, an outer bevel. Numbers use C-locale
// digits. With focus it shows the style's focus frame inside the bevel.
// Accessibility: name = Name(), value text = the value with its unit ("90.0 pA"), and a value
// interface (value, range, one grid step) through which assistive technology may also set it.
//
// The initial state is the current slider's declared one: range -10 to 400 pA, value 90.
class AnalogSlider : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(float Value READ Value WRITE SetValue NOTIFY OnValueChange)
    Q_PROPERTY(float ValueFrom READ ValueFrom WRITE SetValueFrom)
    Q_PROPERTY(float ValueTo READ ValueTo WRITE SetValueTo)
    Q_PROPERTY(QString Unit READ Unit WRITE SetUnit)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int GridSteps READ GridSteps WRITE SetGridSteps)

public:
    explicit AnalogSlider(QWidget *parent = nullptr);

    float Value() const { return value; }
    void SetValue(float value);
    float ValueFrom() const { return valueFrom; }
    void SetValueFrom(float from);
    float ValueTo() const { return valueTo; }
    void SetValueTo(float to);

    // The grid's steps across the range (at least 1). A new grid leaves the present value alone,
    // as a new range does.
    int GridSteps() const { return gridSteps; }
    void SetGridSteps(int steps);

    QString Unit() const { return unit; }
    void SetUnit(const QString &text);
    QString Name() const { return name; }
    void SetName(const QString &text);
    int ValueDecimals() const { return valueDecimals; }
    void SetValueDecimals(int decimals);
    int ScaleDecimals() const { return scaleDecimals; }
    void SetScaleDecimals(int decimals);
    int ScaleSteps() const { return scaleSteps; }
    void SetScaleSteps(int steps); // at least 1
    int ScaleSubSteps() const { return scaleSubSteps; }
    void SetScaleSubSteps(int steps); // at least 1
    QColor PointerColor() const;
    void SetPointerColor(const QColor &color);

    QString ValueText() const; // the value as shown, with its unit
    QRect TrackRect() const; // the pointer's travel: ValueTo at its top, ValueFrom at its bottom

    QSize sizeHint() const override;

signals:
    void OnValueChange(float value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int StepIndex() const; // the grid step nearest the present value, clamped into the range
    void SetStepIndex(int index);
    int StepAt(int y) const;
    void Changed();

    float value = 90.0f;
    float valueFrom = -10.0f;
    float valueTo = 400.0f;
    QString unit = QStringLiteral("pA");
    QString name = QStringLiteral("Input Current");
    int valueDecimals = 1;
    int scaleDecimals = 0;
    int gridSteps; // CurrentGridSteps unless set
    int scaleSteps = 5;
    int scaleSubSteps = 5;
    QRgb pointerColor;
    bool dragging = false;
    int wheelRemainder = 0; // eighths of a degree not yet turned into a step
};
