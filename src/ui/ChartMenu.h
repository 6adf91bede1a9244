// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ModelKind.h"

#include <QObject>

class QAction;
class QActionGroup;
class QMenu;
class QPoint;
class QWidget;

// How fast the run goes: the declared 10 ms timer makes one tick each time (real time, the
// default), ten ticks, or as many ticks as fit in between two paintings of the chart.
enum class RunSpeed { RealTime, TenTimes, AsFastAsDrawing };

// The chart's context menu (right click on the chart): the program's features beyond the main
// window's declared menus. Its actions belong to the main window too, so their shortcuts work
// whenever the main window has the focus, and the menu shows them. The menu stays short as the
// program grows: the windows and the chart's own switches at its top level, the files in the
// submenu "Results".
//
// It knows no window: each action's request is a signal, which the main window connects.
class ChartMenu : public QObject
{
    Q_OBJECT

public:
    explicit ChartMenu(QWidget *window);

    QMenu *Menu() const { return menu; }
    QAction *Analysis() const { return actAnalysis; }
    // Opens the Stimulus window.
    QAction *Stimulus() const { return actStimulus; }
    // Opens the Features window.
    QAction *FeaturesAction() const { return actFeatures; }
    // The submenu "Results": pictures, sweep data and parameter files (filled by ResultFiles).
    QMenu *ResultsMenu() const { return mnuResults; }
    // Checkable, off at start: the phase portrait's nullclines and fixed points. The Analysis
    // window shows the same action, so both places stay in step.
    QAction *ShowNullclines() const { return actShowNullclines; }

    // "Open Recording…" and "Close Recording" (enabled while a recording is open).
    QAction *OpenRecording() const { return actOpenRecording; }
    QAction *CloseRecording() const { return actCloseRecording; }
    // Enabled while a recording is open.
    QAction *FitRecording() const { return actFitRecording; }
    // The submenu "Model": the program's own model (checked at start) or the book's. Either
    // action reloads the type in force in that model; they follow the engine's model whatever
    // loaded it.
    QMenu *ModelMenu() const { return mnuModel; }
    QAction *ModelProgram() const { return actModelProgram; }
    QAction *ModelBook() const { return actModelBook; }
    // The model the submenu has marked: the one the main menus' cell types load. The mark is the
    // user's choice until the next load of a model the submenu lists, which moves it there
    // (MarkModel); a model it does not list (the features') leaves it where it is.
    ModelKind MarkedModel() const;
    // Below the models, "Parameters…": the window with every parameter of the model in force.
    QAction *Parameters() const { return actParameters; }
    void MarkModel(ModelKind kind);
    bool ListsModel(ModelKind kind) const;

    // The submenu "Run Speed": "Real time" (checked at start), "10× faster", "As fast as drawing
    // allows".
    QMenu *RunSpeedMenu() const { return mnuRunSpeed; }
    QAction *RunSpeedAction(RunSpeed speed) const;

    QAction *KeepSweep() const { return actKeepSweep; }
    QAction *ClearKeptSweeps() const { return actClearKeptSweeps; }

    // Shows the menu at a position of the chart (widget coordinates).
    void Popup(const QPoint &chartPosition);
    // Close Recording and Fit to Recording are enabled while a recording is open.
    void SetRecordingOpen(bool open);

signals:
    void StimulusRequested();
    void FeaturesRequested();
    void AnalysisRequested();
    void NullclinesToggled(bool shown);
    void KeepSweepRequested();
    void ClearKeptSweepsRequested();
    // A recording's file, chosen in the dialog of Open Recording.
    void OpenRecordingRequested(const QString &path);
    void CloseRecordingRequested();
    void FitRequested();
    void ModelChosen(ModelKind kind);
    void ParametersRequested();
    void RunSpeedChosen(RunSpeed speed);

private:
    void AddSweepActions();
    void AddRecordingActions();
    void AddModelMenu();
    void AddRunSpeedMenu();
    QAction *AddAction(const char *name, const QString &text, const QKeySequence &shortcut);

    QWidget *window;
    QMenu *menu = nullptr;
    QAction *actAnalysis = nullptr;
    QAction *actStimulus = nullptr;
    QAction *actFeatures = nullptr;
    QMenu *mnuResults = nullptr;
    QAction *actShowNullclines = nullptr;
    QAction *actOpenRecording = nullptr;
    QAction *actCloseRecording = nullptr;
    QAction *actFitRecording = nullptr;
    QMenu *mnuModel = nullptr;
    QAction *actModelProgram = nullptr;
    QAction *actModelBook = nullptr;
    QAction *actParameters = nullptr;
    QMenu *mnuRunSpeed = nullptr;
    QAction *actRunSpeed[3] = {};
    QAction *actKeepSweep = nullptr;
    QAction *actClearKeptSweeps = nullptr;
};
