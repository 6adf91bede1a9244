// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceOverlay.h"

#include "LayerChart.h"

#include <QPaintEvent>
#include <QPainter>

TraceOverlay::TraceOverlay(LayerChart *chart)
    : QWidget(chart)
    , chart(chart)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every pixel comes from the chart's frame, so nothing under the overlay needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void TraceOverlay::paintEvent(QPaintEvent *event)
{
    // The window system may ask for a paint at any time; show the present state then.
    const QRect stale = chart->PrepareFrame();
    const QRect area = event->rect();
    const int s = chart->frameScale;
    QPainter painter(this);
    painter.drawImage(area.topLeft(), chart->frame, QRect(area.topLeft() * s, area.size() * s));
    // The keyboard probe, only while the chart has the focus; a tick's small repaint elsewhere
    // pays a comparison.
    if (chart->probe.x() >= 0 && chart->hasFocus()) {
        const QRect cross = chart->ProbeRect();
        if (area.intersects(cross)) {
            painter.setPen(palette().color(QPalette::Highlight));
            const QPoint c = cross.center();
            painter.drawLine(cross.left(), c.y(), cross.right(), c.y());
            painter.drawLine(c.x(), cross.top(), c.x(), cross.bottom());
        }
    }
    const QRegion unseen = QRegion(stale) - event->region();
    if (!unseen.isEmpty())
        update(unseen);
}
