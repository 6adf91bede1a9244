// SPDX-License-Identifier: GPL-3.0-or-later
#include "uModels.h"

#include "AnalogSlider.h"
#include "ChartMenu.h"
#include "HintController.h"
#include "LayerChart.h"
#include "ModelRegistry.h"
#include "ParameterPanel.h"
#include "ParameterWindow.h"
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

// The membrane axis as the window declares it, mV.
constexpr double DeclaredMembraneLow = -70;
constexpr double DeclaredMembraneHigh = 40;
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

// A cell type's own stimulus, of any model's catalogue.
bool IsOwnStimulus(const Protocol &protocol)
{
    for (const ModelEntry &entry : Models()) {
        for (const CellTypeInfo &type : entry.catalogue()) {
            if (type.stimulus && *type.stimulus == protocol)
                return true;
        }
    }
    return false;
}

} // namespace

void TfrmModels::LoadCellType(const ModelEntry &entry, const char *code)
{
    const CellTypeInfo *type = FindCellType(entry, code);
    Q_ASSERT(type);
    if (!type || !engine.LoadType(entry.name, code))
        return;
    // A type's own stimulus is what it is about (the book's thalamic rebound): loaded from the
    // menus it gets it, unless the user runs a stimulus of their own; a type without one gets the
    // plain step back from another type's.
    const Protocol &inForce = engine.ActiveProtocol();
    const bool replaceable = inForce == DefaultProtocol() || IsOwnStimulus(inForce);
    if (!replaceable)
        return;
    const Protocol wanted = type->stimulus ? *type->stimulus : DefaultProtocol();
    if (wanted != inForce)
        engine.SetProtocol(wanted);
}

void TfrmModels::ChooseModel(ModelKind kind)
{
    // A feature is loaded by the Features window, not chosen here.
    if (!chartMenu->ListsModel(kind))
        return;
    chartMenu->MarkModel(kind);
    UpdateBasalGangliaItem();
    const ModelEntry &entry = EntryFor(kind);
    const ::Model &inForce = engine.InForce();
    if (std::string_view(entry.name) == inForce.Name())
        return; // nothing to reload
    // The caption names a type that has no model: it stays, and the next type chosen from the
    // menus loads in the model marked now.
    if (PlaceholderShown())
        return;
    // The type in force in the other model; after a feature, the program's type loaded last.
    std::string code = inForce.TypeCode();
    if (!chartMenu->ListsModel(engine.Model()))
        code = engine.LoadedPreset() ? engine.LoadedPreset()->code : entry.catalogue().front().code;
    if (FindCellType(entry, code)) {
        LoadCellType(entry, code.c_str());
        return;
    }
    const char *fallback = entry.catalogue().front().code;
    LoadCellType(entry, fallback);
    QString caption = QString::fromUtf8(entry.caption);
    caption[0] = caption[0].toLower();
    ShowStatusMessage(tr("%1 has no counterpart in the %2: %3 loaded")
                          .arg(QString::fromStdString(code), caption, QString::fromUtf8(fallback)));
}

void TfrmModels::ModelLoaded(ModelKind kind)
{
    const ::Model &model = engine.InForce();
    gbConstants->ShowModel();
    if (frmParameters)
        frmParameters->ShowModel();
    // A type of its own duration showed it on the T label and the time axis; the others run the
    // time base of the T bar.
    if (!engine.TypeInfo() || !engine.TypeInfo()->ownDuration) {
        TimeBaseApplied(engine.model.T);
        LeaveFeatureAxes();
    }
    chartMenu->MarkModel(kind);
    UpdateBasalGangliaItem();

    if (const std::optional<PhaseAxes> axes = model.Axes()) {
        Chart->ScaleX(4).SetRangeLow(axes->vLow);
        Chart->ScaleX(4).SetRangeHigh(axes->vHigh);
        Chart->ScaleY(4).SetRangeLow(axes->uLow);
        Chart->ScaleY(4).SetRangeHigh(axes->uHigh);
        SetMembraneAxis(std::min(DeclaredMembraneLow, axes->vLow),
                        std::max(DeclaredMembraneHigh, axes->vHigh));
        SetRecoveryAxis(axes->uLow, axes->uHigh);
    } else {
        SetMembraneAxis(DeclaredMembraneLow, DeclaredMembraneHigh);
        SetRecoveryAxis(DeclaredRecoveryLow, DeclaredRecoveryHigh);
    }
    // The program's model brings its caption with its type (PresetCaption).
    if (model.InDouble())
        setWindowTitle(TypeCaption());
    if (model.InDouble())
        NullclinesMayHaveChanged();
}

QString TfrmModels::TypeCaption() const
{
    // A type with a namesake in the program's model has its caption, so that the menus read the
    // same in every model; another type of the menus' models names its code too (the book's
    // "Spikarium:  MSN - Neostriatal spiny projection neuron"), one from elsewhere (a feature) its
    // caption alone.
    const char *code = engine.InForce().TypeCode();
    if (const NeuronPreset *preset = FindPreset(code))
        return QString::fromUtf8(preset->caption);
    const CellTypeInfo *type = engine.TypeInfo();
    const QString caption = type ? QString::fromUtf8(type->caption) : QString();
    if (chartMenu->ListsModel(engine.Model()))
        return QStringLiteral("Spikarium:  %1 - %2").arg(QString::fromUtf8(code), caption);
    return QStringLiteral("Spikarium:  ") + caption;
}

void TfrmModels::PreciseValueChanged()
{
    gbConstants->ShowValues();
    if (frmParameters)
        frmParameters->ShowModel();
    NullclinesMayHaveChanged();
}

void TfrmModels::UpdateBasalGangliaItem()
{
    // Where the marked model's catalogue has the type, the item joins the Cortex items' radio
    // group, whose marks work as theirs do; elsewhere it is the placeholder it always was.
    auto *group = findChild<QActionGroup *>(QStringLiteral("mnuOptionsGroup"));
    const bool modelled = FindCellType(EntryFor(chartMenu->MarkedModel()), BasalGangliaType);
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

void TfrmModels::SetMembraneAxis(double low, double high)
{
    membraneAxis = {low, high};
    FitMembraneAxis();
}

void TfrmModels::SetRecoveryAxis(double low, double high)
{
    SetScaleRange(Chart->ScaleY(3), low, high);
}
