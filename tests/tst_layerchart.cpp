// SPDX-License-Identifier: GPL-3.0-or-later
#include "LayerChart.h"

#include <QAccessible>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <qcustomplot.h>

#include <cmath>
#include <limits>

namespace {

// Counts the paints of a widget and collects the regions they covered.
class PaintProbe : public QObject
{
public:
    explicit PaintProbe(QWidget *w) { w->installEventFilter(this); }
    int count = 0;
    QRegion region;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++count;
            region += static_cast<QPaintEvent *>(e)->region();
        }
        return false;
    }
};

// True if a pixel of the colour lies within one pixel of p (lines are drawn without
// antialiasing, so the colour is exact; the tolerance covers the rounding of the rasteriser).
bool ColourNear(const QImage &image, QPointF p, QColor colour)
{
    const int cx = static_cast<int>(std::floor(p.x()));
    const int cy = static_cast<int>(std::floor(p.y()));
    for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x)
            if (image.rect().contains(x, y) && image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

int CountColour(const QImage &image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y).rgb() == colour.rgb();
    return n;
}

} // namespace

class TestLayerChart : public QObject
{
    Q_OBJECT

private slots:
    void rangesAndJoinedAxes();
    void joinedAxesLoopAndInvalidLayers();
    void displayListAndClear();
    void hiddenLayerKeepsElements();
    void plotRectMatchesAxes();
    void scalesOnOneSideStandApart();
    void mouseMapping_data();
    void mouseMapping();
    void crossHairs();
    void renderedSegment();
    void tickRepaintsOnlyItsRectangle();
    void screenMatchesFullRepaint();
    void nonFiniteAndHugeCoordinates();
    void legendAboveThePlottingArea();
    void accessibleName();
};

void TestLayerChart::rangesAndJoinedAxes()
{
    LayerChart chart;
    chart.SetRange(1, 0, -70, 1000, 40);
    QCOMPARE(chart.ScaleX(1).RangeLow(), 0.0);
    QCOMPARE(chart.ScaleX(1).RangeHigh(), 1000.0);
    QCOMPARE(chart.ScaleY(1).RangeLow(), -70.0);
    QCOMPARE(chart.ScaleY(1).RangeHigh(), 40.0);

    // Joining takes the controller's range at once; the vertical range stays the layer's own.
    chart.ScaleY(2).SetRangeLow(-10);
    chart.ScaleY(2).SetRangeHigh(110);
    chart.ScaleX(2).SetRangeHigh(1);
    chart.SetXControlledBy(2, 1);
    chart.SetXControlledBy(3, 1);
    QCOMPARE(chart.XControlledBy(2), 1);
    QCOMPARE(chart.ScaleX(2).RangeHigh(), 1000.0);
    QCOMPARE(chart.ScaleX(3).RangeHigh(), 1000.0);
    QCOMPARE(chart.ScaleY(2).RangeHigh(), 110.0);

    // ... and follows later changes, through SetRange and through the scale.
    chart.SetRange(1, 0, -70, 3000, 40);
    QCOMPARE(chart.ScaleX(2).RangeHigh(), 3000.0);
    QCOMPARE(chart.ScaleX(3).RangeHigh(), 3000.0);
    chart.ScaleX(1).SetRangeHigh(250);
    chart.ScaleX(1).SetRangeLow(5);
    QCOMPARE(chart.ScaleX(2).RangeHigh(), 250.0);
    QCOMPARE(chart.ScaleX(3).RangeLow(), 5.0);
    QCOMPARE(chart.ScaleX(4).RangeHigh(), 1.0); // layer 4 stays independent

    // A chain follows through; an independent layer again stops following.
    chart.SetXControlledBy(5, 3);
    QCOMPARE(chart.ScaleX(5).RangeHigh(), 250.0);
    chart.SetXControlledBy(3, 3);
    chart.ScaleX(1).SetRangeHigh(400);
    QCOMPARE(chart.ScaleX(2).RangeHigh(), 400.0);
    QCOMPARE(chart.ScaleX(3).RangeHigh(), 250.0);
    QCOMPARE(chart.ScaleX(5).RangeHigh(), 250.0);
}

void TestLayerChart::joinedAxesLoopAndInvalidLayers()
{
    LayerChart chart;
    chart.SetXControlledBy(1, 2);
    chart.SetXControlledBy(2, 1); // a loop must not recurse forever
    chart.ScaleX(1).SetRangeHigh(7);
    QCOMPARE(chart.ScaleX(2).RangeHigh(), 7.0);

    // Layer numbers outside 1..16 are ignored.
    chart.SetActiveLayer(0);
    chart.SetActiveLayer(17);
    QCOMPARE(chart.ActiveLayer(), 1);
    chart.SetRange(17, 0, 0, 5, 5);
    chart.SetLayerVisible(0, false);
    QVERIFY(!chart.LayerVisible(0));
    QCOMPARE(chart.ElementCount(99), 0);
    chart.ScaleX(-3).SetRangeHigh(12); // a detached scale: harmless
    QCOMPARE(chart.ScaleX(16).RangeHigh(), 1.0);
}

void TestLayerChart::displayListAndClear()
{
    LayerChart chart;
    chart.SetActiveLayer(2);
    chart.SetDataColor(QColor(255, 0, 0));
    chart.SetLineWidth(2);
    chart.MoveTo(-1, 1);
    chart.DrawTo(0, 1);
    chart.SetActiveLayer(1);
    chart.SetDataColor(Qt::blue);
    chart.SetLineWidth(1);
    chart.MoveTo(3, -70);
    QCOMPARE(chart.ElementCount(2), 2);
    QCOMPARE(chart.ElementCount(1), 1);
    const ChartElement &e = chart.Elements(2)[1];
    QCOMPARE(e.kind, ChartElement::Kind::DrawTo);
    QCOMPARE(e.x, 0.0);
    QCOMPARE(e.y, 1.0);
    QCOMPARE(e.color, qRgb(255, 0, 0));
    QCOMPARE(int(e.width), 2);
    QCOMPARE(chart.Elements(1)[0].kind, ChartElement::Kind::MoveTo);

    // The list grows by whole blocks; clearing keeps the room for the next sweep.
    for (int i = 0; i < 2500; ++i)
        chart.DrawTo(i, i);
    QCOMPARE(chart.ElementCount(1), 2501);
    QCOMPARE(chart.ElementCapacity(1), 3000);
    chart.ClearGraf();
    for (int layer = 1; layer <= LayerChart::LayerCount; ++layer)
        QCOMPARE(chart.ElementCount(layer), 0);
    QCOMPARE(chart.ElementCapacity(1), 3000);
}

void TestLayerChart::hiddenLayerKeepsElements()
{
    LayerChart chart;
    chart.resize(400, 300);
    chart.SetRange(3, 0, 0, 10, 10);
    chart.SetActiveLayer(3);
    chart.SetDataColor(QColor(0, 128, 0));
    chart.SetLayerVisible(3, false);
    chart.MoveTo(1, 5);
    chart.DrawTo(9, 5);
    chart.SetSuppressPaint(false);
    QCOMPARE(chart.ElementCount(3), 2);
    const QPointF mid = chart.WorldToPixel(3, {5, 5});
    QVERIFY(!ColourNear(chart.grab().toImage(), mid, QColor(0, 128, 0)));

    chart.SetLayerVisible(3, true);
    QVERIFY(chart.LayerVisible(3));
    QCOMPARE(chart.ElementCount(3), 2);
    QVERIFY(ColourNear(chart.grab().toImage(), mid, QColor(0, 128, 0)));
}

void TestLayerChart::plotRectMatchesAxes()
{
    LayerChart chart;
    chart.resize(553, 316);
    chart.SetMargins(QMargins(60, 20, 80, 40));
    chart.ScaleY(1).SetVisible(true);
    chart.SetRange(1, 0, -70, 1000, 40);
    chart.SetSuppressPaint(false);
    QCOMPARE(chart.PlotRect(), QRect(60, 20, 553 - 140, 316 - 60));
    auto *plot = chart.findChild<QCustomPlot *>();
    QVERIFY(plot);
    QCOMPARE(plot->axisRect()->rect(), chart.PlotRect());

    // The traces map world to pixels exactly as the axes do, so cross-hairs and ticks agree.
    QCPAxis *y = plot->axisRect()->axis(QCPAxis::atLeft);
    QVERIFY(y);
    for (double v : {-70.0, -15.0, 0.0, 40.0})
        QCOMPARE(chart.WorldToPixel(1, {0, v}).y(), y->coordToPixel(v));
    const QPointF back = chart.PixelToWorld(1, chart.WorldToPixel(1, {123.5, -12.25}));
    QVERIFY(std::abs(back.x() - 123.5) < 1e-9);
    QVERIFY(std::abs(back.y() + 12.25) < 1e-9);
}

void TestLayerChart::scalesOnOneSideStandApart()
{
    // Three time scales joined to one range print their numbers once; a scale whose ticks differ
    // stands outside them, and joins them again when its range does.
    LayerChart chart;
    chart.resize(553, 316);
    const QColor colors[] = {Qt::black, Qt::darkRed, Qt::darkGreen};
    for (int layer = 1; layer <= 3; ++layer) {
        chart.ScaleX(layer).SetColor(colors[layer - 1]);
        chart.ScaleX(layer).SetVisible(true);
        chart.SetXControlledBy(layer, 1);
    }
    chart.SetRange(1, 0, 0, 1000, 1);
    auto *plot = chart.findChild<QCustomPlot *>();
    auto bottom = [&] {
        chart.SetSuppressPaint(false); // lays out and replots
        QMap<QRgb, QPair<int, bool>> byColor; // offset, labels shown
        for (QCPAxis *axis : plot->axisRect()->axes(QCPAxis::atBottom))
            byColor[axis->basePen().color().rgb()] = {axis->offset(), axis->tickLabels()};
        return byColor;
    };
    auto labelled = [](const QMap<QRgb, QPair<int, bool>> &axes) {
        int n = 0;
        for (const auto &a : axes)
            n += a.second;
        return n;
    };
    auto axes = bottom();
    QCOMPARE(axes.size(), 3);
    QCOMPARE(labelled(axes), 1);
    for (const auto &a : axes)
        QCOMPARE(a.first, 0);

    chart.ScaleX(2).SetRangeHigh(500);
    axes = bottom();
    QCOMPARE(labelled(axes), 2);
    QVERIFY(axes[QColor(Qt::darkRed).rgb()].second);
    QVERIFY(axes[QColor(Qt::darkRed).rgb()].first > 10); // below the labels of the others
    QCOMPARE(axes[QColor(Qt::black).rgb()].first, 0);

    chart.SetRange(1, 0, 0, 1000, 1); // unchanged for layer 1, so set layer 2 back by hand
    chart.ScaleX(2).SetRangeHigh(1000);
    axes = bottom();
    QCOMPARE(labelled(axes), 1);
    QCOMPARE(axes[QColor(Qt::darkRed).rgb()].first, 0);
}

void TestLayerChart::mouseMapping_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<int>("activeLayer");
    QTest::addColumn<bool>("inChart");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    // 400 x 300 widget, margins (50, 20, 50, 80): plotting area x 50..349, y 20..219.
    // Layer 1: x 0..300, y -70..130, so one pixel is one unit on both axes.
    QTest::newRow("left edge, bottom row") << QPoint(50, 219) << 1 << true << 0.0 << -70.0;
    QTest::newRow("inside") << QPoint(150, 119) << 1 << true << 100.0 << 30.0;
    QTest::newRow("bottom margin, beyond the scale")
        << QPoint(20, 269) << 1 << false << -30.0 << -120.0;
    QTest::newRow("top-right corner outside") << QPoint(399, 0) << 1 << false << 349.0 << 149.0;
    // Layer 2 has hidden scales and its own ranges: x 0..30, y 0..20.
    QTest::newRow("active layer 2") << QPoint(200, 119) << 2 << true << 15.0 << 10.0;
}

void TestLayerChart::mouseMapping()
{
    QFETCH(QPoint, pixel);
    QFETCH(int, activeLayer);
    QFETCH(bool, inChart);
    QFETCH(double, x);
    QFETCH(double, y);

    LayerChart chart;
    chart.resize(400, 300);
    chart.SetMargins(QMargins(50, 20, 50, 80));
    chart.SetRange(1, 0, -70, 300, 130);
    chart.SetRange(2, 0, 0, 30, 20);
    chart.SetActiveLayer(activeLayer);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QSignalSpy spy(&chart, &LayerChart::OnMouseMoveInChart);
    QTest::mouseMove(&chart, pixel);
    QTRY_VERIFY(!spy.isEmpty());
    const QList<QVariant> args = spy.last();
    QCOMPARE(args.at(0).toBool(), inChart);
    QVERIFY2(std::abs(args.at(3).toDouble() - x) < 1e-9, qPrintable(args.at(3).toString()));
    QVERIFY2(std::abs(args.at(4).toDouble() - y) < 1e-9, qPrintable(args.at(4).toString()));

    // The cross cursor belongs to the plotting area only.
    auto *plot = chart.findChild<QCustomPlot *>();
    QCOMPARE(plot->cursor().shape(), inChart ? Qt::CrossCursor : Qt::ArrowCursor);
}

void TestLayerChart::crossHairs()
{
    LayerChart chart;
    chart.resize(400, 300);
    chart.SetMargins(QMargins(50, 20, 50, 80));
    chart.SetRange(1, 0, -70, 300, 130);
    chart.SetCrossHair(1, 1, true, QColor(0, 128, 128), 1);
    chart.SetCrossHairPosX(1, 30);
    chart.SetCrossHair(2, 1, true, QColor(0, 128, 128), 1);
    chart.SetCrossHairPosX(2, 400); // beyond the range: clipped away
    chart.SetCrossHair(3, 3, false, Qt::black, 1);
    QCOMPARE(chart.CrossHairPosX(1), 30.0);
    QCOMPARE(chart.CrossHairPosX(2), 400.0);
    QVERIFY(!chart.CrossHairOn(3));

    chart.SetCrossHairPosX(1, 11);
    chart.SetSuppressPaint(false);
    QImage image = chart.grab().toImage();
    const QPointF top = chart.WorldToPixel(1, {11, 120});
    const QPointF bottom = chart.WorldToPixel(1, {11, -60});
    QVERIFY(ColourNear(image, top, QColor(0, 128, 128)));
    QVERIFY(ColourNear(image, bottom, QColor(0, 128, 128)));
    QVERIFY(!ColourNear(image, chart.WorldToPixel(1, {30, 0}), QColor(0, 128, 128)));

    // Moving a cross-hair or the mouse redraws no trace from its display list.
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.SetDataColor(Qt::blue);
    chart.MoveTo(0, 0);
    chart.DrawTo(300, 130);
    chart.SetSuppressPaint(false);
    QCoreApplication::processEvents();
    const int rebuilds = chart.CacheRebuilds();
    chart.SetSuppressPaint(true);
    chart.SetCrossHairPosX(1, 200);
    chart.SetSuppressPaint(false);
    QTest::mouseMove(&chart, chart.PlotRect().center());
    QCoreApplication::processEvents();
    QCOMPARE(chart.CacheRebuilds(), rebuilds);
    image = chart.grab().toImage();
    QVERIFY(ColourNear(image, chart.WorldToPixel(1, {200, 0}), QColor(0, 128, 128)));
    QVERIFY(!ColourNear(image, chart.WorldToPixel(1, {11, 0}), QColor(0, 128, 128)));
}

void TestLayerChart::renderedSegment()
{
    const QColor red(255, 0, 0);
    LayerChart chart;
    chart.resize(400, 300);
    chart.SetMargins(QMargins(50, 20, 50, 80));
    chart.SetRange(1, 0, 0, 100, 100);
    chart.SetSuppressPaint(true);
    chart.SetActiveLayer(1);
    chart.SetDataColor(red);
    chart.SetLineWidth(1);
    chart.MoveTo(20, 50);
    chart.DrawTo(60, 50);
    chart.SetSuppressPaint(false);
    QImage image = chart.grab().toImage();
    QVERIFY(ColourNear(image, chart.WorldToPixel(1, {40, 50}), red));
    QVERIFY(!ColourNear(image, chart.WorldToPixel(1, {80, 50}), red));

    // A range change redraws the layer from its list at the new place.
    const QPointF before = chart.WorldToPixel(1, {40, 50});
    chart.SetRange(1, 0, 0, 200, 200);
    chart.SetSuppressPaint(false);
    image = chart.grab().toImage();
    const QPointF after = chart.WorldToPixel(1, {40, 50});
    QVERIFY(ColourNear(image, after, red));
    QVERIFY(!ColourNear(image, before, red));

    // A resize keeps it in place relative to the axes.
    chart.resize(500, 350);
    chart.SetSuppressPaint(false);
    image = chart.grab().toImage();
    QVERIFY(ColourNear(image, chart.WorldToPixel(1, {40, 50}), red));

    chart.ClearGraf();
    chart.SetSuppressPaint(false);
    QCOMPARE(CountColour(chart.grab().toImage(), red), 0);
}

void TestLayerChart::tickRepaintsOnlyItsRectangle()
{
    LayerChart chart;
    chart.resize(553, 316);
    chart.SetRange(1, 0, -70, 1000, 40);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QWidget *overlay = nullptr;
    for (QWidget *w : chart.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QCustomPlot *>(w))
            overlay = w;
    QVERIFY(overlay);
    chart.SetSuppressPaint(false);
    QTest::qWait(50); // let the first paints of the shown window settle

    const int rebuilds = chart.CacheRebuilds();
    PaintProbe probe(overlay);
    // The overlay is opaque: QCustomPlot under it has no part in a tick's repaint.
    PaintProbe plotProbe(chart.findChild<QCustomPlot *>());
    chart.SetSuppressPaint(true);
    chart.SetDataColor(Qt::blue);
    chart.MoveTo(499, -60);
    chart.DrawTo(500, -60);
    QCoreApplication::processEvents();
    QCOMPARE(probe.count, 0); // nothing repaints while suppressed
    chart.SetSuppressPaint(false);
    QTRY_VERIFY(probe.count > 0);
    const QRect painted = probe.region.boundingRect();
    QVERIFY2(painted.width() < 12 && painted.height() < 12,
             qPrintable(QStringLiteral("%1x%2").arg(painted.width()).arg(painted.height())));
    const QPoint where = (chart.WorldToPixel(1, {500, -60}) - chart.PlotRect().topLeft()).toPoint();
    QVERIFY(painted.adjusted(-1, -1, 1, 1).contains(where));
    QCOMPARE(chart.CacheRebuilds(), rebuilds);
    QCOMPARE(plotProbe.count, 0);
}

// Ticks compose only their own pieces of the frame: after many of them, over a cross-hair, with a
// layer switched off and on and the cross-hair moved in between, the screen must show what a
// chart given the same drawing at once shows.
void TestLayerChart::screenMatchesFullRepaint()
{
    auto setUp = [](LayerChart &chart) {
        chart.resize(553, 316);
        chart.SetRange(1, 0, -70, 300, 40);
        chart.SetRange(2, 0, 0, 300, 100);
        chart.SetXControlledBy(2, 1);
        chart.SetCrossHair(1, 1, true, QColor(0, 128, 128), 1);
        chart.SetCrossHairPosX(1, 40);
    };
    auto tick = [](LayerChart &chart, int t) {
        chart.SetActiveLayer(2);
        chart.SetDataColor(Qt::red);
        chart.MoveTo(t - 1, (t - 1) % 50 < 25 ? 20 : 70);
        chart.DrawTo(t, t % 50 < 25 ? 20 : 70);
        chart.SetActiveLayer(1);
        chart.SetDataColor(Qt::blue);
        chart.MoveTo(t - 1, -65 + ((t - 1) % 17) * 6);
        chart.DrawTo(t, -65 + (t % 17) * 6);
    };
    constexpr int ticks = 120;

    LayerChart chart;
    setUp(chart);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.SetSuppressPaint(false);
    QCoreApplication::processEvents();
    for (int t = 1; t <= ticks; ++t) {
        chart.SetSuppressPaint(true);
        tick(chart, t);
        chart.SetSuppressPaint(false);
        if (t == 50)
            chart.SetLayerVisible(2, false);
        if (t == 70)
            chart.SetLayerVisible(2, true);
        if (t == 90)
            chart.SetCrossHairPosX(1, 200);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const QImage onScreen
        = chart.screen()->grabWindow(chart.winId()).toImage().convertToFormat(QImage::Format_RGB32);

    LayerChart reference;
    setUp(reference);
    reference.SetCrossHairPosX(1, 200);
    reference.SetSuppressPaint(true);
    for (int t = 1; t <= ticks; ++t)
        tick(reference, t);
    reference.SetSuppressPaint(false);
    const QImage full = reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onScreen, full);

    QVERIFY(CountColour(full, Qt::blue) > 100);
    QVERIFY(CountColour(full, Qt::red) > 100);
    // The cross-hair may fall between pixels and be drawn smoothed: look for its hue.
    auto tealNear = [&onScreen](QPointF p) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = onScreen.pixelColor(int(p.x()) + dx, int(p.y()));
            if (c.red() < 100 && c.green() > 100 && std::abs(c.green() - c.blue()) < 10)
                return true;
        }
        return false;
    };
    QVERIFY(tealNear(chart.WorldToPixel(1, {200, -35})));
    QVERIFY(!tealNear(chart.WorldToPixel(1, {40, -35})));
}

void TestLayerChart::nonFiniteAndHugeCoordinates()
{
    const QColor blue(0, 0, 255);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    LayerChart chart;
    chart.resize(400, 300);
    chart.SetRange(1, 0, 0, 100, 100);
    chart.SetDataColor(blue);
    chart.MoveTo(10, 10);
    chart.DrawTo(nan, 50); // kept, but breaks the line
    chart.DrawTo(90, 90); // no start point: nothing drawn
    chart.MoveTo(inf, 0);
    chart.DrawTo(50, 50);
    chart.SetSuppressPaint(false);
    QCOMPARE(chart.ElementCount(1), 5);
    QCOMPARE(CountColour(chart.grab().toImage(), blue), 0);

    // Huge but finite: clipped to the plotting area, drawn where it crosses it.
    chart.ClearGraf();
    chart.MoveTo(-1e300, 50);
    chart.DrawTo(1e300, 50);
    chart.SetSuppressPaint(false);
    const QImage image = chart.grab().toImage();
    QVERIFY(ColourNear(image, chart.WorldToPixel(1, {50, 50}), blue));

    // An empty range draws nothing and maps nothing.
    chart.SetRange(1, 5, 0, 5, 100);
    chart.SetSuppressPaint(false);
    QCOMPARE(CountColour(chart.grab().toImage(), blue), 0);

    // A chart smaller than its margins has no plotting area: nothing drawn, nothing fails.
    chart.SetRange(1, 0, 0, 100, 100);
    chart.resize(50, 30);
    chart.DrawTo(-1e300, 50);
    chart.SetSuppressPaint(false);
    QVERIFY(chart.PlotRect().isEmpty());
    QCOMPARE(CountColour(chart.grab().toImage(), blue), 0);
}

// The legend names what lies on the plotting area, so it stands in the margin above it: no trace
// runs through its text and it hides none.
void TestLayerChart::legendAboveThePlottingArea()
{
    const QColor swatch(0, 200, 0);
    LayerChart chart;
    chart.resize(553, 316);
    chart.SetMargins(QMargins(chart.Margins().left(), 20, 80, 40));
    chart.SetRange(1, 0, 0, 100, 100);
    ChartBackdrop backdrop;
    backdrop.legend.push_back({QStringLiteral("cell.abf"), swatch.rgb()});
    chart.SetBackdrop(backdrop);
    chart.SetSuppressPaint(false);
    const QRect area = chart.PlotRect();
    QImage image = chart.grab().toImage();
    QVERIFY(CountColour(image.copy(QRect(area.left(), 0, area.width(), area.top())), swatch) > 0);
    QCOMPARE(CountColour(image.copy(area), swatch), 0);

    chart.SetBackdrop(ChartBackdrop());
    chart.SetSuppressPaint(false);
    QCOMPARE(CountColour(chart.grab().toImage(), swatch), 0);
}

void TestLayerChart::accessibleName()
{
    LayerChart chart;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&chart);
    QVERIFY(iface);
    QVERIFY(!iface->text(QAccessible::Name).isEmpty());
}

QTEST_MAIN(TestLayerChart)
#include "tst_layerchart.moc"
