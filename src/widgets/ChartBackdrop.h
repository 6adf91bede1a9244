// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRect>
#include <QRgb>
#include <QString>

#include <vector>

class QPainter;

// Traces that stay on the chart under the live ones until their owner replaces them (a family's
// finished sweeps, kept sweeps), and a small legend naming them.
//
// They are not part of any layer's display list: the chart draws them once into the picture it
// composes its live traces over, when they change or the picture is taken anew (a range, the size
// or a text changed), so they cost a tick nothing. A picture of the chart (ChartExport) draws
// them the same way.
struct ChartBackdrop
{
    struct Trace
    {
        int layer = 1; // whose world coordinates the points are in
        QRgb color = 0;
        int width = 1; // pixels
        std::vector<QPointF> points; // a polyline; a non-finite point breaks it
    };
    struct LegendEntry
    {
        QString text;
        QRgb color = 0;
    };
    std::vector<Trace> traces; // drawn in order: the last on top
    std::vector<LegendEntry> legend; // top to bottom, in the plotting area's top right corner

    bool Empty() const { return traces.empty() && legend.empty(); }
};

// One layer's world ranges.
struct ChartRange
{
    double lowX = 0, highX = 1, lowY = 0, highY = 1;
};

// At most this many legend rows; a longer legend ends in a row "…".
constexpr int ChartLegendRows = 12;

// Draws the backdrop's traces, then its legend, in widget coordinates clipped to the plotting area
// (area), with ranges[layer - 1] as each trace's layer's ranges (a trace of a layer without a range
// there is left out), with the painter's present transformation.
void PaintBackdrop(QPainter &painter, const QRect &area, const ChartBackdrop &backdrop,
                   const std::vector<ChartRange> &ranges);
