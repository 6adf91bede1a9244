// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChartGuide.h"
#include "NeuronModel.h"
#include "ParameterBars.h"
#include "RunDisplay.h"
#include "RunEngine.h"
#include "RunHost.h"
#include "SpikeClicker.h"
#include "SweepRecorder.h"

#include <QMainWindow>

#include <optional>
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
class ChartMenu;
class SweepOverlay;
class TfrmAnalysis;
class ResultFiles;
class TfrmStimulus;
class TfrmFeatures;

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
                   private ClickPlayer,
                   public RunHost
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
    RunEngine &Engine() override { return engine; }
    NeuronModel &Model() { return engine.model; }
    HintController *Hints() const { return hints; }
    QString StatusText(int panel) const;
    // Writes the status bar's message panel (what the long hints also write).
    void ShowStatusMessage(const QString &text) override;
    // The samples of the last complete sweep and of the sweep in progress, kept from start-up.
    const SweepRecorder &Sweeps() const override { return sweepRecorder; }
    // RunHost: the chart and the window itself.
    LayerChart *RunChart() const override { return Chart; }
    QWidget *HostWidget() override { return this; }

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
    // RunHost: a feature loaded and run live (uModelsFeatureRun.cpp).
    void RunFeature(const Feature &feature) override;
    // Chart pictures, sweep data and parameter files (the chart menu's and Analysis window's
    // commands).
    ResultFiles *Results() const { return resultFiles; }
    // Opens a parameter file as loading a type does (from the command line, a drop, the menus);
    // a bad file changes nothing and shows its message in a dialog.
    void OpenParameterFile(const QString &path);

public slots:
    // Run control
    void tmrCycleTimer();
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

    // Parameter panel
    void sbCapChange();
    void sbVrChange();
    void sbVtChange();
    void sbKChange();
    void sbAChange();
    void sbBChange();
    void sbcChange();
    void sbDChange();
    void sbTChange();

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
    void ShowFeatures();
    // Draws the phase portrait's nullclines and fixed points for the present settings when
    // "Show Nullclines" is checked, removes them otherwise.
    void UpdateNullclines();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    // A parameter file dropped on the window is opened.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildWindow();
    void BuildMenus();
    void BuildChart();
    void BuildParameterPanel(QGroupBox *box);
    void FormCreate();
    void FormDestroy();
    void FormClose();
    void FormActivate();

    void ResetModel();
    void ApplyTimeBase();
    void StartRun();
    void StopRun();
    void PauseResume();

    struct PresetChoice;
    void LoadPreset(const char *code);
    void ShowPlaceholder(const char *caption);
    void ParameterBarChanged(BarId bar);
    QScrollBar *Bar(BarId id) const;
    void ShowDivergence(double dataCnt);
    void SetFormWidth(int width);
    void NullclinesMayHaveChanged();
    // A feature's run widens the membrane axis to its hyperpolarisations and names the current
    // axis's units; the next type's load puts both back (uModelsFeatureRun.cpp).
    void EnterFeatureAxes();
    void LeaveFeatureAxes();
    // The phase portrait's guides for the book's or the features' model in use.
    std::vector<ChartGuide> PreciseGuides(const QRectF &world) const;
    // The current slider and the current-on window are enabled while the protocol in force
    // follows them; otherwise their hints say that the protocol sets the current.
    void UpdateStimulusControls();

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
    SweepOverlay *sweepOverlay = nullptr;
    TfrmAnalysis *frmAnalysis = nullptr;
    TfrmStimulus *frmStimulus = nullptr;
    TfrmFeatures *frmFeatures = nullptr;
    // The membrane axis's range and the current axis's caption before a feature's run changed them.
    std::optional<std::pair<double, double>> axesBeforeFeature;
    QString currentCaptionBeforeFeature;
    QTimer *tmrNullclines = nullptr; // coalesces the changes of one handler into one redraw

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
    QGroupBox *gbConstants = nullptr;
    NumberLabel *nlMembrain = nullptr;
    NumberLabel *nlCurrentIn = nullptr;
    NumberLabel *nlRecovery = nullptr;
    NumberLabel *nlPhase = nullptr;
    NumberLabel *nlMouseMembrain = nullptr;
    NumberLabel *nlMouseCurrent = nullptr;

    // The nine bars and their labels, in the order Cap, Vr, Vt, k, a, b, c, d, T.
    QScrollBar *sbCap = nullptr, *sbVr = nullptr, *sbVt = nullptr, *sbK = nullptr, *sbA = nullptr,
               *sbB = nullptr, *sbc = nullptr, *sbD = nullptr, *sbT = nullptr;
    QLabel *lblCap = nullptr, *lblVr = nullptr, *lblVt = nullptr, *lblK = nullptr, *lbla = nullptr,
           *lblb = nullptr, *lblc = nullptr, *lbld = nullptr, *lblT = nullptr;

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
