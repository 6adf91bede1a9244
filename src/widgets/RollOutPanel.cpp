// SPDX-License-Identifier: GPL-3.0-or-later
#include "RollOutPanel.h"

#include "RollOutButton.h"

// Folds a panel between two fixed widths: a button click or a direct call reaches SetCollapsed,
// which sets the width, shows or hides the content, then signals the owner. The button reads
// colours and caption font back from the panel as it paints, so their setters store first, then
// request a repaint.
RollOutPanel::RollOutPanel(QWidget *parent)
    : QWidget(parent)
    , buttonColor(palette().color(QPalette::Light))
    , captionFont(font())
{
    button = new RollOutButton(this);
    content = new QFrame(this);
    content->setObjectName(QStringLiteral("RollOutContent"));
    connect(button, &QAbstractButton::clicked, this, [this] { SetCollapsed(!collapsed); });
    setFixedWidth(aWidth);
    resize(aWidth, 413);
    // A hidden widget gets its resize event only when shown, so the children are placed here
    // already.
    PlaceContent();
}

QWidget *RollOutPanel::ContentArea() const
{
    return content;
}

QAbstractButton *RollOutPanel::Button() const
{
    return button;
}

void RollOutPanel::SetCollapsed(bool collapse)
{
    // Signals go out only on a real change, so a handler repeating the same state cannot loop.
    if (collapse == collapsed)
        return;
    collapsed = collapse;
    // Own width first, then the event: the owner's handler sees the new size.
    setFixedWidth(collapsed ? cWidth : aWidth);
    content->setVisible(!collapsed);
    if (collapsed)
        emit OnCollapse();
    else
        emit OnExpand();
}

void RollOutPanel::SetCaption(const QString &text)
{
    caption = text;
    button->setText(text);
    button->setAccessibleName(text);
    setAccessibleName(text);
    button->update();
}

void RollOutPanel::SetAWidth(int px)
{
    aWidth = qMax(ButtonWidth + 1, px);
    if (!collapsed)
        setFixedWidth(aWidth);
    // While collapsed the width stays unchanged and no resize follows, so the content is refitted
    // here.
    PlaceContent();
}

void RollOutPanel::SetCWidth(int px)
{
    cWidth = qMax(1, px);
    if (collapsed)
        setFixedWidth(cWidth);
}

void RollOutPanel::SetButtonColor(const QColor &color)
{
    buttonColor = color;
    button->update();
}

void RollOutPanel::SetTopFrameColor(const QColor &color)
{
    topFrameColor = color;
    button->update();
}

void RollOutPanel::SetCaptionFont(const QFont &font)
{
    captionFont = font;
    button->update();
}

void RollOutPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceContent();
}

void RollOutPanel::PlaceContent()
{
    button->setGeometry(0, 0, ButtonWidth, height());
    // Sized from aWidth, not the current width, so collapsing never squeezes the content; height
    // 413 gives it 411, from row 1.
    content->setGeometry(ButtonWidth, 1, aWidth - ButtonWidth + 1, qMax(0, height() - 2));
}
