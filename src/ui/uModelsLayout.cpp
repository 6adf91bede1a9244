// SPDX-License-Identifier: GPL-3.0-or-later
#include "uModels.h"

#include "AnalogSlider.h"
#include "HintController.h"
#include "LayerChart.h"
#include "MkRangeSlider.h"
#include "NumberLabel.h"
#include "ParameterBars.h"
#include "ParameterPanel.h"
#include "ProgramFonts.h"
#include "RollOutPanel.h"
#include "uModelsLayout.h"

#include <QAction>
#include <QActionGroup>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

// The window's controls as laid out: names, places, captions, fonts, colours and hints. What the
// controls do is in uModels.cpp.

namespace {

// Builds the main window's widget tree at fixed pixel positions and connects its signals to the
// handlers. BuildWindow drives it: it creates the left panel, has BuildChart fill in the plot,
// adds the controls and the status column, then calls BuildMenus and sets the form width. The
// pieces share the window's member pointers, so a parent must be created before the controls
// placed in it. Signals are connected after the starting values are set where those values should
// not reach a handler. The helpers below give panels and groups their name, place and background.
const QColor clMoneyGreen(192, 220, 192);
const QColor clSkyBlue(166, 202, 240);
const QColor clTeal(0, 128, 128);
const QColor clOlive(128, 128, 0);
const QColor clMaroon(128, 0, 0);
const QColor clGreen(0, 128, 0);
const QColor clNavy(0, 0, 128);

// The declared Windows families as this machine can show them (ProgramFonts), never a monospace
// face that fontconfig might substitute for a family it lacks.
QFont PixelFont(const QString &family, int pixels, bool bold = false, bool italic = false)
{
    // Sizes are pixels, not points, in keeping with the fixed pixel geometry of the controls that
    // show the text.
    return ProgramFonts::Pixel(family, pixels, bold, italic);
}

QFrame *MakePanel(QWidget *parent, const char *name, const QRect &geometry, const QColor &color)
{
    // The parent owns the panel, so callers keep the returned pointer without deleting it. The
    // geometry is relative to that parent.
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setGeometry(geometry);
    // A child widget normally lets its parent's background show through; without this the palette
    // colour set below would not be painted.
    panel->setAutoFillBackground(true);
    // palette() gives a const reference, so the colour is changed in a copy and the copy is set
    // back.
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, color);
    panel->setPalette(pal);
    return panel;
}

// Box is deduced from the argument and returned unchanged, so a subclass of QGroupBox keeps its
// own type: gbConstants stays a ParameterPanel and can have BuildBars called on it without a cast.
template<class Box = QGroupBox>
Box *StyleGroup(Box *box, const char *name, const QString &caption, const QRect &geometry,
                const QColor &color)
{
    box->setTitle(caption);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, color);
    box->setPalette(pal);
    return box;
}

// For groups that need nothing beyond QGroupBox; a subclass is created by the caller and passed to
// StyleGroup directly.
QGroupBox *MakeGroup(QWidget *parent, const char *name, const QString &caption,
                     const QRect &geometry, const QColor &color)
{
    return StyleGroup(new QGroupBox(parent), name, caption, geometry, color);
}

} // namespace

// Meant to run once, with hints already created, since BuildMenus dereferences it. Controls are
// placed by setGeometry without layouts, so moving or resizing one means adjusting its neighbours
// by hand.
void TfrmModels::BuildWindow()
{
    // The system's button face with Arial 13 px, in Liberation Sans (Arial's metrics) where Arial
    // itself is missing.
    setFont(PixelFont(QStringLiteral("Arial"), 13));

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("frmModelsClient"));
    // The main window takes ownership of the client and sizes it to the central area. The client
    // has no layout, so its children stay at the coordinates given here.
    setCentralWidget(client);

    // The left half ends at x = 665, exactly where rollStatus begins; with that panel's 232 pixels
    // the two span 897. Both are 413 high.
    pnlMain = MakePanel(client, "pnlMain", QRect(0, 0, 665, 413), clMoneyGreen);

    // The chart is a child of pnlMain, so this call has to follow the panel's creation.
    BuildChart();

    slidCurrentIn = new AnalogSlider(pnlMain);
    slidCurrentIn->setObjectName(QStringLiteral("slidCurrentIn"));
    // The slider starts 5 pixels right of the chart, which ends at 2 + 553 = 555, and its right
    // edge, 560 + 105 = 665, meets the panel's.
    slidCurrentIn->setGeometry(560, 10, 105, 319);
    // The range goes in before the value, so 90 already lies within -10 to 400 when it is set.
    // OnValueChange is connected only near the end of this method, so none of these calls reaches
    // slidCurrentInChange.
    slidCurrentIn->SetValueFrom(-10.0f);
    slidCurrentIn->SetValueTo(400.0f);
    slidCurrentIn->SetValue(90.0f);

    pnlControl = MakePanel(pnlMain, "pnlControl", QRect(2, 335, 663, 49), clMoneyGreen);

    rngInput = new TmkRangeSlider(pnlControl);
    rngInput->setObjectName(QStringLiteral("rngInput"));
    // The setters are bracketed by BeginLoading and EndLoading so that they count as one load;
    // keep new property settings inside the pair.
    rngInput->BeginLoading();
    rngInput->SetMin(1);
    rngInput->SetMax(100);
    // Both ends start at 100, the top of the 1 to 100 scale, so they coincide.
    rngInput->SetMinPosition(100);
    rngInput->SetMaxPosition(100);
    rngInput->SetFrequency(10);
    rngInput->SetTickStyle(rsTopLeft);
    rngInput->setMinimumSize(50, 10);
    rngInput->setGeometry(40, 9, 468, 32);
    rngInput->EndLoading();
    // Connected after loading, so the starting positions are set while neither handler is
    // attached.
    connect(rngInput, &TmkRangeSlider::OnMinPosChange, this, &TfrmModels::rngInputMinPosChange);
    connect(rngInput, &TmkRangeSlider::OnMaxPosChange, this, &TfrmModels::rngInputMaxPosChange);

    btnStart = new QPushButton(QStringLiteral("Start"), pnlControl);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    // Coordinates are within pnlControl. The range slider ends at 40 + 468 = 508, which leaves 6
    // pixels before this button.
    btnStart->setGeometry(514, 0, 56, 25);
    connect(btnStart, &QPushButton::clicked, this, &TfrmModels::btnStartClick);

    btnStop = new QPushButton(QStringLiteral("Stop"), pnlControl);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(576, -1, 56, 26);
    connect(btnStop, &QPushButton::clicked, this, &TfrmModels::btnStopClick);

    btnResume = new QPushButton(QStringLiteral("Resume"), pnlControl);
    btnResume->setObjectName(QStringLiteral("btnResume"));
    btnResume->setGeometry(576, 23, 56, 25);
    // Nothing in this method enables the button again; that is left to the code that stops and
    // resumes runs.
    btnResume->setEnabled(false);
    connect(btnResume, &QPushButton::clicked, this, &TfrmModels::btnResumeClick);

    // The bar is an ordinary child of pnlMain, not installed with setStatusBar, so it stays at
    // this place under the left half. Calling the window's own statusBar() would create a second,
    // separate bar.
    sbStatus = new QStatusBar(pnlMain);
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    sbStatus->setGeometry(1, 393, 663, 19);
    sbStatus->setSizeGripEnabled(false);
    sbStatusPanel0 = new QLabel(QStringLiteral("Status:"), sbStatus);
    sbStatusPanel0->setObjectName(QStringLiteral("sbStatusPanel0"));
    sbStatusPanel0->setFixedWidth(50);
    sbStatusPanel1 = new QLabel(QStringLiteral("Neuron Status"), sbStatus);
    sbStatusPanel1->setObjectName(QStringLiteral("sbStatusPanel1"));
    sbStatusPanel1->setFixedWidth(500);
    // addWidget adds normal items, not permanent ones, so a temporary message from showMessage
    // would cover both labels while it is shown.
    sbStatus->addWidget(sbStatusPanel0);
    sbStatus->addWidget(sbStatusPanel1);

    // Right half: the roll-out status panel.
    rollStatus = new RollOutPanel(client);
    // A sibling of pnlMain, not its child: both lie directly on the client, side by side. The
    // width of 232 appears in the geometry and in SetAWidth, so change the two together.
    rollStatus->setObjectName(QStringLiteral("rollStatus"));
    rollStatus->setGeometry(665, 0, 232, 413);
    rollStatus->SetCaption(QStringLiteral("S t a t u s"));
    rollStatus->SetAWidth(232);
    rollStatus->SetCWidth(22);
    rollStatus->SetTopFrameColor(clSkyBlue);
    connect(rollStatus, &RollOutPanel::OnExpand, this, &TfrmModels::rollStatusExpand);
    connect(rollStatus, &RollOutPanel::OnCollapse, this, &TfrmModels::rollStatusCollapse);

    // Parented to the roll-out's content area, so the origin here is that area's corner and not
    // the window's.
    pnlStatusRollout = new QFrame(rollStatus->ContentArea());
    pnlStatusRollout->setObjectName(QStringLiteral("pnlStatusRollout"));
    pnlStatusRollout->setGeometry(0, 0, 212, 411);
    pnlStatusRollout->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    // The three groups stack without gaps: 4 + 135 = 139, 139 + 72 = 211 and 211 + 196 = 407,
    // which leaves 4 pixels of the frame's 411. A change in one height shifts every group below
    // it.
    gbStatus = MakeGroup(pnlStatusRollout, "gbStatus", QStringLiteral("Status"),
                         QRect(4, 4, 204, 135), clMoneyGreen);
    gbMouse = MakeGroup(pnlStatusRollout, "gbMouse", QStringLiteral("Mouse"),
                        QRect(4, 139, 204, 72), clSkyBlue);
    // The panel is given the window's engine, unlike the two plain groups above.
    gbConstants = StyleGroup(new ParameterPanel(engine, pnlStatusRollout), "gbConstants",
                             QStringLiteral("Constants"), QRect(4, 211, 204, 196), clMoneyGreen);

    // Creates a label with its caption on the left and its unit on the right; the number between
    // them is not set here. The texts pass through QLatin1String, so they must stay within
    // Latin-1.
    auto label = [](QWidget *parent, const char *name, const QRect &r, const char *left,
                    const char *right) {
        auto *nl = new NumberLabel(parent);
        nl->setObjectName(QLatin1String(name));
        nl->setGeometry(r);
        nl->SetLeftText(QLatin1String(left));
        nl->SetRightText(QLatin1String(right));
        return nl;
    };
    // Rows are 26 pixels apart, so the fourth ends at 101 + 20 = 121, inside the group's 135.
    nlMembrain = label(gbStatus, "nlMembrain", QRect(3, 23, 182, 20), "Membrain", "mV");
    nlCurrentIn = label(gbStatus, "nlCurrentIn", QRect(3, 49, 182, 20), "Current In", "pA");
    nlRecovery = label(gbStatus, "nlRecovery", QRect(3, 75, 182, 20), "Recovery", "pA");
    nlPhase = label(gbStatus, "nlPhase", QRect(3, 101, 182, 20), "Phase", "pA");
    nlMouseMembrain = label(gbMouse, "nlMouseMembrain", QRect(12, 16, 174, 20), "Membrain", "mV");
    nlMouseCurrent = label(gbMouse, "nlMouseCurrent", QRect(12, 42, 174, 20), "Current", "pA");
    // Only the four status labels react to clicks; the two mouse labels are for display.
    connect(nlMembrain, &NumberLabel::OnClick, this, &TfrmModels::nlMembrainClick);
    connect(nlCurrentIn, &NumberLabel::OnClick, this, &TfrmModels::nlCurrentInClick);
    connect(nlRecovery, &NumberLabel::OnClick, this, &TfrmModels::nlRecoveryClick);
    connect(nlPhase, &NumberLabel::OnClick, this, &TfrmModels::nlPhaseClick);

    // The bars are built once the panel has its parent, geometry and palette.
    gbConstants->BuildBars();
    BuildMenus();

    tmrCycle = new QTimer(this);
    tmrCycle->setObjectName(QStringLiteral("tmrCycle"));
    tmrCycle->setInterval(10);
    // Qt's default coarse timer may drift by about five percent; the precise type aims at
    // millisecond accuracy, which matters at 10 ms. The timer is only configured here, not
    // started.
    tmrCycle->setTimerType(Qt::PreciseTimer);
    connect(tmrCycle, &QTimer::timeout, this, &TfrmModels::RunCycle);
    connect(slidCurrentIn, &AnalogSlider::OnValueChange, this, &TfrmModels::slidCurrentInChange);

    // Hints of the window's controls; menus register theirs in BuildMenus.
    HintController::SetHint(slidCurrentIn, QStringLiteral("Ic|Input Current Set"));
    // This text and the slider's hint above are repeated in UpdateStimulusControls, which puts
    // them back when the protocol follows the controls again. Change both places together, or the
    // hint will differ after a protocol change.
    HintController::SetHint(rngInput, QStringLiteral("Ic On/Off|Set Current On/Off period"));
    HintController::SetHint(btnStart, QStringLiteral("Start|Start/Restart simulation run"));
    HintController::SetHint(btnStop, QStringLiteral("Stop|Stop update"));
    HintController::SetHint(btnResume, QStringLiteral("Resume Update"));
    HintController::SetHint(rollStatus, QStringLiteral("Status|Press to rollout Status"));
    HintController::SetHint(gbConstants, QStringLiteral("Initial Conditions"));
    HintController::SetHint(nlMembrain,
                            QStringLiteral("Vm|Membrain voltage - Charge on cell membrain"));
    HintController::SetHint(nlCurrentIn, QStringLiteral("Ic|Current In to cell body (pico Amp)"));
    HintController::SetHint(nlRecovery,
                            QStringLiteral("Recovery|Click - to show Recovery Variable"));
    HintController::SetHint(nlPhase, QStringLiteral("Phase Portrate|Click - To show phase"));
    HintController::SetHint(nlMouseMembrain, QStringLiteral("V|Cell voltage at mouse"));
    HintController::SetHint(nlMouseCurrent, QStringLiteral("I|Cell current at mouse"));

    // Done last, when the controls placed above exist; formWidth gets its value before
    // SetFormWidth is called.
    formWidth = DesignClientWidth;
    SetFormWidth(DesignClientWidth);
}

// Sets up four layers, each with its own X and Y scale, in one plot area: membrane potential,
// input current, recovery, and the phase portrait of recovery against potential. The ranges are
// starting values; RunFeature replaces several of them.
void TfrmModels::BuildChart()
{
    Chart = new LayerChart(pnlMain);
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->setGeometry(2, 10, 553, 316);
    // The left margin keeps the chart's default. The 80 pixels on the right make room for two
    // axes, Y2 and Y3; the 20 above and 40 below leave 316 - 60 = 256 pixels of plot height.
    Chart->SetMargins(QMargins(Chart->Margins().left(), 20, 80, 40));
    // The time axis X1 is hidden below, so the time caption belongs to the chart itself.
    Chart->SetCaption(QStringLiteral("time (mSec)"));
    Chart->SetCaptionAnchor(Qt::AlignHCenter | Qt::AlignBottom, QPoint(30, 20), Qt::AlignRight);

    const QFont scale12 = PixelFont(QStringLiteral("MS Sans Serif"), 13);
    const QFont scale34 = PixelFont(QStringLiteral("Tahoma"), 11);

    ChartScale &s1x = Chart->ScaleX(1);
    s1x.SetRangeHigh(1000);
    s1x.SetVisible(false);
    s1x.SetSide(ScaleSide::Bottom);
    s1x.SetColor(Qt::black);
    s1x.SetLabelFont(scale12);
    s1x.SetMinTicks(1);
    ChartScale &s1y = Chart->ScaleY(1);
    s1y.SetCaption(QStringLiteral("Membrain Charge (mV)"));
    s1y.SetRangeLow(-70);
    s1y.SetRangeHigh(40);
    s1y.SetSide(ScaleSide::Left);
    s1y.SetColor(Qt::black);
    s1y.SetCaptionColor(clNavy);
    s1y.SetCaptionFont(PixelFont(QStringLiteral("MS Sans Serif"), 13, true));
    s1y.SetLabelFont(scale12);
    s1y.SetMinTicks(3);

    ChartScale &s2x = Chart->ScaleX(2);
    s2x.SetRangeHigh(1);
    s2x.SetVisible(false);
    s2x.SetSide(ScaleSide::Bottom);
    s2x.SetColor(clMaroon);
    s2x.SetLabelFont(scale12);
    s2x.SetMinTicks(3);
    ChartScale &s2y = Chart->ScaleY(2);
    // EnterFeatureAxes saves the caption in force before replacing it with one in model units, and
    // LeaveFeatureAxes puts the saved one back.
    s2y.SetCaption(QStringLiteral("Input I (pA)"));
    // Covers the slider's starting value of 90, but not its whole travel, which goes up to 400.
    s2y.SetRangeLow(-10);
    s2y.SetRangeHigh(110);
    s2y.SetSide(ScaleSide::Right);
    s2y.SetColor(Qt::black);
    s2y.SetCaptionColor(Qt::red);
    s2y.SetCaptionFont(PixelFont(QStringLiteral("MS Sans Serif"), 13, true));
    s2y.SetLabelFont(scale12);
    s2y.SetMinTicks(3);

    ChartScale &s3x = Chart->ScaleX(3);
    s3x.SetRangeHigh(1);
    s3x.SetVisible(false);
    s3x.SetSide(ScaleSide::Bottom);
    s3x.SetColor(clGreen);
    s3x.SetLabelFont(scale34);
    s3x.SetMinTicks(3);
    ChartScale &s3y = Chart->ScaleY(3);
    s3y.SetCaption(QStringLiteral("Recovery"));
    s3y.SetRangeLow(-40);
    s3y.SetRangeHigh(80);
    s3y.SetSide(ScaleSide::Right);
    // Y2 and Y3 are both on the right; the offset keeps this axis from being drawn on top of the
    // other.
    s3y.SetOffset(40);
    s3y.SetColor(clGreen);
    s3y.SetCaptionColor(clGreen);
    s3y.SetCaptionFont(PixelFont(QStringLiteral("Tahoma"), 11, true));
    s3y.SetLabelFont(scale34);
    s3y.SetMinTicks(3);

    ChartScale &s4x = Chart->ScaleX(4);
    s4x.SetCaption(QStringLiteral("membrane potential, v(mV)"));
    // The ranges of X4 and Y4 also form the rectangle that UpdateNullclines passes on for the
    // guide curves, so a change of them changes the part of the plane the nullclines are built
    // for.
    s4x.SetRangeLow(-60);
    s4x.SetRangeHigh(40);
    s4x.SetSide(ScaleSide::Bottom);
    s4x.SetColor(clOlive);
    s4x.SetLabelFont(scale34);
    s4x.SetMinTicks(3);
    ChartScale &s4y = Chart->ScaleY(4);
    s4y.SetCaption(QStringLiteral("Recovery"));
    s4y.SetRangeLow(-40);
    s4y.SetRangeHigh(80);
    // Y4 shares the left side with Y1, which stays visible, so it starts hidden.
    s4y.SetVisible(false);
    s4y.SetSide(ScaleSide::Left);
    s4y.SetColor(clOlive);
    s4y.SetLabelFont(scale34);
    s4y.SetMinTicks(3);

    Chart->SetCrossHair(1, 1, true, clTeal, 1);
    // Only the first two cross hairs get a starting position, 30 and 400; the third and fourth
    // pass false and are left unplaced.
    Chart->SetCrossHairPosX(1, 30);
    Chart->SetCrossHair(2, 1, true, clTeal, 1);
    Chart->SetCrossHairPosX(2, 400);
    Chart->SetCrossHair(3, 3, false, Qt::black, 1);
    Chart->SetCrossHair(4, 4, false, Qt::black, 1);

    Chart->SetActiveLayer(1);
    connect(Chart, &LayerChart::OnMouseMoveInChart, this, &TfrmModels::ChartMouseMoveInChart);
}

// Creates the menus and items first and connects them afterwards. Items appear in the order of the
// calls, so reordering these lines reorders the menus.
void TfrmModels::BuildMenus()
{
    QMenuBar *mnuMain = menuBar();
    mnuMain->setObjectName(QStringLiteral("mnuMain"));

    auto menu = [&](const char *name, const QString &caption, const QString &hint) {
        QMenu *m = mnuMain->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        // The menu's entry in the bar is a separate QAction. It gets its own name, such as
        // mnuFileAction, so that a lookup by name can tell it from the menu, and it also carries
        // the hint.
        m->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Action"));
        if (!hint.isEmpty())
            HintController::SetHint(m->menuAction(), hint);
        // Called for every menu made here, including Help, which has no hint of its own.
        hints->WatchMenu(m);
        return m;
    };
    // The menu owns the action. An empty hint registers nothing, and connecting the action is left
    // to the code further down.
    auto item = [&](QMenu *m, const char *name, const QString &caption, const QString &hint) {
        QAction *a = m->addAction(caption);
        a->setObjectName(QLatin1String(name));
        if (!hint.isEmpty())
            HintController::SetHint(a, hint);
        return a;
    };

    mnuFile = menu("mnuFile", QStringLiteral("File"), QStringLiteral("file | File actions TBD"));
    None1 = item(mnuFile, "None1", QStringLiteral("(None)"), QString());
    None1->setCheckable(true); // toggles its own mark; nothing else happens

    mnuOptions = menu("mnuOptions", QStringLiteral("Cortex"),
                      QStringLiteral("Cortex|Neocortical para 8.2"));
    mnuRS
        = item(mnuOptions, "mnuRS", QStringLiteral("Regular Spiking [RS]"),
               QStringLiteral("RS type |Fires tonic spikes with decreasing frequency para 8.2.1"));
    mnuIB
        = item(mnuOptions, "mnuIB", QStringLiteral("Intrinsically Bursting [IB]"),
               QStringLiteral(
                   "IB type|Generate burst at beginning then switch to tonic spiking para 8.2.2"));
    mnuCH = item(mnuOptions, "mnuCH", QStringLiteral("Chattering [CH]"),
                 QStringLiteral(
                     "Chattering type| High-frequency bursts with short interburst periods 8.2.4"));
    mnuFS = item(mnuOptions, "mnuFS", QStringLiteral("Fast Spiking [FS]"),
                 QStringLiteral("FS type|High frequency tonic spikes constant period 8.2.6"));
    mnuLTS = item(
        mnuOptions, "mnuLTS", QStringLiteral("Low-Threshold Spiking [LTS]"),
        QStringLiteral("LTS type|Tonic spikes with spike freq. adaptation and rebound 8.2.5"));
    mnuLS = item(mnuOptions, "mnuLS", QStringLiteral("Late Spiking [LS]"),
                 QStringLiteral("LS type|Voltage ramp near rheobase. Delayed spiking 8.2.6"));

    Thalamus = menu("Thalamus", QStringLiteral("Thalamus"),
                    QStringLiteral("Thalamus | Gateway to the neocortex para 8.3"));
    mnuThalamocortical
        = item(Thalamus, "mnuThalamocortical", QStringLiteral("Thalamacortical (TC)"),
               QStringLiteral("TC type| tonic mode and burst mode 8.3.1"));
    mnuReticularThalamic
        = item(Thalamus, "mnuReticularThalamic", QStringLiteral("Reticular Thalamix Nucleus (RTN)"),
               QStringLiteral("RTN Type|Provide inhibition to TC Relay neurons 8.3.2"));

    mnuOtherGroups
        = menu("mnuOtherGroups", QStringLiteral("Other Groups"), QStringLiteral("Others|para 8.4"));
    mnuHippocampal = item(mnuOtherGroups, "mnuHippocampal", QStringLiteral("Hippocampal [CA1]"),
                          QStringLiteral("CA1 type|Complex spikes 8.4.1"));
    mnuBasalGanglia = item(mnuOtherGroups, "mnuBasalGanglia", QStringLiteral("Basal Ganglia"),
                           QStringLiteral("Neostriatum|Slowley depolarizing ramp 8.4.2"));
    mnuBrainstem = item(mnuOtherGroups, "mnuBrainstem", QStringLiteral("Brainstem [MesV]"),
                        QStringLiteral("MesV type|Resonator with subthreshold oscillaton 8.4.3"));
    mnuEntorhinalCortex
        = item(mnuOtherGroups, "mnuEntorhinalCortex", QStringLiteral("Entorhinal Cortex"),
               QStringLiteral("Stellate type|Gateway into and out of hippocampus 8.4.4"));
    mnuOlfactoryBulb
        = item(mnuOtherGroups, "mnuOlfactoryBulb", QStringLiteral("Olfactory Bulb"),
               QStringLiteral("Mitral type|Bistability of membrane potentials 8.4.5."));

    mnuHelp = menu("mnuHelp", QStringLiteral("Help"), QString());
    mnuSound = item(mnuHelp, "mnuSound", QStringLiteral("Sound"), QString());
    mnuSound->setCheckable(true);
    QFont bold = mnuSound->font();
    bold.setBold(true); // the menu's default item
    mnuSound->setFont(bold);
    mnuAbout = item(mnuHelp, "mnuAbout", QStringLiteral("About"), QString());
    mnuHints = item(mnuHelp, "mnuHints", QStringLiteral("Hints"), QString());
    mnuHints->setCheckable(true);

    // The six Cortex items form one radio group with the classic menu semantics: a click toggles
    // the item's own mark, so clicking the checked item clears it and leaves none checked, and
    // turning a mark on clears the others. That is Qt's ExclusiveOptional policy, not its default
    // exclusive one, which would refuse to clear the checked item.
    auto *cortex = new QActionGroup(this);
    cortex->setObjectName(QStringLiteral("mnuOptionsGroup"));
    cortex->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // The two arrays run in parallel: entry 2 pairs mnuCH with mnuCHClick. A new item needs an
    // entry at the same index in both and a higher loop limit.
    QAction *radio[] = {mnuRS, mnuIB, mnuCH, mnuFS, mnuLTS, mnuLS};
    void (TfrmModels::*radioHandlers[])()
        = {&TfrmModels::mnuRSClick, &TfrmModels::mnuIBClick,  &TfrmModels::mnuCHClick,
           &TfrmModels::mnuFSClick, &TfrmModels::mnuLTSClick, &TfrmModels::mnuLSClick};
    for (int i = 0; i < 6; ++i) {
        radio[i]->setCheckable(true);
        cortex->addAction(radio[i]);
        // triggered comes only from a user's choice or an explicit trigger, not from a changed
        // mark, so clearing the previous item does not run its handler. Clicking the checked item
        // again still runs its handler, by then with the mark cleared.
        connect(radio[i], &QAction::triggered, this, radioHandlers[i]);
    }
    // setChecked emits toggled but not triggered, so this only sets the mark; mnuRSClick does not
    // run.
    mnuRS->setChecked(true);

    // These items are neither checkable nor in the Cortex group, so choosing one does not by
    // itself clear the Cortex mark.
    connect(mnuThalamocortical, &QAction::triggered, this, &TfrmModels::mnuThalamocorticalClick);
    connect(mnuReticularThalamic, &QAction::triggered, this,
            &TfrmModels::mnuReticularThalamicClick);
    connect(mnuHippocampal, &QAction::triggered, this, &TfrmModels::mnuHippocampalClick);
    connect(mnuBasalGanglia, &QAction::triggered, this, &TfrmModels::mnuBasalGangliaClick);
    connect(mnuBrainstem, &QAction::triggered, this, &TfrmModels::mnuBrainstemClick);
    connect(mnuEntorhinalCortex, &QAction::triggered, this, &TfrmModels::mnuEntorhinalCortexClick);
    connect(mnuOlfactoryBulb, &QAction::triggered, this, &TfrmModels::mnuOlfactoryBulbClick);

    // Sound does not check itself: its handler inverts the mark. Qt flips a checkable action
    // before triggered() arrives, so that flip is undone first and the handler stays the one
    // place that decides.
    connect(mnuSound, &QAction::triggered, this, [this](bool checked) {
        // With sound off, a click arrives with checked true; this sets the mark back to false and
        // the handler then turns it on. setChecked does not emit triggered, so the lambda is not
        // entered again.
        mnuSound->setChecked(!checked);
        mnuSoundClick();
    });
    connect(mnuAbout, &QAction::triggered, this, &TfrmModels::mnuAboutClick);
    // Unlike Sound, the mark is not undone first, so the handler sees the state that Qt has
    // already flipped.
    connect(mnuHints, &QAction::triggered, this, &TfrmModels::mnuHintsClick);
}
