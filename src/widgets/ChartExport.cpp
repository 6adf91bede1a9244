// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartExport.h"

#include "ClipSegment.h"
#include "LayerChart.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace {

// The chart's own clipping (ClipSegment.h) on points.
bool ClipSegment(QPointF &a, QPointF &b, const QRectF &box)
{
    double x0 = a.x(), y0 = a.y(), x1 = b.x(), y1 = b.y();
    if (!::ClipSegment(x0, y0, x1, y1, box.left(), box.top(), box.right(), box.bottom()))
        return false;
    a = QPointF(x0, y0);
    b = QPointF(x1, y1);
    return true;
}

// One layer's world-to-pixel mapping in widget coordinates, the chart's own: x from the plotting
// area's left edge over its width, y from its bottom pixel row upward over its height.
struct LayerMapping
{
    double left, bottom, width, height, lowX, spanX, lowY, spanY;

    LayerMapping(const QRect &area, const ChartExport::Snapshot::Traces &traces)
        : left(area.left())
        , bottom(area.bottom())
        , width(area.width())
        , height(area.height())
        , lowX(traces.lowX)
        , spanX(traces.highX - traces.lowX)
        , lowY(traces.lowY)
        , spanY(traces.highY - traces.lowY)
    { }
    bool Valid() const
    {
        return std::isfinite(lowX) && std::isfinite(spanX) && spanX != 0 && std::isfinite(lowY)
            && std::isfinite(spanY) && spanY != 0 && width > 0 && height > 0;
    }
    QPointF Pixel(double x, double y) const
    {
        return {left + (x - lowX) / spanX * width, bottom - (y - lowY) / spanY * height};
    }
};

// Collects connected segments of one colour and width into one path, stroked when the colour or
// width changes or the layer ends.
class TraceStroker
{
public:
    explicit TraceStroker(QPainter &painter)
        : painter(painter)
    { }
    ~TraceStroker() { Finish(); }

    void Segment(const QPointF &from, const QPointF &to, QRgb color, int width)
    {
        if (color != this->color || width != this->width) {
            Finish();
            this->color = color;
            this->width = width;
        }
        if (path.elementCount() == 0 || from != last)
            path.moveTo(from);
        path.lineTo(to);
        last = to;
    }

    void Finish()
    {
        if (path.elementCount() == 0)
            return;
        // Square caps as the chart's pixel blocks reach past a line's ends; round joins keep a
        // spike's tip within half a width of its point.
        QPen pen(QColor::fromRgb(color), width, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
        pen.setCosmetic(false);
        painter.strokePath(path, pen);
        path.clear();
    }

private:
    QPainter &painter;
    QPainterPath path;
    QPointF last;
    QRgb color = 0;
    int width = 0;
};

QByteArray PngBytes(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}

// QCustomPlot drawn anew into an image at `scale` device pixels per logical pixel, as its own
// toPixmap does it: pens of width 0 become one logical pixel wide, so lines scale with the text.
QImage DrawPlot(QCustomPlot &plot, QSize logical, qreal scale)
{
    const QSize device(qRound(logical.width() * scale), qRound(logical.height() * scale));
    if (device.isEmpty())
        return {};
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QCPPainter painter(&image);
    if (!painter.isActive())
        return {};
    painter.setMode(QCPPainter::pmNonCosmetic);
    painter.scale(scale, scale);
    plot.toPainter(&painter, logical.width(), logical.height());
    return image;
}

// A PDF page of the logical size in points with QCustomPlot's vector output, then whatever
// `more` draws over it in the same coordinates.
template<typename More>
QByteArray DrawPdf(QCustomPlot &plot, QSize logical, const QString &title, More more)
{
    if (logical.isEmpty())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Spikarium"));
        writer.setTitle(title);
        // Fonts given in points take as many logical pixels as on the screen only at the
        // screen's resolution; the page is in points all the same, and coordinates stay exact.
        writer.setResolution(plot.logicalDpiY());
        QPageLayout layout(
            QPageSize(QSizeF(logical), QPageSize::Point, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
        layout.setMode(QPageLayout::FullPageMode);
        writer.setPageLayout(layout);
        QCPPainter painter;
        if (!painter.begin(&writer))
            return {};
        // As QCustomPlot's own savePdf: no pixel-grid fixes, no cached pixmaps, and no cosmetic
        // pens, which a viewer would draw one device pixel wide at any zoom.
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        painter.setMode(QCPPainter::pmNonCosmetic);
        painter.setWindow(QRect(QPoint(0, 0), logical));
        plot.toPainter(&painter, logical.width(), logical.height());
        more(painter);
        if (!painter.end())
            return {};
    }
    buffer.close();
    return bytes;
}

// A paint brings the chart's QCustomPlot up to the widget's size and places its caption, also
// while the widget is hidden; one pixel's worth of a grab is enough for that.
void SyncChart(LayerChart &chart)
{
    chart.grab(QRect(0, 0, 1, 1));
}

} // namespace

ChartExport::Snapshot ChartExport::Take(LayerChart &chart)
{
    Snapshot snapshot;
    if (!chart.size().isEmpty()) {
        // The keyboard's focus frame and probe cross belong to the screen, not to the picture;
        // they show only while the chart has the focus, which it gives up for the grab.
        const bool focused = chart.hasFocus();
        if (focused)
            chart.clearFocus();
        snapshot.screen = chart.grab().toImage();
        if (focused)
            chart.setFocus(Qt::OtherFocusReason);
    }
    snapshot.plotRect = chart.PlotRect();
    snapshot.backdrop = chart.Backdrop();
    snapshot.ranges = chart.Ranges();
    for (int layer = LayerChart::LayerCount; layer >= 1; --layer) {
        if (!chart.LayerVisible(layer) || chart.ElementCount(layer) == 0)
            continue;
        const ChartScale &sx = chart.ScaleX(layer);
        const ChartScale &sy = chart.ScaleY(layer);
        snapshot.layers.push_back(
            {sx.RangeLow(), sx.RangeHigh(), sy.RangeLow(), sy.RangeHigh(), chart.Elements(layer)});
    }
    return snapshot;
}

QByteArray ChartExport::Encode(LayerChart &chart, PictureFormat format)
{
    return Encode(chart, Take(chart), format);
}

QByteArray ChartExport::Encode(LayerChart &chart, const Snapshot &snapshot, PictureFormat format)
{
    switch (format) {
    case PictureFormat::Png:
        return PngBytes(snapshot.screen);
    case PictureFormat::PngDouble:
        return PngBytes(Image(chart, snapshot, DoubleScale(chart)));
    case PictureFormat::Pdf:
        return Pdf(chart, snapshot, chart.window()->windowTitle().simplified());
    }
    return {};
}

QByteArray ChartExport::Encode(QCustomPlot &plot, PictureFormat format)
{
    switch (format) {
    case PictureFormat::Png:
        return PngBytes(Image(plot, plot.devicePixelRatioF()));
    case PictureFormat::PngDouble:
        return PngBytes(Image(plot, DoubleScale(plot)));
    case PictureFormat::Pdf:
        return Pdf(plot, plot.window()->windowTitle().simplified());
    }
    return {};
}

QImage ChartExport::Image(LayerChart &chart, const Snapshot &snapshot, qreal scale)
{
    if (chart.size().isEmpty())
        return {};
    if (qFuzzyCompare(scale, chart.devicePixelRatioF()) && !snapshot.screen.isNull())
        return snapshot.screen;
    SyncChart(chart);
    QImage image = DrawPlot(*chart.Plot(), chart.size(), scale);
    if (image.isNull())
        return {};
    QPainter painter(&image);
    painter.scale(scale, scale);
    // Unantialiased, as the chart draws its traces.
    painter.setRenderHint(QPainter::Antialiasing, false);
    PaintTraces(snapshot, painter);
    return image;
}

QImage ChartExport::Image(QCustomPlot &plot, qreal scale)
{
    if (plot.size().isEmpty())
        return {};
    if (qFuzzyCompare(scale, plot.devicePixelRatioF()))
        return plot.grab().toImage();
    return DrawPlot(plot, plot.size(), scale);
}

QByteArray ChartExport::Pdf(LayerChart &chart, const Snapshot &snapshot, const QString &title)
{
    SyncChart(chart);
    return DrawPdf(*chart.Plot(), chart.size(), title,
                   [&snapshot](QPainter &painter) { PaintTraces(snapshot, painter); });
}

QByteArray ChartExport::Pdf(QCustomPlot &plot, const QString &title)
{
    return DrawPdf(plot, plot.size(), title, [](QPainter &) {});
}

qreal ChartExport::DoubleScale(const QWidget &widget)
{
    return 2 * widget.devicePixelRatioF();
}

void ChartExport::PaintTraces(const Snapshot &snapshot, QPainter &painter)
{
    const QRect area = snapshot.plotRect;
    if (area.isEmpty())
        return;
    PaintBackdrop(painter, area, snapshot.backdrop, snapshot.ranges);
    painter.save();
    painter.setClipRect(area);
    for (const Snapshot::Traces &traces : snapshot.layers) {
        const LayerMapping m(area, traces);
        if (!m.Valid())
            continue;
        TraceStroker stroker(painter);
        // The pen of the display list as the chart follows it: a non-finite element breaks the
        // line, and a move-to draws nothing.
        bool penValid = false;
        double penX = 0;
        double penY = 0;
        for (const ChartElement &e : traces.elements) {
            const bool finite = std::isfinite(e.x) && std::isfinite(e.y);
            const bool drawFrom = penValid;
            const double fromX = penX;
            const double fromY = penY;
            penValid = finite;
            penX = e.x;
            penY = e.y;
            if (e.kind == ChartElement::Kind::MoveTo || !finite || !drawFrom)
                continue;
            QPointF a = m.Pixel(fromX, fromY);
            QPointF b = m.Pixel(e.x, e.y);
            if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x())
                || !std::isfinite(b.y()))
                continue;
            // Only what can reach the plotting area, so that no far-away coordinate gets into
            // the output; the painter's clip cuts the rest exactly.
            const double pad = e.width + 1.0;
            if (!ClipSegment(a, b, QRectF(area).adjusted(-pad, -pad, pad, pad)))
                continue;
            stroker.Segment(a, b, e.color, e.width);
        }
    }
    painter.restore();
}
