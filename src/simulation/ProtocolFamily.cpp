// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProtocolFamily.h"

#include "BookModel.h"
#include "FeatureModel.h"
#include "ParameterBars.h"
#include "Presets.h"

#include <cstdio>

// Turns protocols and run setups into the short texts of a chart legend. One path labels the
// sweeps of a family: FamilyLegendLabel puts the sweep number before the text of FamilyValueText,
// which asks ChangingField which field to show and formats its value for that sweep. The other
// path compares two setups: SetupDifferences collects one text per difference, and KeptSweepLabel
// joins the first few. Nothing is kept between calls. Only fields the epoch's shape uses are
// searched for a delta, so one left on an unused field never reaches a label.
std::optional<FamilyField> ChangingField(const Protocol &protocol)
{
    for (std::size_t i = 0; i < protocol.epochs.size(); ++i) {
        const Epoch &e = protocol.epochs[i];
        for (const EpochField f : ShapeFields(e.shape)) {
            if (e[f].delta != 0)
                return FamilyField {i, f};
        }
    }
    return std::nullopt;
}

const char *FieldUnit(EpochField field)
{
    // Listing the fields without a default lets a compiler warn when a new one is added; the pA
    // fields leave the switch for the final return.
    switch (field) {
    case EpochField::Start:
    case EpochField::Duration:
    case EpochField::Width:
    case EpochField::Period:
    case EpochField::TauMs:
        return "ms";
    case EpochField::FrequencyHz:
    case EpochField::FromHz:
    case EpochField::ToHz:
        return "Hz";
    case EpochField::PhaseDeg:
        return "deg";
    case EpochField::Seed:
        return "";
    case EpochField::Level:
    case EpochField::From:
    case EpochField::To:
    case EpochField::Base:
    case EpochField::Amplitude:
    case EpochField::Offset:
    case EpochField::Mean:
    case EpochField::Sd:
        break;
    }
    return "pA";
}

std::string LegendNumber(double value)
{
    if (value == 0)
        value = 0; // no "-0"
    // The format changes to an exponent once the rounded value reaches a million, so 1000000 reads
    // "1e+06"; 32 characters are enough for any double at this precision.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string FamilyValueText(const Protocol &protocol, int familySweep,
                            const ProtocolControls &controls)
{
    if (const std::optional<FamilyField> changing = ChangingField(protocol)) {
        const EpochValue &v = protocol.epochs[changing->epoch][changing->field];
        // A noise epoch's seed moves on by one each sweep on top of its own delta.
        double value = FieldValue(v, familySweep, controls, changing->field);
        // With seed 10 and delta 2, sweep 3 gets 16 from FieldValue and shows 16 + 3 = 19.
        if (changing->field == EpochField::Seed
            && protocol.epochs[changing->epoch].shape == EpochShape::Noise)
            value += familySweep;
        const std::string unit = FieldUnit(changing->field);
        // Only a seed has no unit, so its name goes in front to say what the bare number is.
        if (unit.empty())
            return std::string(FieldName(changing->field)) + " " + LegendNumber(value);
        return LegendNumber(value) + " " + unit;
    }
    // Reached when no used field has a delta. Noise still differs between sweeps because its seed
    // moves on by one, and the first noise epoch speaks for all of them: seed 12 in sweep 2 reads
    // "seed 14".
    for (const Epoch &e : protocol.epochs) {
        if (e.shape == EpochShape::Noise)
            return "seed " + LegendNumber(e[EpochField::Seed].value + familySweep);
    }
    return {};
}

std::string FamilyLegendLabel(const Protocol &protocol, int familySweep,
                              const ProtocolControls &controls)
{
    const std::string value = FamilyValueText(protocol, familySweep, controls);
    const std::string number = std::to_string(familySweep);
    return value.empty() ? number : number + ": " + value;
}

namespace {

const char *const Arrow = " \u2192 ";

std::string ProtocolText(const std::optional<Protocol> &protocol)
{
    // SetupOf leaves out the default protocol.
    if (!protocol || *protocol == DefaultProtocol())
        return "sliders";
    if (protocol->sweeps > 1)
        return "family of " + std::to_string(protocol->sweeps);
    return "protocol";
}

std::optional<int> BarOf(const RunSetup &setup, BarId id)
{
    for (const auto &[bar, position] : setup.bars) {
        if (bar == id)
            return position;
    }
    return std::nullopt;
}

// The cell type as the legend names it: the program's by its code, the book's marked as such, a
// feature by its slug.
std::string TypeText(const RunSetup &setup)
{
    // The order matters where a setup holds more than one of these: feature wins over bookType,
    // and bookType over type.
    if (setup.feature)
        return setup.feature->slug;
    if (setup.bookType)
        return std::string(setup.bookType->code) + " (book)";
    return setup.type ? setup.type->code : "none";
}

const char *URuleText(FeatureURule rule)
{
    return rule == FeatureURule::Accommodation ? "accommodation" : "standard";
}

} // namespace

std::vector<std::string> SetupDifferences(const RunSetup &kept, const RunSetup &now)
{
    std::vector<std::string> out;
    const bool sameType
        = kept.type == now.type && kept.bookType == now.bookType && kept.feature == now.feature;
    if (!sameType) {
        out.push_back(TypeText(kept) + Arrow + TypeText(now));
    } else {
        for (const ParameterBar &bar : ParameterBars()) {
            // The time base is compared further down through timeBase, so taking the bar as well
            // could list it twice.
            if (bar.id == BarId::T)
                continue;
            const std::optional<int> a = BarOf(kept, bar.id);
            const std::optional<int> b = BarOf(now, bar.id);
            // A bar held by only one of the setups gives no entry, since one side of the arrow
            // would have no number.
            if (a && b && *a != *b)
                out.push_back(std::string(bar.name) + " " + BarNumberText(bar.id, *a) + Arrow
                              + BarNumberText(bar.id, *b));
        }
        // The book's and the features' models hold their parameters as values, not on the bars.
        for (const auto &[key, value] : kept.values) {
            // Values are matched by key, so their order in the two setups may differ; a key found
            // in only one of them is passed over.
            for (const auto &[nowKey, nowValue] : now.values) {
                if (nowKey == key && nowValue != value)
                    out.push_back(key + " " + LegendNumber(value) + Arrow + LegendNumber(nowValue));
            }
        }
        if (kept.featureURule && now.featureURule && *kept.featureURule != *now.featureURule)
            out.push_back(std::string("u rule ") + URuleText(*kept.featureURule) + Arrow
                          + URuleText(*now.featureURule));
        if (kept.timeBase && now.timeBase && *kept.timeBase != *now.timeBase)
            out.push_back("T " + std::to_string(*kept.timeBase) + Arrow
                          + std::to_string(*now.timeBase));
        if (kept.current && now.current && *kept.current != *now.current)
            out.push_back("I " + LegendNumber(*kept.current) + Arrow + LegendNumber(*now.current)
                          + " pA");
        if (kept.window && now.window && *kept.window != *now.window) {
            auto text = [](const std::pair<int, int> &w) {
                return std::to_string(w.first) + "\u2013" + std::to_string(w.second);
            };
            out.push_back("window " + text(*kept.window) + Arrow + text(*now.window));
        }
    }
    // A missing protocol stands for the default one, so a setup without a protocol equals one that
    // holds the default explicitly.
    const bool sameProtocol = (kept.protocol ? *kept.protocol : DefaultProtocol())
        == (now.protocol ? *now.protocol : DefaultProtocol());
    if (!sameProtocol) {
        const std::string a = ProtocolText(kept.protocol);
        const std::string b = ProtocolText(now.protocol);
        // Two different families of five sweeps have the same text, so an arrow would tell
        // nothing; the entry reads "other family of 5" instead.
        out.push_back(a == b ? "other " + a : a + Arrow + b);
    }
    return out;
}

std::string KeptSweepLabel(const RunSetup &kept, const RunSetup &now)
{
    const std::vector<std::string> differences = SetupDifferences(kept, now);
    if (differences.empty())
        return "as now";
    constexpr std::size_t Shown = 3;
    std::string label;
    // Entries keep the order of SetupDifferences, where the protocol comes last and so is cut
    // first: with three changed bars and a changed protocol, the label names the bars and ends in
    // the ellipsis.
    for (std::size_t i = 0; i < differences.size() && i < Shown; ++i)
        label += (i ? ", " : "") + differences[i];
    if (differences.size() > Shown)
        label += " \u2026";
    return label;
}
