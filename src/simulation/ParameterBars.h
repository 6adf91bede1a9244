// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NeuronModel.h"

#include <array>
#include <string>
#include <string_view>

// The nine scroll bars of the parameter panel, as data and pure mappings, so that the window and
// the headless batch mode turn bar positions into parameters and label texts the same way.
//
// A bar position p stands for:  Cap, b, d := p;  Vr, Vt, c := -p;  k, a := p / 100 (divided in
// double, stored as float, so p = 70 gives the float nearest 0.7);  T := p (ms).

enum class BarId { Cap, Vr, Vt, K, A, B, C, D, T };

struct ParameterBar
{
    BarId id;
    const char *name; // parameter name: "Cap", "Vr", "Vt", "k", "a", "b", "c", "d", "T"
    const char *barName; // object name of the scroll bar, "sbCap"
    const char *labelName; // object name of its label, "lblCap"
    int Min;
    int Max;
    int DesignPosition; // where the bar stands before the first preset
    int SmallChange;
    int LargeChange;
    const char *labelPrefix; // "Cap: ", "vr:", ... followed directly by the number
    const char *designCaption; // the label's text before the first change: "Cap:", "T:1000"
    const char *hint; // "short|long"
};

// In panel order: Cap, Vr, Vt, k, a, b, c, d, T.
const std::array<ParameterBar, 9> &ParameterBars();
const ParameterBar &BarFor(BarId id);

// The bar for a parameter name, compared case-insensitively; nullptr when there is none.
const ParameterBar *FindBar(std::string_view name);

// The value a bar position stands for (T as a float too; the window keeps T as an integer).
float BarValue(BarId id, int position);

// The position the panel pushes a model value to: Round(Cap), Round(-Vr), Round(k * 100), ...,
// formed in double from the float and rounded half to even, then clamped into the bar's range as
// the bar clamps it. NaN, which no setting produces, goes to Min.
int BarPositionFor(BarId id, double value);

// The parameter of the model a bar writes, and the position pushing it would give. T is read and
// written as the model's integer time base.
float ModelValue(const NeuronModel &model, BarId id);
int BarPositionFromModel(const NeuronModel &model, BarId id);

// What a bar's change handler does to the model: the parameter := the value of the position.
// For T this only sets model.T; the time axis and the input window are the caller's.
void WriteBarValue(NeuronModel &model, BarId id, int position);

// The number a label shows for a position: whole numbers as decimal integers ("-60"); k and a as
// p / 100 in general format with up to 15 significant digits and no trailing zeros ("0.7", "2",
// "0.03"), with the given decimal separator in place of '.'.
std::string BarNumberText(BarId id, int position, std::string_view decimalSeparator = ".");

// Prefix followed by the number: "vr:-60", "k: 0.7", "T:1000".
std::string BarLabelText(BarId id, int position, std::string_view decimalSeparator = ".");
