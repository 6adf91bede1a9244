// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChartBackdrop.h"
#include "ChartGuide.h"
#include "ChartScale.h"

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPointF>
#include <QRect>
#include <QRgb>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class ChartGuides;
class ChartPlot;
class QCPAxisRect;
class QCPItemLine;
class QCPItemText;
class QCustomPlot;
class TraceOverlay;

// One element of a layer's display list, in world coordinates of its layer.
struct ChartElement
{
    enum class Kind : quint8 { MoveTo, DrawTo };
    Kind kind;
    quint8 width; // pixels
    QRgb color;
    double x;
    double y;
};

// A multi-layer scientific chart: 16 numbered layers, each with its own world coordinates (a
// horizontal and a vertical ChartScale) and a display list of move-to / draw-to elements kept
// until ClearGraf.
//
// Painting: automatic redraw is off. Drawing calls and setting changes only record; the chart
// repaints when SetSuppressPaint(false) is called (every time it is called) or when the window
// system asks for a repaint, and then shows the present state. SetLayerVisible is the exception:
// outside a suppressed stretch it repaints, as a visibility switch is expected to show at once;
// the repaint runs when control returns to the event loop, so that the scale and caption changes
// made by the same handler show with it.
//
// How it stays cheap: QCustomPlot draws the background, axes, captions and cross-hairs and
// replots only when one of those changed. The traces live in one raster cache per layer, the
// size of the plotting area. An opaque overlay over the plotting area shows a frame composed of
// what QCustomPlot drew there (taken after each replot) and the visible layers' caches, so a
// repaint of the traces is one image copy and QCustomPlot is not painted under it. Resuming
// painting paints only the elements added since the last paint into their layer's cache,
// composes and repaints only the rectangle they cover, so a tick costs the same at the end of a
// long sweep as at its start. A layer's cache is redrawn from its display list only when its range,
// the margins or the size change (the caption has no effect on the plotting area, so it redraws no
// trace); a hidden layer's cache is brought up to date when the layer is shown again.
//
// Lines are drawn without antialiasing, as blocks of width x width pixels along the Bresenham
// path between the ends, clipped to the plotting area; layer 1 lies on top of layer 2 and so on.
// Elements with a non-finite coordinate are kept in the list but break the line: nothing is drawn
// to or from them. The caches are kept at the widget's logical size (one pixel per unit on a
// high-density screen, scaled up there).
//
// A layer whose horizontal axis follows another (SetXControlledBy) may still be given its own
// horizontal range directly; that holds until the controlling layer's range next changes.
//
// Mouse: no zooming or panning. Every mouse move over the widget raises OnMouseMoveInChart with
// the position in world coordinates of the active layer (also when its scales are hidden).
// Inside the plotting area the widget's own cursor is a cross, elsewhere the default; as it is a
// widget cursor, not an application override, nothing needs resetting when the mouse leaves.
//
// Keyboard: with the focus (the owner decides whether the chart takes it) the arrow keys move a
// probe over the plotting area, one pixel a press or ten with Shift, starting from its centre; the
// probe shows as a small cross and every move raises OnMouseMoveInChart as a mouse move to that
// point would, with no button, so mouse readouts can be followed without a mouse. The style's
// focus frame is drawn around the chart while it has the focus. Neither costs a tick anything:
// the frame lies outside the plotting area, which ticks repaint.
//
// Layers are numbered 1 to LayerCount; calls with another layer number are ignored (getters
// return a neutral value, ScaleX / ScaleY a detached scale).
class LayerChart : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool SuppressPaint READ SuppressPaint WRITE SetSuppressPaint)
    Q_PROPERTY(int ActiveLayer READ ActiveLayer WRITE SetActiveLayer)

public:
    static constexpr int LayerCount = 16;
    static constexpr int CrossHairCount = 4;
    static constexpr int ElementBlock = 1000; // display lists grow by this many elements

    explicit LayerChart(QWidget *parent = nullptr);
    ~LayerChart() override;

    ChartScale &ScaleX(int layer);
    ChartScale &ScaleY(int layer);
    const ChartScale &ScaleX(int layer) const;
    const ChartScale &ScaleY(int layer) const;

    void SetSuppressPaint(bool suppress); // false: repaint once, showing every visible element
    bool SuppressPaint() const { return suppress; }

    void SetActiveLayer(int layer); // later drawing goes to this layer; default 1
    int ActiveLayer() const { return activeLayer; }
    void SetDataColor(const QColor &color); // default black
    QColor DataColor() const { return QColor(dataColor); }
    void SetLineWidth(int width); // pixels, 1 to 255 (clamped); default 1
    int LineWidth() const { return lineWidth; }

    // World coordinates of the active layer; each adds one element to its display list.
    void MoveTo(double x, double y);
    void DrawTo(double x, double y); // a line from the layer's last point in the present colour
    void ClearGraf(); // every element of every layer

    // Sets both ranges of a layer; the layers whose horizontal axis it controls follow.
    void SetRange(int layer, double lowX, double lowY, double highX, double highY);

    bool LayerVisible(int layer) const; // default true
    void SetLayerVisible(int layer, bool visible); // a hidden layer keeps its elements

    QString Caption() const { return caption; }
    void SetCaption(const QString &text);
    // The caption's place: anchor names the chart's edge or centre it hangs from (default
    // Qt::AlignHCenter | Qt::AlignBottom), offset moves it from there inward (x to the right of
    // a centre or left edge, leftward from a right edge; y down from a top edge or centre, upward
    // from a bottom edge), and justify says which end of the text sits at that point horizontally
    // (Qt::AlignRight: the text ends there). The text's top edge sits at the point when anchored
    // at the bottom, its bottom edge when anchored at the top. Default offset (30, 20),
    // justify Qt::AlignRight.
    //
    // Texts that would fall on each other are placed apart when the chart replots (see
    // LayOutTexts); the chart caption keeps its place unless tick labels cover it, and then
    // moves toward its anchor edge only as far as needed.
    void SetCaptionAnchor(Qt::Alignment anchor, QPoint offset, Qt::Alignment justify);
    void SetCaptionFont(const QFont &font);
    void SetCaptionColor(const QColor &color);

    // Pixels between the widget's edges and the plotting area; default (60, 20, 80, 40).
    void SetMargins(const QMargins &margins);
    QMargins Margins() const { return margins; }
    void SetPlotBackground(const QColor &color); // plotting area, default white
    void SetChartBackground(const QColor &color); // around it, default the palette's window

    // The horizontal axis of layer follows controllingLayer's: it takes that range at once and
    // follows every later change. controllingLayer == layer makes it independent again. Setting
    // a following layer's own horizontal range directly holds until its controller next changes.
    void SetXControlledBy(int layer, int controllingLayer);
    int XControlledBy(int layer) const;

    // Cross-hairs 1 to 4: a vertical line across the plotting area at a world x of its layer.
    void SetCrossHair(int index, int layer, bool on, const QColor &color, int width);
    void SetCrossHairPosX(int index, double x);
    double CrossHairPosX(int index) const;
    bool CrossHairOn(int index) const;
    // On, and drawn: a cross-hair of a layer hidden with its horizontal scale is not.
    bool CrossHairShown(int index) const;

    // Guides of a layer (ChartGuide): lines and markers in the layer's world coordinates, drawn
    // by QCustomPlot under every trace and shown while the layer is. Replaces the layer's guides
    // (an empty list removes them) and repaints once, as a setting change does; a tick never
    // redraws them.
    void SetLayerGuides(int layer, const std::vector<ChartGuide> &guides);
    int LayerGuideCount(int layer) const;

    // Traces that stay under the live ones, and their legend (ChartBackdrop): drawn once into the
    // picture under the traces whenever they are set or that picture is taken anew, never by a
    // tick. Replaces the present backdrop and repaints once, as a setting change does.
    void SetBackdrop(ChartBackdrop backdrop);
    const ChartBackdrop &Backdrop() const { return backdrop; }
    // How many times the backdrop has been drawn (for tests and benchmarks).
    int BackdropPaints() const { return backdropPaints; }
    // Every layer's world ranges, layer 1 first, as PaintBackdrop takes them.
    std::vector<ChartRange> Ranges() const;

    int ElementCount(int layer) const;
    int ElementCapacity(int layer) const; // reserved room, a multiple of ElementBlock
    const std::vector<ChartElement> &Elements(int layer) const;

    // How many times a layer's trace cache has been redrawn from its display list (for tests
    // and benchmarks: ticks, mouse and cross-hair moves must not add to it).
    int CacheRebuilds() const { return cacheRebuilds; }

    QRect PlotRect() const; // plotting area in widget coordinates
    // The QCustomPlot under the traces (axes, captions, cross-hairs and whatever else is drawn
    // with it), for pictures of the chart in other resolutions and as vectors (ChartExport).
    QCustomPlot *Plot() const;
    // The keyboard probe in widget coordinates; (-1, -1) until the arrow keys first move it.
    QPoint Probe() const { return probe; }
    QPointF WorldToPixel(int layer, QPointF world) const;
    QPointF PixelToWorld(int layer, QPointF pixel) const;

signals:
    void OnMouseMoveInChart(bool inChart, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons,
                            double x, double y);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class TraceOverlay;

    struct Layer
    {
        std::vector<ChartElement> elements;
        bool visible = true;
        int xControlledBy; // own number when independent
        // Raster cache of this layer's traces, the size of the plotting area.
        QImage cache;
        bool cacheValid = false;
        std::size_t painted = 0; // elements already painted into the cache
        bool penValid = false; // the cache's pen: where the next DrawTo starts, world coords
        double penX = 0;
        double penY = 0;
    };

    // Scale geometry, pixels: that of the scales, and how the texts keep apart.
    static constexpr int TickOut = ChartScale::TickOut;
    static constexpr int TickLabelGap = ChartScale::TickLabelGap;
    static constexpr int CaptionGap = 2; // tick labels to the scale's caption
    static constexpr int Clearance = 1; // clear pixels kept between two texts
    static constexpr int CaptionSpacing = 10; // between two captions side by side

    bool ValidLayer(int layer) const { return layer >= 1 && layer <= LayerCount; }
    Layer &LayerAt(int layer) { return layers[static_cast<std::size_t>(layer - 1)]; }
    const Layer &LayerAt(int layer) const { return layers[static_cast<std::size_t>(layer - 1)]; }
    void Append(ChartElement::Kind kind, double x, double y);

    // What each scale reports to the chart (ChartScaleReports).
    ChartScaleReports ScaleReports();
    void ScaleRangeChanged(ChartScale &scale);
    void ScaleLookChanged(ChartScale &scale);
    QCPAxis *EnsureAxis(ChartScale &scale);

    void PropagateX(int layer, int depth);
    // Places the scales and every caption so that no two texts fall on each other, keeping each
    // where it is declared as far as that allows:
    // - scales on one side stand clear of the tick labels of the scales nearer the plotting area
    //   (their declared offset is a minimum);
    // - a scale caption stands beside its tick labels, centred along the scale; where that place
    //   is taken it slides along the scale as little as it must (past the scale's end if need
    //   be, never out of the widget), and a vertical scale's caption that finds no room beside
    //   it is set level in the margin above the plotting area, flush with the scale's side;
    // - the chart caption moves only where tick labels cover it (see SetCaptionAnchor).
    // Runs before a replot, and only when a text, font, range, visibility or the size changed,
    // so a tick never pays for it.
    void LayOutTexts();
    void MarkLayoutDirty();
    void InvalidateCache(int layer);
    void InvalidateAllCaches();
    void MarkPlotDirty();
    void RequestRepaint(); // a deferred Flush, unless painting is suppressed
    void Flush(); // what resuming painting does
    void SyncGeometry();
    void ReplotIfDirty();
    // Brings every cache up to date; returns the overlay's dirty rectangle and leaves the pieces
    // of it that changed in dirtyPieces.
    QRect CatchUp();
    // Brings the composed frame up to date (replot, QCustomPlot's picture, caches); returns the
    // rectangle of the overlay that changed.
    QRect PrepareFrame();
    void TakePlotPicture(); // what QCustomPlot shows under the overlay, into plotPicture
    void ComposeFrame(const QRect &area); // overlay coordinates
    QRect PaintPending(int layer);
    void PlaceCrossHair(int index);
    // A layer's world is on show while the layer or its horizontal scale is: the phase portrait
    // hides both of the time layers, whose cross-hairs and backdrop traces then have no place.
    bool LayerWorldShown(int layer) const;
    void WorldShownChanged(int layer);
    void HandleMouseMove(QMouseEvent *event);
    QRect ProbeRect() const; // what the probe's cross covers, overlay coordinates

    std::array<Layer, LayerCount> layers;
    std::array<std::unique_ptr<ChartScale>, LayerCount> scalesX;
    std::array<std::unique_ptr<ChartScale>, LayerCount> scalesY;
    std::unique_ptr<ChartScale> detachedScale;

    struct CrossHair
    {
        int layer = 1;
        bool on = false;
        QColor color = Qt::black;
        int width = 1;
        double posX = 0;
        QCPItemLine *line = nullptr;
    };
    std::array<CrossHair, CrossHairCount> crossHairs;

    bool suppress = false;
    int activeLayer = 1;
    QRgb dataColor = qRgb(0, 0, 0);
    int lineWidth = 1;
    QString caption;
    Qt::Alignment captionAnchor = Qt::AlignHCenter | Qt::AlignBottom;
    QPoint captionOffset {30, 20};
    Qt::Alignment captionJustify = Qt::AlignRight;
    QMargins margins {60, 20, 80, 40};
    bool plotDirty = true;
    bool layoutDirty = true;
    bool frameStale = true; // the whole frame needs composing
    bool pictureStale = true; // QCustomPlot replotted since plotPicture was taken
    bool preparingFrame = false;
    bool flushQueued = false;
    bool captionFontSet = false;
    bool inPlotArea = false;
    QPoint probe {-1, -1};
    int cacheRebuilds = 0;
    ChartBackdrop backdrop;
    int backdropPaints = 0;

    // The overlay's frame and what QCustomPlot drew under it, both opaque, at frameScale times
    // the plotting area's logical size.
    QImage frame;
    QImage plotPicture;
    int frameScale = 1;
    std::vector<QRect> dirtyPieces; // kept, so a tick allocates nothing

    ChartPlot *plot;
    QCPAxisRect *axisRect;
    QCPItemText *captionItem;
    TraceOverlay *overlay;
    std::unique_ptr<ChartGuides> guides; // made on first use
};
