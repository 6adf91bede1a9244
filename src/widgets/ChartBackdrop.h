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
    // Left to right, in one line above the plotting area's right-hand end, where no trace goes.
    std::vector<LegendEntry> legend;

    bool Empty() const { return traces.empty() && legend.empty(); }
};

// One layer's world ranges, and whether its world is on show: a layer whose horizontal scale
// is hidden (the time layers under the phase portrait) has no place for its traces.
struct ChartRange
{
    double lowX = 0, highX = 1, lowY = 0, highY = 1;
    bool shown = true;
};

// Draws the backdrop's traces in widget coordinates clipped to the plotting area (area), with
// ranges[layer - 1] as each trace's layer's ranges (a trace of a layer without a range there, or
// whose range is not shown, is left out), with the painter's present transformation.
void PaintBackdrop(QPainter &painter, const QRect &area, const ChartBackdrop &backdrop,
                   const std::vector<ChartRange> &ranges);
// Draws the legend in one line in strip (the margin above the plotting area), its last entry at
// the strip's right end; the entries that do not fit give way to a "…" at the line's start.
void PaintLegend(QPainter &painter, const QRect &strip,
                 const std::vector<ChartBackdrop::LegendEntry> &legend);
