// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one way text from outside (a file name, an argument, a channel name or unit read from a
// file) is shown in a message or a window: safe to print on a terminal, one line, bounded.
//
// - Line breaks and tabs become \n, \r and \t; every other control character (C0, DEL, C1),
//   the bidirectional controls (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) and the
//   line and paragraph separators become \u{hex}, so a message stays one line, cannot move the
//   cursor or start an escape sequence, and reads in the order it is written.
// - Bytes that are not part of well-formed UTF-8 become \xNN, one per byte.
// - With a quote character, that character inside becomes \ and it, so that the end of quoted
//   text stays unambiguous.
// - Text longer than `limit` bytes is cut after at most `limit` bytes of the input, never inside
//   a UTF-8 character, and the cut is marked with "…".
std::string EscapeForMessage(std::string_view text, std::size_t limit = 200, char quote = 0);

// The text escaped as above, in single quotes (a single quote inside becomes \').
std::string QuoteForMessage(std::string_view text, std::size_t limit = 200);
