// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitRecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>
#include <cmath>

namespace {

// The shortest text that reads back as the same double; null where JSON has no number.
QByteArray Number(double value)
{
    // JSON has no NaN or infinity, and to_chars would write them as bare words such as "inf",
    // which no JSON parser accepts.
    if (!std::isfinite(value))
        return "null";
    // The longest shortest form of a double has 24 characters, so to_chars cannot run out of room
    // and its error code needs no check.
    char text[48];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QByteArray(text, int(result.ptr - text));
}

// A JSON string, escaped by Qt's writer. A name that is not valid UTF-8 is read as the file
// system encodes names, so the text stays valid JSON.
QByteArray String(const std::string &text)
{
    const QString decoded = QFile::decodeName(QByteArray::fromStdString(text));
    // The string is wrapped in an array, since a document's top level is an array or an object;
    // cutting the first and last byte turns ["a"] into "a" with its quotes.
    QByteArray array = QJsonDocument(QJsonArray {decoded}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Float has its own overload of to_chars: 0.1f comes out as 0.1, while the same value widened to
// double would give 0.10000000149011612.
QByteArray Float(float value)
{
    if (!std::isfinite(value))
        return "null";
    char text[48];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QByteArray(text, int(result.ptr - text));
}

QByteArray Integers(const std::vector<int> &values)
{
    QByteArray text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + QByteArray::number(values[i]);
    return text + "]";
}

} // namespace

QByteArray FormatFitParameters(const ParameterSet &parameters, const FitRecord &fit)
{
    QByteArray text = FormatParameters(parameters);
    // The document ends "\n}\n": the object goes in as its last member.
    text.chop(3);
    const char *const indent = "    ";
    QByteArray object = ",\n  \"fit\": {\n";
    // Each member ends with a comma and a newline, so optional members can be left out freely; the
    // last pair is cut once after all of them.
    const auto line = [&](const char *key, const QByteArray &value) {
        object += indent;
        object += '"';
        object += key;
        object += "\": ";
        object += value;
        object += ",\n";
    };
    line("recording", String(fit.recording));
    line("sweeps", Integers(fit.sweeps));
    line("held_out", Integers(fit.heldOut));
    QByteArray list = "[";
    for (std::size_t i = 0; i < fit.parameters.size(); ++i) {
        const FitRecordParameter &p = fit.parameters[i];
        // The record holds doubles, so a model of floats is narrowed first to get the float's
        // short text.
        const auto value = [&fit](double x) { return fit.floats ? Float(float(x)) : Number(x); };
        list += i ? ",\n      " : "\n      ";
        const char *bound = p.bound < 0 ? "low" : p.bound > 0 ? "high" : "";
        list += "{\"name\": " + String(p.name) + ", \"low\": " + value(p.low) + ", \"high\": "
            + value(p.high) + ", \"value\": " + value(p.value) + ", \"bound\": \"" + bound + "\"}";
    }
    list += fit.parameters.empty() ? "]" : "\n    ]";
    line("parameters", list);
    if (!fit.objective.empty())
        line("objective", String(fit.objective));
    line("lambda", Number(fit.lambda));
    if (fit.mu)
        line("mu", Number(*fit.mu));
    line("seed", QByteArray::number(fit.seed));
    line("evaluations", QByteArray::number(fit.evaluations));
    line("evaluations_run", QByteArray::number(fit.evaluationsRun));
    line("objective_value", Number(fit.objectiveValue));
    line("gamma_fitted", Number(fit.gammaFitted));
    line("gamma_held_out", Number(fit.gammaHeldOut));
    if (fit.featuresFitted) {
        line("features_fitted", Number(*fit.featuresFitted));
        // A missing held-out value becomes NaN, which Number writes as null, so the two feature
        // keys appear together or not at all.
        line("features_held_out", Number(fit.featuresHeldOut.value_or(std::nan(""))));
    }
    // Drops the last member's ",\n", since JSON allows no trailing comma.
    object.chop(2);
    object += "\n  }\n}\n";
    return text + object;
}
