// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelRegistry.h"

#include "AsciiCase.h"
#include "BookModel.h"
#include "CurrentGrid.h"
#include "FeatureModel.h"
#include "Presets.h"
#include "ProgramModel.h"

#include <cmath>

namespace {

// Ties each model kind to a catalogue of cell types and a factory, held as function pointers in
// one table. Callers pick an entry by name or kind, then list its types or make a model through
// it. Each catalogue is converted from the model's own type list on first use and kept in a
// function-local static, so references and pointers into it stay valid afterwards.
const std::vector<CellTypeInfo> &ProgramCatalogue()
{
    static const std::vector<CellTypeInfo> types = [] {
        std::vector<CellTypeInfo> list;
        for (const NeuronPreset &p : NeuronPresets())
            list.push_back({p.code, p.menuText, p.MinCurrent, p.MaxCurrent, p.SliderValue,
                            std::nullopt, p.T, CurrentGridSteps});
        return list;
    }();
    return types;
}

std::unique_ptr<Model> MakeProgram(std::string_view code)
{
    const NeuronPreset *preset = FindPreset(code);
    if (!preset)
        return nullptr;
    auto model = std::make_unique<ProgramModel>(preset);
    WritePresetParameters(model->Neuron(), *preset);
    // Must follow the parameter write: it copies Vr into the rest state v, which the step compares
    // with Vt to choose its gain.
    model->Neuron().SetRestState();
    return model;
}

const std::vector<CellTypeInfo> &BookCatalogue()
{
    static const std::vector<CellTypeInfo> types = [] {
        std::vector<CellTypeInfo> list;
        // Rounding, not truncating, keeps a span that comes out just below a whole number from
        // losing a step; 0 to 500 pA gives 500 steps.
        for (const BookType &t : BookTypes())
            // One grid step per pA, so that the published currents are on the grid.
            list.push_back({t.code, t.name, t.minCurrent, t.maxCurrent, t.defaultCurrent,
                            BookReboundProtocol(t), t.T,
                            int(std::lround(t.maxCurrent - t.minCurrent))});
        return list;
    }();
    return types;
}

std::unique_ptr<Model> MakeBook(std::string_view code)
{
    const BookType *type = FindBookType(code);
    return type ? std::make_unique<BookModel>(*type) : nullptr;
}

const std::vector<CellTypeInfo> &FeatureCatalogue()
{
    static const std::vector<CellTypeInfo> types = [] {
        std::vector<CellTypeInfo> list;
        // The zero current range and zero grid steps leave the stimulus to the protocol alone, and
        // the final true makes a sweep last f.T.
        for (const Feature &f : Features())
            list.push_back({f.slug, f.name, 0, 0, 0, f.protocol, f.T, 0, true});
        return list;
    }();
    return types;
}

std::unique_ptr<Model> MakeFeature(std::string_view code)
{
    const Feature *feature = FindFeature(code);
    return feature ? std::make_unique<FeatureModel>(*feature) : nullptr;
}

} // namespace

const std::vector<ModelEntry> &Models()
{
    // The program's model must stay first, since EntryFor falls back to the front row.
    static const std::vector<ModelEntry> models {
        {ModelKind::Program, "program", "Program's model", "the program's model", "type",
         ProgramCatalogue, MakeProgram},
        {ModelKind::Book, "book", "Book (2007)", "the book's model", "type", BookCatalogue,
         MakeBook},
        {ModelKind::Features, "features", "Features (2004)", "a feature", "feature",
         FeatureCatalogue, MakeFeature},
    };
    return models;
}

const ModelEntry *FindModel(std::string_view name)
{
    for (const ModelEntry &entry : Models()) {
        // Model names match exactly, unlike cell type codes, which FindCellType compares in any
        // case.
        if (name == entry.name)
            return &entry;
    }
    return nullptr;
}

const ModelEntry &EntryFor(ModelKind kind)
{
    for (const ModelEntry &entry : Models()) {
        if (entry.kind == kind)
            return entry;
    }
    // Reached only for a kind without a row, so the returned reference is valid for any argument.
    return Models().front();
}

const CellTypeInfo *FindCellType(const ModelEntry &entry, std::string_view code)
{
    for (const CellTypeInfo &type : entry.catalogue()) {
        if (EqualsIgnoringCase(code, type.code))
            return &type;
    }
    return nullptr;
}
