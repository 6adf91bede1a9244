// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ParameterBars.h"

#include <QGroupBox>

class QLabel;
class QScrollBar;
class RunEngine;

// The "Constants" group of the main window: the nine parameter bars with their labels and, beside
// them, the vpeak bar. It shows whatever model the engine has in force, read from that model's
// table: a row's panelBar names the bar that shows it and its bar the positions it maps onto
// values. A moved bar sets its value in the engine by the row's key (the program's model, which
// steps on the bars' grid: the bar's position). The panel keeps nothing of its own: every change
// it shows comes from the engine, so a load from anywhere (the menus, a parameter file, another
// window) reaches the bars the same way.
//
// The owner forwards the engine's notifications (RunEngine's EngineView) to ShowModel,
// ShowValues, ShowBarPosition and ShowTimeBase; the panel never asks the owner anything.
class ParameterPanel : public QGroupBox
{
    Q_OBJECT

public:
    explicit ParameterPanel(RunEngine &engine, QWidget *parent = nullptr);

    // Makes the bars and labels (sbCap ... sbT, lblCap ... lblT, sbVpeak, lblVpeak) at their
    // declared places. Apart from the constructor, so that the owner puts them into its focus
    // chain where its design has them.
    void BuildBars();

    QScrollBar *Bar(BarId id) const { return bars[int(id)]; }
    QLabel *Label(BarId id) const { return labels[int(id)]; }
    QScrollBar *VpeakBar() const { return sbVpeak; }
    QLabel *VpeakLabel() const { return lblVpeak; }

    // A model was put in force: each bar's range, step, hint and enabled state from its table,
    // then its values.
    void ShowModel();
    // A value of a model in double changed (a bar, a file, another window): positions and labels.
    void ShowValues();
    // The engine moved a bar of the program's model (its positions stay in the engine while
    // another model is in force, and return with it).
    void ShowBarPosition(BarId id, int position);
    // The time base (or a model's own sweep length) T, ms, on the T label.
    void ShowTimeBase(int T);

public slots:
    void sbCapChange();
    void sbVrChange();
    void sbVtChange();
    void sbKChange();
    void sbAChange();
    void sbBChange();
    void sbcChange();
    void sbDChange();
    void sbTChange();
    void sbVpeakChange();

private:
    void BarChanged(BarId id);
    // vpeak's bar when id is empty.
    void PreciseBarChanged(QScrollBar *bar, std::optional<BarId> id);
    void ShowProgramBars();
    void ShowPreciseBars();

    RunEngine &engine;
    QScrollBar *bars[9] {};
    QLabel *labels[9] {};
    QScrollBar *sbVpeak = nullptr;
    QLabel *lblVpeak = nullptr;
};
