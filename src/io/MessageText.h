// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Echoes user input (a file name, an argument) inside a one-line message: the result is the
// text in single quotes, safe to print on a terminal and bounded in length.
//
// - Control characters (bytes below 0x20 and 0x7f) become \n, \t, \r or \xNN, so a message
//   stays one line and cannot move the cursor or start an escape sequence.
// - Bytes that are not part of well-formed UTF-8, and the C1 controls U+0080..U+009F (which some
//   terminals obey as escape sequences), become \xNN per byte as well.
// - A single quote inside becomes \' so that the end of the quoted text stays unambiguous.
// - Text longer than `limit` bytes is cut after at most `limit` bytes of the input, never inside
//   a UTF-8 character, and the cut is marked with "…" before the closing quote.
std::string QuoteForMessage(std::string_view text, std::size_t limit = 200);
