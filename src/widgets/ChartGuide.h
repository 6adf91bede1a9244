// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPen>
#include <QPointF>
#include <QString>
#include <QVector>

// One guide drawn under a chart layer's traces: a polyline, a set of markers, or both, in world
// coordinates of its layer. Guides are set up by whoever knows what they mean (the phase plane's
// nullclines, its fixed points); the chart only draws them.
struct ChartGuide
{
    enum class Marker { None, Circle, Diamond, Square, Triangle, Cross, Plus };

    QVector<QPointF> points; // world coordinates, joined in this order
    QPen pen = QPen(Qt::NoPen); // the line through the points; Qt::NoPen: markers only
    Marker marker = Marker::None;
    QColor markerColor = Qt::black; // outline
    QColor markerFill = Qt::transparent;
    int markerSize = 9; // pixels
    QString legend; // the legend's text; empty: not in the legend
};
