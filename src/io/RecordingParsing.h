// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the recording readers share: numbers and times as the text formats write them, the check
// of a sweep's time grid and the readers' failure. Internal to src/io.

#include "Recording.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recording_detail {

// A finite decimal number (C locale, whatever the process's locale), blanks around it allowed.
std::optional<double> ParseNumber(std::string_view text);

std::string_view Trim(std::string_view text);

// Splits a line at every separator character (one field per separator: "a,,b" is three fields).
std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separators);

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
