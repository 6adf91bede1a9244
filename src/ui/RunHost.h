// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

struct Feature;
class LayerChart;
enum class ModelKind;
class QString;
class RecordingView;
class QWidget;
class RunEngine;
class SweepRecorder;

// What the windows beyond the main window (Stimulus, Analysis, Fit, Features) and the result files
// need of the run: the engine, the sweeps' samples, the chart for its pictures, the recording
// view, a widget to parent their windows and dialogs to, and three requests. Whoever owns the run
// (the main window, or a test with a bare engine) fills it in and hands it to them, so they depend
// on this and the engine only, and their requests go one way: a window calls a function it was
// given, never back into its owner's code.
//
// Every part but the engine and the sweeps may stay empty: a null pointer is "none", and an unset
// request does nothing. The Analysis window is the exception: its recording sections need the
// recording view.
struct RunHost
{
    RunHost(RunEngine &runEngine, const SweepRecorder &runSweeps)
        : engine(runEngine)
        , sweeps(runSweeps)
    { }

    RunEngine &engine;
    // The samples of the last complete sweep and of the sweep in progress.
    const SweepRecorder &sweeps;
    LayerChart *chart = nullptr;
    // The parent of dialogs and of the windows made from this.
    QWidget *window = nullptr;
    // The recording open, its overlay on the chart and its comparison with the model's sweeps.
    RecordingView *recordings = nullptr;

    // Writes the status bar's message panel.
    std::function<void(const QString &text)> showStatus;
    // Loads a feature of the features' model (its model, parameters, stimulus, step and
    // duration; the caption names it) and runs it live.
    std::function<void(const Feature &feature)> runFeature;
    // The chart menu's Model choice: the type in force loaded again in that model.
    std::function<void(ModelKind kind)> chooseModel;

    void Status(const QString &text) const
    {
        if (showStatus)
            showStatus(text);
    }
    void RunLive(const Feature &feature) const
    {
        if (runFeature)
            runFeature(feature);
    }
    void ChooseKind(ModelKind kind) const
    {
        if (chooseModel)
            chooseModel(kind);
    }
};
