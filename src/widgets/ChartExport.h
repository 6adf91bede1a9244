// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LayerChart.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

class QCustomPlot;
class QPainter;

// What a picture of a chart or a plot is saved as.
enum class PictureFormat {
    Png, // at the screen's resolution: the widget's own picture, pixel for pixel
    PngDouble, // at twice the screen's resolution, drawn anew (texts and lines stay sharp)
    Pdf, // vectors: QCustomPlot's own vector output, the traces as paths from the display lists
};

// Pictures of the chart (LayerChart) and of plain QCustomPlot plots for files, built in memory
// so that the caller can hand them to OutputFile as a whole: a failed save never leaves half a
// picture behind.
//
// The chart is drawn as it shows itself: QCustomPlot's picture (background, axes, captions,
// cross-hairs and whatever else is drawn with it) and over it, inside the plotting area, the
// visible layers' traces, layer 1 on top. The traces come from the display lists, never from the
// raster caches, so a PDF keeps every point of them at full precision: one path per run of
// connected segments of one colour and width, non-cosmetic pens of the width the chart gives in
// pixels, one pixel being one point of the page.
class ChartExport
{
public:
    // What the chart shows at one moment: its picture and the traces of its visible layers. A
    // picture made later from it shows that moment's traces while the run goes on; the axes and
    // texts are the chart's own when the picture is made (a run's ticks change only traces).
    struct Snapshot
    {
        struct Traces
        {
            double lowX, highX, lowY, highY; // the layer's world ranges
            std::vector<ChartElement> elements;
        };
        QImage screen; // grab() without the focus decorations, at the device pixel ratio
        QRect plotRect; // widget coordinates
        std::vector<Traces> layers; // the visible layers, bottom first (layer 1 last, on top)
        ChartBackdrop backdrop; // under every layer's traces
        std::vector<ChartRange> ranges; // every layer's, for the backdrop
    };
    static Snapshot Take(LayerChart &chart);

    // The encoded file: PNG or PDF bytes; empty if the picture could not be made (a widget of no
    // size, or the encoder failed).
    static QByteArray Encode(LayerChart &chart, PictureFormat format);
    static QByteArray Encode(LayerChart &chart, const Snapshot &snapshot, PictureFormat format);
    static QByteArray Encode(QCustomPlot &plot, PictureFormat format);

    // The chart at `scale` device pixels per logical pixel; at the widget's own device pixel ratio
    // this is its grab().
    static QImage Image(LayerChart &chart, const Snapshot &snapshot, qreal scale);
    static QImage Image(QCustomPlot &plot, qreal scale);

    // A one-page PDF of the widget's logical size in points.
    static QByteArray Pdf(LayerChart &chart, const Snapshot &snapshot,
                          const QString &title = QString());
    static QByteArray Pdf(QCustomPlot &plot, const QString &title = QString());

    // Draws the snapshot's backdrop (kept traces and legend) and then its traces in the chart's
    // widget coordinates, clipped to its plotting area, with the painter's present transformation
    // and render hints.
    static void PaintTraces(const Snapshot &snapshot, QPainter &painter);

    // The scale PictureFormat::PngDouble uses for a widget: twice its device pixel ratio.
    static qreal DoubleScale(const QWidget &widget);
};
