// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ParameterFile.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

// What a fit did, kept in the parameter file it writes as the object "fit", so that the file
// says how its values were found and the run can be repeated:
//
//   "fit": {
//     "recording": "cell.abf",
//     "sweeps": [0, 2, 4],
//     "held_out": [1, 3],
//     "parameters": [{"name": "a", "low": 0.01, "high": 0.3, "value": 0.05, "bound": ""}, ...],
//     "objective": "spikes",           (only when the fit names its objective)
//     "lambda": 0.5,
//     "seed": 1,
//     "evaluations": 20000,            (the budget)
//     "evaluations_run": 20000,
//     "objective_value": 0.12,
//     "gamma_fitted": 0.93,
//     "gamma_held_out": 0.88,          (null when nothing was held out or it is undefined)
//     "features_fitted": 1.3,          (the features' objective only; its held-out value is
//     "features_held_out": 2.1          null when nothing was held out)
//   }
// "mu" follows "lambda" where the objective is "both".
//
// Sweeps are the recording's sweep numbers. "bound" is "low" or "high" for a value on that end
// of its range, else "". A parameter file's reader takes the object as a note and applies none of
// it.

struct FitRecordParameter
{
    // As a fit names it (FitParameterName): C, k, vr, vt, vpeak, a, b, c, d, or the key of the
    // model's table for any other ("g_dend").
    std::string name;
    double low = 0;
    double high = 0;
    double value = 0;
    int bound = 0; // -1 on the low end, +1 on the high end, 0 inside
};

struct FitRecord
{
    std::string recording; // the file's name, as given
    std::vector<int> sweeps;
    std::vector<int> heldOut;
    std::vector<FitRecordParameter> parameters;
    // The program's model runs floats: its ranges and values are written as the shortest text
    // of their float, as the file's own values are.
    bool floats = false;
    std::string objective; // empty: the only one there is
    double lambda = 0.5;
    std::optional<double> mu; // the features' weight, where the objective is "both"
    unsigned seed = 1;
    long long evaluations = 0;
    long long evaluationsRun = 0;
    double objectiveValue = 0;
    double gammaFitted = 0;
    double gammaHeldOut = 0; // not finite: written as null
    // The features' mean (CellFeatures.h) of the fitted and the held-out sweeps, where the
    // objective holds the features.
    std::optional<double> featuresFitted;
    std::optional<double> featuresHeldOut; // not finite: written as null
};

// The parameter file of parameters (FormatParameters) with the object "fit" as its last key.
QByteArray FormatFitParameters(const ParameterSet &parameters, const FitRecord &fit);
