// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingFit.h"

#include "AsciiCase.h"
#include "HeadlessViews.h"
#include "LazyLibrary.h"
#include "ModelRegistry.h"
#include "ParameterBars.h"
#include "RunEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace {

// The simple model's nine: the name a fit gives each, and its key in the models' tables.
struct SimpleName
{
    const char *name;
    const char *key;
};
constexpr SimpleName SimpleNames[]
    = {{"C", "Cap"}, {"k", "k"}, {"vr", "Vr"}, {"vt", "Vt"}, {"vpeak", "vpeak"},
       {"a", "a"},   {"b", "b"}, {"c", "c"},   {"d", "d"}};

const SimpleName *SimpleNameOf(std::string_view key)
{
    for (const SimpleName &n : SimpleNames) {
        if (EqualsIgnoringCase(key, n.key))
            return &n;
    }
    return nullptr;
}

// The model a fit of setup searches: the one the engine makes for setup's model and type, whose
// table holds the parameters of that cell type (LS's has its dendrite's). A set-up that names no
// type of its model gets the model's first.
std::unique_ptr<Model> ModelOf(const RunSetup &setup)
{
    TimerOnlyView control;
    RunEngine engine(control);
    ApplyRunSetup(engine, setup);
    if (engine.Model() == setup.model)
        return engine.InForce().Clone();
    const ModelEntry &entry = EntryFor(setup.model);
    return entry.make(entry.catalogue().front().code);
}

// A model of every cell type of every model the registry lists. Whether a key's values lie on a
// bar's grid, and whether a model fits a key at all, are the model's, not one cell type's.
const std::vector<std::pair<ModelKind, std::unique_ptr<Model>>> &EveryCellType()
{
    static const std::vector<std::pair<ModelKind, std::unique_ptr<Model>>> models = [] {
        std::vector<std::pair<ModelKind, std::unique_ptr<Model>>> all;
        for (const ModelEntry &entry : Models()) {
            for (const CellTypeInfo &type : entry.catalogue()) {
                if (std::unique_ptr<Model> model = entry.make(type.code))
                    all.emplace_back(entry.kind, std::move(model));
            }
        }
        return all;
    }();
    return models;
}

// The row when the model is fitted and its table gives the parameter a range to search.
const ModelParameter *FittedRow(const Model &model, std::string_view key)
{
    const ModelParameter *row = model.Find(key);
    return model.Fitted() && row && row->fitLow < row->fitHigh ? row : nullptr;
}

// Whether some cell type of a model fits the key.
bool KindFits(ModelKind kind, std::string_view key)
{
    for (const auto &[k, model] : EveryCellType()) {
        if (k == kind && FittedRow(*model, key))
            return true;
    }
    return false;
}

// The panel's bar a parameter's values lie on the grid of, for a model whose row has a grid
// step; nullopt for a value that is exact.
std::optional<BarId> GridBarOf(ModelKind kind, std::string_view key)
{
    for (const auto &[k, model] : EveryCellType()) {
        if (k != kind)
            continue;
        if (const ModelParameter *row = model->Find(key))
            return row->grid > 0 ? row->panelBar : std::nullopt;
    }
    return std::nullopt;
}

// "the program's model", "the features' model".
std::string ModelCalled(ModelKind kind)
{
    const std::string name = EntryFor(kind).name;
    return "the " + name + (!name.empty() && name.back() == 's' ? "'" : "'s") + " model";
}

std::string ModelRefusal(const Model &model, ModelKind kind)
{
    if (!model.Fitted())
        return ModelCalled(kind) + " is not fitted";
    return {};
}

} // namespace

const char *FitObjectiveName(FitObjectiveKind kind)
{
    switch (kind) {
    case FitObjectiveKind::Features:
        return "features";
    case FitObjectiveKind::Both:
        return "both";
    case FitObjectiveKind::Gamma:
        break;
    }
    return "gamma";
}

std::optional<FitObjectiveKind> FindFitObjective(std::string_view name)
{
    for (FitObjectiveKind kind :
         {FitObjectiveKind::Gamma, FitObjectiveKind::Features, FitObjectiveKind::Both}) {
        if (name == FitObjectiveName(kind))
            return kind;
    }
    return std::nullopt;
}

std::string FitParameterName(std::string_view key)
{
    if (const SimpleName *n = SimpleNameOf(key))
        return n->name;
    return std::string(key);
}

std::optional<std::string> FindFitParameter(const RunSetup &setup, std::string_view name)
{
    // "C" is the capacitance and "c" the reset, exactly; every other name in any case.
    if (name == "C")
        return std::string("Cap");
    if (name == "c")
        return std::string("c");
    if (const ModelParameter *row = ModelOf(setup)->Find(name))
        return std::string(row->key);
    for (const SimpleName &n : SimpleNames) {
        if (EqualsIgnoringCase(name, n.name) || EqualsIgnoringCase(name, n.key))
            return std::string(n.key);
    }
    return std::nullopt;
}

std::vector<std::string> FittedParameters(const RunSetup &setup)
{
    const std::unique_ptr<Model> model = ModelOf(setup);
    std::vector<std::string> keys;
    for (const ModelParameter &row : model->Table()) {
        if (FittedRow(*model, row.key))
            keys.emplace_back(row.key);
    }
    return keys;
}

std::string FitParameterNames(const RunSetup &setup)
{
    std::vector<std::string> names;
    for (const SimpleName &n : SimpleNames)
        names.emplace_back(n.name);
    for (const std::string &key : FittedParameters(setup)) {
        if (!SimpleNameOf(key))
            names.push_back(key);
    }
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return list;
}

std::string FitRefusal(const RunSetup &setup, std::string_view key)
{
    const std::unique_ptr<Model> model = ModelOf(setup);
    if (std::string why = ModelRefusal(*model, setup.model); !why.empty())
        return why;
    if (FittedRow(*model, key))
        return {};
    // A row the fit does not search is a parameter the model does not use (where another model
    // fits it) or one no fit searches (the step); no row, one it has no setting for. The model
    // that fits it is named.
    const bool used = model->Find(key) != nullptr;
    const ModelEntry *other = nullptr;
    for (const ModelEntry &entry : Models()) {
        if (entry.kind != setup.model && KindFits(entry.kind, key)) {
            other = &entry;
            break;
        }
    }
    const std::string name = FitParameterName(key);
    if (used && !other)
        return ModelCalled(setup.model) + " does not fit " + name;
    std::string why
        = ModelCalled(setup.model) + (used ? " does not use " : " has no setting for ") + name;
    if (other)
        why += " (" + ModelCalled(other->kind) + (used ? " does)" : " has)");
    return why;
}

FitRange DefaultFitRange(const RunSetup &setup, std::string_view key)
{
    FitRange range;
    range.key = std::string(key);
    // The model's table holds the ranges: the program's bars, the book's a range that holds
    // every type of its table well inside (the same for all its types).
    if (const ModelParameter *tableRow = ModelOf(setup)->Find(key)) {
        range.key = tableRow->key;
        range.low = tableRow->fitLow;
        range.high = tableRow->fitHigh;
    }
    return range;
}

double StartValue(const RunSetup &setup, std::string_view key)
{
    TimerOnlyView control;
    RunEngine engine(control);
    ApplyRunSetup(engine, setup);
    return engine.Value(key).value_or(0);
}

RunSetup FitChanges(ModelKind model, const std::vector<FitRange> &parameters,
                    const std::vector<double> &values)
{
    RunSetup changes;
    changes.model = model;
    for (std::size_t i = 0; i < parameters.size() && i < values.size(); ++i) {
        const std::string &key = parameters[i].key;
        // A value on a grid goes to its bar; an exact one by key.
        if (const std::optional<BarId> id = GridBarOf(model, key)) {
            changes.bars.emplace_back(*id, BarPositionFor(*id, values[i]));
        } else {
            changes.values.emplace_back(key, values[i]);
        }
    }
    return changes;
}

RunSetup WithFitChanges(const RunSetup &setup, const RunSetup &changes)
{
    RunSetup result = setup;
    // The fitted entries go behind the setup's own, keeping the order in which the changes are
    // meant to be applied. The setup's model is kept; the one in changes is not copied.
    result.bars.insert(result.bars.end(), changes.bars.begin(), changes.bars.end());
    result.values.insert(result.values.end(), changes.values.begin(), changes.values.end());
    return result;
}

double FitObjective(const std::vector<SweepComparison> &sweeps, double lambda)
{
    double sum = 0;
    for (const SweepComparison &c : sweeps) {
        const double gamma = std::isfinite(c.coincidence.gamma) ? c.coincidence.gamma : 0;
        const double rmse = std::isfinite(c.rmseSubMv) ? c.rmseSubMv : 100;
        // With lambda 0.5, a factor of 0.8 and an error of 4 mV give 0.2 + 0.2 = 0.4; when both
        // are undefined the sweep costs 1 + 5 = 6, still below the 7 of a diverged one.
        sum += (1 - gamma) + lambda * rmse / 10;
    }
    return sum;
}

std::string CheckFitRequest(const Recording &recording, const FitRequest &request)
{
    if (std::string why = ModelRefusal(*ModelOf(request.start), request.start.model); !why.empty())
        return why;
    if (request.parameters.empty())
        return "no parameter to fit";
    for (std::size_t i = 0; i < request.parameters.size(); ++i) {
        const FitRange &r = request.parameters[i];
        const std::string name = FitParameterName(r.key);
        if (const std::string why = FitRefusal(request.start, r.key); !why.empty())
            return name + ": " + why;
        for (std::size_t j = 0; j < i; ++j) {
            if (EqualsIgnoringCase(request.parameters[j].key, r.key))
                return name + " is named twice";
        }
        if (!std::isfinite(r.low) || !std::isfinite(r.high) || !(r.low < r.high))
            return name + ": the range must have low < high";
        // The capacitance divides the step.
        if (EqualsIgnoringCase(r.key, "Cap") && !(r.low > 0))
            return "C: the range must lie above 0 pF";
    }
    if (recording.sweeps.empty())
        return "the recording has no sweep";
    for (std::size_t s : request.sweeps) {
        if (s >= recording.sweeps.size())
            return "sweep index " + std::to_string(s) + " is beyond the recording's "
                + std::to_string(recording.sweeps.size()) + " sweeps";
    }
    if (!(request.lambda >= 0) || !std::isfinite(request.lambda))
        return "lambda must be 0 or greater";
    if (!(request.mu >= 0) || !std::isfinite(request.mu))
        return "mu must be 0 or greater";
    if (request.maxEvaluations < 1)
        return "the budget must allow one evaluation";
    return {};
}

FitResult FitRecording(const Recording &recording, const FitRequest &request,
                       const std::function<void(const FitProgress &)> &progress,
                       const std::atomic<bool> *cancel)
{
    FitResult result;
    result.error = CheckFitRequest(recording, request);
    if (!result.error.empty())
        return result;

    using Search = FitResult (*)(const Recording &, const FitRequest &,
                                 const std::function<void(const FitProgress &)> &,
                                 const std::atomic<bool> *);
    static std::string loadError;
    static const Search search
        = reinterpret_cast<Search>(PartSymbol(FitPart, FitSearchSymbol, &loadError));
    if (!search) {
        result.error = "the fit cannot run: " + loadError;
        return result;
    }
    result = search(recording, request, progress, cancel);
    if (!result.error.empty())
        return result;
    const std::size_t n = request.parameters.size();
    // A model whose values lie on its bars' grid runs those: report them.
    for (std::size_t i = 0; i < n; ++i) {
        if (const std::optional<BarId> id
            = GridBarOf(request.start.model, request.parameters[i].key))
            result.values[i] = BarValue(*id, BarPositionFor(*id, result.values[i]));
    }
    return result;
}

int FitBound(ModelKind model, const FitRange &range, double value)
{
    if (const std::optional<BarId> id = GridBarOf(model, range.key)) {
        const int position = BarPositionFor(*id, value);
        if (position == BarPositionFor(*id, range.low))
            return -1;
        if (position == BarPositionFor(*id, range.high))
            return 1;
        return 0;
    }
    const double tolerance = 1e-6 * (range.high - range.low);
    if (value <= range.low + tolerance)
        return -1;
    if (value >= range.high - tolerance)
        return 1;
    return 0;
}
