// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class ChartScale;
class QCPAxis;
class QCPItemText;

enum class ScaleSide { Left, Right, Bottom, Top };

// What a scale reports to the chart that owns it, one way: the chart sets these when it makes the
// scale, and the scale calls nothing else of it. A detached scale has none and reports nothing.
struct ChartScaleReports
{
    // The range moved (SetRangeLow, SetRangeHigh).
    std::function<void(ChartScale &scale)> rangeChanged;
    // Anything else that shows changed: visibility, caption, colours, fonts, side, offset, ticks.
    std::function<void(ChartScale &scale)> lookChanged;
    // The tick labels' font where the scale sets none.
    std::function<QFont()> font;
};

// One axis of one chart layer. The range is the layer's world range along that axis; it applies
// to the traces and the mouse mapping whether or not the scale is drawn. Handles are owned by
// their LayerChart and live as long as it does; none of the setters repaints (the chart repaints
// when painting is resumed or the window needs it).
//
// Defaults: range 0 to 1, hidden, no caption, black, side Bottom for horizontal and Left for
// vertical scales, offset 0, at least 3 ticks, the chart's font.
class ChartScale
{
public:
    double RangeLow() const { return low; }
    double RangeHigh() const { return high; }
    // A change of a layer's horizontal range also moves the layers joined to it
    // (LayerChart::SetXControlledBy). A range with low == high, or a non-finite end, is kept but
    // nothing of that layer is drawn until it is valid again.
    void SetRangeLow(double value);
    void SetRangeHigh(double value);

    bool Visible() const { return visible; }
    void SetVisible(bool on);

    QString Caption() const { return caption; }
    void SetCaption(const QString &text);
    QColor Color() const { return color; }
    void SetColor(const QColor &c); // axis line, ticks and tick labels
    void SetCaptionFont(const QFont &font);
    void SetCaptionColor(const QColor &c);
    void SetLabelFont(const QFont &font); // tick labels
    ScaleSide Side() const { return side; }
    void SetSide(ScaleSide s);
    int Offset() const { return offset; }
    // Distance outward from the plotting area, pixels. A scale declared further out than another
    // shown scale on its side is drawn at least clear of that scale's tick labels; scales declared
    // at the same place share it when their tick labels coincide (and print them once), else
    // they stand side by side, in the order of their layers.
    void SetOffset(int px);
    int MinTicks() const { return minTicks; }
    void SetMinTicks(int count); // the ticker never aims at fewer labelled ticks than this

    int Layer() const { return layer; }
    bool Horizontal() const { return horizontal; }

    ChartScale(const ChartScale &) = delete;
    ChartScale &operator=(const ChartScale &) = delete;

    // Geometry of a drawn scale, pixels.
    static constexpr int TickOut = 4; // outward tick length
    static constexpr int TickLabelGap = 2; // tick to its label

private:
    // The chart makes its scales and places them (axis, offsets, captions): it reaches in, the
    // scale only reports out.
    friend class LayerChart;
    ChartScale(ChartScaleReports reports, int layer, bool horizontal);
    void ReportRange();
    void ReportLook();
    void SetRangeSilently(double lowValue, double highValue); // no joined-layer propagation
    void ApplyToAxis(); // pushes every setting into the QCustomPlot axis, if there is one

    ChartScaleReports reports;
    int layer;
    bool horizontal;
    double low = 0;
    double high = 1;
    bool visible = false;
    QString caption;
    QColor color = Qt::black;
    QFont captionFont;
    bool captionFontSet = false;
    QColor captionColor = Qt::black;
    QFont labelFont;
    bool labelFontSet = false;
    ScaleSide side;
    int offset = 0;
    int placedOffset = 0; // where the chart's text layout put it
    int minTicks = 3;
    QCPAxis *axis = nullptr; // created on first need (shown, or carrying a cross-hair)
    QCPItemText *captionItem = nullptr; // the chart places captions itself, created on first need
};
