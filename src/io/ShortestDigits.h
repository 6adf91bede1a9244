// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The shortest text of the common shapes of a run's numbers, inline where rows are written in
// bulk; ShortestChars (ShortestText.h) lays out every other shape and is the one to call
// elsewhere. Only for the io library's own sources.

#define FMT_HEADER_ONLY
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace shortest_digits {

// Eight decimal digits of n (below 10^8, leading zeros kept) as the eight bytes of their text, the
// first digit in the lowest byte (memory order on a little-endian machine): halves of four, pairs
// and single digits split by multiplications that work on all parts of the word at once.
inline __attribute__((always_inline)) std::uint64_t EightDigits(std::uint32_t n)
{
    const std::uint64_t halves = std::uint64_t(n / 10000) | (std::uint64_t(n % 10000) << 32);
    // x * 10486 >> 20 is x / 100 for x below 10^4, and x * 103 >> 10 is x / 10 below 100.
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
    const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
    const std::uint64_t digits = tens | ((pairs - tens * 10) << 8);
    return digits | 0x3030303030303030ULL;
}

// Eight text bytes at `at`, the word's lowest byte first.
inline __attribute__((always_inline)) void StoreEight(char *at, std::uint64_t text)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    text = __builtin_bswap64(text);
#endif
    std::memcpy(at, &text, 8);
}

// The common shapes of a run's values with no branch on their digits: the point among the digits
// ("-59.99508748906", "16.81") and, for a double, "0." with at most three zeros before them
// ("-0.0001109064140624845"). The significand's text at a fixed width (9 or 17 digits, leading
// zeros kept) sits in words of eight bytes; shifts cut the parts out, and each part goes out as
// whole words (the bytes after it are overwritten by what follows, or are the caller's room).
// Returns nullptr for any other shape, which Layout writes.
inline __attribute__((always_inline)) char *FastFloat(char *at, bool negative,
                                                      std::uint32_t significand, int exponent)
{
    const int n = fmt::detail::count_digits(significand);
    const int before = exponent + n; // digits before the point
    if (exponent >= 0 || before <= 0)
        return nullptr;
    *at = '-';
    at += negative;
    // The nine-digit text: its first digit, then eight (the first eight bytes in one word).
    const std::uint64_t low = EightDigits(significand % 100000000);
    const std::uint64_t first = (0x30 + significand / 100000000) | (low << 8);
    const int after = n - before; // 1..8
    StoreEight(at, first >> (8 * (9 - n)));
    at[before] = '.';
    StoreEight(at + before + 1, low >> (8 * (8 - after)));
    return at + n + 1;
}

inline __attribute__((always_inline)) char *FastDouble(char *at, bool negative,
                                                       std::uint64_t significand, int exponent)
{
    const int n = fmt::detail::count_digits(significand);
    const int before = exponent + n;
    const int zeros = -before; // after "0.", where the point comes before the digits
    if (exponent >= 0 || (before > 0 && n - before < 9) || zeros > 2 + (n > 1))
        return nullptr;
    *at = '-';
    at += negative;
    // The seventeen-digit text: its first digit, then two words of eight.
    const std::uint64_t high = significand / 100000000;
    const std::uint64_t middle = EightDigits(std::uint32_t(high % 100000000));
    const std::uint64_t low = EightDigits(std::uint32_t(significand % 100000000));
    const char top = char(0x30 + high / 100000000);
    // The last `count` digits of the text (at most sixteen; seventeen where top leads) at p.
    const auto tail = [&](char *p, int count) {
        if (count > 16) {
            *p++ = top;
            count = 16;
        }
        if (count > 8) {
            StoreEight(p, middle >> (8 * (16 - count)));
            StoreEight(p + count - 8, low);
        } else {
            StoreEight(p, low >> (8 * (8 - count)));
        }
        return p + count;
    };
    if (before > 0) {
        // Nine or more digits after the point: the integer part lies in the first nine.
        const std::uint64_t first = std::uint64_t(std::uint8_t(top)) | (middle << 8);
        StoreEight(at, first >> (8 * (17 - n)));
        at[before] = '.';
        return tail(at + before + 1, n - before);
    }
    std::memcpy(at, "0.000000", 8);
    return tail(at + 2 + zeros, n);
}

// ShortestChars's text where the value has one of the shapes above; nullptr, with nothing
// written that counts, for any other value (0, inf and nan included).
inline __attribute__((always_inline)) char *Fast(char *at, float value)
{
    if (!std::isfinite(value) || value == 0)
        return nullptr;
    const auto decimal = fmt::detail::dragonbox::to_decimal(value);
    return FastFloat(at, std::signbit(value), decimal.significand, decimal.exponent);
}

inline __attribute__((always_inline)) char *Fast(char *at, double value)
{
    if (!std::isfinite(value) || value == 0)
        return nullptr;
    const auto decimal = fmt::detail::dragonbox::to_decimal(value);
    return FastDouble(at, std::signbit(value), decimal.significand, decimal.exponent);
}

} // namespace shortest_digits
