// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The shortest text that reads back as the same double or float, exactly as std::to_chars writes
// it without a format (the digits of the shortest round trip, in fixed or scientific notation,
// whichever is shorter, fixed on a tie; "e+05", "-0", "inf", "nan"), only faster: the digits come
// from {fmt}'s shortest-digit search, which costs a fraction of the standard library's on the
// values of a run. Independent of the locale.
//
// Writes at `at` and returns the end. The caller gives at least ShortestRoom bytes there: the
// text is shorter, but the bytes after it may be overwritten.

constexpr int ShortestRoom = 48;

char *ShortestChars(char *at, double value);
char *ShortestChars(char *at, float value);
