// SPDX-License-Identifier: GPL-3.0-or-later
#include "LayerChart.h"

#include "ChartGuides.h"
#include "ClipSegment.h"
#include "TraceOverlay.h"

#include <qcustomplot.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <algorithm>
#include <cmath>

// QCustomPlot with its finished picture available to the chart: after a replot its paint buffers
// hold everything it shows, and the chart copies the plotting area's part of them into the
// overlay's frame. The steps are those of QCustomPlot's own paint event.
class ChartPlot : public QCustomPlot
{
public:
    using QCustomPlot::QCustomPlot;

    // Lays out the axes (their tick positions and labels) as a replot will, without drawing.
    void LayOut() { updateLayout(); }

    void PaintBuffers(QCPPainter *painter)
    {
        if (mBackgroundBrush.style() != Qt::NoBrush)
            painter->fillRect(mViewport, mBackgroundBrush);
        drawBackground(painter);
        for (const QSharedPointer<QCPAbstractPaintBuffer> &buffer : std::as_const(mPaintBuffers))
            buffer->draw(painter);
    }
};

namespace {

// The backdrop's legend, drawn with the axes in the margin above the plotting area: no trace
// reaches there, so none hides it or runs through its text.
class LegendStrip : public QCPLayerable
{
public:
    LegendStrip(QCustomPlot *plot, const LayerChart &chart)
        : QCPLayerable(plot, QStringLiteral("overlay"))
        , chart(chart)
    { }

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override
    {
        painter->setAntialiasing(false);
    }
    void draw(QCPPainter *painter) override
    {
        const QRect area = chart.PlotRect();
        PaintLegend(*painter, QRect(area.left(), 0, area.width(), area.top()),
                    chart.Backdrop().legend);
    }

private:
    const LayerChart &chart;
};

bool SameLegend(const std::vector<ChartBackdrop::LegendEntry> &a,
                const std::vector<ChartBackdrop::LegendEntry> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return x.text == y.text && x.color == y.color;
    });
}

// World-to-pixel mapping of one layer, the same QCustomPlot uses for its axes, so that traces
// and cross-hairs agree: x runs from the area's left edge over its width, y from its bottom
// pixel row upward over its height.
struct Mapping
{
    double left, bottom, width, height;
    double lowX, spanX, lowY, spanY;
    bool valid;

    Mapping(const QRect &area, const ChartScale &sx, const ChartScale &sy)
        : left(area.left())
        , bottom(area.bottom())
        , width(area.width())
        , height(area.height())
        , lowX(sx.RangeLow())
        , spanX(sx.RangeHigh() - sx.RangeLow())
        , lowY(sy.RangeLow())
        , spanY(sy.RangeHigh() - sy.RangeLow())
        , valid(std::isfinite(lowX) && std::isfinite(spanX) && spanX != 0 && std::isfinite(lowY)
                && std::isfinite(spanY) && spanY != 0 && width > 0 && height > 0)
    { }
    double PixelX(double x) const { return left + (x - lowX) / spanX * width; }
    double PixelY(double y) const { return bottom - (y - lowY) / spanY * height; }
    double WorldX(double px) const { return lowX + (px - left) / width * spanX; }
    double WorldY(double py) const { return lowY + (bottom - py) / height * spanY; }
};

// A premultiplied trace pixel over an opaque one. Traces are opaque or empty almost everywhere.
inline QRgb Over(QRgb p, QRgb d)
{
    const int alpha = qAlpha(p);
    if (alpha == 255)
        return p;
    if (alpha == 0)
        return d;
    const int keep = 255 - alpha;
    return qRgb(qRed(p) + (qRed(d) * keep + 127) / 255, qGreen(p) + (qGreen(d) * keep + 127) / 255,
                qBlue(p) + (qBlue(d) * keep + 127) / 255);
}

// Draws a line of square pixels, width by width, along the Bresenham path from (x0, y0) to
// (x1, y1) straight into the image, both ends included; returns the rectangle it touched. The
// chart's traces are opaque, unantialiased and short (one tick each), which this does in a few
// hundred instructions where a QPainter would spend thousands on setting up.
QRect PlotLine(QImage &image, int x0, int y0, int x1, int y1, QRgb color, int width)
{
    const QRgb pixel = qPremultiply(color);
    const int w = image.width();
    const int h = image.height();
    const int before = (width - 1) / 2; // pixels of the block before the path, then after
    const int after = width / 2;
    auto *bits = reinterpret_cast<QRgb *>(image.bits());
    const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    auto block = [&](int x, int y) {
        const int left = std::max(x - before, 0);
        const int right = std::min(x + after, w - 1);
        const int top = std::max(y - before, 0);
        const int bottom = std::min(y + after, h - 1);
        for (int row = top; row <= bottom; ++row) {
            QRgb *line = bits + row * stride;
            for (int col = left; col <= right; ++col)
                line[col] = pixel;
        }
    };
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0;
    int y = y0;
    for (;;) {
        block(x, y);
        if (x == x1 && y == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    return QRect(QPoint(std::min(x0, x1) - before, std::min(y0, y1) - before),
                 QPoint(std::max(x0, x1) + after, std::max(y0, y1) + after));
}

} // namespace

LayerChart::LayerChart(QWidget *parent)
    : QWidget(parent)
{
    for (int i = 0; i < LayerCount; ++i) {
        layers[static_cast<std::size_t>(i)].xControlledBy = i + 1;
        scalesX[static_cast<std::size_t>(i)].reset(new ChartScale(ScaleReports(), i + 1, true));
        scalesY[static_cast<std::size_t>(i)].reset(new ChartScale(ScaleReports(), i + 1, false));
    }
    detachedScale.reset(new ChartScale({}, 0, true));

    setMouseTracking(true);
    setAccessibleName(tr("Chart"));

    plot = new ChartPlot(this);
    plot->setInteractions(QCP::Interactions());
    plot->setMouseTracking(true);
    plot->setFocusPolicy(Qt::NoFocus);
    plot->setBackground(palette().brush(QPalette::Window));
    // One axis rect whose axes are created as scales are shown; fixed margins keep the plotting
    // area, and with it the trace caches, independent of what the axes show.
    plot->plotLayout()->clear();
    axisRect = new QCPAxisRect(plot, false);
    plot->plotLayout()->addElement(0, 0, axisRect);
    axisRect->setAutoMargins(QCP::msNone);
    axisRect->setMinimumMargins(QMargins());
    axisRect->setMinimumSize(0, 0);
    axisRect->setMargins(margins);
    axisRect->setBackground(QBrush(Qt::white));

    captionItem = new QCPItemText(plot);
    captionItem->setClipToAxisRect(false);
    captionItem->position->setType(QCPItemPosition::ptAbsolute);
    captionItem->setPadding(QMargins());
    captionItem->setColor(Qt::black);
    captionItem->setFont(font());

    new LegendStrip(plot, *this);

    overlay = new TraceOverlay(this);
    overlay->raise();

    connect(plot, &QCustomPlot::mouseMove, this, &LayerChart::HandleMouseMove);
    // The overlay hides what QCustomPlot draws under it; a replot changes that picture.
    connect(plot, &QCustomPlot::afterReplot, this, [this] {
        pictureStale = true;
        if (!preparingFrame)
            overlay->update();
    });
    plot->installEventFilter(this);
    resize(553, 316);
}

LayerChart::~LayerChart() = default;

ChartScale &LayerChart::ScaleX(int layer)
{
    return ValidLayer(layer) ? *scalesX[static_cast<std::size_t>(layer - 1)] : *detachedScale;
}

ChartScale &LayerChart::ScaleY(int layer)
{
    return ValidLayer(layer) ? *scalesY[static_cast<std::size_t>(layer - 1)] : *detachedScale;
}

const ChartScale &LayerChart::ScaleX(int layer) const
{
    return ValidLayer(layer) ? *scalesX[static_cast<std::size_t>(layer - 1)] : *detachedScale;
}

const ChartScale &LayerChart::ScaleY(int layer) const
{
    return ValidLayer(layer) ? *scalesY[static_cast<std::size_t>(layer - 1)] : *detachedScale;
}

void LayerChart::SetSuppressPaint(bool on)
{
    suppress = on;
    if (!suppress)
        Flush();
}

void LayerChart::SetActiveLayer(int layer)
{
    if (ValidLayer(layer))
        activeLayer = layer;
}

void LayerChart::SetDataColor(const QColor &color)
{
    dataColor = color.rgb();
}

void LayerChart::SetLineWidth(int width)
{
    lineWidth = std::clamp(width, 1, 255);
}

void LayerChart::MoveTo(double x, double y)
{
    Append(ChartElement::Kind::MoveTo, x, y);
}

void LayerChart::DrawTo(double x, double y)
{
    Append(ChartElement::Kind::DrawTo, x, y);
}

void LayerChart::Append(ChartElement::Kind kind, double x, double y)
{
    std::vector<ChartElement> &list = LayerAt(activeLayer).elements;
    if (list.size() == list.capacity())
        list.reserve(list.capacity() + ElementBlock);
    list.push_back({kind, static_cast<quint8>(lineWidth), dataColor, x, y});
}

void LayerChart::ClearGraf()
{
    for (Layer &l : layers) {
        l.elements.clear(); // keeps the room, so the next sweep allocates nothing
        if (!l.cache.isNull())
            l.cache.fill(Qt::transparent);
        l.painted = 0;
        l.penValid = false;
    }
    frameStale = true;
}

void LayerChart::SetRange(int layer, double lowX, double lowY, double highX, double highY)
{
    if (!ValidLayer(layer))
        return;
    ChartScale &sx = ScaleX(layer);
    ChartScale &sy = ScaleY(layer);
    if (sx.low != lowX || sx.high != highX) {
        sx.low = lowX;
        sx.high = highX;
        ScaleRangeChanged(sx);
    }
    if (sy.low != lowY || sy.high != highY) {
        sy.low = lowY;
        sy.high = highY;
        ScaleRangeChanged(sy);
    }
}

bool LayerChart::LayerVisible(int layer) const
{
    return ValidLayer(layer) && LayerAt(layer).visible;
}

void LayerChart::SetLayerVisible(int layer, bool visible)
{
    if (!ValidLayer(layer) || LayerAt(layer).visible == visible)
        return;
    LayerAt(layer).visible = visible;
    if (guides && guides->SetShown(layer, visible))
        MarkPlotDirty();
    WorldShownChanged(layer);
    frameStale = true;
    RequestRepaint();
}

void LayerChart::SetCaption(const QString &text)
{
    caption = text;
    captionItem->setText(text);
    MarkLayoutDirty();
}

void LayerChart::SetCaptionAnchor(Qt::Alignment anchor, QPoint offset, Qt::Alignment justify)
{
    captionAnchor = anchor;
    captionOffset = offset;
    captionJustify = justify;
    MarkLayoutDirty();
}

void LayerChart::SetCaptionFont(const QFont &f)
{
    captionItem->setFont(f);
    captionFontSet = true;
    MarkLayoutDirty();
}

void LayerChart::SetCaptionColor(const QColor &color)
{
    captionItem->setColor(color);
    MarkPlotDirty();
}

void LayerChart::SetMargins(const QMargins &m)
{
    if (m == margins)
        return;
    margins = m;
    axisRect->setMargins(margins);
    overlay->setGeometry(PlotRect());
    InvalidateAllCaches();
    MarkLayoutDirty();
}

void LayerChart::SetPlotBackground(const QColor &color)
{
    axisRect->setBackground(QBrush(color));
    MarkPlotDirty();
}

void LayerChart::SetChartBackground(const QColor &color)
{
    plot->setBackground(QBrush(color));
    MarkPlotDirty();
}

void LayerChart::SetXControlledBy(int layer, int controllingLayer)
{
    if (!ValidLayer(layer) || !ValidLayer(controllingLayer))
        return;
    LayerAt(layer).xControlledBy = controllingLayer;
    if (controllingLayer == layer)
        return;
    ChartScale &own = ScaleX(layer);
    const ChartScale &controller = ScaleX(controllingLayer);
    if (own.low != controller.low || own.high != controller.high) {
        own.SetRangeSilently(controller.low, controller.high);
        InvalidateCache(layer);
        MarkLayoutDirty();
        PropagateX(layer, 1);
    }
}

int LayerChart::XControlledBy(int layer) const
{
    return ValidLayer(layer) ? LayerAt(layer).xControlledBy : 0;
}

void LayerChart::SetCrossHair(int index, int layer, bool on, const QColor &color, int width)
{
    if (index < 1 || index > CrossHairCount || !ValidLayer(layer))
        return;
    CrossHair &c = crossHairs[static_cast<std::size_t>(index - 1)];
    c.layer = layer;
    c.on = on;
    c.color = color;
    c.width = std::max(width, 1);
    PlaceCrossHair(index);
    MarkPlotDirty();
}

void LayerChart::SetCrossHairPosX(int index, double x)
{
    if (index < 1 || index > CrossHairCount)
        return;
    CrossHair &c = crossHairs[static_cast<std::size_t>(index - 1)];
    if (c.posX == x)
        return;
    c.posX = x;
    PlaceCrossHair(index);
    MarkPlotDirty();
}

double LayerChart::CrossHairPosX(int index) const
{
    if (index < 1 || index > CrossHairCount)
        return 0;
    return crossHairs[static_cast<std::size_t>(index - 1)].posX;
}

bool LayerChart::CrossHairOn(int index) const
{
    if (index < 1 || index > CrossHairCount)
        return false;
    return crossHairs[static_cast<std::size_t>(index - 1)].on;
}

void LayerChart::SetLayerGuides(int layer, const std::vector<ChartGuide> &list)
{
    if (!ValidLayer(layer))
        return;
    if (!guides) {
        if (list.empty())
            return;
        guides = std::make_unique<ChartGuides>(plot, axisRect);
    }
    const bool shown = LayerAt(layer).visible;
    // Hidden guides leave QCustomPlot's picture as it is; they are drawn when the layer shows.
    const bool changesPicture = shown && (guides->Count(layer) > 0 || !list.empty());
    guides->Set(layer, list, EnsureAxis(ScaleX(layer)), EnsureAxis(ScaleY(layer)), shown);
    if (changesPicture) {
        MarkPlotDirty();
        RequestRepaint();
    }
}

int LayerChart::LayerGuideCount(int layer) const
{
    return guides ? guides->Count(layer) : 0;
}

void LayerChart::SetBackdrop(ChartBackdrop b)
{
    if (!SameLegend(backdrop.legend, b.legend))
        MarkPlotDirty(); // the legend is drawn with the axes
    backdrop = std::move(b);
    // The backdrop lives in the picture under the traces; taking it anew is all it needs.
    pictureStale = true;
    RequestRepaint();
}

std::vector<ChartRange> LayerChart::Ranges() const
{
    std::vector<ChartRange> ranges;
    ranges.reserve(LayerCount);
    for (int layer = 1; layer <= LayerCount; ++layer) {
        const ChartScale &sx = ScaleX(layer);
        const ChartScale &sy = ScaleY(layer);
        ranges.push_back(
            {sx.RangeLow(), sx.RangeHigh(), sy.RangeLow(), sy.RangeHigh(), LayerWorldShown(layer)});
    }
    return ranges;
}

int LayerChart::ElementCount(int layer) const
{
    return ValidLayer(layer) ? static_cast<int>(LayerAt(layer).elements.size()) : 0;
}

int LayerChart::ElementCapacity(int layer) const
{
    return ValidLayer(layer) ? static_cast<int>(LayerAt(layer).elements.capacity()) : 0;
}

const std::vector<ChartElement> &LayerChart::Elements(int layer) const
{
    static const std::vector<ChartElement> none;
    return ValidLayer(layer) ? LayerAt(layer).elements : none;
}

QRect LayerChart::PlotRect() const
{
    return rect().marginsRemoved(margins);
}

QCustomPlot *LayerChart::Plot() const
{
    return plot;
}

QPointF LayerChart::WorldToPixel(int layer, QPointF world) const
{
    const Mapping m(PlotRect(), ScaleX(layer), ScaleY(layer));
    if (!m.valid)
        return {};
    return {m.PixelX(world.x()), m.PixelY(world.y())};
}

QPointF LayerChart::PixelToWorld(int layer, QPointF pixel) const
{
    const Mapping m(PlotRect(), ScaleX(layer), ScaleY(layer));
    if (!m.valid)
        return {};
    return {m.WorldX(pixel.x()), m.WorldY(pixel.y())};
}

void LayerChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    plot->setGeometry(rect());
    // QCustomPlot takes its size from its own resize event, which a hidden widget only gets when
    // shown; the axes must fit the plotting area before that too.
    plot->setViewport(rect());
    overlay->setGeometry(PlotRect());
    InvalidateAllCaches();
    MarkLayoutDirty();
}

void LayerChart::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        if (!captionFontSet)
            captionItem->setFont(font());
        for (auto &s : scalesX)
            s->ApplyToAxis();
        for (auto &s : scalesY)
            s->ApplyToAxis();
        MarkLayoutDirty();
    }
}

bool LayerChart::eventFilter(QObject *watched, QEvent *event)
{
    // QCustomPlot keeps mouse events to itself (WA_NoMousePropagation), a context menu request
    // included: the chart takes it as its own, so its context menu policy applies.
    if (watched == plot && event->type() == QEvent::ContextMenu) {
        auto *request = static_cast<QContextMenuEvent *>(event);
        QContextMenuEvent own(request->reason(), plot->mapTo(this, request->pos()),
                              request->globalPos(), request->modifiers());
        QCoreApplication::sendEvent(this, &own);
        request->setAccepted(own.isAccepted());
        return true;
    }
    // A paint the window system asks for shows the present axes, even while a tick has painting
    // suppressed; the replot also schedules the one extra paint that puts them on screen.
    if (watched == plot && event->type() == QEvent::Paint) {
        ReplotIfDirty();
        if (hasFocus()) {
            // QCustomPlot paints the whole widget; the frame goes over it, around the chart.
            static_cast<QObject *>(plot)->event(event);
            QPainter painter(plot);
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.backgroundColor = palette().color(QPalette::Window);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LayerChart::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    plot->update();
    if (probe.x() >= 0)
        overlay->update(ProbeRect());
}

void LayerChart::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    plot->update();
    if (probe.x() >= 0)
        overlay->update(ProbeRect());
}

QRect LayerChart::ProbeRect() const
{
    const QPoint at = probe - overlay->pos();
    return {at.x() - 4, at.y() - 4, 9, 9};
}

void LayerChart::keyPressEvent(QKeyEvent *event)
{
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    QPoint move;
    switch (event->key()) {
    case Qt::Key_Left:
        move = {-step, 0};
        break;
    case Qt::Key_Right:
        move = {step, 0};
        break;
    case Qt::Key_Up:
        move = {0, -step};
        break;
    case Qt::Key_Down:
        move = {0, step};
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const QRect area = PlotRect();
    if (area.isEmpty())
        return;
    const QRect before = probe.x() >= 0 ? ProbeRect() : QRect();
    if (probe.x() < 0 || !area.contains(probe))
        probe = area.center();
    else
        probe += move;
    probe.setX(std::clamp(probe.x(), area.left(), area.right()));
    probe.setY(std::clamp(probe.y(), area.top(), area.bottom()));
    overlay->update(before | ProbeRect());
    const Mapping m(area, ScaleX(activeLayer), ScaleY(activeLayer));
    const double x = m.valid ? m.WorldX(probe.x()) : 0;
    const double y = m.valid ? m.WorldY(probe.y()) : 0;
    emit OnMouseMoveInChart(true, event->modifiers(), Qt::NoButton, x, y);
}

ChartScaleReports LayerChart::ScaleReports()
{
    ChartScaleReports reports;
    reports.rangeChanged = [this](ChartScale &scale) { ScaleRangeChanged(scale); };
    reports.lookChanged = [this](ChartScale &scale) { ScaleLookChanged(scale); };
    reports.font = [this] { return font(); };
    return reports;
}

void LayerChart::ScaleRangeChanged(ChartScale &scale)
{
    scale.ApplyToAxis();
    InvalidateCache(scale.layer);
    MarkLayoutDirty();
    if (scale.horizontal)
        PropagateX(scale.layer, 1);
}

void LayerChart::PropagateX(int layer, int depth)
{
    // The depth bound keeps a loop of joined layers from recursing forever.
    if (depth > LayerCount)
        return;
    const ChartScale &controller = ScaleX(layer);
    for (int other = 1; other <= LayerCount; ++other) {
        if (other == layer || LayerAt(other).xControlledBy != layer)
            continue;
        ChartScale &follower = ScaleX(other);
        if (follower.low == controller.low && follower.high == controller.high)
            continue;
        follower.SetRangeSilently(controller.low, controller.high);
        InvalidateCache(other);
        MarkLayoutDirty();
        PropagateX(other, depth + 1);
    }
}

void LayerChart::ScaleLookChanged(ChartScale &scale)
{
    if (scale.axis) {
        const QCPAxis::AxisType wanted = scale.side == ScaleSide::Left ? QCPAxis::atLeft
            : scale.side == ScaleSide::Right                           ? QCPAxis::atRight
            : scale.side == ScaleSide::Top                             ? QCPAxis::atTop
                                                                       : QCPAxis::atBottom;
        if (scale.axis->axisType() != wanted) {
            axisRect->removeAxis(scale.axis);
            scale.axis = nullptr;
            EnsureAxis(scale);
            for (int i = 1; i <= CrossHairCount; ++i)
                PlaceCrossHair(i);
        }
    } else if (scale.visible) {
        EnsureAxis(scale);
    }
    scale.ApplyToAxis();
    if (scale.horizontal)
        WorldShownChanged(scale.layer);
    MarkLayoutDirty();
}

bool LayerChart::LayerWorldShown(int layer) const
{
    return ValidLayer(layer) && (LayerAt(layer).visible || ScaleX(layer).Visible());
}

void LayerChart::WorldShownChanged(int layer)
{
    // The cross-hairs and the backdrop's traces of the layer follow whether its world is shown.
    for (int i = 1; i <= CrossHairCount; ++i)
        if (crossHairs[static_cast<std::size_t>(i - 1)].layer == layer)
            PlaceCrossHair(i);
    if (!backdrop.Empty())
        MarkPlotDirty();
}

bool LayerChart::CrossHairShown(int index) const
{
    if (index < 1 || index > CrossHairCount)
        return false;
    const CrossHair &c = crossHairs[static_cast<std::size_t>(index - 1)];
    return c.on && c.line && c.line->visible();
}

QCPAxis *LayerChart::EnsureAxis(ChartScale &scale)
{
    if (!scale.axis) {
        const QCPAxis::AxisType type = scale.side == ScaleSide::Left ? QCPAxis::atLeft
            : scale.side == ScaleSide::Right                         ? QCPAxis::atRight
            : scale.side == ScaleSide::Top                           ? QCPAxis::atTop
                                                                     : QCPAxis::atBottom;
        scale.axis = axisRect->addAxis(type);
        scale.axis->setLayer(QStringLiteral("axes"));
        scale.ApplyToAxis();
    }
    return scale.axis;
}

void LayerChart::InvalidateCache(int layer)
{
    LayerAt(layer).cacheValid = false;
}

void LayerChart::InvalidateAllCaches()
{
    for (Layer &l : layers)
        l.cacheValid = false;
}

void LayerChart::MarkPlotDirty()
{
    plotDirty = true;
}

void LayerChart::MarkLayoutDirty()
{
    layoutDirty = true;
    plotDirty = true;
}

void LayerChart::RequestRepaint()
{
    if (suppress || flushQueued)
        return;
    flushQueued = true;
    // Deferred, so that the other settings the same handler changes show with it.
    QTimer::singleShot(0, this, [this] {
        flushQueued = false;
        if (!suppress)
            Flush();
    });
}

void LayerChart::Flush()
{
    const QRect dirty = PrepareFrame();
    if (!dirty.isEmpty())
        overlay->update(dirty);
}

QRect LayerChart::PrepareFrame()
{
    preparingFrame = true;
    ReplotIfDirty();
    preparingFrame = false;
    const QSize size = PlotRect().size().expandedTo(QSize(1, 1));
    // On a high-density screen the frame has the screen's resolution, so that QCustomPlot's lines
    // stay sharp; the traces are scaled up into it.
    const int scale = std::max(1, static_cast<int>(std::ceil(overlay->devicePixelRatioF())));
    if (frame.size() != size * scale || frameScale != scale) {
        frameScale = scale;
        frame = QImage(size * scale, QImage::Format_RGB32);
        frame.setDevicePixelRatio(scale);
        plotPicture = frame;
        plotPicture.detach();
        pictureStale = true;
    }
    if (pictureStale) {
        pictureStale = false;
        TakePlotPicture();
        frameStale = true;
    }
    QRect dirty = CatchUp();
    if (frameStale) {
        frameStale = false;
        dirty = QRect(QPoint(0, 0), size);
        dirtyPieces.assign(1, dirty);
    }
    for (const QRect &piece : dirtyPieces)
        ComposeFrame(piece);
    return dirty;
}

void LayerChart::TakePlotPicture()
{
    plotPicture.fill(Qt::white);
    QCPPainter painter(&plotPicture);
    painter.translate(-PlotRect().topLeft());
    plot->PaintBuffers(&painter);
    if (!backdrop.Empty()) {
        ++backdropPaints;
        PaintBackdrop(painter, PlotRect(), backdrop, Ranges());
    }
}

void LayerChart::ComposeFrame(const QRect &area)
{
    const int s = frameScale;
    const QRect target = QRect(area.topLeft() * s, area.size() * s) & frame.rect();
    if (target.isEmpty())
        return;
    // Bottom layer first: layer 1 ends up on top, as the run cycle draws it last in every tick.
    std::array<const QImage *, LayerCount> shown {};
    std::size_t count = 0;
    const QSize logical = frame.size() / s;
    for (int layer = LayerCount; layer >= 1; --layer) {
        const Layer &l = LayerAt(layer);
        if (l.visible && l.cacheValid && l.cache.size() == logical)
            shown[count++] = &l.cache;
    }
    auto row = [](const QImage &image, int y) {
        return reinterpret_cast<const QRgb *>(image.constBits() + y * image.bytesPerLine());
    };
    uchar *const frameBits = frame.bits();
    const qsizetype frameStride = frame.bytesPerLine();
    const int left = target.left();
    const int right = target.right();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(frameBits + y * frameStride);
        const QRgb *under = row(plotPicture, y);
        std::copy(under + left, under + right + 1, out + left);
        for (std::size_t i = 0; i < count; ++i) {
            const QRgb *trace = row(*shown[i], y / s);
            if (s == 1) {
                for (int x = left; x <= right; ++x)
                    out[x] = Over(trace[x], out[x]);
            } else {
                for (int x = left; x <= right; ++x)
                    out[x] = Over(trace[x / s], out[x]);
            }
        }
    }
}

void LayerChart::ReplotIfDirty()
{
    SyncGeometry();
    if (!plotDirty)
        return;
    plotDirty = false;
    if (layoutDirty)
        LayOutTexts();
    plot->replot(QCustomPlot::rpQueuedRefresh);
}

void LayerChart::SyncGeometry()
{
    // A hidden widget gets its resize events only when shown; painting and grabbing must not
    // wait for that.
    if (plot->geometry() != rect()) {
        plot->setGeometry(rect());
        plot->setViewport(rect());
        MarkLayoutDirty();
    }
    if (overlay->geometry() != PlotRect())
        overlay->setGeometry(PlotRect());
}

QRect LayerChart::CatchUp()
{
    SyncGeometry();
    const QRect area = PlotRect();
    const QSize size = area.size().expandedTo(QSize(1, 1));
    // The frame is composed in one rectangle per layer (the traces of a tick lie apart
    // vertically, and their common box would be many times their sum), but the overlay repaints
    // the one rectangle around them all: they advance along the same few columns, so copying the
    // box costs next to nothing, and a repaint clipped to a single rectangle stays a plain copy,
    // where a region of several would send it through Qt's span functions, which hand tall
    // regions to worker threads and so would wake them at every tick.
    dirtyPieces.clear();
    QRect dirty;
    for (int layer = 1; layer <= LayerCount; ++layer) {
        Layer &l = LayerAt(layer);
        // A hidden layer catches up when it is shown again; until then it costs nothing.
        if (!l.visible || (l.cache.isNull() && l.elements.empty()))
            continue;
        if (!l.cacheValid || l.cache.size() != size) {
            // A new cache had nothing on screen: only what gets painted into it needs showing.
            const bool shown = !l.cache.isNull();
            if (l.cache.size() != size)
                l.cache = QImage(size, QImage::Format_ARGB32_Premultiplied);
            l.cache.fill(Qt::transparent);
            l.painted = 0;
            l.penValid = false;
            l.cacheValid = true;
            if (shown && !l.elements.empty())
                ++cacheRebuilds;
            if (l.visible && shown) {
                dirty = QRect(QPoint(0, 0), size);
                dirtyPieces.push_back(dirty);
            }
        }
        const QRect painted = PaintPending(layer);
        if (l.visible && !painted.isEmpty()) {
            dirty |= painted;
            dirtyPieces.push_back(painted);
        }
    }
    return dirty;
}

QRect LayerChart::PaintPending(int layer)
{
    Layer &l = LayerAt(layer);
    if (l.painted >= l.elements.size())
        return {};
    // The cache covers the plotting area, so it is drawn in coordinates relative to its corner.
    const QRect area(QPoint(0, 0), l.cache.size());
    const Mapping m(area, ScaleX(layer), ScaleY(layer));
    QRect dirty;
    for (std::size_t k = l.painted; k < l.elements.size(); ++k) {
        const ChartElement &e = l.elements[k];
        const bool finite = std::isfinite(e.x) && std::isfinite(e.y);
        const bool drawFrom = l.penValid;
        l.penValid = finite;
        const double fromX = l.penX;
        const double fromY = l.penY;
        l.penX = e.x;
        l.penY = e.y;
        if (e.kind == ChartElement::Kind::MoveTo || !finite || !drawFrom || !m.valid)
            continue;
        double x0 = m.PixelX(fromX);
        double y0 = m.PixelY(fromY);
        double x1 = m.PixelX(e.x);
        double y1 = m.PixelY(e.y);
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
            continue;
        const double pad = e.width + 1.0;
        if (!ClipSegment(x0, y0, x1, y1, -pad, -pad, area.width() + pad, area.height() + pad))
            continue;
        dirty |= PlotLine(l.cache, static_cast<int>(std::floor(x0)),
                          static_cast<int>(std::floor(y0)), static_cast<int>(std::floor(x1)),
                          static_cast<int>(std::floor(y1)), e.color, e.width);
    }
    l.painted = l.elements.size();
    return dirty & area;
}

namespace {

// Whether box lies within bounds and keeps its distance from every box taken.
bool Free(const QRect &box, const QRect &bounds, const std::vector<QRect> &taken, int clearance)
{
    if (!bounds.contains(box))
        return false;
    for (const QRect &t : taken) {
        if (box.intersects(t.adjusted(-clearance, -clearance, clearance, clearance)))
            return false;
    }
    return true;
}

// Moves box along one direction by the fewest pixels that make it fit, its leading edge staying
// within [lo, hi]; false, and box unchanged, when no place there fits.
template<class Fits> bool SlideFree(QRect &box, bool horizontal, int lo, int hi, Fits fits)
{
    const int start = horizontal ? box.left() : box.top();
    const int reach = std::max(start - lo, hi - start);
    for (int d = 0; d <= reach; ++d) {
        for (const int pos : {start + d, start - d}) {
            if (pos < lo || pos > hi)
                continue;
            QRect moved = box;
            if (horizontal)
                moved.moveLeft(pos);
            else
                moved.moveTop(pos);
            if (fits(moved)) {
                box = moved;
                return true;
            }
        }
    }
    return false;
}

// The box QCustomPlot gives a text of this font (the size its axis painter and text items use).
QSize TextSize(QFont font, const QString &text)
{
    // QCustomPlot's own correction for fonts given in points, which it measures this way.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + 0.05);
    return QFontMetrics(font)
        .boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignHCenter, text)
        .size();
}

bool SameTicks(const QCPAxis *a, const QCPAxis *b)
{
    return a->range() == b->range() && a->tickVector() == b->tickVector()
        && a->tickVectorLabels() == b->tickVectorLabels()
        && a->tickLabelFont() == b->tickLabelFont();
}

} // namespace

void LayerChart::LayOutTexts()
{
    layoutDirty = false;
    const QRect area = PlotRect();
    const QRect bounds = rect();
    // Every shown scale's tick labels, as the coming replot draws them (a scale that printed its
    // labels once for two has none until they are generated again).
    for (int layer = 1; layer <= LayerCount; ++layer) {
        for (ChartScale *s : {&ScaleX(layer), &ScaleY(layer)}) {
            if (s->axis)
                s->axis->setTickLabels(true);
        }
    }
    plot->LayOut();
    const QList<QCPLayerable *> drawOrder = plot->layer(QStringLiteral("axes"))->children();

    struct Placed
    {
        ChartScale *scale;
        int reach; // outer edge of its line, ticks and tick labels, from the plotting area
        bool labelled; // prints the tick labels of the scales that share its place
    };
    std::vector<Placed> placed; // side by side, nearest the plotting area first
    std::vector<QRect> taken {area}; // the traces paint over whatever lies in the plotting area
    std::vector<QRect> captions;
    // Two captions on one line need a word's space between them to read as two.
    auto fits = [&](const QRect &box) {
        return Free(box, bounds, taken, Clearance) && Free(box, bounds, captions, CaptionSpacing);
    };

    // The tick labels of a scale at an offset, where QCustomPlot's axis painter puts them; those
    // it leaves out for touching the chart's edge are left out here too.
    auto tickLabels = [&](QCPAxis *axis, int offset, std::vector<QRect> *boxes) {
        const QVector<double> ticks = axis->tickVector();
        const QVector<QString> texts = axis->tickVectorLabels();
        const int distance = offset + TickOut + TickLabelGap;
        int thickness = 0;
        for (int i = 0; i < std::min(ticks.size(), texts.size()); ++i) {
            if (texts[i].isEmpty())
                continue;
            const QSize size = TextSize(axis->tickLabelFont(), texts[i]);
            const double at = axis->coordToPixel(ticks[i]);
            QRectF box(QPointF(0, 0), QSizeF(size));
            switch (axis->axisType()) {
            case QCPAxis::atLeft:
                box.moveTopRight(QPointF(area.left() - distance, at - size.height() / 2.0));
                break;
            case QCPAxis::atRight:
                box.moveTopLeft(QPointF(area.right() + distance, at - size.height() / 2.0));
                break;
            case QCPAxis::atTop:
                box.moveBottomLeft(QPointF(at - size.width() / 2.0, area.top() - distance));
                break;
            case QCPAxis::atBottom:
                box.moveTopLeft(QPointF(at - size.width() / 2.0, area.bottom() + distance));
                break;
            }
            const bool horizontal = axis->orientation() == Qt::Horizontal;
            if (horizontal ? box.left() < bounds.left() || box.right() > bounds.right()
                           : box.top() < bounds.top() || box.bottom() > bounds.bottom())
                continue;
            thickness = std::max(thickness, horizontal ? size.height() : size.width());
            if (boxes)
                boxes->push_back(box.toAlignedRect());
        }
        return thickness;
    };

    // Scales, side by side outward from the plotting area. Labels printed once for two are
    // switched off only afterwards, as that clears them for the comparison with a third.
    std::vector<QCPAxis *> silenced;
    for (const ScaleSide side :
         {ScaleSide::Left, ScaleSide::Right, ScaleSide::Bottom, ScaleSide::Top}) {
        std::vector<ChartScale *> onSide;
        for (int layer = 1; layer <= LayerCount; ++layer) {
            for (ChartScale *s : {&ScaleX(layer), &ScaleY(layer)}) {
                if (s->axis && s->visible && s->side == side)
                    onSide.push_back(s);
            }
        }
        std::stable_sort(
            onSide.begin(), onSide.end(),
            [](const ChartScale *a, const ChartScale *b) { return a->offset < b->offset; });
        const std::size_t first = placed.size();
        int sideReach = 0; // outer edge of the scales placed on this side so far
        for (ChartScale *s : onSide) {
            int offset = s->offset;
            bool labelled = true;
            Placed *twin = nullptr;
            for (std::size_t k = first; k < placed.size(); ++k) {
                Placed &p = placed[k];
                if (p.labelled && p.scale->offset == s->offset && SameTicks(p.scale->axis, s->axis))
                    twin = &p;
            }
            if (twin) {
                // The same numbers at the same place: print them once, in the colour of the
                // scale drawn last, as the user saw them before.
                offset = twin->scale->placedOffset;
                if (drawOrder.indexOf(twin->scale->axis) < drawOrder.indexOf(s->axis)) {
                    twin->labelled = false;
                    silenced.push_back(twin->scale->axis);
                } else {
                    labelled = false;
                    silenced.push_back(s->axis);
                }
            } else if (placed.size() > first) {
                offset = std::max(offset, sideReach + Clearance + 1);
            }
            s->placedOffset = offset;
            s->axis->setOffset(offset);
            const int labels = tickLabels(s->axis, offset, nullptr);
            const int reach = offset + TickOut + (labels ? TickLabelGap + labels : 0);
            sideReach = std::max(sideReach, reach);
            placed.push_back({s, reach, labelled});
        }
    }
    for (QCPAxis *axis : silenced)
        axis->setTickLabels(false);
    for (const Placed &p : placed) {
        QCPAxis *axis = p.scale->axis;
        if (axis->tickLabels())
            tickLabels(axis, p.scale->placedOffset, &taken);
        // The line and its ticks.
        const int off = p.scale->placedOffset;
        switch (axis->axisType()) {
        case QCPAxis::atLeft:
            taken.emplace_back(area.left() - off - TickOut, area.top(), TickOut + 1, area.height());
            break;
        case QCPAxis::atRight:
            taken.emplace_back(area.right() + off, area.top(), TickOut + 2, area.height());
            break;
        case QCPAxis::atTop:
            taken.emplace_back(area.left(), area.top() - off - TickOut - 1, area.width(),
                               TickOut + 2);
            break;
        case QCPAxis::atBottom:
            taken.emplace_back(area.left(), area.bottom() + off, area.width(), TickOut + 1);
            break;
        }
    }

    auto show = [](QCPItemText *item, const QRect &box, double rotation) {
        item->position->setCoords(box.left() + box.width() / 2.0, box.top() + box.height() / 2.0);
        item->setPositionAlignment(Qt::AlignCenter);
        item->setRotation(rotation);
        item->setVisible(true);
    };

    // The chart caption at its anchor, moved toward the anchor edge only when tick labels or a
    // scale cover it.
    if (!caption.isEmpty()) {
        const QSize size = TextSize(captionItem->font(), caption);
        double x = bounds.width() / 2.0 + captionOffset.x();
        if (captionAnchor & Qt::AlignLeft)
            x = captionOffset.x();
        else if (captionAnchor & Qt::AlignRight)
            x = bounds.width() - captionOffset.x();
        double y = bounds.height() / 2.0 + captionOffset.y() - size.height() / 2.0;
        if (captionAnchor & Qt::AlignTop)
            y = captionOffset.y() - size.height();
        else if (captionAnchor & Qt::AlignBottom)
            y = bounds.height() - captionOffset.y();
        if (captionJustify & Qt::AlignRight)
            x -= size.width();
        else if (captionJustify & Qt::AlignHCenter)
            x -= size.width() / 2.0;
        QRect box(QPoint(qRound(x), qRound(y)), size);
        if (!fits(box)) {
            if (captionAnchor & Qt::AlignBottom)
                SlideFree(box, false, box.top(), bounds.bottom() - size.height() + 1, fits);
            else if (captionAnchor & Qt::AlignTop)
                SlideFree(box, false, bounds.top(), box.top(), fits);
        }
        show(captionItem, box, 0);
        captions.push_back(box);
    } else {
        captionItem->setVisible(false);
    }

    // Scale captions, those of the scales nearest the plotting area first.
    for (int layer = 1; layer <= LayerCount; ++layer) {
        for (ChartScale *s : {&ScaleX(layer), &ScaleY(layer)}) {
            if (s->captionItem)
                s->captionItem->setVisible(false);
        }
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return a.scale->placedOffset < b.scale->placedOffset;
    });
    for (const Placed &p : placed) {
        ChartScale &s = *p.scale;
        if (s.caption.isEmpty())
            continue;
        if (!s.captionItem) {
            s.captionItem = new QCPItemText(plot);
            s.captionItem->setClipToAxisRect(false);
            s.captionItem->position->setType(QCPItemPosition::ptAbsolute);
            s.captionItem->setPadding(QMargins());
        }
        QCPItemText *item = s.captionItem;
        item->setText(s.caption);
        item->setFont(s.captionFontSet ? s.captionFont : font());
        item->setColor(s.captionColor);
        const QSize size = TextSize(item->font(), s.caption);
        const int distance = p.reach + CaptionGap;
        const bool vertical = s.side == ScaleSide::Left || s.side == ScaleSide::Right;
        // Beside the tick labels, centred along the scale; vertical text reads upward on the
        // left, downward on the right, as QCustomPlot sets axis labels.
        QRect box;
        double rotation = 0;
        switch (s.side) {
        case ScaleSide::Left:
            box = QRect(area.left() - distance - size.height(),
                        area.top() + (area.height() - size.width()) / 2, size.height(),
                        size.width());
            rotation = -90;
            break;
        case ScaleSide::Right:
            box = QRect(area.right() + distance, area.top() + (area.height() - size.width()) / 2,
                        size.height(), size.width());
            rotation = 90;
            break;
        case ScaleSide::Bottom:
            box = QRect(area.left() + (area.width() - size.width()) / 2, area.bottom() + distance,
                        size.width(), size.height());
            break;
        case ScaleSide::Top:
            box = QRect(area.left() + (area.width() - size.width()) / 2,
                        area.top() - distance - size.height(), size.width(), size.height());
            break;
        }
        if (!fits(box)) {
            QRect along = box;
            if (SlideFree(along, !vertical, vertical ? bounds.top() : bounds.left(),
                          vertical ? bounds.bottom() - along.height() + 1
                                   : bounds.right() - along.width() + 1,
                          fits)) {
                box = along;
            } else if (vertical) {
                // Level, in the margin above the plotting area, flush with the scale's side.
                QRect level(0, std::max(bounds.top(), area.top() - CaptionGap - size.height()),
                            size.width(), size.height());
                if (s.side == ScaleSide::Right)
                    level.moveRight(area.right());
                else
                    level.moveLeft(area.left());
                if (SlideFree(level, true, bounds.left(), bounds.right() - level.width() + 1,
                              fits)) {
                    box = level;
                    rotation = 0;
                }
            }
        }
        show(item, box, rotation);
        captions.push_back(box);
    }
}

void LayerChart::PlaceCrossHair(int index)
{
    CrossHair &c = crossHairs[static_cast<std::size_t>(index - 1)];
    if (!c.on) {
        if (c.line)
            c.line->setVisible(false);
        return;
    }
    QCPAxis *xAxis = EnsureAxis(ScaleX(c.layer));
    QCPAxis *yAxis = EnsureAxis(ScaleY(c.layer));
    if (!c.line) {
        c.line = new QCPItemLine(plot);
        c.line->setClipToAxisRect(true);
        c.line->setClipAxisRect(axisRect);
        for (QCPItemPosition *p : {c.line->start, c.line->end}) {
            p->setTypeX(QCPItemPosition::ptPlotCoords);
            p->setTypeY(QCPItemPosition::ptAxisRectRatio);
            p->setAxisRect(axisRect);
        }
    }
    // A line at a time of a layer whose time axis is hidden (the phase portrait's display) has
    // no place in the plane on show.
    c.line->setVisible(LayerWorldShown(c.layer));
    c.line->setPen(QPen(c.color, c.width));
    c.line->start->setAxes(xAxis, yAxis);
    c.line->end->setAxes(xAxis, yAxis);
    c.line->start->setCoords(c.posX, 0);
    c.line->end->setCoords(c.posX, 1);
}

void LayerChart::HandleMouseMove(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const bool inside = PlotRect().contains(pos.toPoint());
    if (inside != inPlotArea) {
        inPlotArea = inside;
        if (inside)
            plot->setCursor(Qt::CrossCursor);
        else
            plot->unsetCursor();
    }
    const Mapping m(PlotRect(), ScaleX(activeLayer), ScaleY(activeLayer));
    const double x = m.valid ? m.WorldX(pos.x()) : 0;
    const double y = m.valid ? m.WorldY(pos.y()) : 0;
    emit OnMouseMoveInChart(inside, event->modifiers(), event->buttons(), x, y);
}
