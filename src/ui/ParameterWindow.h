// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QTableWidget;
class RunEngine;

// "Spikarium: Parameters": every row of the table of the model in force, those the nine bars and
// vpeak's do not show too (the book's LS: g_dend and a_dend; the features' e, f, V0, u0; the
// step dt). A value typed into its cell is set in the engine by the row's key; one the model
// refuses (out of range, off the grid of the program's bars) puts back what is in force. Like
// the bars it keeps nothing of its own: the owner hands on the engine's changes (ShowModel).
class ParameterWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ParameterWindow(RunEngine &engine, QWidget *parent = nullptr);

    // The model in force, or a value of it, changed: its rows and values again.
    void ShowModel();

private:
    void ValueEdited(int row, int column);

    RunEngine &engine;
    QTableWidget *tblParameters = nullptr;
};
