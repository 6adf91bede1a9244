// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShortestText.h"

#define FMT_HEADER_ONLY
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

template<typename UInt> int DecimalDigits(UInt n)
{
    return fmt::detail::count_digits(n);
}

// Two digits at a time from the right, as every fast integer printer does.
constexpr char DigitPairs[]
    = "00010203040506070809101112131415161718192021222324252627282930313233343536"
      "37383940414243444546474849505152535455565758596061626364656667686970"
      "717273747576777879808182838485868788899091929394959697989900";

// The digits of n (below 2^32), most significant first, at at; returns the end.
char *WriteDigits32(char *at, std::uint32_t n, int digits)
{
    char *const end = at + digits;
    char *p = end;
    while (n >= 100) {
        p -= 2;
        std::memcpy(p, DigitPairs + (n % 100) * 2, 2);
        n /= 100;
    }
    if (n >= 10) {
        p -= 2;
        std::memcpy(p, DigitPairs + n * 2, 2);
    } else {
        *--p = char('0' + n);
    }
    return end;
}

// Exactly eight digits of n (below 10^8), leading zeros included: four pairs that do not wait
// on each other.
void WriteEightDigits(char *at, std::uint32_t n)
{
    const std::uint32_t high = n / 10000;
    const std::uint32_t low = n % 10000;
    std::memcpy(at, DigitPairs + (high / 100) * 2, 2);
    std::memcpy(at + 2, DigitPairs + (high % 100) * 2, 2);
    std::memcpy(at + 4, DigitPairs + (low / 100) * 2, 2);
    std::memcpy(at + 6, DigitPairs + (low % 100) * 2, 2);
}

// The digits of n, most significant first, at at; returns the end. A double's seventeen digits
// go as nine and eight, each in 32-bit arithmetic.
template<typename UInt> char *WriteDigits(char *at, UInt n, int digits)
{
    if (digits <= 9)
        return WriteDigits32(at, std::uint32_t(n), digits);
    const std::uint64_t wide = n;
    if (digits <= 17) {
        WriteDigits32(at, std::uint32_t(wide / 100000000), digits - 8);
        WriteEightDigits(at + digits - 8, std::uint32_t(wide % 100000000));
        return at + digits;
    }
    WriteDigits32(at, std::uint32_t(wide / 10000000000000000ULL), digits - 16);
    const std::uint64_t rest = wide % 10000000000000000ULL;
    WriteEightDigits(at + digits - 16, std::uint32_t(rest / 100000000));
    WriteEightDigits(at + digits - 8, std::uint32_t(rest % 100000000));
    return at + digits;
}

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
char *FastFloat(char *at, bool negative, std::uint32_t significand, int exponent)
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

char *FastDouble(char *at, bool negative, std::uint64_t significand, int exponent)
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

// value = significand x 10^exponent (the shortest digits: no trailing zeros); laid out as
// to_chars lays out its shortest text. exactIntegers: the fixed form of an integer of that many
// digits is the value's exact decimal, as the standard library prints it; beyond, it is left to
// the standard library, whose zeros there are its own business.
template<typename Float, typename UInt>
char *Layout(char *at, Float value, UInt significand, int exponent, int exactIntegers)
{
    const int n = DecimalDigits(significand);
    const int scientificExponent = exponent + n - 1;
    const int absExponent = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (absExponent >= 100 ? 3 : 2);
    int fixedLength = 0;
    if (exponent >= 0)
        fixedLength = n + exponent;
    else if (scientificExponent >= 0)
        fixedLength = n + 1;
    else
        fixedLength = 2 + (-scientificExponent - 1) + n;

    if (fixedLength <= scientificLength && exponent > 0 && n + exponent > exactIntegers)
        return std::to_chars(at, at + ShortestRoom, value).ptr;

    if (std::signbit(value))
        *at++ = '-';
    if (fixedLength <= scientificLength) {
        if (exponent >= 0) {
            at = WriteDigits(at, significand, n);
            for (int i = 0; i < exponent; ++i)
                *at++ = '0';
        } else if (scientificExponent >= 0) {
            // The point falls among the digits: written one place right, the integer part moved
            // back a byte at a time (a load that spans the digits just stored would wait for
            // them; this file is built so that the loop stays a loop).
            const int before = scientificExponent + 1;
            WriteDigits(at + 1, significand, n);
            for (int i = 0; i < before; ++i)
                at[i] = at[i + 1];
            at[before] = '.';
            at += n + 1;
        } else {
            *at++ = '0';
            *at++ = '.';
            for (int i = 0; i < -scientificExponent - 1; ++i)
                *at++ = '0';
            at = WriteDigits(at, significand, n);
        }
        return at;
    }
    // One digit, the point, the rest: written one place right, the first digit moved back.
    WriteDigits(at + 1, significand, n);
    at[0] = at[1];
    if (n > 1) {
        at[1] = '.';
        at += n + 1;
    } else {
        at += 1;
    }
    *at++ = 'e';
    *at++ = scientificExponent < 0 ? '-' : '+';
    if (absExponent >= 100)
        *at++ = char('0' + absExponent / 100);
    *at++ = char('0' + absExponent / 10 % 10);
    *at++ = char('0' + absExponent % 10);
    return at;
}

} // namespace

// Flattened: {fmt}'s digit search is inlined into the layout that takes its digits, without a
// call and its result handed over through the stack (a few ns of each batch row).
__attribute__((flatten)) char *ShortestChars(char *at, double value)
{
    if (!std::isfinite(value) || value == 0)
        return std::to_chars(at, at + ShortestRoom, value).ptr;
    const auto decimal = fmt::detail::dragonbox::to_decimal(value);
    if (char *end = FastDouble(at, std::signbit(value), decimal.significand, decimal.exponent))
        return end;
    // Integers below 10^15 (< 2^53) are exact in a double.
    return Layout(at, value, decimal.significand, decimal.exponent, 15);
}

__attribute__((flatten)) char *ShortestChars(char *at, float value)
{
    if (!std::isfinite(value) || value == 0)
        return std::to_chars(at, at + ShortestRoom, value).ptr;
    const auto decimal = fmt::detail::dragonbox::to_decimal(value);
    if (char *end = FastFloat(at, std::signbit(value), decimal.significand, decimal.exponent))
        return end;
    // Integers below 10^7 (< 2^24) are exact in a float.
    return Layout(at, value, decimal.significand, decimal.exponent, 7);
}
