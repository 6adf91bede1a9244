// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Model.h"
#include "ModelKind.h"
#include "ParameterBars.h"

#include <optional>
#include <string>
#include <string_view>

// What the parameter bars stand for under the book's and the features' models. Those models keep
// their parameters in double (RunEngine::SetPreciseValue), so a bar is only a way to reach a
// value: position p stands for p / divisor (divided in double, so p = 7 with divisor 10 gives
// the double nearest 0.7), and a value is shown at the nearest position. The labels show the
// value itself, which may lie between positions (a parameter file's 0.705).
//
// The ranges hold every value of the book's table and of the features' table with room to
// explore: k from 0.01, a of the features down to -0.1 (inhibition-induced spiking), d to two
// decimals (phasic bursting's 0.05).

// The bar that shows vpeak beside the nine of the panel (the book's model only).
constexpr const char *VpeakBarName = "sbVpeak";
constexpr const char *VpeakLabelName = "lblVpeak";
constexpr const char *VpeakLabelPrefix = "vpeak: ";

// The bar of a parameter (Cap ... d, or vpeak when id is empty) under a model, from its table;
// nullopt where the model has no such parameter (the features' Cap, Vr, Vt, k and vpeak; T,
// which stays the program's time-base bar; every bar of the program's model).
std::optional<PreciseBar> PreciseBarFor(const Model &model, std::optional<BarId> id);
// The same for a model's first cell type: the bars are the same for every type of a model.
std::optional<PreciseBar> PreciseBarFor(ModelKind model, std::optional<BarId> id);

double PreciseBarValue(const PreciseBar &bar, int position);
// Nearest position (halves to even), clamped into the bar's range; NaN goes to Min.
int PreciseBarPosition(const PreciseBar &bar, double value);

// The shortest decimal that reads back as value ("0.7", "-60", "0.015"), with the given decimal
// separator.
std::string PreciseNumberText(double value, std::string_view decimalSeparator = ".");

// The value a precise bar stands for in model; NaN for a bar the model has not.
double PreciseValueOf(const Model &model, const PreciseBar &bar);
