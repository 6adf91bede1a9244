// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShortestText.h"

#include "ShortestDigits.h"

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
    if (char *end = shortest_digits::FastDouble(at, std::signbit(value), decimal.significand,
                                                decimal.exponent))
        return end;
    // Integers below 10^15 (< 2^53) are exact in a double.
    return Layout(at, value, decimal.significand, decimal.exponent, 15);
}

__attribute__((flatten)) char *ShortestChars(char *at, float value)
{
    if (!std::isfinite(value) || value == 0)
        return std::to_chars(at, at + ShortestRoom, value).ptr;
    const auto decimal = fmt::detail::dragonbox::to_decimal(value);
    if (char *end = shortest_digits::FastFloat(at, std::signbit(value), decimal.significand,
                                               decimal.exponent))
        return end;
    // Integers below 10^7 (< 2^24) are exact in a float.
    return Layout(at, value, decimal.significand, decimal.exponent, 7);
}
