// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FeatureSweep.h"

#include <QWidget>

#include <vector>

class QCustomPlot;
class QLabel;
class QThread;
struct RunHost;

// "Spikarium: Features": the twenty neuro-computational features of the features' model, laid
// out as the published figure (four columns, five rows, A to T in the order of Features()). Each
// plot shows the membrane potential of one sweep and, beneath it, the stimulus in the model's own
// current units. The sweeps are computed in a thread of their own when the window is first shown,
// by headless run engines, so they are the samples a live run gives; the GUI never waits for
// them. A click on a plot (or Return/Space on the focused plot) hands its feature to the main
// window, which loads and runs it live.
class TfrmFeatures : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmFeatures(const RunHost &host, QWidget *parent = nullptr);
    ~TfrmFeatures() override;

    // Starts the computation unless it has run or is running (showing the window does this).
    void Compute();
    bool IsComputed() const { return computed; }
    // The computed sweeps, in the order of Features(); empty until IsComputed().
    const std::vector<FeatureSweepResult> &Results() const { return results; }

    // The plot of feature index (0 = A) and the title it shows.
    QCustomPlot *Plot(int index) const;
    QString PlotTitle(int index) const;

signals:
    // The sweeps have arrived and every plot shows its own.
    void FeaturesComputed();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildWindow();
    void Computed(std::vector<FeatureSweepResult> sweeps);
    void ShowSweep(int index);
    void Activate(int index);

    const RunHost &host;
    std::vector<QCustomPlot *> plots;
    std::vector<FeatureSweepResult> results;
    QThread *worker = nullptr;
    QLabel *lblStatus = nullptr;
    bool computed = false;
};
