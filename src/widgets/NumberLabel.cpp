// SPDX-License-Identifier: GPL-3.0-or-later
#include "NumberLabel.h"

#include "WidgetAccessibility.h"

#include <QAccessible>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QVarLengthArray>

#include <QtMath>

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
    setFocusPolicy(Qt::NoFocus);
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
    // Measured from the glyph table: shaping the text to measure it would be the dearest part of
    // a readout, which changes every tick.
    qreal width = 0;
    const int needed
        = NumberAdvance(text, width) ? qRound(width) : fontMetrics().horizontalAdvance(text);
    return needed > labelWidth ? OverflowText : text;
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
    // The old text is wiped and the new one drawn: the columns either covers need painting.
    update(TextExtent(shownText) | TextExtent(text));
    shownText = text;
    if (QAccessible::isActive())
        AnnounceLater();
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
    if (valueChanged && QAccessible::isActive())
        AnnounceLater();
}

QString NumberLabel::AccessibleText() const
{
    return (NumberText() + QLatin1Char(' ') + rightText).trimmed();
}

void NumberLabel::Click()
{
    if (clickable)
        emit OnClick();
}

void NumberLabel::AnnounceLater()
{
    // The run writes the readouts every 10 ms: a screen reader told of each would speak nothing
    // else, so changes are gathered and told at most a few times a second.
    if (!announceTimer) {
        announceTimer = new QTimer(this);
        announceTimer->setSingleShot(true);
        announceTimer->setInterval(AnnounceInterval);
        connect(announceTimer, &QTimer::timeout, this, &NumberLabel::Announce);
    }
    if (!announceTimer->isActive())
        announceTimer->start();
}

void NumberLabel::Announce()
{
    const QString text = AccessibleText();
    if (!QAccessible::isActive() || text == announcedText)
        return;
    // The bridge tells AT-SPI of it as the old text removed and the new one inserted.
    QAccessibleTextUpdateEvent updated(this, 0, announcedText, text);
    QAccessible::updateAccessibility(&updated);
    announcedText = text;
}

void NumberLabel::UpdateFocusPolicy()
{
    // A label is worked from the keyboard exactly when a click on it does something.
    clickable = isSignalConnected(QMetaMethod::fromSignal(&NumberLabel::OnClick));
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
}

void NumberLabel::connectNotify(const QMetaMethod &signal)
{
    QFrame::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&NumberLabel::OnClick))
        UpdateFocusPolicy();
}

void NumberLabel::disconnectNotify(const QMetaMethod &signal)
{
    QFrame::disconnectNotify(signal);
    // A listener that is being destroyed still counts as connected here: look again once the
    // event loop is back.
    if (signal == QMetaMethod::fromSignal(&NumberLabel::OnClick)) {
        UpdateFocusPolicy();
        QMetaObject::invokeMethod(this, &NumberLabel::UpdateFocusPolicy, Qt::QueuedConnection);
    }
}

QSize NumberLabel::sizeHint() const
{
    const int right = fontMetrics().horizontalAdvance(rightText) + 8;
    return {leftSpace + labelWidth + right, fontMetrics().height() + 2 * frameWidth() + 2};
}

const NumberLabel::NumberGlyphs &NumberLabel::Glyphs() const
{
    if (!glyphs.ready) {
        glyphs = {};
        glyphs.ready = true;
        glyphs.rawFont = QRawFont::fromFont(font());
        if (glyphs.rawFont.isValid()) {
            // Everything a fixed-point number or the overflow indicator is written with.
            static const QString characters = QStringLiteral("0123456789-.*");
            const QList<quint32> index = glyphs.rawFont.glyphIndexesForString(characters);
            const QList<QPointF> advance = glyphs.rawFont.advancesForGlyphIndexes(index);
            for (qsizetype i = 0; i < characters.size() && i < index.size(); ++i) {
                glyphs.index[characters[i].unicode()] = index[i];
                glyphs.advance[characters[i].unicode()] = advance.value(i).x();
            }
        }
        const QFontMetricsF fm(font());
        glyphs.ascent = fm.ascent();
        glyphs.height = fm.ascent() + fm.descent();
    }
    return glyphs;
}

bool NumberLabel::NumberAdvance(const QString &text, qreal &width) const
{
    const NumberGlyphs &g = Glyphs();
    width = 0;
    if (!g.rawFont.isValid())
        return false;
    for (QChar c : text) {
        const char16_t code = c.unicode();
        if (code >= g.index.size() || g.index[code] == 0)
            return false;
        width += g.advance[code];
    }
    return true;
}

QRect NumberLabel::TextExtent(const QString &text) const
{
    const QRect area = NumberArea();
    qreal width = 0;
    if (!NumberAdvance(text, width))
        return area;
    const qreal left = area.left() + (area.width() - width) / 2;
    const int ink = 2;
    const QRect extent(QPoint(qFloor(left) - ink, area.top()),
                       QPoint(qCeil(left + width) + ink, area.bottom()));
    return extent & area;
}

bool NumberLabel::DrawNumberGlyphs(QPainter &painter, const QRect &area, const QString &text) const
{
    const NumberGlyphs &g = Glyphs();
    qreal width = 0;
    if (!NumberAdvance(text, width))
        return false;
    QVarLengthArray<quint32, 24> index;
    QVarLengthArray<QPointF, 24> position;
    qreal x = 0;
    for (QChar c : text) {
        index.append(g.index[c.unicode()]);
        position.append(QPointF(x, 0));
        x += g.advance[c.unicode()];
    }
    // Placed as a centred single line of text is: the line box (ascent + descent) centred in
    // the area, the advance width centred across it.
    const QPointF origin(area.left() + (area.width() - width) / 2,
                         area.top() + (area.height() - g.height) / 2 + g.ascent);
    QGlyphRun run;
    run.setRawFont(g.rawFont);
    run.setRawData(index.constData(), position.constData(), int(index.size()));
    painter.drawGlyphRun(origin, run);
    return true;
}

void NumberLabel::paintEvent(QPaintEvent *event)
{
    // The frame lies outside the contents; a repaint of the number alone leaves it be.
    if (!contentsRect().contains(event->rect()))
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
    if (dirty.intersects(numberArea)) {
        // The number changes every tick while a run goes on: its glyphs are looked up once
        // rather than the text being shaped at every repaint.
        const QString number = NumberText();
        if (!DrawNumberGlyphs(painter, numberArea, number))
            painter.drawText(numberArea, Qt::AlignCenter, number);
    }
    if (dirty.intersects(rightArea))
        painter.drawText(rightArea, Qt::AlignCenter, rightText);
    // Drawn at every paint, also of the number alone, so that a partial repaint keeps the frame
    // whole; the style decides how it looks and whether it shows after a mouse click.
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = inner;
        option.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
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

void NumberLabel::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool toggleKey = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (clickable && toggleKey && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // One switch per press: a held key must not flicker the trace on and off.
        if (!event->isAutoRepeat())
            emit OnClick();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void NumberLabel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        glyphs.ready = false;
        shownText = NumberText();
        update();
    }
}
