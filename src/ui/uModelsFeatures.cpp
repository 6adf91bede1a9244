// SPDX-License-Identifier: GPL-3.0-or-later
#include "uModels.h"

#include "AnalogSlider.h"
#include "AnalysisWindow.h"
#include "ChartMenu.h"
#include "FitWindow.h"
#include "HintController.h"
#include "LayerChart.h"
#include "MkRangeSlider.h"
#include "ParameterWindow.h"
#include "PhaseGuides.h"
#include "RecordingView.h"
#include "ResultFiles.h"
#include "StimulusWindow.h"
#include "SweepOverlay.h"

#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

// What the main window offers beyond its declared menus: the Analysis and Stimulus windows,
// parameter files opened by name or by a drop, and the nullclines on the phase portrait. All of it
// is reached through the chart's context menu and is off until asked for.

// ---------------------------------------------------------------------------------------------
// Beyond the declared menus

void TfrmModels::ConnectChartMenu()
{
    connect(chartMenu, &ChartMenu::StimulusRequested, this, &TfrmModels::ShowStimulus);
    connect(chartMenu, &ChartMenu::FeaturesRequested, this, &TfrmModels::ShowFeatures);
    connect(chartMenu, &ChartMenu::AnalysisRequested, this, &TfrmModels::ShowAnalysis);
    connect(chartMenu, &ChartMenu::NullclinesToggled, this, &TfrmModels::UpdateNullclines);
    connect(chartMenu, &ChartMenu::KeepSweepRequested, sweepOverlay, &SweepOverlay::KeepSweep);
    connect(chartMenu, &ChartMenu::ClearKeptSweepsRequested, sweepOverlay,
            &SweepOverlay::ClearKeptSweeps);
    connect(chartMenu, &ChartMenu::OpenRecordingRequested, this, &TfrmModels::OpenRecording);
    connect(chartMenu, &ChartMenu::CloseRecordingRequested, recordingView, &RecordingView::Close);
    connect(chartMenu, &ChartMenu::FitRequested, this, &TfrmModels::ShowFit);
    connect(chartMenu, &ChartMenu::ModelChosen, this, &TfrmModels::ChooseModel);
    connect(chartMenu, &ChartMenu::ParametersRequested, this, &TfrmModels::ShowParameters);
    connect(chartMenu, &ChartMenu::RunSpeedChosen, this, &TfrmModels::SetRunSpeed);
    connect(recordingView, &RecordingView::RecordingChanged, chartMenu,
            [this] { chartMenu->SetRecordingOpen(recordingView->Current() != nullptr); });
}

TfrmAnalysis *TfrmModels::AnalysisWindow()
{
    if (!frmAnalysis) {
        frmAnalysis = new TfrmAnalysis(host, chartMenu->ShowNullclines(), this);
        resultFiles->AddToWindowMenu(frmAnalysis->FileMenu(), frmAnalysis);
    }
    return frmAnalysis;
}

TfrmStimulus *TfrmModels::StimulusWindow()
{
    if (!frmStimulus)
        frmStimulus = new TfrmStimulus(host, this);
    return frmStimulus;
}

ParameterWindow *TfrmModels::ParametersWindow()
{
    if (!frmParameters)
        frmParameters = new ParameterWindow(engine, this);
    return frmParameters;
}

void TfrmModels::ShowParameters()
{
    ParameterWindow *parameters = ParametersWindow();
    parameters->show();
    parameters->raise();
    parameters->activateWindow();
}

void TfrmModels::ShowStimulus()
{
    TfrmStimulus *stimulus = StimulusWindow();
    stimulus->show();
    stimulus->raise();
    stimulus->activateWindow();
}

void TfrmModels::UpdateStimulusControls()
{
    // The hints of BuildWindow while the protocol follows the control.
    static const QString sliderHint = QStringLiteral("Ic|Input Current Set");
    static const QString windowHint = QStringLiteral("Ic On/Off|Set Current On/Off period");
    static const QString fixedCurrent
        = tr("The stimulus protocol sets the current (Stimulus… in the chart's menu)");
    const Protocol &protocol = engine.ActiveProtocol();
    display.SetJoinCurrent(protocol != DefaultProtocol());
    FitCurrentAxis();
    const bool slider = protocol.BindsSlider();
    const bool window = protocol.BindsWindow();
    slidCurrentIn->setEnabled(slider);
    HintController::SetHint(slidCurrentIn,
                            slider ? sliderHint : QStringLiteral("Ic|") + fixedCurrent);
    rngInput->setEnabled(window);
    HintController::SetHint(rngInput,
                            window ? windowHint : QStringLiteral("Ic On/Off|") + fixedCurrent);
    if (frmStimulus)
        frmStimulus->RunProtocolChanged();
}

void TfrmModels::OpenParameterFile(const QString &path)
{
    resultFiles->OpenParameterFile(path);
}

void TfrmModels::OpenFile(const QString &path)
{
    if (RecordingView::IsRecordingPath(path))
        OpenRecording(path);
    else
        OpenParameterFile(path);
}

void TfrmModels::OpenRecording(const QString &path)
{
    recordingView->Open(path);
}

const Recording *TfrmModels::CurrentRecording() const
{
    return recordingView ? recordingView->Current() : nullptr;
}

namespace {

// The one local file a drag carries; empty for anything else.
QString DroppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().constFirst();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

void TfrmModels::dragEnterEvent(QDragEnterEvent *event)
{
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmModels::dropEvent(QDropEvent *event)
{
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // After the drop has finished: the source application is not kept waiting by a dialog.
    QTimer::singleShot(0, this, [this, path] { OpenFile(path); });
}

FitWindow *TfrmModels::FitToRecording()
{
    if (!frmFit) {
        frmFit = new FitWindow(host, this);
        // A fit works on its own copy; a recording opened while none runs is the next to fit.
        connect(recordingView, &RecordingView::RecordingChanged, frmFit, [this] {
            if (const Recording *recording = CurrentRecording(); recording && !frmFit->Running())
                frmFit->SetRecording(*recording, recordingView->Name());
        });
        if (const Recording *recording = CurrentRecording())
            frmFit->SetRecording(*recording, recordingView->Name());
    }
    return frmFit;
}

void TfrmModels::ShowFit()
{
    if (!CurrentRecording())
        return;
    FitWindow *fit = FitToRecording();
    fit->show();
    fit->raise();
    fit->activateWindow();
}

void TfrmModels::ShowAnalysis()
{
    TfrmAnalysis *analysis = AnalysisWindow();
    analysis->show();
    analysis->raise();
    analysis->activateWindow();
}

// ---------------------------------------------------------------------------------------------
// Nullclines on the phase portrait. They change with the parameters, the current, the type (whose
// rest state picks the step's gain) and the portrait's axes, all of which reach the window as
// EngineView calls; a tick changes none of them and so never redraws them.

void TfrmModels::NullclinesMayHaveChanged()
{
    // After the handler: a type's load moves many bars and sets the rest state last.
    if (chartMenu && chartMenu->ShowNullclines()->isChecked())
        tmrNullclines->start();
}

double TfrmModels::FixedPointCurrent() const
{
    std::optional<double> last;
    if (!sweepRecorder.Empty()) {
        const Sample &s = sweepRecorder.At(sweepRecorder.Size() - 1);
        last = s.precise ? s.IPrecise : double(s.I);
    }
    return PhaseGuides::FixedPointCurrent(engine, last);
}

void TfrmModels::UpdateNullclines()
{
    tmrNullclines->stop();
    if (!chartMenu->ShowNullclines()->isChecked()) {
        nullclinesFixedAt.reset();
        Chart->SetLayerGuides(4, {});
        return;
    }
    const QRectF world(QPointF(Chart->ScaleX(4).RangeLow(), Chart->ScaleY(4).RangeLow()),
                       QPointF(Chart->ScaleX(4).RangeHigh(), Chart->ScaleY(4).RangeHigh()));
    // Every model's nullclines through its primitives (uModelsFeatureRun.cpp).
    const double fixedAt = FixedPointCurrent();
    nullclinesFixedAt = fixedAt;
    Chart->SetLayerGuides(4, PreciseGuides(fixedAt, world));
}
