// SPDX-License-Identifier: GPL-3.0-or-later
#include "RollOutButton.h"

#include "RollOutPanel.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

RollOutButton::RollOutButton(RollOutPanel *panel)
    : QAbstractButton(panel)
    , panel(panel)
{
    setFocusPolicy(Qt::StrongFocus);
}

QSize RollOutButton::sizeHint() const
{
    return {RollOutPanel::ButtonWidth, 100};
}

void RollOutButton::keyPressEvent(QKeyEvent *event)
{
    // Space is QAbstractButton's own; Enter and Return act the same, as on a push button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        animateClick();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void RollOutButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect r = rect();
    const bool down = isDown();
    painter.fillRect(r, panel->ButtonColor());
    // Frame: the top and left edges in the top frame colour, the others in the shadow colour;
    // swapped while pressed.
    const QColor light = panel->TopFrameColor();
    const QColor dark = palette().color(QPalette::Dark);
    painter.setPen(down ? dark : light);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(down ? light : dark);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());

    // The caption runs down the bar, read with the head tilted right.
    painter.setFont(panel->CaptionFont());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.save();
    painter.translate(r.width() / 2.0, 4 + (down ? 1 : 0));
    painter.rotate(90);
    const QFontMetrics fm(panel->CaptionFont());
    const QRect textArea(0, -fm.height() / 2, r.height() - 8, fm.height());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text());
    painter.restore();

    if (hasFocus()) {
        // The style's focus frame, as on the other controls of the window.
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = r.adjusted(2, 2, -2, -2);
        option.backgroundColor = panel->ButtonColor();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
