// SPDX-License-Identifier: GPL-3.0-or-later
#include "uModels.h"

#include "AnalogSlider.h"
#include "AnalysisWindow.h"
#include "ChartMenu.h"
#include "ClickSound.h"
#include "HintController.h"
#include "KeyboardOrder.h"
#include "LayerChart.h"
#include "MkRangeSlider.h"
#include "ModelRegistry.h"
#include "NumberLabel.h"
#include "ParameterBars.h"
#include "ParameterPanel.h"
#include "ParameterWindow.h"
#include "Presets.h"
#include "RecordingView.h"
#include "ResultFiles.h"
#include "RollOutPanel.h"
#include "SweepOverlay.h"
#include "WindowPlacement.h"
#include "uAbout.h"
#include "uModelsLayout.h"

#include <QAction>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

#include <cmath>

// Runs the main window: control events become engine calls, and the engine's changes come back
// through the view methods to the controls, the chart and the status bar. RunCycle decides how
// many engine ticks one call makes, and listeners registered here follow the run. The order of
// construction matters: BuildWindow comes first because the host and the overlay need Chart, and
// FormCreate comes last because it loads the first cell type, which asks chartMenu for the marked
// model. The destructor undoes the links to the engine by hand, as the engine is a member and dies
// before the child objects.
TfrmModels::TfrmModels(QWidget *parent)
    : QMainWindow(parent)
    // The engine and the display see the window only through its private interfaces.
    , engine(*this, this)
    , display(engine.model, *this, *this, *this)
    , clicker(*this)
{
    setObjectName(QStringLiteral("frmModels"));
    hints = new HintController(this);
    BuildWindow();
    host.chart = Chart;
    host.window = this;
    host.showStatus = [this](const QString &text) { ShowStatusMessage(text); };
    host.runFeature = [this](const Feature &feature) { RunFeature(feature); };
    host.chooseModel = [this](ModelKind kind) { ChooseModel(kind); };
    engine.AddListener(&display);
    display.FollowEngine(&engine);
    engine.AddListener(&sweepRecorder);
    sweepOverlay = new SweepOverlay(engine, *Chart, this);
    engine.AddListener(sweepOverlay);
    recordingView = new RecordingView(host, *sweepOverlay, this);
    host.recordings = recordingView;
    connect(recordingView, &RecordingView::RecordingChanged, this, &TfrmModels::FitMembraneAxis);
    engine.AddListener(recordingView);
    engine.OnDiverged = [this](double dataCnt) { ShowDivergence(dataCnt); };
    engine.OnProtocolChanged = [this] { UpdateStimulusControls(); };
    tmrNullclines = new QTimer(this);
    tmrNullclines->setObjectName(QStringLiteral("tmrNullclines"));
    tmrNullclines->setSingleShot(true);
    // A single shot at zero delay fires once the event loop gets control back, and starting it
    // again while it waits adds no second shot. A burst of changes thus ends in one
    // UpdateNullclines.
    tmrNullclines->setInterval(0);
    connect(tmrNullclines, &QTimer::timeout, this, &TfrmModels::UpdateNullclines);
    chartMenu = new ChartMenu(this);
    ConnectChartMenu();
    Chart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Chart, &QWidget::customContextMenuRequested, chartMenu, &ChartMenu::Popup);
    resultFiles = new ResultFiles(host);
    resultFiles->AddTo(chartMenu->ResultsMenu());
    setAcceptDrops(true);
    FormCreate();
}

// FormDestroy comes first, so that no timer tick runs while the engine's listeners are being taken
// away.
TfrmModels::~TfrmModels()
{
    FormDestroy();
    // The callback captures this window; clearing it keeps a protocol change during the teardown
    // from reaching controls that are going away.
    engine.OnProtocolChanged = nullptr;
    // The Analysis window listens to the engine, which goes before the window's children do.
    delete frmAnalysis;
    frmAnalysis = nullptr;
    // A read under way is cancelled before the window it reports to goes.
    engine.RemoveListener(recordingView);
    delete recordingView;
    recordingView = nullptr;
}

void TfrmModels::SetAboutBox(TfrmAbout *about)
{
    // May stay null: mnuAboutClick tests for it before use.
    frmAbout = about;
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

void TfrmModels::FormCreate()
{
    engine.StartUp(); // the running state from the rest state; the time base as the bar stands

    setWindowTitle(QStringLiteral("Spikarium:  (") + QString::number(QT_POINTER_SIZE * 8)
                   + QStringLiteral(" Bit)"));

    rollStatus->SetCollapsed(true);

    Chart->SetXControlledBy(2, 1);
    Chart->SetXControlledBy(3, 1);

    SetShowRecovery(false);
    SetShowPhase(false);
    // Not a leftover repeat: SetShowPhase(false) has just switched the recovery curve on through
    // SetShowRecovery(!Value), so this call is what makes the window start with it hidden.
    SetShowRecovery(false);

    // Loads the RS type the same way the menu command does, so the start-up state and a later
    // choice of RS take one path. The chart menu must exist by now, as LoadPreset reads the marked
    // model from it.
    mnuRSClick();

    sound = new ClickSound(this);
    // If Init fails no stream is made, yet sound stays set, so Play and FormDestroy still call it
    // with StreamHandle as it stood.
    if (sound->Init(this))
        StreamHandle = sound->StreamCreateFile(ClickSound::LocateClickFile());

    mnuHints->setChecked(true);

    // The window is placed as designed, but kept on the screen it opens on.
    WindowPlacement::PlaceAt(this, QPoint(980, 457));
    SetUpKeyboardOrder(this);
}

void TfrmModels::FormDestroy()
{
    // The timer stops before the sound is freed, since a tick can lead to a spike click that plays
    // the stream.
    if (tmrCycle)
        tmrCycle->stop();
    if (sound) {
        sound->StreamFree(StreamHandle);
        sound->Free();
        StreamHandle = 0;
    }
}

void TfrmModels::closeEvent(QCloseEvent *event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void TfrmModels::FormClose()
{
    engine.FormClose();
}

void TfrmModels::showEvent(QShowEvent *event)
{
    // The first activation comes with the first showing; on a display without a window manager
    // no activation may ever come, and the status bar would never follow the hints.
    FormActivate();
    QMainWindow::showEvent(event);
}

void TfrmModels::changeEvent(QEvent *event)
{
    // ActivationChange is sent for losing the activation as well as for gaining it; only the gain
    // is wanted here.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QMainWindow::changeEvent(event);
}

void TfrmModels::FormActivate()
{
    // Hooked on every activation, as the hint event is the application's single handler.
    disconnect(hints, &HintController::OnHint, this, &TfrmModels::ShowAppHint);
    // The disconnect above keeps this at one connection. Without it, the third activation would
    // leave three, and each hint would call ShowAppHint three times.
    connect(hints, &HintController::OnHint, this, &TfrmModels::ShowAppHint);
}

// ---------------------------------------------------------------------------------------------
// Run cycle

void TfrmModels::tmrCycleTimer()
{
    // The tick comes first, so the test below compares against the state it has just produced.
    // While nullclinesFixedAt is empty there is no earlier current to compare with, and only a
    // dendrite asks for new nullclines.
    engine.Tick();
    // The nullclines of a cell with a dendrite move with the dendrite's potential; the fixed
    // points with the current a protocol gives now.
    if (engine.InForce().HasDendrite()
        || (nullclinesFixedAt && *nullclinesFixedAt != FixedPointCurrent()))
        NullclinesMayHaveChanged();
}

// Sets the pace by the number of ticks per call: one, up to ten, or as many as fit into the time
// slice. The ticks themselves are the same at every speed, so a faster run does not change the
// size of the engine's step.
void TfrmModels::RunCycle()
{
    switch (runSpeed) {
    case RunSpeed::RealTime:
        tmrCycleTimer();
        break;
    case RunSpeed::TenTimes:
        // A tick that stops the run (a divergence, the end of a batch of sweeps) ends the loop.
        for (int i = 0; i < 10 && tmrCycle->isActive(); ++i)
            tmrCycleTimer();
        break;
    case RunSpeed::AsFastAsDrawing: {
        // Ticks for most of a frame, then back to the event loop, which paints what they drew.
        QElapsedTimer clock;
        clock.start();
        // The clock is read before each tick, so a tick begun at 11 ms still runs to its end. On a
        // 60 Hz screen a frame lasts about 16.7 ms, which leaves some 4 ms for painting and input.
        while (tmrCycle->isActive() && clock.elapsed() < 12)
            tmrCycleTimer();
        break;
    }
    }
}

void TfrmModels::btnStartClick()
{
    StartRun();
}

void TfrmModels::btnStopClick()
{
    StopRun();
}

void TfrmModels::btnResumeClick()
{
    PauseResume();
}

void TfrmModels::StartRun()
{
    engine.StartRun();
}

void TfrmModels::StopRun()
{
    engine.StopRun();
}

void TfrmModels::PauseResume()
{
    engine.PauseResume();
}

void TfrmModels::ShowDivergence(double dataCnt)
{
    // Fifteen significant digits hide the rounding noise of a summed time: 0.1 + 0.2 shows as 0.3.
    // ShowAppHint writes to the same panel, so the next hint replaces this message.
    sbStatusPanel1->setText(
        QStringLiteral("Simulation stopped at t = %1 ms: the membrane potential left the model's "
                       "range. Change the parameters and press ReStart.")
            .arg(QLocale().toString(dataCnt, 'g', 15)));
}

void TfrmModels::SetSuppressPaint(bool suppress)
{
    Chart->SetSuppressPaint(suppress);
}

void TfrmModels::SetActiveLayer(int layer)
{
    Chart->SetActiveLayer(layer);
}

void TfrmModels::SetDataColor(Rgb color)
{
    Chart->SetDataColor(QColor(color.r, color.g, color.b));
}

void TfrmModels::SetLineWidth(int width)
{
    Chart->SetLineWidth(width);
}

void TfrmModels::MoveTo(double x, double y)
{
    Chart->MoveTo(x, y);
}

void TfrmModels::DrawTo(double x, double y)
{
    Chart->DrawTo(x, y);
}

void TfrmModels::ClearGraf()
{
    Chart->ClearGraf();
}

void TfrmModels::SetRange(int layer, double lowX, double lowY, double highX, double highY)
{
    Chart->SetRange(layer, lowX, lowY, highX, highY);
}

double TfrmModels::Scale1YRangeLow() const
{
    return Chart->ScaleY(1).RangeLow();
}

double TfrmModels::Scale1YRangeHigh() const
{
    return Chart->ScaleY(1).RangeHigh();
}

void TfrmModels::SetMembrain(double value)
{
    nlMembrain->SetValue(value);
}

void TfrmModels::SetCurrentIn(double value)
{
    nlCurrentIn->SetValue(value);
}

void TfrmModels::SetRecovery(double value)
{
    nlRecovery->SetValue(value);
}

bool TfrmModels::TimerEnabled() const
{
    return tmrCycle->isActive();
}

void TfrmModels::SetTimerEnabled(bool enabled)
{
    // Starting a QTimer that already runs would begin its interval again, so a request for the
    // present state is left without effect.
    if (enabled == tmrCycle->isActive())
        return;
    if (enabled)
        tmrCycle->start();
    else
        tmrCycle->stop();
}

QPushButton *TfrmModels::Button(RunButton button) const
{
    switch (button) {
    case RunButton::Start:
        return btnStart;
    case RunButton::Stop:
        return btnStop;
    case RunButton::Resume:
        return btnResume;
    }
    // Reached only by a value outside the enumeration. The switch has no default, which lets the
    // compiler warn when a new button is not handled.
    return btnStart;
}

void TfrmModels::SetButtonEnabled(RunButton button, bool enabled)
{
    Button(button)->setEnabled(enabled);
}

void TfrmModels::SetButtonCaption(RunButton button, const std::string &caption)
{
    Button(button)->setText(QString::fromStdString(caption));
}

// ---------------------------------------------------------------------------------------------
// Neuron types

void TfrmModels::LoadPreset(const char *code)
{
    // The code is looked up under the model now marked in the chart menu, so the same menu command
    // can load different cells, depending on the model chosen.
    LoadCellType(EntryFor(chartMenu->MarkedModel()), code);
}

void TfrmModels::ShowPlaceholder(const char *caption)
{
    // Only the title changes; the model and its parameters stay as they were.
    setWindowTitle(QString::fromUtf8(caption));
}

void TfrmModels::mnuRSClick()
{
    LoadPreset("RS");
}

void TfrmModels::mnuIBClick()
{
    LoadPreset("IB");
}

void TfrmModels::mnuCHClick()
{
    LoadPreset("CH");
}

void TfrmModels::mnuFSClick()
{
    LoadPreset("FS");
}

void TfrmModels::mnuLTSClick()
{
    LoadPreset("LTS");
}

void TfrmModels::mnuLSClick()
{
    LoadPreset("LS");
}

void TfrmModels::mnuThalamocorticalClick()
{
    LoadPreset("TC");
}

void TfrmModels::mnuReticularThalamicClick()
{
    LoadPreset("RTN");
}

void TfrmModels::mnuHippocampalClick()
{
    // The index ties the command to the order of the placeholder table. The five commands use 0 to
    // 4, so reordering the table would put the wrong caption in the title.
    ShowPlaceholder(PlaceholderTypes()[0].caption);
}

void TfrmModels::mnuBasalGangliaClick()
{
    const ModelEntry &entry = EntryFor(chartMenu->MarkedModel());
    // The one placeholder command that can load a real cell: it does so when the marked model has
    // this type, and otherwise falls back to the caption alone.
    if (FindCellType(entry, BasalGangliaType)) {
        LoadCellType(entry, BasalGangliaType);
        return;
    }
    ShowPlaceholder(PlaceholderTypes()[1].caption);
}

void TfrmModels::mnuBrainstemClick()
{
    ShowPlaceholder(PlaceholderTypes()[2].caption);
}

void TfrmModels::mnuEntorhinalCortexClick()
{
    ShowPlaceholder(PlaceholderTypes()[3].caption);
}

void TfrmModels::mnuOlfactoryBulbClick()
{
    ShowPlaceholder(PlaceholderTypes()[4].caption);
}

// ---------------------------------------------------------------------------------------------
// Parameter panel and current range

void TfrmModels::ResetModel()
{
    engine.ResetModel();
}

void TfrmModels::ApplyTimeBase()
{
    engine.ApplyTimeBase();
}

void TfrmModels::SetMaxCurrent(float Value)
{
    engine.SetMaxCurrent(Value);
}

void TfrmModels::SetMinCurrent(float Value)
{
    engine.SetMinCurrent(Value);
}

void TfrmModels::slidCurrentInChange(float Value)
{
    engine.SetCurrent(Value);
}

// EngineView: each change the engine makes is repeated on the control that shows it. A control
// that reports the change back reaches the engine with what it already holds, which changes
// nothing.

void TfrmModels::BarMoved(BarId id, int position)
{
    // The nullclines depend on the model's parameters, so a moved bar calls for them anew. The
    // parameter window is brought up to date as well, if there is one.
    NullclinesMayHaveChanged();
    gbConstants->ShowBarPosition(id, position);
    if (frmParameters)
        frmParameters->ShowModel();
}

void TfrmModels::InputMaxSet(int value)
{
    rngInput->SetMax(value);
}

void TfrmModels::InputMinPositionSet(int value)
{
    rngInput->SetMinPosition(value);
}

void TfrmModels::InputMaxPositionSet(int value)
{
    rngInput->SetMaxPosition(value);
}

void TfrmModels::CurrentRangeSet(float minCurrent, float maxCurrent)
{
    slidCurrentIn->SetGridSteps(engine.current.Steps);
    slidCurrentIn->SetValueTo(maxCurrent);
    slidCurrentIn->SetValueFrom(minCurrent);
    // Layer 2 is the input current's, so its y axis takes the same limits as the slider.
    // FitCurrentAxis runs last, after both limits are in place.
    Chart->ScaleY(2).SetRangeHigh(maxCurrent);
    Chart->ScaleY(2).SetRangeLow(minCurrent);
    FitCurrentAxis();
}

void TfrmModels::CurrentSet(float value)
{
    NullclinesMayHaveChanged();
    slidCurrentIn->SetValue(value);
}

void TfrmModels::PresetCaption(const NeuronPreset &preset)
{
    setWindowTitle(QString::fromUtf8(preset.caption));
}

void TfrmModels::PhasePortraitAxes(const NeuronPreset &preset)
{
    Chart->ScaleX(4).SetRangeLow(preset.Scale4XLow);
    Chart->ScaleX(4).SetRangeHigh(preset.Scale4XHigh);
    Chart->ScaleY(4).SetRangeLow(preset.Scale4YLow);
    Chart->ScaleY(4).SetRangeHigh(preset.Scale4YHigh);
    // The nullclines belong to the phase portrait, so new axis limits call for them to be worked
    // out again.
    NullclinesMayHaveChanged();
}

// ---------------------------------------------------------------------------------------------
// Display modes and chart readouts

void TfrmModels::SetShowRecovery(bool Value)
{
    FShowRecovery = Value;
    Chart->SetLayerVisible(3, Value);
    Chart->ScaleX(3).SetVisible(false);
    Chart->ScaleY(3).SetVisible(FShowRecovery);
    nlRecovery->SetRightText(Value ? QStringLiteral("pA") : QStringLiteral("OFF"));
}

// Switches between two exclusive views: layer 4 alone for the phase portrait, or layers 1 to 3
// against time. Going back to the time view shows all three layers, whichever of them were hidden
// before, because each is set from Value and not from a remembered state.
void TfrmModels::SetShowPhase(bool Value)
{
    FShowPhase = Value;
    nlPhase->SetRightText(Value ? QStringLiteral("pA") : QStringLiteral("OFF"));
    Chart->SetCaption(Value ? QStringLiteral("membrane potential,v[mVolt]")
                            : QStringLiteral("Time[mSec]"));
    SetShowRecovery(!Value);
    Chart->ScaleX(1).SetVisible(!Value);
    Chart->ScaleY(1).SetVisible(!Value);
    Chart->SetLayerVisible(1, !Value);
    Chart->ScaleX(2).SetVisible(!Value);
    Chart->ScaleY(2).SetVisible(!Value);
    Chart->SetLayerVisible(2, !Value);
    Chart->ScaleX(4).SetVisible(Value);
    Chart->ScaleY(4).SetVisible(Value);
    Chart->SetLayerVisible(4, Value);
}

void TfrmModels::nlRecoveryClick()
{
    SetShowRecovery(!GetShowRecovery());
}

void TfrmModels::nlPhaseClick()
{
    SetShowPhase(!GetShowPhase());
}

void TfrmModels::nlMembrainClick()
{
    Chart->SetLayerVisible(1, !Chart->LayerVisible(1));
    // Read back after the toggle, so the unit text and the axis follow what the chart really
    // shows.
    const bool shown = Chart->LayerVisible(1);
    nlMembrain->SetRightText(shown ? QStringLiteral("mV") : QStringLiteral("OFF"));
    Chart->ScaleY(1).SetVisible(shown);
}

void TfrmModels::nlCurrentInClick()
{
    Chart->SetLayerVisible(2, !Chart->LayerVisible(2));
    const bool shown = Chart->LayerVisible(2);
    nlCurrentIn->SetRightText(shown ? QStringLiteral("pA") : QStringLiteral("OFF"));
    Chart->ScaleY(2).SetVisible(shown);
}

void TfrmModels::rngInputMinPosChange(int)
{
    // The position comes from the slider and not from the signal's argument, so the cross hair and
    // the engine get the same number. Cross hair 1 marks the lower end of the input range, cross
    // hair 2 the upper.
    Chart->SetCrossHairPosX(1, double(rngInput->MinPosition()));
    engine.SetInputMinPosition(rngInput->MinPosition());
}

void TfrmModels::rngInputMaxPosChange(int)
{
    Chart->SetCrossHairPosX(2, double(rngInput->MaxPosition()));
    engine.SetInputMaxPosition(rngInput->MaxPosition());
}

void TfrmModels::ChartMouseMoveInChart(bool, Qt::KeyboardModifiers, Qt::MouseButtons, double,
                                       double rMousePosY)
{
    nlMouseMembrain->SetValue(rMousePosY);
    // The absolute values are distances from zero, so their sum is the length of the axis as long
    // as its range runs from a negative or zero low end to a positive high end.
    const double low = std::fabs(Chart->ScaleY(1).RangeLow());
    const double high = std::fabs(Chart->ScaleY(1).RangeHigh());
    // Maps the mouse height linearly onto the current, with 0 at the bottom of the axis and
    // MaxCurrent() at the top. For an axis from -100 to 100 and a maximum of 50, a mouse at 0
    // gives (0 + 100) * 50 / 200 = 25.
    nlMouseCurrent->SetValue((rMousePosY + low) * double(MaxCurrent()) / (low + high));
}

// ---------------------------------------------------------------------------------------------
// Status bar, hints and roll-out

QString TfrmModels::StatusText(int panel) const
{
    // Any index other than 0 gives the second panel, the one that carries hints and the divergence
    // message.
    return panel == 0 ? sbStatusPanel0->text() : sbStatusPanel1->text();
}

void TfrmModels::ShowAppHint()
{
    sbStatusPanel1->setText(HintController::LongPart(hints->CurrentHint()));
}

void TfrmModels::mnuHintsClick()
{
    if (mnuHints->isChecked()) {
        HintController::SetWidgetShowHint(this, true);
        hints->SetShowHint(true);
    } else {
        HintController::SetWidgetShowHint(this, false);
    }
}

void TfrmModels::SetFormWidth(int width)
{
    formWidth = width;
    // The design height leaves out the menu bar, so its height is added: a client height of 500
    // with a bar of 22 would give 522.
    const int h = DesignClientHeight + menuBar()->sizeHint().height();
    setFixedSize(width, h);
}

// Takes off exactly what rollStatusExpand adds. With a width of 700 and a roll-out of 150,
// collapsing gives 550 and expanding 700 again. The two must alternate, since each works from the
// last width and a repeated call would shift it once more.
void TfrmModels::rollStatusCollapse()
{
    SetFormWidth(formWidth - pnlStatusRollout->width());
}

void TfrmModels::rollStatusExpand()
{
    SetFormWidth(formWidth + pnlStatusRollout->width());
    KeepOnScreen(this); // the wider window may reach past the screen's right edge
}

// ---------------------------------------------------------------------------------------------
// Sound and about box

void TfrmModels::SpikeClick(float V, float Vt, float c)
{
    // The display hands over the program's threshold and reset; every model, the program's among
    // them, says its own.
    engine.InForce().ClickLevels(Vt, c);
    // The clicker is called with the sound off too and gets the menu mark as an argument. The
    // levels must be replaced before this call, as it receives them along with V.
    clicker.SpikeClick(mnuSound->isChecked(), V, Vt, c);
}

void TfrmModels::Play()
{
    // FormCreate loads the first cell type before it creates the sound, so a call can come while
    // there is none.
    if (sound)
        sound->ChannelPlay(StreamHandle, true);
}

void TfrmModels::mnuSoundClick()
{
    // Flips the mark itself, whereas mnuHintsClick reads one already changed. SpikeClick looks at
    // the mark at each call, so the change takes effect during a run.
    mnuSound->setChecked(!mnuSound->isChecked());
}

void TfrmModels::mnuAboutClick()
{
    // The box opens without blocking, so a run goes on behind it. The version text that
    // ShowVersion returns is not needed here.
    if (frmAbout)
        frmAbout->ShowVersion();
}
