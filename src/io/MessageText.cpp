// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageText.h"

#include <cstdio>

namespace {

// Length of the well-formed UTF-8 character at the start of text, or 0 when its first byte
// does not start one (overlong forms, surrogates and values past U+10FFFF are not well-formed).
std::size_t CharacterLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf)
            return 0;
    return length;
}

void AppendHex(std::string &out, unsigned char byte)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
}

} // namespace

namespace {

// Code points that must not reach a terminal as they are: the C0 and C1 controls and DEL, which
// move the cursor or start escape sequences, and the bidirectional controls and line separators,
// which make a message read other than it is (U+202E turns the rest of the line around).
bool Hidden(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f
        || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

char32_t CodePoint(std::string_view text, std::size_t length)
{
    const auto byte = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(text[i])); };
    if (length == 1)
        return byte(0);
    char32_t c = byte(0) & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (byte(i) & 0x3f);
    return c;
}

} // namespace

std::string EscapeForMessage(std::string_view text, std::size_t limit, char quote)
{
    bool cut = false;
    if (text.size() > limit) {
        // A well-formed character that straddles the limit goes as a whole; stray continuation
        // bytes are escaped one by one later, so any cut between them will do.
        std::size_t start = limit;
        while (start > 0 && limit - start < 3
               && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
            --start;
        const std::size_t end = CharacterLength(text.substr(start)) > limit - start ? start : limit;
        text = text.substr(0, end);
        cut = true;
    }

    std::string out;
    out.reserve(text.size() + 8);
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.front());
        const std::size_t length = CharacterLength(text);
        if (length == 0) {
            AppendHex(out, c);
            text.remove_prefix(1);
            continue;
        }
        const char32_t point = CodePoint(text, length);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (Hidden(point)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%x}", unsigned(point));
            out += escape;
        } else if (quote && c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += quote;
        } else {
            out.append(text.data(), length);
        }
        text.remove_prefix(length);
    }
    if (cut)
        out += "\u2026";
    return out;
}

std::string QuoteForMessage(std::string_view text, std::size_t limit)
{
    return '\'' + EscapeForMessage(text, limit, '\'') + '\'';
}
