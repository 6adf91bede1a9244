// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartBackdrop.h"

#include "ClipSegment.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Joins successive finite points into one path and strokes it once at the end, so segments that
// meet share a round join instead of each getting its own caps.
void PaintTrace(QPainter &painter, const QRect &area, const ChartBackdrop::Trace &trace,
                const ChartRange &r)
{
    // A zero span would divide by zero in the mapping below, and an infinite or NaN range end
    // makes the span non-finite. A reversed range passes and mirrors the trace.
    const double spanX = r.highX - r.lowX;
    const double spanY = r.highY - r.lowY;
    if (!std::isfinite(spanX) || !std::isfinite(spanY) || spanX == 0 || spanY == 0
        || area.isEmpty())
        return;
    // The chart's own mapping: x over the area's width from its left edge, y upward from its
    // bottom pixel row.
    auto pixel = [&](const QPointF &p) {
        // With left 50, width 200 and a range of 0 to 100, x = 25 lands at 100. With top 10 and
        // height 100, bottom() is 109, so lowY lands on 109 and highY on 9, one row above the
        // area.
        return QPointF(area.left() + (p.x() - r.lowX) / spanX * area.width(),
                       area.bottom() - (p.y() - r.lowY) / spanY * area.height());
    };
    // The margin exceeds the half width by which a square cap extends, so the end of a cut segment
    // stays outside the visible area.
    const double pad = trace.width + 1.0;
    const QRectF box = QRectF(area).adjusted(-pad, -pad, pad, pad);
    QPainterPath path;
    QPointF last;
    bool haveLast = false;
    bool open = false; // the path's end is last
    for (const QPointF &p : trace.points) {
        const QPointF here = pixel(p);
        const bool finite = std::isfinite(here.x()) && std::isfinite(here.y());
        if (finite && haveLast) {
            double x0 = last.x(), y0 = last.y(), x1 = here.x(), y1 = here.y();
            // Only what can reach the plotting area goes into the path, so that no far-away
            // coordinate reaches the painter; its clip cuts the rest exactly.
            if (ClipSegment(x0, y0, x1, y1, box.left(), box.top(), box.right(), box.bottom())) {
                // A new subpath starts after a break or when clipping has moved the segment's
                // start; otherwise the line continues and keeps its join.
                if (!open || QPointF(x0, y0) != last)
                    path.moveTo(x0, y0);
                path.lineTo(x1, y1);
                // If clipping shortened the far end, the path stops at the box's edge and the next
                // segment must not continue from there.
                open = QPointF(x1, y1) == here;
            } else {
                open = false;
            }
        } else {
            open = false;
        }
        // A non-finite point is stored too, but haveLast keeps it from being used as a segment's
        // start.
        last = here;
        haveLast = finite;
    }
    // A trace with fewer than two points, or wholly out of reach, ends here.
    if (path.elementCount() == 0)
        return;
    QPen pen(QColor::fromRgb(trace.color), trace.width, Qt::SolidLine, Qt::SquareCap,
             Qt::RoundJoin);
    painter.strokePath(path, pen);
}

} // namespace

void PaintBackdrop(QPainter &painter, const QRect &area, const ChartBackdrop &backdrop,
                   const std::vector<ChartRange> &ranges)
{
    if (backdrop.Empty() || area.isEmpty())
        return;
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    // Unantialiased, as the chart draws its live traces.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ChartBackdrop::Trace &trace : backdrop.traces) {
        // Layers count from 1, so layer 3 reads ranges[2]; the bounds are tested before the index
        // is formed.
        if (trace.layer >= 1 && trace.layer <= static_cast<int>(ranges.size())
            && ranges[static_cast<std::size_t>(trace.layer - 1)].shown)
            PaintTrace(painter, area, trace, ranges[static_cast<std::size_t>(trace.layer - 1)]);
    }
    painter.restore();
}

void PaintLegend(QPainter &painter, const QRect &strip,
                 const std::vector<ChartBackdrop::LegendEntry> &legend)
{
    if (legend.empty() || strip.isEmpty())
        return;
    painter.save();
    painter.setClipRect(strip, Qt::IntersectClip);
    QFont font = painter.font();
    // The strip's height less 4, kept within 6 to 11 pixels: a height of 12 gives 8, a height of
    // 20 gives 11.
    font.setPixelSize(std::min(11, std::max(6, strip.height() - 4)));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    constexpr int Swatch = 14; // the colour's line
    constexpr int Gap = 4;
    constexpr int Spacing = 10; // between entries
    const QString ellipsis = QStringLiteral("\u2026");
    auto entryWidth = [&](const ChartBackdrop::LegendEntry &e) {
        return Swatch + Gap + metrics.horizontalAdvance(e.text);
    };
    // From the right: the newest entries are the last ones, and the most wanted.
    int first = int(legend.size());
    int width = 0;
    const int room = strip.width() - metrics.horizontalAdvance(ellipsis) - Spacing;
    while (first > 0) {
        const int w = entryWidth(legend[std::size_t(first - 1)]) + (width > 0 ? Spacing : 0);
        // The first entry may use the full strip, since no ellipsis is needed once it fits. With a
        // strip of 200, an ellipsis of 10 and entries of 60, room is 180: three entries take 60 +
        // 70 + 70 = 200 and all fit, while of four only the last two are shown.
        if (width + w > (first == 1 ? strip.width() : room))
            break;
        width += w;
        --first;
    }
    const int mid = strip.top() + strip.height() / 2;
    // QRect's right() is the last pixel inside, hence the + 1. If not even the last entry fits,
    // width is 0 and only the ellipsis is drawn.
    int x = strip.right() + 1 - width;
    painter.setPen(Qt::black);
    if (first > 0)
        painter.drawText(QRect(x - Spacing - metrics.horizontalAdvance(ellipsis), strip.top(),
                               metrics.horizontalAdvance(ellipsis), strip.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, ellipsis);
    for (std::size_t i = std::size_t(first); i < legend.size(); ++i) {
        const ChartBackdrop::LegendEntry &e = legend[i];
        painter.fillRect(QRect(x, mid - 1, Swatch, 3), QColor::fromRgb(e.color));
        painter.setPen(Qt::black);
        const int textWidth = metrics.horizontalAdvance(e.text);
        painter.drawText(QRect(x + Swatch + Gap, strip.top(), textWidth, strip.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, e.text);
        // These advances must add up as entryWidth and Spacing did above, or the last entry would
        // miss the strip's right end.
        x += Swatch + Gap + textWidth + Spacing;
    }
    painter.restore();
}
