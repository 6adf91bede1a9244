// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhaseGuides.h"

#include "RunEngine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Colours that read on the chart's white plotting area and keep clear of the black trace.
const QColor VOnColour(215, 100, 0);
const QColor UColour(0, 140, 150);
const QColor LineColour(120, 120, 120);
// Green stands for the stable kinds and red for the unstable ones; node and focus share a colour
// and differ in shape.
const QColor StableColour(0, 150, 60);
const QColor UnstableColour(210, 30, 30);
const QColor SaddleColour(130, 60, 200);

// Puts v on the horizontal axis and u on the vertical one, as the portrait's world rectangle has
// them.
QVector<QPointF> Polyline(const std::vector<PlanePoint> &points)
{
    QVector<QPointF> out;
    out.reserve(int(points.size()));
    for (const PlanePoint &p : points)
        out.push_back(QPointF(p.v, p.u));
    return out;
}

} // namespace

// Returns a marker without points, so that it serves as a legend sample as well; Assemble adds the
// positions. The shape tells node (circle) from focus (diamond), and the fill tells stable (solid)
// from unstable (white inside).
ChartGuide PhaseGuides::KindMarker(FixedPointKind kind)
{
    ChartGuide g;
    g.legend = QString::fromUtf8(FixedPointKindName(kind));
    g.markerSize = 10;
    // There is no default branch: a kind added to the enumeration needs a case of its own, or it
    // gets the name and size set above but no marker or colours chosen for it.
    switch (kind) {
    case FixedPointKind::StableNode:
        g.marker = ChartGuide::Marker::Circle;
        g.markerColor = StableColour;
        g.markerFill = StableColour;
        break;
    case FixedPointKind::StableFocus:
        g.marker = ChartGuide::Marker::Diamond;
        g.markerColor = StableColour;
        g.markerFill = StableColour;
        break;
    case FixedPointKind::Saddle:
        g.marker = ChartGuide::Marker::Square;
        g.markerColor = SaddleColour;
        g.markerFill = SaddleColour;
        g.markerSize = 8;
        break;
    case FixedPointKind::UnstableNode:
        g.marker = ChartGuide::Marker::Circle;
        g.markerColor = UnstableColour;
        g.markerFill = Qt::white;
        break;
    case FixedPointKind::UnstableFocus:
        g.marker = ChartGuide::Marker::Diamond;
        g.markerColor = UnstableColour;
        g.markerFill = Qt::white;
        break;
    case FixedPointKind::NonHyperbolic:
        g.marker = ChartGuide::Marker::Triangle;
        g.markerColor = Qt::black;
        g.markerFill = QColor(250, 200, 0);
        break;
    }
    return g;
}

namespace {

// What every model's guides are made of, on the portrait's world rectangle widened by a span
// each way: the lines reach well beyond it.
struct GuideFrame
{
    explicit GuideFrame(const QRectF &world)
    {
        // An axis may run backwards, which makes the width or height negative. Normalizing puts
        // the smaller value at left and top, so the spans below are not negative.
        const QRectF r = world.normalized();
        // At least 1, so that a rectangle without width still yields a range to draw over. For v
        // from -80 to 40 the span is 120 and the lines run from -200 to 160.
        const double spanV = std::max(r.width(), 1.0);
        const double spanU = std::max(r.height(), 1.0);
        // After normalizing, top() is the smallest u and bottom() the largest, although a chart
        // usually shows them the other way up.
        vFrom = r.left() - spanV;
        vTo = r.right() + spanV;
        uFrom = r.top() - spanU;
        uTo = r.bottom() + spanU;
    }
    double vFrom, vTo, uFrom, uTo;
};

// Fine enough that the parabola stays smooth at the chart's size over the visible third.
constexpr int Samples = 601;

// Takes the two-point lines, which come as std::array and so do not fit Polyline.
template<class Line> QVector<QPointF> Points(const Line &line)
{
    QVector<QPointF> out;
    for (const PlanePoint &p : line)
        out.push_back(QPointF(p.v, p.u));
    return out;
}

// Turns the computed lines and points into guides with their pens. The solid v-nullcline has to be
// the first, because Build puts the dendrite's legend on the front guide.
std::vector<ChartGuide> Assemble(const std::vector<PlanePoint> &vOnLine,
                                 const std::vector<PlanePoint> &vOffLine,
                                 const std::vector<PlanePoint> &uNullcline,
                                 const std::array<PlanePoint, 2> &resetLine,
                                 const std::array<PlanePoint, 2> &peakLine,
                                 const std::vector<FixedPoint> &points, const QRectF &world)
{
    // The plain rectangle, not the widened one the lines are drawn over. It decides which fixed
    // points get a marker: with v shown from -80 to 40, a point at v = 60 is left out although the
    // nullclines pass through it.
    const QRectF shown = world.normalized();
    std::vector<ChartGuide> guides;
    ChartGuide vOn;
    vOn.points = Polyline(vOnLine);
    vOn.pen = QPen(VOnColour, 1.5);
    guides.push_back(vOn);

    ChartGuide vOff;
    vOff.points = Polyline(vOffLine);
    vOff.pen = QPen(VOnColour, 1.0, Qt::DashLine);
    guides.push_back(vOff);

    ChartGuide uLine;
    uLine.points = Polyline(uNullcline);
    uLine.pen = QPen(UColour, 1.5);
    guides.push_back(uLine);

    ChartGuide reset;
    reset.points = Points(resetLine);
    reset.pen = QPen(LineColour, 1.0, Qt::DashLine);
    guides.push_back(reset);

    ChartGuide peak;
    peak.points = Points(peakLine);
    peak.pen = QPen(LineColour, 1.0, Qt::DotLine);
    guides.push_back(peak);

    // One guide per kind, in the order of the kinds, so the legend names each kind once.
    constexpr std::array<FixedPointKind, 6> kinds {
        FixedPointKind::StableNode,   FixedPointKind::StableFocus,   FixedPointKind::Saddle,
        FixedPointKind::UnstableNode, FixedPointKind::UnstableFocus, FixedPointKind::NonHyperbolic};
    for (FixedPointKind kind : kinds) {
        ChartGuide marker = PhaseGuides::KindMarker(kind);
        for (const FixedPoint &p : points)
            if (p.kind == kind && p.v >= shown.left() && p.v <= shown.right() && p.u >= shown.top()
                && p.u <= shown.bottom())
                marker.points.push_back(QPointF(p.v, p.u));
        // Skipping a kind without points also keeps its name out of the legend.
        if (!marker.points.isEmpty())
            guides.push_back(marker);
    }
    return guides;
}

} // namespace

double PhaseGuides::FixedPointCurrent(const RunEngine &engine, std::optional<double> last)
{
    // Both conditions are needed: a loaded feature or any protocol other than the default may
    // inject something else than the slider's set-point.
    if (!engine.LoadedFeature() && engine.ActiveProtocol() == DefaultProtocol())
        return double(engine.current.Value);
    if (last)
        return *last;
    // A runner of its own answers the question, so the engine, which is const here, is not
    // advanced. It needs the sweep started before it can be asked for the current at its
    // beginning.
    ProtocolRunner runner;
    runner.StartSweep(engine.ActiveProtocol(), engine.FamilySweep());
    return runner.Current(0, engine.StepLength(), engine.Controls());
}

// The current for the fixed points is passed apart from that of the solid nullcline, so the two
// may differ. The markers then need not lie where the drawn solid v-nullcline crosses the
// u-nullcline.
std::vector<ChartGuide> PhaseGuides::Build(const Model &model, double current, double offCurrent,
                                           double fixedAt, const QRectF &world)
{
    const PhasePlane plane(model);
    const GuideFrame f(world);
    // The lines get the widened frame, while Assemble gets the unwidened world to sort out the
    // fixed points.
    std::vector<ChartGuide> guides
        = Assemble(plane.VNullclinePolyline(current, f.vFrom, f.vTo, Samples),
                   plane.VNullclinePolyline(offCurrent, f.vFrom, f.vTo, Samples),
                   plane.UNullclinePolyline(f.vFrom, f.vTo, f.uFrom, f.uTo, Samples),
                   plane.ResetLine(f.uFrom, f.uTo), plane.PeakLine(f.uFrom, f.uTo),
                   plane.FixedPoints(fixedAt), world);
    // A cell with a dendrite is a plane of (v, u) only at the dendrite's present potential.
    if (model.HasDendrite() && !guides.empty())
        guides.front().legend = QStringLiteral("v-nullcline at the dendrite's present vd (%1 mV)")
                                    .arg(model.State().vd, 0, 'f', 1);
    return guides;
}
