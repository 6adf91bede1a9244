// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' plots: a legend beside the data, never on it; the wheel zooms, a drag pans, a
// double-click returns to what the program shows, and the program's updates keep the user's view.

#include "PlotInteraction.h"

#include <qcustomplot.h>

#include <QTest>
#include <QWheelEvent>

class tst_PlotInteraction : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void legendBesideTheData();
    void wheelZoomsDoubleClickResets();
    void dragPansClickDoesNot();

private:
    void Wheel(QPoint at, int delta);
    QPoint Middle() const { return plot->axisRect()->rect().center(); }

    QCustomPlot *plot = nullptr;
};

void tst_PlotInteraction::init()
{
    plot = new QCustomPlot;
    plot->resize(400, 300);
    QCPGraph *graph = plot->addGraph();
    graph->setName(QStringLiteral("instantaneous rate, last complete sweep"));
    for (int i = 0; i <= 100; ++i)
        graph->addData(i, 100 - i); // a point in every corner's reach
    plot->legend->setVisible(true);
    plot->xAxis->setRange(0, 100);
    plot->yAxis->setRange(0, 100);
    PlotInteraction::LegendAbove(plot);
    PlotInteraction::ZoomAndPan(plot);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot));
    plot->replot();
}

void tst_PlotInteraction::cleanup()
{
    delete plot;
    plot = nullptr;
}

void tst_PlotInteraction::Wheel(QPoint at, int delta)
{
    QWheelEvent wheel(at, plot->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
}

void tst_PlotInteraction::legendBesideTheData()
{
    const QRect legend = plot->legend->outerRect();
    const QRect data = plot->axisRect()->rect();
    QVERIFY(!legend.isEmpty());
    QVERIFY2(!legend.intersects(data), "the legend lies on the plotting area");
    QVERIFY(legend.bottom() < data.top());
}

void tst_PlotInteraction::wheelZoomsDoubleClickResets()
{
    QVERIFY(!PlotInteraction::Zoomed(plot));
    Wheel(Middle(), 120);
    const QCPRange zoomed = plot->xAxis->range();
    QVERIFY2(zoomed.size() < 100, qPrintable(QString::number(zoomed.size())));
    QVERIFY(PlotInteraction::Zoomed(plot));
    QTest::qWait(1); // the wheel's event has been handled

    // A refresh of the data sets the ranges again: the user's view stays, the new range is where
    // a double-click goes.
    plot->xAxis->setRange(0, 200);
    QCOMPARE(plot->xAxis->range().lower, zoomed.lower);
    QCOMPARE(plot->xAxis->range().upper, zoomed.upper);

    QTest::mouseDClick(plot, Qt::LeftButton, Qt::NoModifier, Middle());
    QVERIFY(!PlotInteraction::Zoomed(plot));
    QCOMPARE(plot->xAxis->range().lower, 0.0);
    QCOMPARE(plot->xAxis->range().upper, 200.0);
    QCOMPARE(plot->yAxis->range().upper, 100.0);
    // And the program's ranges apply again at once.
    QTest::qWait(1);
    plot->xAxis->setRange(0, 50);
    QCOMPARE(plot->xAxis->range().upper, 50.0);
}

void tst_PlotInteraction::dragPansClickDoesNot()
{
    const QPoint from = Middle();
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, from);
    QVERIFY(!PlotInteraction::Dragged(plot));
    QCOMPARE(plot->xAxis->range().lower, 0.0);

    QTest::qWait(1);
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(-60, 0)),
                     QPointF(plot->mapToGlobal(from + QPoint(-60, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, from + QPoint(-60, 0));
    QVERIFY(PlotInteraction::Dragged(plot));
    QVERIFY(PlotInteraction::Zoomed(plot));
    // Dragged to the left: later times come into view, the span stays.
    QVERIFY2(plot->xAxis->range().lower > 0,
             qPrintable(QString::number(plot->xAxis->range().lower)));
    QCOMPARE(plot->xAxis->range().size(), 100.0);
}

QTEST_MAIN(tst_PlotInteraction)
#include "tst_plotinteraction.moc"
