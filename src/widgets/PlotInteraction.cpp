// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotInteraction.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QMouseEvent>
#include <QTimer>

namespace {

// The view of one plot: the ranges the program set last (home) and those the user chose. A range
// that changes while a mouse or wheel event of the plot is handled is the user's; any other is
// the program's.
class PlotView : public QObject
{
public:
    explicit PlotView(QCustomPlot *plot)
        : QObject(plot)
        , plot(plot)
    {
        // ViewOf looks the view up by this name, so the two strings must match.
        setObjectName(QStringLiteral("plotView"));
        plot->installEventFilter(this);
        for (QCPAxisRect *rect : plot->axisRects())
            for (QCPAxis *axis : rect->axes()) {
                // Ranges in force now are the first home; an axis added later is not followed.
                home.insert(axis, axis->range());
                connect(axis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
                        [this, axis](const QCPRange &range) { Changed(axis, range); });
            }
    }

    // Stays set after the release until the next press, so a handler of the release can tell a
    // drag from a click.
    bool dragged = false;
    bool zoomed = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != plot)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            pressedAt = static_cast<QMouseEvent *>(event)->position().toPoint();
            dragged = false;
            UserEvent();
            break;
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Moves without the left button are not marked, so a range the program sets while the
            // pointer hovers still becomes home.
            if (mouse->buttons() & Qt::LeftButton) {
                // With a start distance of 10, a move of 6 right and 4 down already counts as a
                // drag.
                if ((mouse->position().toPoint() - pressedAt).manhattanLength()
                    >= QApplication::startDragDistance())
                    dragged = true;
                UserEvent();
            }
            break;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
            UserEvent();
            break;
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                Reset();
                // Swallowed here, so the plot does not handle the double click itself.
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void UserEvent()
    {
        byUser = true;
        // The plot handles the event right after this filter; what it changes then is the user's.
        QTimer::singleShot(0, this, [this] { byUser = false; });
    }

    void Changed(QCPAxis *axis, const QCPRange &range)
    {
        // setRange emits rangeChanged at once and comes back here; without this guard a restored
        // user range would be stored as home.
        if (restoring)
            return;
        if (byUser) {
            zoomed = true;
            user.insert(axis, range);
            return;
        }
        // Stored even while the user's view is kept: with home 0 to 10 and a user range of 2 to 4,
        // a program range of 0 to 20 becomes home, the axis returns to 2 to 4, and a double click
        // then shows 0 to 20.
        home.insert(axis, range);
        // The user's view stays while new data arrive.
        if (zoomed && user.contains(axis)) {
            restoring = true;
            axis->setRange(user.value(axis));
            restoring = false;
        }
    }

    void Reset()
    {
        zoomed = false;
        user.clear();
        // Keeps Changed from inserting into home while the loop walks it, and from marking the
        // plot zoomed again.
        restoring = true;
        for (auto it = home.cbegin(); it != home.cend(); ++it)
            it.key()->setRange(it.value());
        restoring = false;
        plot->replot(QCustomPlot::rpQueuedReplot);
    }

    QCustomPlot *plot;
    QHash<QCPAxis *, QCPRange> home;
    QHash<QCPAxis *, QCPRange> user;
    QPoint pressedAt;
    bool byUser = false;
    bool restoring = false;
};

const PlotView *ViewOf(const QCustomPlot *plot)
{
    return plot
        ? plot->findChild<PlotView *>(QStringLiteral("plotView"), Qt::FindDirectChildrenOnly)
        : nullptr;
}

} // namespace

namespace PlotInteraction {

void LegendAbove(QCustomPlot *plot, int columns)
{
    QCPLegend *legend = plot ? plot->legend : nullptr;
    if (!legend)
        return;
    // take releases the legend from its present layout without deleting it.
    if (QCPLayout *from = legend->layout())
        from->take(legend);
    QCPLayoutGrid *layout = plot->plotLayout();
    layout->insertRow(0);
    layout->addElement(0, 0, legend);
    // Beside a plot row of factor 1 this share is about a thousandth, so the legend row stays at
    // its minimum height.
    layout->setRowStretchFactor(0, 0.001);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    // Wrapping acts as entries are added: in an empty legend with 3 columns, five new ones stand
    // as three and two.
    legend->setWrap(columns);
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setMargins(QMargins(4, 2, 4, 0));
}

void ZoomAndPan(QCustomPlot *plot)
{
    // A second call leaves the existing view alone, with its home and user ranges.
    if (!plot || ViewOf(plot))
        return;
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    for (QCPAxisRect *rect : plot->axisRects()) {
        const QList<QCPAxis *> horizontal = rect->axes(QCPAxis::atBottom | QCPAxis::atTop);
        const QList<QCPAxis *> vertical = rect->axes(QCPAxis::atLeft | QCPAxis::atRight);
        rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
        rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
        rect->setRangeDragAxes(horizontal, vertical);
        rect->setRangeZoomAxes(horizontal, vertical);
    }
    // The plot owns the view as its parent and deletes it.
    new PlotView(plot);
}

bool Dragged(const QCustomPlot *plot)
{
    const PlotView *view = ViewOf(plot);
    return view && view->dragged;
}

// True after panning as well as zooming, until a double click resets the view.
bool Zoomed(const QCustomPlot *plot)
{
    const PlotView *view = ViewOf(plot);
    return view && view->zoomed;
}

} // namespace PlotInteraction
