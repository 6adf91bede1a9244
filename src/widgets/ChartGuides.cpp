// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartGuides.h"

#include <qcustomplot.h>

namespace {

// QCustomPlot clips each layerable to its clip rectangle moved up by one pixel, which lets a
// curve leaving the plotting area at the top draw the row just above it. That row lies outside
// the chart's overlay, in QCustomPlot's own picture around the plotting area, which the guides
// must leave alone; so the guides' clip rectangle is moved down by the same pixel.
class GuideCurve : public QCPCurve
{
public:
    using QCPCurve::QCPCurve;

protected:
    QRect clipRect() const override { return QCPCurve::clipRect().translated(0, 1); }
};

QCPScatterStyle::ScatterShape Shape(ChartGuide::Marker marker)
{
    switch (marker) {
    case ChartGuide::Marker::None:
        return QCPScatterStyle::ssNone;
    case ChartGuide::Marker::Circle:
        return QCPScatterStyle::ssCircle;
    case ChartGuide::Marker::Diamond:
        return QCPScatterStyle::ssDiamond;
    case ChartGuide::Marker::Square:
        return QCPScatterStyle::ssSquare;
    case ChartGuide::Marker::Triangle:
        return QCPScatterStyle::ssTriangle;
    case ChartGuide::Marker::Cross:
        return QCPScatterStyle::ssCross;
    case ChartGuide::Marker::Plus:
        return QCPScatterStyle::ssPlus;
    }
    return QCPScatterStyle::ssNone;
}

} // namespace

ChartGuides::ChartGuides(QCustomPlot *plot, QCPAxisRect *axisRect)
    : plot(plot)
    , axisRect(axisRect)
{
    // The legend lists only the guides that carry a text, and this object decides which.
    plot->setAutoAddPlottableToLegend(false);
}

void ChartGuides::Set(int layer, const std::vector<ChartGuide> &guides, QCPAxis *xAxis,
                      QCPAxis *yAxis, bool shown)
{
    if (layer < 1 || layer > LayerCount)
        return;
    LayerGuides &l = layers[std::size_t(layer - 1)];
    for (QCPCurve *curve : l.curves)
        plot->removePlottable(curve);
    l.curves.clear();
    l.shown = shown;
    for (const ChartGuide &guide : guides) {
        QCPCurve *curve = new GuideCurve(xAxis, yAxis);
        QVector<double> x;
        QVector<double> y;
        x.reserve(guide.points.size());
        y.reserve(guide.points.size());
        for (const QPointF &p : guide.points) {
            x.push_back(p.x());
            y.push_back(p.y());
        }
        curve->setData(x, y);
        curve->setPen(guide.pen);
        curve->setLineStyle(guide.pen.style() == Qt::NoPen ? QCPCurve::lsNone : QCPCurve::lsLine);
        curve->setScatterStyle(QCPScatterStyle(Shape(guide.marker), guide.markerColor,
                                               guide.markerFill, guide.markerSize));
        curve->setName(guide.legend);
        curve->setVisible(shown);
        // Only what the user needs named goes into the legend; the legend is made on first need.
        if (!guide.legend.isEmpty()) {
            if (!legend) {
                legend = new QCPLegend;
                // Kept off the plotting area's edges: what lies outside it is QCustomPlot's own
                // picture, not the overlay's, and must not change with the guides.
                axisRect->insetLayout()->setAutoMargins(QCP::msNone);
                axisRect->insetLayout()->setMargins(QMargins(3, 3, 3, 3));
                axisRect->insetLayout()->addElement(legend, Qt::AlignTop | Qt::AlignLeft);
                legend->setAntialiased(false);
                legend->setLayer(QStringLiteral("legend"));
                legend->setBrush(QColor(255, 255, 255, 220));
                legend->setBorderPen(QPen(QColor(160, 160, 160)));
                QFont small = legend->font();
                small.setPointSizeF(small.pointSizeF() * 0.8);
                legend->setFont(small);
                legend->setRowSpacing(0);
                legend->setIconSize(14, 10);
                legend->setMargins(QMargins(4, 2, 4, 2));
            }
            curve->addToLegend(legend);
        }
        l.curves.push_back(curve);
    }
    UpdateLegend();
}

bool ChartGuides::SetShown(int layer, bool shown)
{
    if (layer < 1 || layer > LayerCount)
        return false;
    LayerGuides &l = layers[std::size_t(layer - 1)];
    if (l.shown == shown)
        return false;
    l.shown = shown;
    for (QCPCurve *curve : l.curves)
        curve->setVisible(shown);
    UpdateLegend();
    return !l.curves.empty();
}

int ChartGuides::Count(int layer) const
{
    if (layer < 1 || layer > LayerCount)
        return 0;
    return int(layers[std::size_t(layer - 1)].curves.size());
}

void ChartGuides::UpdateLegend()
{
    if (!legend)
        return;
    // The legend lists every named curve; those of hidden layers are taken out of it.
    bool any = false;
    for (const LayerGuides &l : layers) {
        for (QCPCurve *curve : l.curves) {
            if (curve->name().isEmpty())
                continue;
            if (l.shown) {
                curve->addToLegend(legend);
                any = true;
            } else {
                curve->removeFromLegend(legend);
            }
        }
    }
    legend->setVisible(any);
}
