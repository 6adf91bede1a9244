#include "NumberLabel.h"

#include "WidgetAccessibility.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

NumberLabel::NumberLabel(QWidget *parent)
    : QFrame(parent)
{
    InstallWidgetAccessibility();
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    resize(182, 20);
}

QString NumberLabel::FormatNumber(double value, int precision)
{
    // C-locale digits: the value is data, and '.' keeps it the same on every desktop.
    return QString::number(value, 'f', precision);
}

QString NumberLabel::NumberText() const
{
    if (!std::isfinite(value))
        return OverflowText;
    const QString text = FormatNumber(value, precision);
    // Shaping the text to measure it is the dearest part of a readout; a bound from the widest
    // character a number can hold settles almost every value without it.
    if (text.size() * WidestNumberChar() <= labelWidth)
        return text;
    if (fontMetrics().horizontalAdvance(text) > labelWidth)
        return OverflowText;
    return text;
}

int NumberLabel::WidestNumberChar() const
{
    if (widestNumberChar < 0) {
        const QFontMetrics fm = fontMetrics();
        widestNumberChar = 0;
        for (QChar c : QStringLiteral("0123456789-+.e"))
            widestNumberChar = qMax(widestNumberChar, fm.horizontalAdvance(c));
    }
    return widestNumberChar;
}

void NumberLabel::SetValue(double v)
{
    // Compared bitwise-equal only: NaN always differs, so it repaints (showing the overflow).
    if (v == value)
        return;
    value = v;
    // The run cycle writes three labels every 10 ms tick: only a change of the shown text is
    // worth a repaint, and then only of the number's own area.
    const QString text = NumberText();
    if (text == shownText)
        return;
    shownText = text;
    update(NumberArea());
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent ev(this, shownText);
        QAccessible::updateAccessibility(&ev);
    }
}

QRect NumberLabel::NumberArea() const
{
    const QRect inner = contentsRect();
    return {inner.left() + leftSpace, inner.top(), labelWidth, inner.height()};
}

void NumberLabel::SetLeftText(const QString &text)
{
    if (text == leftText)
        return;
    leftText = text;
    Changed(false);
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

void NumberLabel::SetRightText(const QString &text)
{
    if (text == rightText)
        return;
    rightText = text;
    Changed(true);
}

void NumberLabel::SetPrecision(int decimals)
{
    precision = qBound(0, decimals, 15);
    Changed(true);
}

void NumberLabel::SetLabelWidth(int px)
{
    labelWidth = qMax(0, px);
    Changed(true);
}

void NumberLabel::SetLeftSpace(int px)
{
    leftSpace = qMax(0, px);
    Changed(false);
}

void NumberLabel::Changed(bool valueChanged)
{
    shownText = NumberText();
    update();
    if (valueChanged && QAccessible::isActive()) {
        QAccessibleValueChangeEvent ev(this, NumberText());
        QAccessible::updateAccessibility(&ev);
    }
}

QSize NumberLabel::sizeHint() const
{
    const int right = fontMetrics().horizontalAdvance(rightText) + 8;
    return {leftSpace + labelWidth + right, fontMetrics().height() + 2 * frameWidth() + 2};
}

void NumberLabel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect inner = contentsRect();
    const QRect numberArea = NumberArea();
    const QRect leftArea(inner.left(), inner.top(), leftSpace, inner.height());
    const QRect rightArea(numberArea.right() + 1, inner.top(),
                          qMax(0, inner.right() - numberArea.right()), inner.height());
    // A value change repaints the number's area only; the texts beside it are laid out only
    // when their part needs painting.
    const QRect dirty = event->rect();
    if (dirty.intersects(leftArea))
        painter.drawText(leftArea, Qt::AlignCenter, leftText);
    if (dirty.intersects(numberArea))
        painter.drawText(numberArea, Qt::AlignCenter, NumberText());
    if (dirty.intersects(rightArea))
        painter.drawText(rightArea, Qt::AlignCenter, rightText);
}

void NumberLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
    QFrame::mousePressEvent(event);
}

void NumberLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        pressed = false;
    QFrame::mouseReleaseEvent(event);
    if (click)
        emit OnClick();
}

void NumberLabel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        widestNumberChar = -1;
        shownText = NumberText();
        update();
    }
}
