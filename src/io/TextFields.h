// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every reader of a text format shares: its lines, its fields and its numbers, read the
// same way whatever the process's locale. Internal to src/io.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace text_fields {

// A finite decimal number (C locale, whatever the process's locale), blanks around it and a
// leading '+' allowed; "inf" and "nan" are not numbers here.
std::optional<double> ParseNumber(std::string_view text);

// Without blanks (space, tab, CR, LF) at either end.
std::string_view Trim(std::string_view text);

// Splits a line at every separator character (one field per separator: "a,,b" is three fields).
std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separators);

// The lines of a text one after another, LF or CRLF ended (the last one may lack its end).
class LineReader
{
public:
    explicit LineReader(std::string_view text)
        : text(text)
    { }
    // The next line without its end; false after the last.
    bool Next(std::string_view *line);
    std::size_t Number() const { return number; } // of the line Next gave last, from 1
    std::size_t Position() const { return position; } // bytes taken so far

private:
    std::string_view text;
    std::size_t position = 0;
    std::size_t number = 0;
};

} // namespace text_fields
