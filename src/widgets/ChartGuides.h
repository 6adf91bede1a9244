// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChartGuide.h"

#include <array>
#include <vector>

class QCustomPlot;
class QCPAxis;
class QCPAxisRect;
class QCPCurve;
class QCPLegend;

// The guides of a LayerChart's layers: each guide one QCPCurve on the layer's axes, so that
// QCustomPlot draws it with the axes, under the traces, and a tick (which never replots) costs
// the same with guides shown as without. A small legend in the plotting area's top-left corner
// names the guides that carry a legend text, while any of them is shown.
//
// The curves are owned by the plot; this object only keeps track of them, and must be destroyed
// before the plot.
class ChartGuides
{
public:
    static constexpr int LayerCount = 16;

    ChartGuides(QCustomPlot *plot, QCPAxisRect *axisRect);
    ChartGuides(const ChartGuides &) = delete;
    ChartGuides &operator=(const ChartGuides &) = delete;

    // Replaces layer's guides; they are drawn on the given axes while shown is true.
    void Set(int layer, const std::vector<ChartGuide> &guides, QCPAxis *xAxis, QCPAxis *yAxis,
             bool shown);
    // Shows or hides layer's guides; returns whether that changes the picture.
    bool SetShown(int layer, bool shown);
    int Count(int layer) const;

private:
    void UpdateLegend();

    QCustomPlot *plot;
    QCPAxisRect *axisRect;
    QCPLegend *legend = nullptr;
    struct LayerGuides
    {
        std::vector<QCPCurve *> curves;
        bool shown = false;
    };
    std::array<LayerGuides, LayerCount> layers;
};
