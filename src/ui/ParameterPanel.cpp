// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterPanel.h"

#include "HintController.h"
#include "Model.h"
#include "PreciseBars.h"
#include "RunEngine.h"

#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QSignalBlocker>

namespace {

// Shows the model in force on scroll bars and labels, and turns a moved bar into a call on the
// engine. BuildBars has to run before the other methods, because the bar and label pointers are
// null until then. A move travels from the bar's signal through its own handler to BarChanged and
// on to the engine as a position or, for a model in double, as a value. ShowModel sets ranges
// first and positions second, and does so with the bars' signals blocked, so that a refresh is not
// taken for a move by the user.
constexpr BarId PanelBars[]
    = {BarId::Cap, BarId::Vr, BarId::Vt, BarId::K, BarId::A, BarId::B, BarId::C, BarId::D};

std::string DecimalSeparator()
{
    // The conversion through QString accepts both return types of decimalPoint, a QChar in Qt 5
    // and a QString in Qt 6.
    return QString(QLocale().decimalPoint()).toStdString();
}

} // namespace

ParameterPanel::ParameterPanel(RunEngine &engine, QWidget *parent)
    : QGroupBox(parent)
    , engine(engine)
{ }

void ParameterPanel::BuildBars()
{
    // The order must be that of ParameterBars() and of the BarId numbers: the loop below pairs
    // handler i with design i and stores the bar at index i, where Bar finds it by int(id). A
    // swapped pair would make one bar set another's parameter.
    void (ParameterPanel::*handlers[])()
        = {&ParameterPanel::sbCapChange, &ParameterPanel::sbVrChange, &ParameterPanel::sbVtChange,
           &ParameterPanel::sbKChange,   &ParameterPanel::sbAChange,  &ParameterPanel::sbBChange,
           &ParameterPanel::sbcChange,   &ParameterPanel::sbDChange,  &ParameterPanel::sbTChange};

    int i = 0;
    for (const ParameterBar &design : ParameterBars()) {
        // Rows are 19 pixels apart and 16 high, which leaves a gap of 3: the first starts at 18,
        // the ninth at 18 + 8 * 19 = 170.
        const int top = 18 + i * 19;
        auto *bar = new QScrollBar(Qt::Horizontal, this);
        bar->setObjectName(QLatin1String(design.barName));
        bar->setGeometry(6, top, 118, 16);
        bar->setRange(design.Min, design.Max);
        bar->setSingleStep(design.SmallChange);
        bar->setPageStep(design.LargeChange);
        // The range is set before this, since a scroll bar clamps its value to the range it has.
        // The signal is connected only afterwards, so building the panel sends nothing to the
        // engine.
        bar->setValue(design.DesignPosition);
        HintController::SetHint(bar, QString::fromUtf8(design.hint));
        connect(bar, &QScrollBar::valueChanged, this, handlers[i]);
        bars[i] = bar;

        auto *lbl = new QLabel(QString::fromUtf8(design.designCaption), this);
        lbl->setObjectName(QLatin1String(design.labelName));
        lbl->setGeometry(130, top, 70, 16);
        labels[i] = lbl;
        ++i;
    }

    // There is no tenth row in the panel: vpeak sits in the group's title line, right of
    // "Constants", in the columns of the bars and labels below it.
    sbVpeak = new QScrollBar(Qt::Horizontal, this);
    sbVpeak->setObjectName(QLatin1String(VpeakBarName));
    sbVpeak->setGeometry(74, 1, 50, 14);
    lblVpeak = new QLabel(QStringLiteral("vpeak:"), this);
    lblVpeak->setObjectName(QLatin1String(VpeakLabelName));
    lblVpeak->setGeometry(130, 0, 70, 16);
    HintController::SetHint(sbVpeak,
                            QStringLiteral("vpeak|Spike cut-off: a step that reaches it "
                                           "is a spike (mV)"));
    // Hidden until ShowPreciseBars finds a vpeak row in the model's table. The bar gets its range
    // there too.
    sbVpeak->hide();
    lblVpeak->hide();
    connect(sbVpeak, &QScrollBar::valueChanged, this, &ParameterPanel::sbVpeakChange);
}

void ParameterPanel::sbCapChange()
{
    BarChanged(BarId::Cap);
}

void ParameterPanel::sbVrChange()
{
    BarChanged(BarId::Vr);
}

void ParameterPanel::sbVtChange()
{
    BarChanged(BarId::Vt);
}

void ParameterPanel::sbKChange()
{
    BarChanged(BarId::K);
}

void ParameterPanel::sbAChange()
{
    BarChanged(BarId::A);
}

void ParameterPanel::sbBChange()
{
    BarChanged(BarId::B);
}

void ParameterPanel::sbcChange()
{
    BarChanged(BarId::C);
}

void ParameterPanel::sbDChange()
{
    BarChanged(BarId::D);
}

void ParameterPanel::sbTChange()
{
    BarChanged(BarId::T);
}

void ParameterPanel::sbVpeakChange()
{
    PreciseBarChanged(sbVpeak, std::nullopt);
}

void ParameterPanel::BarChanged(BarId id)
{
    // The user (or the engine, repeating its own change) moved the bar. The program's model steps
    // on the bars' grid: the engine applies the bar's rule and reports the move back
    // (ShowBarPosition). A model in double takes the value the position stands for, and reports
    // it back (ShowValues). T is the time base in every model.
    if (engine.InForce().InDouble() && id != BarId::T) {
        PreciseBarChanged(Bar(id), id);
        return;
    }
    engine.SetBarPosition(id, Bar(id)->value());
}

void ParameterPanel::PreciseBarChanged(QScrollBar *bar, std::optional<BarId> id)
{
    const ::Model &model = engine.InForce();
    // The vpeak handler comes here without the test BarChanged makes, so the program's model,
    // which has no precise bars, is turned away here.
    if (!model.InDouble())
        return;
    // A bar without a row in the model's table sets nothing. The row supplies both the key and the
    // scale that turns the position into a value.
    if (const std::optional<PreciseBar> design = PreciseBarFor(model, id))
        engine.SetValue(design->name, PreciseBarValue(*design, bar->value()));
}

// Both branches set up all the bars again, so it does not matter which kind of model was in force
// before.
void ParameterPanel::ShowModel()
{
    if (engine.InForce().InDouble())
        ShowPreciseBars();
    else
        ShowProgramBars();
}

void ParameterPanel::ShowProgramBars()
{
    const std::string separator = DecimalSeparator();
    for (BarId id : PanelBars) {
        const ParameterBar &design = BarFor(id);
        QScrollBar *bar = Bar(id);
        // Narrowing a range can move the bar by itself: one at 150 given the range 0 to 100 jumps
        // to 100 and would signal it. Unblocked, that jump would reach the engine as a new
        // setting.
        const QSignalBlocker blocker(bar);
        // A model in double may have disabled this bar for want of a row.
        bar->setEnabled(true);
        bar->setRange(design.Min, design.Max);
        bar->setSingleStep(design.SmallChange);
        bar->setPageStep(design.LargeChange);
        // Comes after the range, or the position could be clamped to the limits of the previous
        // model.
        bar->setValue(engine.BarPosition(id));
        HintController::SetHint(bar, QString::fromUtf8(design.hint));
        Label(id)->setText(
            QString::fromStdString(BarLabelText(id, engine.BarPosition(id), separator)));
    }
    // T gets only its state and hint back. Its range stays as built, and its position is current
    // already because ShowBarPosition lets T through under every model.
    QScrollBar *T = Bar(BarId::T);
    T->setEnabled(true);
    HintController::SetHint(T, QString::fromUtf8(BarFor(BarId::T).hint));
    sbVpeak->hide();
    lblVpeak->hide();
}

void ParameterPanel::ShowPreciseBars()
{
    const ::Model &model = engine.InForce();
    const QString absent = QString::fromUtf8(model.AbsentBarHint());
    for (BarId id : PanelBars) {
        const ParameterBar &design = BarFor(id);
        QScrollBar *bar = Bar(id);
        const QSignalBlocker blocker(bar);
        const std::optional<PreciseBar> precise = PreciseBarFor(model, id);
        // A bar the model has no use for keeps its old range and position but cannot be moved. Its
        // hint then gives the parameter's name and the model's reason instead of the usual text.
        bar->setEnabled(bool(precise));
        if (precise) {
            bar->setRange(precise->Min, precise->Max);
            bar->setSingleStep(1);
            bar->setPageStep(precise->LargeChange);
            HintController::SetHint(bar, QString::fromUtf8(design.hint));
        } else {
            HintController::SetHint(bar,
                                    QString::fromUtf8(design.name) + QStringLiteral(": ") + absent);
        }
    }
    // A cell type of its own duration has no use for the time base; it returns with the next
    // type that runs it.
    QScrollBar *T = Bar(BarId::T);
    // With no type information T stays enabled.
    const bool ownDuration = engine.TypeInfo() && engine.TypeInfo()->ownDuration;
    T->setEnabled(!ownDuration);
    HintController::SetHint(
        T, QString::fromUtf8(ownDuration ? model.OwnDurationHint() : BarFor(BarId::T).hint));
    const std::optional<PreciseBar> vpeak = PreciseBarFor(model, std::nullopt);
    if (vpeak) {
        // Needed for the same reason as on the other bars: a range that cuts off the old position
        // would otherwise set vpeak in the engine.
        const QSignalBlocker blocker(sbVpeak);
        sbVpeak->setRange(vpeak->Min, vpeak->Max);
        sbVpeak->setSingleStep(1);
        sbVpeak->setPageStep(vpeak->LargeChange);
    }
    sbVpeak->setVisible(bool(vpeak));
    lblVpeak->setVisible(bool(vpeak));
    // Has to follow the ranges: the positions it sets are counted on the new scales.
    ShowValues();
}

void ParameterPanel::ShowValues()
{
    const ::Model &model = engine.InForce();
    // The labels of the program's model are written by ShowProgramBars and ShowBarPosition
    // instead.
    if (!model.InDouble())
        return;
    const std::string separator = DecimalSeparator();
    auto show = [&](QScrollBar *bar, QLabel *label, const char *prefix,
                    const std::optional<PreciseBar> &precise) {
        // Without a row there is no value to show: the label keeps the bare prefix and the bar
        // stays where it is.
        if (!precise) {
            label->setText(QString::fromUtf8(prefix).trimmed());
            return;
        }
        // The label is made from the value itself and not from the bar's position, which is a
        // whole number and may lie beside it. Blocking the signal keeps that position from being
        // turned back into a value and overwriting the exact one.
        const double value = PreciseValueOf(model, *precise);
        const QSignalBlocker blocker(bar);
        bar->setValue(PreciseBarPosition(*precise, value));
        label->setText(QString::fromUtf8(prefix)
                       + QString::fromStdString(PreciseNumberText(value, separator)));
    };
    for (BarId id : PanelBars)
        show(Bar(id), Label(id), BarFor(id).labelPrefix, PreciseBarFor(model, id));
    if (const std::optional<PreciseBar> vpeak = PreciseBarFor(model, std::nullopt))
        show(sbVpeak, lblVpeak, VpeakLabelPrefix, vpeak);
}

void ParameterPanel::ShowBarPosition(BarId id, int position)
{
    // A model in double keeps its own values; the program's positions wait in the engine.
    if (engine.InForce().InDouble() && id != BarId::T)
        return;
    // The signal is left on, so a changed position runs the bar's handler, which hands the same
    // position to the engine once more. Setting a bar to the position it already has emits
    // nothing, which ends the exchange.
    Bar(id)->setValue(position);
    // T's label is left to ShowTimeBase, since the time shown there can be a model's own sweep
    // length and not the bar's position.
    if (id != BarId::T)
        Label(id)->setText(QString::fromStdString(BarLabelText(id, position, DecimalSeparator())));
}

void ParameterPanel::ShowTimeBase(int T)
{
    Label(BarId::T)->setText(QStringLiteral("T:") + QString::number(T));
}
