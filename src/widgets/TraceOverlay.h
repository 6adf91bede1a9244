// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class LayerChart;

// Opaque widget over the chart's plotting area that shows the chart's composed frame (what
// QCustomPlot drew there, with the layers' traces over it). It takes no mouse input: the chart
// underneath tracks the mouse.
class TraceOverlay : public QWidget
{
public:
    explicit TraceOverlay(LayerChart *chart);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LayerChart *chart;
};
