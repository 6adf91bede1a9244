// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Protocol.h"
#include "RunSetup.h"

#include <optional>
#include <string>
#include <vector>

// What tells the sweeps of a family apart, and what tells a kept sweep's settings from the
// present ones: the texts of the chart's legend, shared by the window and its tests.

// The field that changes from sweep to sweep: the first field, in epoch order and in the order
// ShapeFields lists a shape's fields, that carries a non-zero delta.
struct FamilyField
{
    std::size_t epoch = 0;
    EpochField field = EpochField::Level;
};
std::optional<FamilyField> ChangingField(const Protocol &protocol);

// The unit a field's values are given in: "pA", "ms", "Hz", "deg", or "" (a seed).
const char *FieldUnit(EpochField field);

// A number as the legend shows it: up to 6 significant digits, no trailing zeros ("75", "12.5").
std::string LegendNumber(double value);

// The value that changes, in family sweep n with the controls in force, with its unit: "75 pA".
// A family whose only change is the noise seed gives "seed 12"; a family without any change
// gives "".
std::string FamilyValueText(const Protocol &protocol, int familySweep,
                            const ProtocolControls &controls);

// The legend's entry of family sweep n: "3: 75 pA" (n counts from 0, as the family does), or
// just "3" when nothing changes.
std::string FamilyLegendLabel(const Protocol &protocol, int familySweep,
                              const ProtocolControls &controls);

// What differs between the settings a sweep was recorded with and the present ones, one short
// text each, kept before now: "RS → CH", "d 150 → 100", "T 1000 → 500", "I 100 → 150 pA",
// "window 100–900 → 200–800", "sliders → family of 5". A different type is named alone (its load
// changes the bars anyway), the protocol after it.
std::vector<std::string> SetupDifferences(const RunSetup &kept, const RunSetup &now);

// The kept sweep's label: at most three differences joined by ", " (more end in " …"), or
// "as now" when nothing differs.
std::string KeptSweepLabel(const RunSetup &kept, const RunSetup &now);
