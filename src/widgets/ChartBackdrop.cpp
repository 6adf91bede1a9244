// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartBackdrop.h"

#include "ClipSegment.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Paints stored polylines and then a legend box over a plotting area, leaving the painter's state
// as it was. PaintBackdrop sets the clip and turns antialiasing off, and the helpers rely on both.
// PaintTrace maps world points to pixels with its layer's ranges, clips each segment to a slightly
// larger box and strokes what remains as one path. PaintLegend runs last, so its box lies over the
// lines.
void PaintTrace(QPainter &painter, const QRect &area, const ChartBackdrop::Trace &trace,
                const ChartRange &r)
{
    const double spanX = r.highX - r.lowX;
    const double spanY = r.highY - r.lowY;
    // A zero span would divide by zero in the mapping; a negative one is let through and mirrors
    // the axis.
    if (!std::isfinite(spanX) || !std::isfinite(spanY) || spanX == 0 || spanY == 0
        || area.isEmpty())
        return;
    // The chart's own mapping: x over the area's width from its left edge, y upward from its
    // bottom pixel row.
    auto pixel = [&](const QPointF &p) {
        // With left 50, width 400 and a range of 0 to 10, x = 5 lands on 250. highY lands one row
        // above the area's top, since bottom() is the last row inside.
        return QPointF(area.left() + (p.x() - r.lowX) / spanX * area.width(),
                       area.bottom() - (p.y() - r.lowY) / spanY * area.height());
    };
    // Cut ends and their square caps must stay outside the visible area: at width 3 the box is 4
    // pixels larger, while a cap reaches only 1.5.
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
                // Continuing from the path's end keeps the round join between segments; after a
                // break or a cut a new subpath has to start.
                if (!open || QPointF(x0, y0) != last)
                    path.moveTo(x0, y0);
                path.lineTo(x1, y1);
                // If the end was cut, the path stops at the box's edge and not at the point, so
                // the next segment must not continue from there.
                open = QPointF(x1, y1) == here;
            } else {
                open = false;
            }
        } else {
            // Reached for the first point and on both sides of a break; a finite point with no
            // finite neighbour draws nothing.
            open = false;
        }
        last = here;
        haveLast = finite;
    }
    if (path.elementCount() == 0)
        return;
    QPen pen(QColor::fromRgb(trace.color), trace.width, Qt::SolidLine, Qt::SquareCap,
             Qt::RoundJoin);
    painter.strokePath(path, pen);
}

void PaintLegend(QPainter &painter, const QRect &area, const ChartBackdrop &backdrop)
{
    if (backdrop.legend.empty())
        return;
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int rows = std::min<int>(static_cast<int>(backdrop.legend.size()), ChartLegendRows);
    const bool more = static_cast<int>(backdrop.legend.size()) > rows;
    const QString ellipsis = QStringLiteral("\u2026");
    constexpr int Swatch = 14; // the colour's line
    constexpr int Gap = 4;
    constexpr int Inset = 6;
    int textWidth = more ? metrics.horizontalAdvance(ellipsis) : 0;
    for (int i = 0; i < rows; ++i)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(backdrop.legend[i].text));
    const int rowHeight = metrics.height();
    const int width = Gap + Swatch + Gap + textWidth + Gap;
    // 15 entries give 12 rows plus the ellipsis row, so 13 row heights and two gaps.
    const int height = Gap + rowHeight * (rows + (more ? 1 : 0)) + Gap;
    // The + 1 is there because right() is the last column inside: with right 399 and width 100 the
    // box spans 294 to 393, six pixels in.
    const QRect box(area.right() - Inset - width + 1, area.top() + Inset, width, height);
    // A pale box so the texts stay readable over the traces under them.
    painter.fillRect(box, QColor(255, 255, 255, 220));
    painter.setPen(QColor(160, 160, 160));
    // A one-pixel outline covers one pixel more than the rectangle's size, hence the shrinking.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    for (int i = 0; i < rows; ++i) {
        const ChartBackdrop::LegendEntry &entry = backdrop.legend[i];
        const int y = box.top() + Gap + i * rowHeight;
        const int mid = y + rowHeight / 2;
        painter.fillRect(QRect(box.left() + Gap, mid - 1, Swatch, 3), QColor::fromRgb(entry.color));
        painter.setPen(Qt::black);
        painter.drawText(QRect(box.left() + Gap + Swatch + Gap, y, textWidth, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, entry.text);
    }
    if (more) {
        painter.setPen(Qt::black);
        painter.drawText(QRect(box.left() + Gap + Swatch + Gap, box.top() + Gap + rows * rowHeight,
                               textWidth, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, ellipsis);
    }
}

} // namespace

void PaintBackdrop(QPainter &painter, const QRect &area, const ChartBackdrop &backdrop,
                   const std::vector<ChartRange> &ranges)
{
    if (backdrop.Empty() || area.isEmpty())
        return;
    painter.save();
    // Intersecting keeps a clip the caller has already set.
    painter.setClipRect(area, Qt::IntersectClip);
    // Unantialiased, as the chart draws its live traces.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ChartBackdrop::Trace &trace : backdrop.traces) {
        // Layers count from 1, so this check also keeps the index below within ranges.
        if (trace.layer >= 1 && trace.layer <= static_cast<int>(ranges.size()))
            PaintTrace(painter, area, trace, ranges[static_cast<std::size_t>(trace.layer - 1)]);
    }
    PaintLegend(painter, area, backdrop);
    painter.restore();
}
