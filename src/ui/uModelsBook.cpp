// SPDX-License-Identifier: GPL-3.0-or-later
#include "uModels.h"

#include "AnalogSlider.h"
#include "ChartMenu.h"
#include "HintController.h"
#include "LayerChart.h"
#include "PreciseBars.h"
#include "Presets.h"

#include <QAction>
#include <QActionGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

// The book's and the features' models in the main window. The engine decides which model runs
// (whoever loaded it: the menus, the chart menu's "Model", a parameter file, the Features window)
// and tells the window through ModelLoaded; the bars, their labels, vpeak, the caption, the
// phase-portrait axes and the Model submenu follow from there. The program's model keeps its
// bars exactly: its positions stay in the engine while another model is shown.

namespace {

constexpr BarId PanelBars[]
    = {BarId::Cap, BarId::Vr, BarId::Vt, BarId::K, BarId::A, BarId::B, BarId::C, BarId::D};

// The membrane axis as the window declares it, mV, and the features' floor (their rebound and
// inhibition-induced cells go below -80 mV).
constexpr double DeclaredMembraneLow = -70;
constexpr double DeclaredMembraneHigh = 40;
constexpr double FeatureMembraneLow = -90;
// The recovery axis as declared, pA; a book type's u spans hundreds of pA (MSN, TC).
constexpr double DeclaredRecoveryLow = -40;
constexpr double DeclaredRecoveryHigh = 80;

void SetScaleRange(ChartScale &axis, double low, double high)
{
    if (axis.RangeLow() == low && axis.RangeHigh() == high)
        return;
    axis.SetRangeLow(low);
    axis.SetRangeHigh(high);
}

const char *const MsnCaption = "Spikarium:  MSN - Neostriatal spiny projection neuron";

QString DecimalSeparator()
{
    return QLocale().decimalPoint();
}

// The caption of a book type: its program namesake's, so the menus read the same in both
// models; MSN has its own.
QString BookCaption(const BookType &type)
{
    if (const NeuronPreset *preset = FindPreset(type.code))
        return QString::fromUtf8(preset->caption);
    return QString::fromUtf8(MsnCaption);
}

bool IsRebound(const Protocol &protocol)
{
    for (const BookType &type : BookTypes()) {
        const std::optional<Protocol> rebound = BookReboundProtocol(type);
        if (rebound && *rebound == protocol)
            return true;
    }
    return false;
}

} // namespace

void TfrmModels::BuildVpeakBar(QGroupBox *box)
{
    // There is no tenth row in the panel: vpeak sits in the group's title line, right of
    // "Constants", in the columns of the bars and labels below it.
    sbVpeak = new QScrollBar(Qt::Horizontal, box);
    sbVpeak->setObjectName(QLatin1String(VpeakBarName));
    sbVpeak->setGeometry(74, 1, 50, 14);
    lblVpeak = new QLabel(QStringLiteral("vpeak:"), box);
    lblVpeak->setObjectName(QLatin1String(VpeakLabelName));
    lblVpeak->setGeometry(130, 0, 70, 16);
    HintController::SetHint(sbVpeak,
                            QStringLiteral("vpeak|Spike cut-off: a step that reaches it "
                                           "is a spike (mV)"));
    sbVpeak->hide();
    lblVpeak->hide();
    connect(sbVpeak, &QScrollBar::valueChanged, this, &TfrmModels::sbVpeakChange);
}

void TfrmModels::sbVpeakChange()
{
    PreciseBarChanged(sbVpeak, BarId::T, true);
}

void TfrmModels::PreciseBarChanged(QScrollBar *bar, BarId id, bool vpeak)
{
    const ::Model *model = engine.Precise();
    const std::optional<PreciseBar> design = model
        ? PreciseBarFor(*model, vpeak ? std::nullopt : std::optional<BarId>(id))
        : std::nullopt;
    if (!design)
        return;
    // The engine reports the change (PreciseValueChanged), which writes the label.
    engine.SetValue(design->name, PreciseBarValue(*design, bar->value()));
}

void TfrmModels::LoadBookType(const char *code)
{
    const BookType *type = FindBookType(code);
    Q_ASSERT(type);
    if (!type)
        return;
    engine.LoadBookType(*type);
    // The thalamic rebound is what these two types are about: loaded from the menus they get
    // their built-in pre-pulse, unless the user runs a stimulus of their own; the other types
    // get the plain step back from a rebound.
    const Protocol &inForce = engine.ActiveProtocol();
    const bool replaceable = inForce == DefaultProtocol() || IsRebound(inForce);
    if (!replaceable)
        return;
    const std::optional<Protocol> rebound = BookReboundProtocol(*type);
    const Protocol wanted = rebound ? *rebound : DefaultProtocol();
    if (wanted != inForce)
        engine.SetProtocol(wanted);
}

void TfrmModels::ChooseModel(ModelKind kind)
{
    if (kind == ModelKind::Features)
        return; // a feature is loaded by the Features window, not chosen here
    chosenModel = kind;
    if (kind == engine.Model()) {
        // Nothing to reload; the mark follows the model in force.
        chartMenu->ModelProgram()->setChecked(kind == ModelKind::Program);
        chartMenu->ModelBook()->setChecked(kind == ModelKind::Book);
        UpdateBasalGangliaItem();
        return;
    }
    if (placeholderShown) {
        // The caption names a type that has no model: it stays, and the next type chosen from the
        // menus loads in the model chosen now.
        UpdateBasalGangliaItem();
        return;
    }
    std::string code = lastTypeCode;
    if (engine.Model() == ModelKind::Program && engine.LoadedPreset())
        code = engine.LoadedPreset()->code;
    else if (engine.Model() == ModelKind::Book && engine.LoadedBookType())
        code = engine.LoadedBookType()->code;

    if (kind == ModelKind::Book) {
        LoadBookType(code.c_str());
        return;
    }
    // A rebound pre-pulse was the book's; the program's types run the plain step as before.
    if (IsRebound(engine.ActiveProtocol()))
        engine.SetProtocol(DefaultProtocol());
    if (const NeuronPreset *preset = FindPreset(code)) {
        engine.LoadPreset(*preset);
    } else {
        engine.LoadPreset(*FindPreset("RS"));
        ShowStatusMessage(tr("%1 has no counterpart in the program's model: RS loaded")
                              .arg(QString::fromStdString(code)));
    }
}

void TfrmModels::ModelLoaded(ModelKind kind)
{
    placeholderShown = false;
    // A feature showed its own duration on the T label and the time axis; the cell types run
    // the time base of the T bar again.
    const bool fromFeature = shownModel == ModelKind::Features && kind != ModelKind::Features;
    if (kind == ModelKind::Program) {
        if (shownModel != ModelKind::Program)
            ShowProgramBars();
        if (const NeuronPreset *preset = engine.LoadedPreset())
            lastTypeCode = preset->code;
    } else {
        ShowPreciseBars(kind);
    }
    if (fromFeature) {
        TimeBaseApplied(engine.model.T);
        LeaveFeatureAxes();
    }
    const Feature *feature = kind == ModelKind::Features ? engine.LoadedFeature() : nullptr;
    if (kind == ModelKind::Program) {
        SetMembraneAxis(DeclaredMembraneLow, DeclaredMembraneHigh);
        SetRecoveryAxis(DeclaredRecoveryLow, DeclaredRecoveryHigh);
    } else if (feature) {
        SetMembraneAxis(FeatureMembraneLow, DeclaredMembraneHigh);
        SetRecoveryAxis(DeclaredRecoveryLow, DeclaredRecoveryHigh);
    }
    if (kind != ModelKind::Features) {
        chosenModel = kind;
        chartMenu->ModelProgram()->setChecked(kind == ModelKind::Program);
        chartMenu->ModelBook()->setChecked(kind == ModelKind::Book);
    }
    UpdateBasalGangliaItem();

    if (kind == ModelKind::Book) {
        if (const BookType *type = engine.LoadedBookType()) {
            lastTypeCode = type->code;
            setWindowTitle(BookCaption(*type));
            const PhaseAxes axes = BookPhaseAxes(*type);
            Chart->ScaleX(4).SetRangeLow(axes.vLow);
            Chart->ScaleX(4).SetRangeHigh(axes.vHigh);
            Chart->ScaleY(4).SetRangeLow(axes.uLow);
            Chart->ScaleY(4).SetRangeHigh(axes.uHigh);
            SetMembraneAxis(std::min(DeclaredMembraneLow, axes.vLow),
                            std::max(DeclaredMembraneHigh, axes.vHigh));
            SetRecoveryAxis(axes.uLow, axes.uHigh);
        }
        NullclinesMayHaveChanged();
    } else if (kind == ModelKind::Features) {
        if (const Feature *feature = engine.LoadedFeature())
            setWindowTitle(QStringLiteral("Spikarium:  ") + QString::fromUtf8(feature->name));
        NullclinesMayHaveChanged();
    }
}

void TfrmModels::PreciseValueChanged()
{
    SyncPreciseBars();
    NullclinesMayHaveChanged();
}

void TfrmModels::UpdateBasalGangliaItem()
{
    // In the book's model the item joins the Cortex items' radio group, whose marks work as
    // theirs do; in the program's model it is the placeholder it always was.
    auto *group = findChild<QActionGroup *>(QStringLiteral("mnuOptionsGroup"));
    const bool modelled = chosenModel == ModelKind::Book;
    if (modelled == mnuBasalGanglia->isCheckable())
        return;
    if (modelled) {
        mnuBasalGanglia->setCheckable(true);
        if (group)
            group->addAction(mnuBasalGanglia);
    } else {
        if (group)
            group->removeAction(mnuBasalGanglia);
        mnuBasalGanglia->setChecked(false);
        mnuBasalGanglia->setCheckable(false);
    }
}

void TfrmModels::ShowProgramBars()
{
    shownModel = ModelKind::Program;
    const std::string separator = DecimalSeparator().toStdString();
    for (BarId id : PanelBars) {
        const ParameterBar &design = BarFor(id);
        QScrollBar *bar = Bar(id);
        const QSignalBlocker blocker(bar);
        bar->setEnabled(true);
        bar->setRange(design.Min, design.Max);
        bar->setSingleStep(design.SmallChange);
        bar->setPageStep(design.LargeChange);
        bar->setValue(engine.BarPosition(id));
        HintController::SetHint(bar, QString::fromUtf8(design.hint));
        QLabel *const labels[] = {lblCap, lblVr, lblVt, lblK, lbla, lblb, lblc, lbld};
        labels[int(id)]->setText(
            QString::fromStdString(BarLabelText(id, engine.BarPosition(id), separator)));
    }
    sbT->setEnabled(true);
    HintController::SetHint(sbT, QString::fromUtf8(BarFor(BarId::T).hint));
    sbVpeak->hide();
    lblVpeak->hide();
}

void TfrmModels::ShowPreciseBars(ModelKind kind)
{
    shownModel = kind;
    static const QString unused
        = tr("Not a parameter of the features' model: its equation (0.04 v² + e v + f - u + I) "
             "has no capacitance, rest or threshold potential, or k");
    for (BarId id : PanelBars) {
        const ParameterBar &design = BarFor(id);
        QScrollBar *bar = Bar(id);
        const QSignalBlocker blocker(bar);
        const std::optional<PreciseBar> precise = PreciseBarFor(*engine.Precise(), id);
        bar->setEnabled(bool(precise));
        if (precise) {
            bar->setRange(precise->Min, precise->Max);
            bar->setSingleStep(1);
            bar->setPageStep(precise->LargeChange);
            HintController::SetHint(bar, QString::fromUtf8(design.hint));
        } else {
            const QString name = QString::fromUtf8(design.name);
            HintController::SetHint(
                bar, tr("%1: not in the features' model").arg(name) + QLatin1Char('|') + unused);
        }
    }
    // A feature runs for its own T; the time base returns with the next cell type.
    const bool features = kind == ModelKind::Features;
    sbT->setEnabled(!features);
    HintController::SetHint(
        sbT,
        features ? tr("T: the feature's duration|A feature runs for the duration it was "
                      "published with; the time base returns with the next cell type")
                 : QString::fromUtf8(BarFor(BarId::T).hint));
    const std::optional<PreciseBar> vpeak = PreciseBarFor(*engine.Precise(), std::nullopt);
    if (vpeak) {
        const QSignalBlocker blocker(sbVpeak);
        sbVpeak->setRange(vpeak->Min, vpeak->Max);
        sbVpeak->setSingleStep(1);
        sbVpeak->setPageStep(vpeak->LargeChange);
    }
    sbVpeak->setVisible(bool(vpeak));
    lblVpeak->setVisible(bool(vpeak));
    SyncPreciseBars();
}

void TfrmModels::SyncPreciseBars()
{
    const ::Model *model = engine.Precise();
    if (!model)
        return;
    const std::string separator = DecimalSeparator().toStdString();
    QLabel *const labels[] = {lblCap, lblVr, lblVt, lblK, lbla, lblb, lblc, lbld};
    auto show = [&](QScrollBar *bar, QLabel *label, const char *prefix,
                    const std::optional<PreciseBar> &precise) {
        if (!precise) {
            label->setText(QString::fromUtf8(prefix).trimmed());
            return;
        }
        const double value = PreciseValueOf(*model, *precise);
        const QSignalBlocker blocker(bar);
        bar->setValue(PreciseBarPosition(*precise, value));
        label->setText(QString::fromUtf8(prefix)
                       + QString::fromStdString(PreciseNumberText(value, separator)));
    };
    for (BarId id : PanelBars)
        show(Bar(id), labels[int(id)], BarFor(id).labelPrefix, PreciseBarFor(*model, id));
    if (const std::optional<PreciseBar> vpeak = PreciseBarFor(*model, std::nullopt))
        show(sbVpeak, lblVpeak, VpeakLabelPrefix, vpeak);
}

void TfrmModels::PreciseClickLevels(const ::Model &model, float &Vt, float &c)
{
    model.ClickLevels(Vt, c);
}

void TfrmModels::SetMembraneAxis(double low, double high)
{
    membraneAxis = {low, high};
    FitMembraneAxis();
}

void TfrmModels::SetRecoveryAxis(double low, double high)
{
    SetScaleRange(Chart->ScaleY(3), low, high);
}
