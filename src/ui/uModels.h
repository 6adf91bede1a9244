// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChartGuide.h"
#include "ChartMenu.h"
#include "ModelKind.h"
#include "NeuronModel.h"
#include "ParameterBars.h"
#include "RunDisplay.h"
#include "RunEngine.h"
#include "RunHost.h"
#include "SpikeClicker.h"
#include "SweepRecorder.h"

#include <QMainWindow>

#include <optional>
#include <string>
#include <utility>

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;
class QStatusBar;
class QTimer;
class QFrame;

class LayerChart;
class NumberLabel;
class AnalogSlider;
class RollOutPanel;
class TmkRangeSlider;
class TfrmAbout;
class HintController;
class ClickSound;
class SweepOverlay;
class TfrmAnalysis;
class ResultFiles;
class TfrmStimulus;
class RecordingView;
struct Recording;
class FitWindow;
class TfrmFeatures;
class ParameterPanel;
class ParameterWindow;
struct ModelEntry;

// The main window: the chart, the current slider and the input window on the left, the run
// buttons and the status bar below them, and the roll-out status panel with the readouts and the
// parameter panel on the right. It owns the run engine, which holds the model and the run's
// inputs, and shows it: the engine's samples go to the chart, the readouts and the click through
// a RunDisplay; the engine's changes to its inputs are repeated on the controls (EngineView); the
// controls' own changes are handed to the engine.
//
// Handlers keep the names of the control and event they serve (btnStartClick, sbCapChange, ...);
// every control carries its name as objectName so that tests and tools can find it.
class TfrmModels : public QMainWindow,
                   private EngineView,
                   private ChartOps,
                   private Readouts,
                   private SpikeClickSink,
                   private RunControlView,
                   private ClickPlayer
{
    Q_OBJECT
    Q_PROPERTY(bool ShowRecovery READ GetShowRecovery WRITE SetShowRecovery)
    Q_PROPERTY(bool ShowPhase READ GetShowPhase WRITE SetShowPhase)
    Q_PROPERTY(float MaxCurrent READ MaxCurrent WRITE SetMaxCurrent)
    Q_PROPERTY(float MinCurrent READ MinCurrent WRITE SetMinCurrent)

public:
    explicit TfrmModels(QWidget *parent = nullptr);
    ~TfrmModels() override;

    // The about box shown by Help > About; created by the program body after this window.
    void SetAboutBox(TfrmAbout *about);

    bool GetShowRecovery() const { return FShowRecovery; }
    void SetShowRecovery(bool Value);
    bool GetShowPhase() const { return FShowPhase; }
    void SetShowPhase(bool Value);

    float MaxCurrent() const { return engine.MaxCurrent(); }
    void SetMaxCurrent(float Value);
    float MinCurrent() const { return engine.MinCurrent(); }
    void SetMinCurrent(float Value);

    // The run engine and its model, for features that follow the run (listeners) and for tests.
    RunEngine &Engine() { return engine; }
    NeuronModel &Model() { return engine.model; }
    HintController *Hints() const { return hints; }
    QString StatusText(int panel) const;
    // Writes the status bar's message panel (what the long hints also write).
    void ShowStatusMessage(const QString &text);
    // The samples of the last complete sweep and of the sweep in progress, kept from start-up.
    const SweepRecorder &Sweeps() const { return sweepRecorder; }
    LayerChart *RunChart() const { return Chart; }
    // What the windows beyond this one are given of the run; they know nothing else of it.
    const RunHost &Host() const { return host; }

    // The window's width as the roll-out handlers keep it (client width, pixels).
    int FormWidth() const { return formWidth; }

    // Beyond the declared menus: the chart's context menu and the Analysis window (made on first
    // request).
    ChartMenu *ChartContextMenu() const { return chartMenu; }
    // The family's and the kept sweeps on the chart.
    SweepOverlay *Overlay() const { return sweepOverlay; }
    TfrmAnalysis *AnalysisWindow();
    // The Stimulus window (made on first request).
    TfrmStimulus *StimulusWindow();
    // The Features window (made on first request).
    TfrmFeatures *FeaturesWindow();
    // "Spikarium: Parameters", every row of the model's table (made on first request).
    ParameterWindow *ParametersWindow();
    // A feature loaded and run live (uModelsFeatureRun.cpp).
    void RunFeature(const Feature &feature);
    // Chart pictures, sweep data and parameter files (the chart menu's and Analysis window's
    // commands).
    ResultFiles *Results() const { return resultFiles; }
    // Opens a parameter file as loading a type does (from the command line, a drop, the menus);
    // a bad file changes nothing and shows its message in a dialog.
    void OpenParameterFile(const QString &path);
    // A file named on the command line or dropped: a parameter file by its extension or its
    // JSON text, else a recording.
    void OpenFile(const QString &path);
    // Reads a recording (off the GUI thread), then lets the user choose what to show of it.
    void OpenRecording(const QString &path);
    // The recording open in the window, its overlay and its comparison with the model.
    RecordingView *Recordings() const { return recordingView; }
    const Recording *CurrentRecording() const;
    // "Spikarium: Fit to Recording" (made on first request), fitting the recording open.
    FitWindow *FitToRecording();

    // The chart menu's "Model" choice: the type in force is loaded again in that model (the
    // book's MSN has no counterpart in the program's model, which then loads its RS); a
    // placeholder in the caption stays as it is, and the declared type items load that model's
    // types from then on. The choice is the chart menu's mark, which follows every load of the
    // engine, wherever it comes from.
    void ChooseModel(ModelKind kind);
    // The bars of the model in force.
    ParameterPanel *Parameters() const { return gbConstants; }

public slots:
    // Run control
    void tmrCycleTimer();
    // What the timer's timeout does: one tick of tmrCycleTimer at the real-time speed, or more
    // (the chart menu's Run Speed).
    void RunCycle();
    void SetRunSpeed(RunSpeed speed);
    RunSpeed CurrentRunSpeed() const { return runSpeed; }
    void btnStartClick();
    void btnStopClick();
    void btnResumeClick();

    // Neuron types
    void mnuRSClick();
    void mnuIBClick();
    void mnuCHClick();
    void mnuFSClick();
    void mnuLTSClick();
    void mnuLSClick();
    void mnuThalamocorticalClick();
    void mnuReticularThalamicClick();
    void mnuHippocampalClick();
    void mnuBasalGangliaClick();
    void mnuBrainstemClick();
    void mnuEntorhinalCortexClick();
    void mnuOlfactoryBulbClick();

    // Display modes and readouts
    void nlMembrainClick();
    void nlCurrentInClick();
    void nlRecoveryClick();
    void nlPhaseClick();
    void rngInputMinPosChange(int Value);
    void rngInputMaxPosChange(int Value);
    void slidCurrentInChange(float Value);
    void ChartMouseMoveInChart(bool InChart, Qt::KeyboardModifiers Shift, Qt::MouseButtons Buttons,
                               double rMousePosX, double rMousePosY);

    // Status bar, hints, roll-out, sound, about
    void ShowAppHint();
    void mnuHintsClick();
    void rollStatusExpand();
    void rollStatusCollapse();
    void mnuSoundClick();
    void mnuAboutClick();

    // Chart context menu
    void ShowAnalysis();
    void ShowStimulus();
    // Opens the fit window on the recording open (the menu action is enabled only then).
    void ShowFit();
    void ShowFeatures();
    void ShowParameters();
    // Draws the phase portrait's nullclines and fixed points for the present settings when
    // "Show Nullclines" is checked, removes them otherwise.
    void UpdateNullclines();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    // A parameter file or a recording dropped on the window is opened.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildWindow();
    void BuildMenus();
    void BuildChart();
    void FormCreate();
    void FormDestroy();
    void FormClose();
    void FormActivate();

    void ResetModel();
    void ApplyTimeBase();
    void StartRun();
    void StopRun();
    void PauseResume();

    // A cell type of the menus, in the model the chart menu has marked.
    void LoadPreset(const char *code);
    // Loads a cell type of a model by code; a type's own stimulus replaces the default or another
    // type's own, a stimulus of the user's stays.
    void LoadCellType(const ModelEntry &entry, const char *code);
    void ShowPlaceholder(const char *caption);
    // The caption names a placeholder type, chosen after the last load.
    bool PlaceholderShown() const;
    void ShowDivergence(double dataCnt);
    void SetFormWidth(int width);
    void NullclinesMayHaveChanged();
    // The chart menu's requests to the window and its parts (uModelsFeatures.cpp).
    void ConnectChartMenu();
    // A feature's run names the current axis's units; the next type's load puts the caption back
    // (uModelsFeatureRun.cpp).
    void EnterFeatureAxes();
    void LeaveFeatureAxes();
    // The phase portrait's guides for the model in force.
    std::vector<ChartGuide> PreciseGuides(double fixedAt, const QRectF &world) const;
    // The current of the portrait's fixed points: the Analysis window's, from the last sample.
    double FixedPointCurrent() const;
    // The current slider and the current-on window are enabled while the protocol in force
    // follows them; otherwise their hints say that the protocol sets the current. The Stimulus
    // window, if made, shows the protocol in force.
    void UpdateStimulusControls();

    // Basal Ganglia is a modelled type (MSN) where the marked model's catalogue has it.
    static constexpr const char *BasalGangliaType = "MSN";
    // The caption of the cell type in force in a model in double.
    QString TypeCaption() const;
    void UpdateBasalGangliaItem();
    // The membrane axis: the program's declared range, widened for a book type or a feature
    // whose potentials reach beyond it.
    void SetMembraneAxis(double low, double high);
    // The recovery axis likewise: a book type's u range, the declared one otherwise.
    void SetRecoveryAxis(double low, double high);
    // The axes follow what is drawn. The current axis: the slider's range under the program's
    // own stimulus, else the range of every sweep of the protocol in force (the features keep
    // their own). The membrane axis: the model's range, and a recording's while one is open.
    void FitCurrentAxis();
    void FitMembraneAxis();

    // EngineView
    void BarMoved(BarId id, int position) override;
    void TimeBaseApplied(int T) override;
    void InputMaxSet(int value) override;
    void InputMinPositionSet(int value) override;
    void InputMaxPositionSet(int value) override;
    void CurrentRangeSet(float minCurrent, float maxCurrent) override;
    void CurrentSet(float value) override;
    void PresetCaption(const NeuronPreset &preset) override;
    void PhasePortraitAxes(const NeuronPreset &preset) override;
    void ModelLoaded(ModelKind kind) override;
    void PreciseValueChanged() override;
    // ChartOps
    void SetSuppressPaint(bool suppress) override;
    void SetActiveLayer(int layer) override;
    void SetDataColor(Rgb color) override;
    void SetLineWidth(int width) override;
    void MoveTo(double x, double y) override;
    void DrawTo(double x, double y) override;
    void ClearGraf() override;
    void SetRange(int layer, double lowX, double lowY, double highX, double highY) override;
    double Scale1YRangeLow() const override;
    double Scale1YRangeHigh() const override;
    // Readouts
    void SetMembrain(double value) override;
    void SetCurrentIn(double value) override;
    void SetRecovery(double value) override;
    // SpikeClickSink
    void SpikeClick(float V, float Vt, float c) override;
    // ClickPlayer
    void Play() override;
    // RunControlView
    bool TimerEnabled() const override;
    void SetTimerEnabled(bool enabled) override;
    void SetButtonEnabled(RunButton button, bool enabled) override;
    void SetButtonCaption(RunButton button, const std::string &caption) override;

    QPushButton *Button(RunButton button) const;

    RunEngine engine;
    RunDisplay display;
    SweepRecorder sweepRecorder;
    // Filled in by the constructor, handed to the windows it makes.
    RunHost host {engine, sweepRecorder};

    bool FShowRecovery = false;
    bool FShowPhase = false;
    int formWidth = 0;

    // Sound
    ClickSound *sound = nullptr;
    SpikeClicker clicker;
    quint32 StreamHandle = 0;

    HintController *hints = nullptr;
    ResultFiles *resultFiles = nullptr;
    TfrmAbout *frmAbout = nullptr;
    ChartMenu *chartMenu = nullptr;
    RunSpeed runSpeed = RunSpeed::RealTime;
    SweepOverlay *sweepOverlay = nullptr;
    RecordingView *recordingView = nullptr;
    TfrmAnalysis *frmAnalysis = nullptr;
    TfrmStimulus *frmStimulus = nullptr;
    FitWindow *frmFit = nullptr;
    TfrmFeatures *frmFeatures = nullptr;
    ParameterWindow *frmParameters = nullptr;
    // The current axis's caption before a feature's run changed it.
    std::optional<QString> currentCaptionBeforeFeature;
    // The membrane axis as the model in force asks for it (SetMembraneAxis), mV.
    std::pair<double, double> membraneAxis {-70, 40};
    QTimer *tmrNullclines = nullptr; // coalesces the changes of one handler into one redraw
    // The current the portrait's fixed points were drawn for; a tick that changes it redraws.
    std::optional<double> nullclinesFixedAt;

    // Components
    QTimer *tmrCycle = nullptr;
    QFrame *pnlMain = nullptr;
    LayerChart *Chart = nullptr;
    AnalogSlider *slidCurrentIn = nullptr;
    QFrame *pnlControl = nullptr;
    TmkRangeSlider *rngInput = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnResume = nullptr;
    QStatusBar *sbStatus = nullptr;
    QLabel *sbStatusPanel0 = nullptr;
    QLabel *sbStatusPanel1 = nullptr;
    RollOutPanel *rollStatus = nullptr;
    QFrame *pnlStatusRollout = nullptr;
    QGroupBox *gbStatus = nullptr;
    QGroupBox *gbMouse = nullptr;
    // The nine bars and their labels (Cap, Vr, Vt, k, a, b, c, d, T) and vpeak's.
    ParameterPanel *gbConstants = nullptr;
    NumberLabel *nlMembrain = nullptr;
    NumberLabel *nlCurrentIn = nullptr;
    NumberLabel *nlRecovery = nullptr;
    NumberLabel *nlPhase = nullptr;
    NumberLabel *nlMouseMembrain = nullptr;
    NumberLabel *nlMouseCurrent = nullptr;

    // Menus
    QMenu *mnuFile = nullptr, *mnuOptions = nullptr, *Thalamus = nullptr, *mnuOtherGroups = nullptr,
          *mnuHelp = nullptr;
    QAction *None1 = nullptr;
    QAction *mnuRS = nullptr, *mnuIB = nullptr, *mnuCH = nullptr, *mnuFS = nullptr,
            *mnuLTS = nullptr, *mnuLS = nullptr;
    QAction *mnuThalamocortical = nullptr, *mnuReticularThalamic = nullptr;
    QAction *mnuHippocampal = nullptr, *mnuBasalGanglia = nullptr, *mnuBrainstem = nullptr,
            *mnuEntorhinalCortex = nullptr, *mnuOlfactoryBulb = nullptr;
    QAction *mnuSound = nullptr, *mnuAbout = nullptr, *mnuHints = nullptr;
};
