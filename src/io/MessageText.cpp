// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageText.h"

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

std::string QuoteForMessage(std::string_view text, std::size_t limit)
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
    out += '\'';
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.front());
        const std::size_t length = CharacterLength(text);
        const bool c1Control
            = length == 2 && c == 0xc2 && static_cast<unsigned char>(text[1]) <= 0x9f;
        if (length == 0 || c1Control) {
            AppendHex(out, c);
            text.remove_prefix(1);
            continue;
        }
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f)
            AppendHex(out, c);
        else if (c == '\'')
            out += "\\'";
        else
            out.append(text.data(), length);
        text.remove_prefix(length);
    }
    if (cut)
        out += "\u2026";
    out += '\'';
    return out;
}
