#include "TraceOverlay.h"

#include "LayerChart.h"

#include <QPaintEvent>
#include <QPainter>

TraceOverlay::TraceOverlay(LayerChart *chart)
    : QWidget(chart)
    , chart(chart)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void TraceOverlay::paintEvent(QPaintEvent *event)
{
    // The window system may ask for a paint at any time; show the present state then.
    const QRect stale = chart->CatchUp();
    // One image draw per layer over the bounding rectangle of what needs painting.
    const QRect area = event->rect();
    QPainter painter(this);
    // Layer 1 ends up on top, as the run cycle draws it last in every tick.
    for (int layer = LayerChart::LayerCount; layer >= 1; --layer) {
        const LayerChart::Layer &l = chart->LayerAt(layer);
        if (l.visible && l.cacheValid && !l.cache.isNull())
            painter.drawImage(area.topLeft(), l.cache, area);
    }
    const QRegion unseen = QRegion(stale) - event->region();
    if (!unseen.isEmpty())
        update(unseen);
}
