// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Model.h"
#include "ModelKind.h"

#include <memory>
#include <string_view>
#include <vector>

// The models the program knows, one entry each. Adding a model is its class (its header and
// source) and one line in ModelRegistry.cpp; the engine, files, the command line, the fit and the
// phase plane then reach it through the Model interface.
struct ModelEntry
{
    ModelKind kind;
    const char *name; // in files and on the command line: "program", "book", "features"
    const char *caption; // for menus and --help
    const char *described; // in messages: "the program's model", "the book's model", "a feature"
    const char *typeKey; // the key of parameter files that names its cell type: "type", "feature"
    // The cell types, in the menus' order.
    const std::vector<CellTypeInfo> &(*catalogue)();
    // A fresh model of a cell type by code (case as the model's catalogue matches it); nullptr
    // for a code the catalogue has not.
    std::unique_ptr<Model> (*make)(std::string_view code);
};

// In the order the Model submenu lists them; the program's own first.
const std::vector<ModelEntry> &Models();
// By name, exactly; nullptr for anything else.
const ModelEntry *FindModel(std::string_view name);
const ModelEntry &EntryFor(ModelKind kind);
// A cell type of a model's catalogue by code; nullptr when there is none.
const CellTypeInfo *FindCellType(const ModelEntry &entry, std::string_view code);
