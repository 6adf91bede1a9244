// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QRawFont>
#include <QString>

#include <array>

class QPainter;
class QTimer;

// A labelled number display: a left text, the value in fixed point, a right text (usually the
// unit), each centred in its own area: the left text in the first LeftSpace pixels, the number in
// the next LabelWidth pixels, the right text in the rest. Lowered frame, black on button face.
//
// The number is written with C-locale digits ('.' as decimal separator), no thousands separator
// and no forced plus sign. When it does not fit its area, or is not finite, the overflow
// indicator "*********" stands in its place. A click (press and release of the left button
// inside the label) emits OnClick().
//
// Keyboard: while anything is connected to OnClick the label is a focus stop (Qt::StrongFocus)
// and Space, Enter and Return emit OnClick, so a label that acts as a switch can be worked without
// the mouse; with focus it shows the style's focus frame inside its own frame. A label nobody
// listens to takes no focus.
//
// Accessibility: the name is the left text; the value and the text (QAccessibleTextInterface,
// which is what AT-SPI carries) are what the label shows, the number and the right text
// ("-55.50 mV", "12.34 OFF"). Changes are told to assistive technology at most AnnounceInterval
// ms apart and only when that text changed; with no assistive technology active nothing is done
// for it at all, so a label written every tick costs nothing extra.
class NumberLabel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE SetValue)
    Q_PROPERTY(QString LeftText READ LeftText WRITE SetLeftText)
    Q_PROPERTY(QString RightText READ RightText WRITE SetRightText)
    Q_PROPERTY(int Precision READ Precision WRITE SetPrecision)
    Q_PROPERTY(int LabelWidth READ LabelWidth WRITE SetLabelWidth)
    Q_PROPERTY(int LeftSpace READ LeftSpace WRITE SetLeftSpace)

public:
    static inline const QString OverflowText = QStringLiteral("*********");

    explicit NumberLabel(QWidget *parent = nullptr);

    double Value() const { return value; }
    void SetValue(double value);
    QString LeftText() const { return leftText; }
    void SetLeftText(const QString &text);
    QString RightText() const { return rightText; }
    void SetRightText(const QString &text);
    int Precision() const { return precision; } // decimals, default 2
    void SetPrecision(int decimals); // 0 to 15
    int LabelWidth() const { return labelWidth; } // number area, pixels, default 80
    void SetLabelWidth(int px);
    int LeftSpace() const { return leftSpace; } // left-text area, pixels, default 60
    void SetLeftSpace(int px);

    QString NumberText() const; // the number as shown, or the overflow indicator
    QRect NumberArea() const; // where the number is drawn, widget coordinates
    static QString FormatNumber(double value, int precision); // fixed point, C locale

    QSize sizeHint() const override;

    // What assistive technology is given as the label's text and value.
    QString AccessibleText() const;
    // Emits OnClick as a click would, when the label is clickable (assistive technology's press).
    void Click();
    bool Clickable() const { return clickable; }
    static constexpr int AnnounceInterval = 250; // ms

signals:
    void OnClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    void Changed(bool valueChanged);
    void UpdateFocusPolicy();
    void AnnounceLater(); // a change of the shown text, for assistive technology
    void Announce();
    struct NumberGlyphs;
    const NumberGlyphs &Glyphs() const; // built on first use for the present font
    // Draws the number centred in its area from glyphs looked up once per font; false when the
    // text holds a character the table lacks, and then nothing is drawn.
    bool DrawNumberGlyphs(QPainter &painter, const QRect &area, const QString &text) const;
    // The advance width of a text made only of characters the table holds; false otherwise.
    bool NumberAdvance(const QString &text, qreal &width) const;
    // Where a number text lies in the number's area: its advance width, centred, with a pixel
    // or two for ink beyond it; the whole area when the width is not known.
    QRect TextExtent(const QString &text) const;

    double value = 0;
    QString leftText;
    QString rightText;
    QString
        shownText; // the number text the label last showed; a value that keeps it repaints nothing
    int precision = 2;
    int labelWidth = 80;
    int leftSpace = 60;
    bool pressed = false;
    bool clickable = false; // something is connected to OnClick
    QTimer *announceTimer = nullptr; // made when assistive technology first needs it
    QString announcedText; // what assistive technology was last told the label shows
    // The glyphs of the characters a number is written with, indexed by their code (0: absent).
    struct NumberGlyphs
    {
        bool ready = false;
        QRawFont rawFont;
        std::array<quint32, 128> index {};
        std::array<qreal, 128> advance {};
        qreal ascent = 0;
        qreal height = 0;
    };
    mutable NumberGlyphs glyphs;
};
