// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartScale.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <utility>

ChartScale::ChartScale(ChartScaleReports reports, int layer, bool horizontal)
    : reports(std::move(reports))
    , layer(layer)
    , horizontal(horizontal)
    , side(horizontal ? ScaleSide::Bottom : ScaleSide::Left)
{ }

void ChartScale::SetRangeLow(double value)
{
    if (value == low)
        return;
    low = value;
    ReportRange();
}

void ChartScale::SetRangeHigh(double value)
{
    if (value == high)
        return;
    high = value;
    ReportRange();
}

void ChartScale::ReportRange()
{
    if (reports.rangeChanged)
        reports.rangeChanged(*this);
}

void ChartScale::ReportLook()
{
    if (reports.lookChanged)
        reports.lookChanged(*this);
}

void ChartScale::SetRangeSilently(double lowValue, double highValue)
{
    low = lowValue;
    high = highValue;
    ApplyToAxis();
}

void ChartScale::SetVisible(bool on)
{
    if (on == visible)
        return;
    visible = on;
    ReportLook();
}

void ChartScale::SetCaption(const QString &text)
{
    caption = text;
    ReportLook();
}

void ChartScale::SetColor(const QColor &c)
{
    color = c;
    ReportLook();
}

void ChartScale::SetCaptionFont(const QFont &font)
{
    captionFont = font;
    captionFontSet = true;
    ReportLook();
}

void ChartScale::SetCaptionColor(const QColor &c)
{
    captionColor = c;
    ReportLook();
}

void ChartScale::SetLabelFont(const QFont &font)
{
    labelFont = font;
    labelFontSet = true;
    ReportLook();
}

void ChartScale::SetSide(ScaleSide s)
{
    // A horizontal scale belongs above or below the plotting area, a vertical one beside it.
    const bool horizontalSide = s == ScaleSide::Bottom || s == ScaleSide::Top;
    if (horizontalSide != horizontal || s == side)
        return;
    side = s;
    ReportLook();
}

void ChartScale::SetOffset(int px)
{
    offset = px;
    placedOffset = px;
    ReportLook();
}

void ChartScale::SetMinTicks(int count)
{
    minTicks = count < 0 ? 0 : count;
    ReportLook();
}

void ChartScale::ApplyToAxis()
{
    if (!axis || !reports.font)
        return;
    axis->setVisible(visible);
    // QCustomPlot keeps ranges ascending; a reversed range is shown as a reversed axis, the way
    // the traces map it. An empty or non-finite range leaves the axis where it was.
    const double lo = std::min(low, high);
    const double hi = std::max(low, high);
    if (std::isfinite(lo) && std::isfinite(hi) && QCPRange::validRange(lo, hi)) {
        axis->setRange(lo, hi);
        axis->setRangeReversed(low > high);
    }
    // The caption is a text item of the chart's, which places it clear of the other texts.
    axis->setLabel(QString());
    const QPen pen(color, 1);
    axis->setBasePen(pen);
    axis->setTickPen(pen);
    axis->setSubTickPen(pen);
    axis->setTickLabelColor(color);
    axis->setTickLabelFont(labelFontSet ? labelFont : reports.font());
    axis->setOffset(placedOffset);
    // Short outward ticks only, as on a plain scientific scale; labels close to them, so that a
    // second scale fits in the chart's margin beside the first.
    axis->setTickLength(0, TickOut);
    axis->setTickLabelPadding(TickLabelGap);
    axis->setSubTicks(false);
    axis->ticker()->setTickCount(std::max(minTicks, 5));
}
