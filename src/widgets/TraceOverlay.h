#pragma once

#include <QWidget>

class LayerChart;

// Transparent widget over the chart's plotting area that composites the layers' trace caches.
// It takes no mouse input: the chart underneath tracks the mouse.
class TraceOverlay : public QWidget
{
public:
    explicit TraceOverlay(LayerChart *chart);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LayerChart *chart;
};
