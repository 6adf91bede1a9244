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

// A name or unit from a file as it may be shown and put in a message: control characters become
// blanks, and it is cut to at most 80 bytes (never inside a UTF-8 character).
std::string CleanName(std::string_view text);

// A failed read.
RecordingReadResult Failure(std::string error);

// Whether another `add` samples fit within RecordingMaxSamples on top of `held`.
bool SamplesFit(std::int64_t held, std::int64_t add);

} // namespace recording_detail
