// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

struct Feature;
class LayerChart;
enum class ModelKind;
class QString;
struct Recording;
class RecordingView;
class QWidget;
class RunEngine;
class SweepRecorder;

// What the windows beyond the main window (Stimulus, Analysis, Fit, Features) and the result files
// need of it: the run engine, the chart for its pictures, the sweeps' samples, the status bar and a
// widget to parent their windows and dialogs to. The main window implements it, creates them and
// wires them up, so they depend on this and the engine, not on the main window.
class RunHost
{
public:
    virtual ~RunHost() = default;
    virtual RunEngine &Engine() = 0;
    virtual const SweepRecorder &Sweeps() const = 0;
    virtual LayerChart *RunChart() const = 0;
    // Writes the status bar's message panel.
    virtual void ShowStatusMessage(const QString &text) = 0;
    // The main window itself: the parent of dialogs and of the windows it owns.
    virtual QWidget *HostWidget() = 0;
    // The recording open in the window (units converted, the chosen sweeps and channels);
    // nullptr when none is.
    virtual const Recording *CurrentRecording() const = 0;
    // The recording open in the window with its overlay on the chart and its comparison with the
    // model's sweeps.
    virtual RecordingView *Recordings() const = 0;
    // Loads a feature of the features' model into the main window (its model, parameters,
    // stimulus, step and duration; the caption names it) and runs it live.
    virtual void RunFeature(const Feature &feature) = 0;
    // The chart menu's Model choice: the type in force loaded again in that model.
    virtual void ChooseModel(ModelKind kind) = 0;
};
