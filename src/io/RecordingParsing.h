// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the recording readers share: numbers and times as the text formats write them, the check
// of a sweep's time grid and the readers' failure. Internal to src/io.

#include "RecordingReader.h"
#include "TextFields.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recording_detail {

using text_fields::LineReader;
using text_fields::ParseNumber;
using text_fields::SplitFields;
using text_fields::Trim;

// The sampling interval of a sweep's times (ms): they must increase, every step within 1 % of
// the mean step. Needs at least 2 times. nullopt and *error set otherwise.
std::optional<double> UniformInterval(const std::vector<double> &timesMs, std::string *error);

// A name or unit from a file as it may be shown and put in a message: escaped as every text from
// outside is (EscapeForMessage in MessageText.h), at most 80 bytes of it.
std::string CleanName(std::string_view text);

// A number from a file as a message shows it: 6 significant digits, "nan", "inf", "-inf".
std::string ValueText(double value);

// The limits of what a cell's recording can hold: potentials within +-2000 mV, currents within
// +-1 uA (10^6 pA), every sample finite. Beyond them the file is damaged or its scaling wrong.
constexpr double PlausibleMaxMv = 2000;
constexpr double PlausibleMaxPa = 1e6;

// The first thing that makes the file no cell's recording: a sweep without samples, a sample of
// a potential or current channel that is not finite or beyond the limits above; one line naming
// the sweep (as the file numbers it), the channel and the value.
std::optional<std::string> Implausible(const RecordingFile &file);

// A failed read.
RecordingReadResult Failure(std::string error);

// Whether another `add` samples fit within RecordingMaxSamples on top of `held`.
bool SamplesFit(std::int64_t held, std::int64_t add);

} // namespace recording_detail
