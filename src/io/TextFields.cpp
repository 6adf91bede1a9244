// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextFields.h"

#include <charconv>
#include <cmath>

namespace text_fields {

// Shrinks the view from both ends and copies nothing, so the result points into the caller's
// bytes. A text of blanks alone comes back empty.
std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<double> ParseNumber(std::string_view text)
{
    text = Trim(text);
    // std::from_chars takes a leading minus but no plus, so the plus is dropped first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const char *end = text.data() + text.size();
    // The number must use up the whole field: "1.5x" stops at the x, ptr differs from end and the
    // field is refused.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also takes "inf" and "nan", which no recording may hold.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separators)
{
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
        // A separator at the very end still leaves one empty field after it: "a," gives "a" and
        // "". An empty line gives one empty field.
        const std::size_t at = line.find_first_of(separators, from);
        if (at == std::string_view::npos) {
            fields.push_back(line.substr(from));
            return fields;
        }
        fields.push_back(line.substr(from, at - from));
        from = at + 1;
    }
}

bool LineReader::Next(std::string_view *line)
{
    if (position >= text.size())
        return false;
    std::size_t end = text.find('\n', position);
    if (end == std::string_view::npos)
        end = text.size();
    *line = text.substr(position, end - position);
    if (!line->empty() && line->back() == '\r')
        line->remove_suffix(1);
    // Steps over the LF, so a text that ends in one yields no empty line after it.
    position = end + 1;
    ++number;
    return true;
}

} // namespace text_fields
