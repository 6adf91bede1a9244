// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QString>
#include <QWidget>

class QAbstractButton;
class RollOutButton;

// A panel that folds sideways. Its button bar runs down the left edge (ButtonWidth pixels, 21)
// with the caption drawn down it; a click on the button (or Space / Enter while it has focus)
// toggles Collapsed. When the state changes the panel first sets its own width (CWidth when
// collapsing, AWidth when expanding; through setFixedWidth, so layouts follow) and then emits
// OnCollapse or OnExpand.
//
// ContentArea() is the frame the owner fills (its children, layout, frame style and name are
// the owner's): it sits at (ButtonWidth, 1) and measures AWidth - ButtonWidth + 1 by the panel's
// height - 2 (212 x 411 for 232 x 413); it is hidden while the panel is collapsed, so nothing in
// it takes focus then, and keeps its size.
//
// Accessibility: the panel's and the button's name are the caption.
class RollOutPanel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool Collapsed READ Collapsed WRITE SetCollapsed)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int AWidth READ AWidth WRITE SetAWidth)
    Q_PROPERTY(int CWidth READ CWidth WRITE SetCWidth)

public:
    static constexpr int ButtonWidth = 21;

    explicit RollOutPanel(QWidget *parent = nullptr);

    QWidget *ContentArea() const;
    QAbstractButton *Button() const;

    bool Collapsed() const { return collapsed; }
    void SetCollapsed(bool collapse);
    QString Caption() const { return caption; }
    void SetCaption(const QString &text);
    int AWidth() const { return aWidth; } // expanded width, default 232
    void SetAWidth(int px);
    int CWidth() const { return cWidth; } // collapsed width, default 22
    void SetCWidth(int px);
    QColor ButtonColor() const { return buttonColor; } // default the palette's Light
    void SetButtonColor(const QColor &color);
    QColor TopFrameColor() const { return topFrameColor; } // default sky blue (166, 202, 240)
    void SetTopFrameColor(const QColor &color);
    QFont CaptionFont() const { return captionFont; }
    void SetCaptionFont(const QFont &font);

signals:
    void OnCollapse();
    void OnExpand();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class RollOutButton;
    void PlaceContent();

    bool collapsed = false;
    QString caption;
    int aWidth = 232;
    int cWidth = 22;
    QColor buttonColor;
    QColor topFrameColor {166, 202, 240};
    QFont captionFont;
    RollOutButton *button;
    QFrame *content;
};
