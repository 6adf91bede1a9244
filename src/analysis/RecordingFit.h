// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CellFeatures.h"
#include "Recording.h"
#include "RecordingComparison.h"
#include "RunSetup.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fitting the model to a recording: the parameters chosen are searched, each within its range,
// for the least
//     sum over the chosen sweeps of (1 - G) + lambda * RMSE_sub / 10 mV
// (G the coincidence factor, RMSE_sub the subthreshold error, RecordingComparison.h), with CMA-ES
// (pagmo's cmaes) on the parameters scaled to [0, 1] within their ranges. Over long sweeps of
// tonic firing that objective is a needle (a few per cent off moves the later spikes out of the
// window), so the search compares a growing part of each sweep, in ten stages from its first 15 %
// to all of it, each stage starting at the last one's best; within a stage CMA-ES restarts from the
// best so far whenever it has converged, until the stage's share of the budget is spent. Only the
// last stage, on whole sweeps, gives the result. Each evaluation drives fresh
// headless engines exactly as --compare does (RecordingRun.h), its sweeps side by side in lanes
// where they apply (LaneRuns.h), one after another on one thread otherwise.
//
// On all cores: pagmo's cmaes asks for one candidate at a time, but draws each generation from
// its distribution before it needs any value. So the fit keeps a second cmaes that follows the
// first generation by generation (the same seed and settings, one generation per call with its
// state kept); before the first candidate of a generation is answered, a copy of the follower
// runs that generation with placeholder values, which names every candidate the search will
// ask, and those are evaluated together, one per thread, with no barrier between evaluations
// (only one per generation). The search is then answered from them in its own order and counts
// them against the budget as it asks; one it was not foreseen to ask is evaluated on the spot.
// An evaluation's value depends on its candidate alone, so the same seed gives the same result,
// byte for byte, on any number of threads, and the same as one thread asking one at a time.
// Restarts and stages stay in order: each starts from the best the one before found. Islands
// (several CMA-ES searches sharing the budget) were the other way to use the cores; over these
// needle-like objectives each island's shorter search found worse fits for the same budget.
//
// Where a term is undefined: a sweep whose recorded rate leaves G undefined counts 1 - G as 1
// (the same for every parameter set); a sweep without a subthreshold sample counts RMSE_sub as
// 100 mV (the model fires throughout: no better than a poor fit); a sweep on which the model
// diverges counts 2 + lambda * 10.
//
// The parameters are the keys of the table of the set-up's cell type (Model.h): the model made
// for the set-up's model and type. The models:
// - the book's model: any row of its table the fit searches (C, k, vr, vt, vpeak, a, b, c, d, and
//   LS's g_dend and a_dend), at any value within its range (for TC and RTN, b is the b below
//   -65 mV); its step dt is not fitted;
// - the program's model keeps its parameters on the grid of its parameter bars: every value tried
//   is rounded to the position its bar would take (RunSetup's bars), so what is found is what the
//   window can show and a parameter file holds. It has no k in its step and no bar for vpeak:
//   both are refused;
// - the features' model is not fitted.

// The name a fit reports a parameter by: "C", "k", "vr", "vt", "vpeak", "a", "b", "c", "d" for the
// keys of the simple model's nine ("Cap", "Vr", ...), the table's key for any other ("g_dend").
std::string FitParameterName(std::string_view key);
// The key of setup's table a name stands for: C (or Cap, any case) the capacitance "Cap", c the
// reset "c", k, vr, vt, vpeak, a, b, d in any case (each the key of the simple model even where
// setup's table lacks it, so that FitRefusal can say why), then any key of setup's table as a
// parameter file matches it (any case). nullopt for anything else.
std::optional<std::string> FindFitParameter(const RunSetup &setup, std::string_view name);
// The names FindFitParameter knows for setup, for a message: "C, k, vr, vt, vpeak, a, b, c or d",
// and after d the fitted keys of setup's table beyond those ("..., d, g_dend or a_dend").
std::string FitParameterNames(const RunSetup &setup);
// The keys setup's fit may search, in the table's order ("Cap", "Vr", ..., "g_dend", "a_dend").
std::vector<std::string> FittedParameters(const RunSetup &setup);

// Why setup's model cannot fit the parameter of this key; empty when it can.
std::string FitRefusal(const RunSetup &setup, std::string_view key);

struct FitRange
{
    std::string key; // of the model's table: "Cap", "Vr", "g_dend"
    double low = 0;
    double high = 0;
};

// The range a fit starts from, as setup's table gives it: for the program's model the range of
// the parameter's bar, for the book's model one that covers every type of the book's table with
// room to spare.
FitRange DefaultFitRange(const RunSetup &setup, std::string_view key);

// The value the engine set up with setup runs with.
double StartValue(const RunSetup &setup, std::string_view key);

// The changes that set the parameters to values (the program's model: their bar positions), to
// be applied after setup's own (ApplyRunChanges). Whether a key's values lie on a bar's grid is
// the model's: the same in the table of each of its cell types.
RunSetup FitChanges(ModelKind model, const std::vector<FitRange> &parameters,
                    const std::vector<double> &values);

// setup with the changes above in it, for saving or applying at once.
RunSetup WithFitChanges(const RunSetup &setup, const RunSetup &changes);

// The objective of the comparisons (sweeps that diverged excluded; add their penalty apart).
double FitObjective(const std::vector<SweepComparison> &sweeps, double lambda);

// What the fit minimises:
// - gamma: the sum above (the default);
// - features: the mean, over the fitted sweeps and the chosen features (by default every feature
//   of CellFeatures.h except the spike shape's) that the recorded sweep has, of
//   |model - recorded| / sigma, sigma = max(10 % of |recorded|, the feature's floor), a feature
//   the recording has and the model lacks (or a sweep the model diverged on) scoring 250; the
//   cell's features of the fitted sweeps count once each (FeatureScore);
// - both: the sum above + mu * that mean.
// The features are measured on whole sweeps over the epoch the user chose (0: the default), so
// only the spike-timing part follows the staged horizon.
enum class FitObjectiveKind { Gamma, Features, Both };
// "gamma", "features", "both".
const char *FitObjectiveName(FitObjectiveKind kind);
std::optional<FitObjectiveKind> FindFitObjective(std::string_view name);

struct FitRequest
{
    FitObjectiveKind objective = FitObjectiveKind::Gamma;
    double mu = 0.1; // the weight of the features' mean in "both"
    int featuresEpoch = 0; // the epoch measured (from 1; 0 the default)
    std::array<bool, SweepFeatureCount> features = DefaultFitFeatures();

    RunSetup start; // the model, type, time base and parameters the fit starts from
    bool protocolGiven = false; // start.protocol drives the model instead of the recording's
    std::vector<FitRange> parameters;
    std::vector<std::size_t> sweeps; // the sweeps fitted on (indices; empty = all)
    double lambda = 0.5;
    unsigned seed = 1;
    long long maxEvaluations = 20000;
    int populationSize = 0; // 0: CMA-ES's own 4 + 3 ln n, at least 10
    int threads = 0; // the candidates of a generation evaluated at once; 0: every core it may use
};

// Whether the request can run: one line saying what is wrong, empty when it can.
std::string CheckFitRequest(const Recording &recording, const FitRequest &request);

struct FitProgress
{
    long long evaluations = 0;
    long long maxEvaluations = 0;
    double bestObjective = 0;
    double bestGamma = 0; // all fitted sweeps together
    std::vector<double> bestValues; // in the order of FitRequest::parameters
};

struct FitResult
{
    std::string error; // empty when the fit ran
    std::vector<double> values; // the best values, in the order of FitRequest::parameters
    RunSetup changes; // FitChanges of values
    double objective = 0;
    double gamma = 0;
    double featureScore = 0; // the features' mean of the best, where the objective holds it
    long long evaluations = 0;
    bool cancelled = false; // the best found until then
};

// Runs the fit; progress is called on the calling thread after each generation's worth of
// evaluations. cancel, when set, ends it within one generation (the candidates evaluated at
// once finish; no other starts).
FitResult FitRecording(const Recording &recording, const FitRequest &request,
                       const std::function<void(const FitProgress &)> &progress = {},
                       const std::atomic<bool> *cancel = nullptr);

// The search itself, with pagmo, is the program's part spikarium_fit (src/fit), loaded the first
// time a fit runs: its entry point is FitSearchSymbol, a function of FitRecording's arguments that
// returns the best values as the search found them (before FitRecording puts them on a grid).
inline constexpr const char *FitPart = "spikarium_fit";
inline constexpr const char *FitSearchSymbol = "SpikariumFitSearch";

// Where a fitted value lies against its range: -1 on its low end, +1 on its high end, 0 within.
// A value on a bound may mean the best lies beyond the range. The program's model compares the
// positions of the bars (its values are on their grid); the book's model takes a millionth of the
// range's width as the same.
int FitBound(ModelKind model, const FitRange &range, double value);
