// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string_view>

// Which model a run integrates: the program's own (NeuronModel: float, 1 ms steps, every sweep
// from 0 mV), the textbook's (BookModel: double, 0.25 ms steps, each type's rules), or the model
// of the twenty features (FeatureModel). The program's own is the default everywhere.
enum class ModelKind { Program, Book, Features };

// The name in files and on the command line: "program", "book", "features".
constexpr const char *ModelKindName(ModelKind kind)
{
    switch (kind) {
    case ModelKind::Book:
        return "book";
    case ModelKind::Features:
        return "features";
    case ModelKind::Program:
        break;
    }
    return "program";
}

// By name, exactly; nullopt for anything else.
inline std::optional<ModelKind> ModelKindFromName(std::string_view name)
{
    for (ModelKind kind : {ModelKind::Program, ModelKind::Book, ModelKind::Features}) {
        if (name == ModelKindName(kind))
            return kind;
    }
    return std::nullopt;
}
