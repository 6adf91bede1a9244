// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BookModel.h"
#include "FeatureModel.h"
#include "ModelKind.h"
#include "ParameterBars.h"
#include "Presets.h"
#include "Protocol.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Parameter files (".spikarium", MIME type application/x-spikarium): a neuron type and the
// settings a user tuned it to, kept to come back to or to hand to the batch mode. A small JSON
// document that people and scripts can also write by hand:
//
//   {
//     "format": "spikarium-parameters",
//     "version": 1,
//     "type": "RS",
//     "Cap": 100,
//     "Vr": -60,
//     "Vt": -40,
//     "k": 0.7,
//     "a": 0.03,
//     "b": -2,
//     "c": -50,
//     "d": 100,
//     "current": 65,
//     "time_base": 1000,
//     "window": [11, 990]
//   }
//
// "format", "version" and "type" are required; "type" is a type code of the batch mode, in any
// letter case. Every other key may be left out and then keeps what loading the type sets. Units:
// mV for Vr, Vt, c; pA for d and the current; ms for the time base and the current-on window.
// The values must be ones the window's controls can hold: Cap, Vr, Vt, b, c, d whole numbers and
// k, a multiples of 0.01, each within its scroll bar's range; the current within the type's
// current range (it is snapped to the slider's grid when applied); the time base a whole number
// within its bar's range; the window two whole numbers with 1 <= min <= max <= the time base (the
// file's, or 1000, which every type loads).
//
// A file may also carry the stimulus, "protocol": an object with the keys of a protocol file
// (holding, sweeps, epochs; see ProtocolFile.h). Such a file is version 2; a file without a
// protocol is written as version 1, as it always was, and version 1 files read as before.
//
// Numbers are written in their shortest form that reads back as the same float, so a file
// written from a window's state gives that state again bit for bit.
//
// The book's model and the features' model (version 3). "model" says which: "program" (also
// when it is left out, so every older file reads as before), "book" or "features". Their
// parameters are doubles, written in the shortest form that reads back as the same double, and
// the file carries every value that defines the run:
//   "book":     "type" (RS, IB, CH, FS, LTS, LS, TC, RTN or MSN), "Cap", "Vr", "Vt", "k", "a",
//               "b", "c", "d", "vpeak", "dt", and "current", "time_base", "window", "protocol"
//               as above (the current within the type's range of the book). Each sweep starts at
//               v = Vr, u = 0. For TC and RTN, "b" is the b below -65 mV (the type's rule
//               switches it).
//   "features": "feature" (a slug such as "tonic-spiking") instead of "type", "a", "b", "c",
//               "d", "e", "f", "u_rule" ("standard" or "accommodation"), the start state "V0",
//               "u0", "dt", "time_base" (the sweep's duration T, 1..3000 ms) and "protocol" (the
//               stimulus, in the model's own current units).
// Every value is optional and keeps what loading the type or feature sets; values must be
// finite numbers of magnitude at most 1e6, "Cap" positive and "dt" 1 / n ms for a whole n in
// 1..1000. Keys of another model are refused.
//
// A file written by a fit may end with the object "fit" (FitRecord.h), the fit's note of how its
// values were found; any model's file may hold it, and reading it applies nothing.

// What a parameter file holds: the type and the settings given on top of it. Keys left out of
// the file are empty here.
struct ParameterSet
{
    explicit ParameterSet(const NeuronPreset &neuronType)
        : type(&neuronType)
    { }
    // A type of the book's model; type is its namesake of the program's model, or null (MSN).
    explicit ParameterSet(const BookType &bookType);
    explicit ParameterSet(const Feature &feature);

    // The model parameter a scroll bar edits; BarId::T is not one (see timeBase).
    std::optional<float> &Parameter(BarId id);
    const std::optional<float> &Parameter(BarId id) const;

    ModelKind model = ModelKind::Program;
    // The program's model: never null. The book's: the namesake of bookType, null for MSN. The
    // features': null.
    const NeuronPreset *type;
    const BookType *bookType = nullptr; // the book's model: never null
    const Feature *feature = nullptr; // the features' model: never null
    std::optional<float> Cap;
    std::optional<float> Vr;
    std::optional<float> Vt;
    std::optional<float> k;
    std::optional<float> a;
    std::optional<float> b;
    std::optional<float> c;
    std::optional<float> d;
    std::optional<float> current; // pA
    std::optional<int> timeBase; // ms
    std::optional<std::pair<int, int>> window; // [min, max], ms
    std::optional<Protocol> protocol;
    // The book's and the features' model: their values by the names RunEngine::SetPreciseValue
    // takes, in the order of the file's keys above. Cap ... d above stay empty there.
    std::vector<std::pair<std::string, double>> values;
    std::optional<FeatureURule> uRule; // the features' model
};

// A file or document read: the whole set when every part of it is valid, otherwise nothing and
// one line saying what is wrong (naming the key and the values it allows). Nothing is ever half
// read.
struct ParameterFileResult
{
    std::optional<ParameterSet> parameters;
    QString error; // empty exactly when parameters holds a set
};

// Larger files are refused unread: a parameter file is a few hundred bytes, or a few MB with a
// recorded waveform as its protocol.
constexpr qint64 MaxParameterFileBytes = 16 * 1024 * 1024;

// Validates a document completely. Errors carry no file name.
ParameterFileResult ParseParameters(const QByteArray &document);

// Reads and validates a file; errors begin with the quoted path: "'run.spikarium': ...". Pipes
// and devices are read up to the size limit, so process substitution works and /dev/zero does
// not hang.
ParameterFileResult ReadParameterFile(const QString &path);
// The same for a name as the file system holds it: bytes that need not be valid UTF-8.
ParameterFileResult ReadParameterFile(const std::string &path);

// The document for a set: the keys present in the order above, two-space indent, a trailing
// newline. The values must be finite (a window's state always is).
QByteArray FormatParameters(const ParameterSet &parameters);
