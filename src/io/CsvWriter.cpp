// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvWriter.h"

#include "Sample.h"
#include "ShortestDigits.h"
#include "ShortestText.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

char *Field(char *at, char *end, long long value, char separator)
{
    at = std::to_chars(at, end, value).ptr;
    *at++ = separator;
    return at;
}

template<typename Float>
inline __attribute__((always_inline)) char *Field(char *at, char *, Float value, char separator)
{
    // The common shapes inline in the row, the others through the general layout.
    char *end = shortest_digits::Fast(at, value);
    if (!end)
        end = ShortestChars(at, value);
    *end++ = separator;
    return end;
}

} // namespace

// The RowRoom bytes past Chunk let a row that starts just below Chunk be formatted in place, with
// no check per field.
CsvWriter::CsvWriter(ByteSink &sink)
    : sink(sink)
    , buffer(new char[Chunk + RowRoom])
{ }

void CsvWriter::Header(const CsvColumns &columns)
{
    static const char sweep[] = "sweep,";
    static const char pA[] = "tick,t_ms,I_pA,v_mV,u_pA";
    static const char model[] = "tick,t_ms,I,v_mV,u";
    static const char spike[] = ",spike";
    static const char dendrite[] = ",vd_mV";
    if (columns.sweep)
        Append(sweep, sizeof sweep - 1);
    if (columns.modelUnits)
        Append(model, sizeof model - 1);
    else
        Append(pA, sizeof pA - 1);
    if (columns.dendrite)
        Append(dendrite, sizeof dendrite - 1);
    if (columns.spike)
        Append(spike, sizeof spike - 1);
    Append("\n", 1);
}

void CsvWriter::Row(const Sample &sample, const CsvColumns &columns, long long sweep)
{
    if (columns.sweep) {
        char *at = buffer.get() + used;
        at = Field(at, buffer.get() + Chunk + RowRoom, sweep, ',');
        used = std::size_t(at - buffer.get());
    }
    Row(sample, columns.spike, columns.dendrite);
}

void CsvWriter::Row(const Sample &sample, bool withSpike, bool dendrite)
{
    used = std::size_t(RowText(buffer.get() + used, sample, withSpike, dendrite) - buffer.get());
    if (used >= Chunk)
        Flush();
}

void CsvWriter::Rows(const Sample *samples, std::size_t count, bool withSpike, bool dendrite)
{
    // The columns are decided once for all the rows, not row by row.
    if (withSpike)
        dendrite ? RowsOf<true, true>(samples, count) : RowsOf<true, false>(samples, count);
    else
        dendrite ? RowsOf<false, true>(samples, count) : RowsOf<false, false>(samples, count);
}

template<bool WithSpike, bool Dendrite>
void CsvWriter::RowsOf(const Sample *samples, std::size_t count)
{
    char *at = buffer.get() + used;
    for (std::size_t i = 0; i < count; ++i) {
        at = RowText(at, samples[i], WithSpike, Dendrite);
        if (at >= buffer.get() + Chunk) {
            used = std::size_t(at - buffer.get());
            Flush();
            at = buffer.get();
        }
    }
    used = std::size_t(at - buffer.get());
}

inline __attribute__((always_inline)) char *CsvWriter::RowText(char *at, const Sample &sample,
                                                               bool withSpike, bool dendrite)
{
    char *const end = buffer.get() + Chunk + RowRoom;
    at = CountedField(at, tickColumn, static_cast<long long>(sample.tick));
    *at++ = ',';
    if (sample.precise) {
        at = TimeField(at, sample.t);
        at = CurrentField(at, sample.IPrecise);
        at = Field(at, end, sample.vPrecise, ',');
        if (dendrite) {
            at = Field(at, end, sample.uPrecise, ',');
            at = Field(at, end, sample.vdPrecise, withSpike ? ',' : '\n');
        } else {
            at = Field(at, end, sample.uPrecise, withSpike ? ',' : '\n');
        }
    } else {
        at = CountedField(at, timeColumn, static_cast<long long>(sample.t));
        *at++ = ',';
        at = CurrentField(at, sample.I);
        at = Field(at, end, sample.v, ',');
        at = Field(at, end, sample.u, withSpike ? ',' : '\n');
    }
    if (withSpike) {
        *at++ = sample.spike ? '1' : '0';
        *at++ = '\n';
    }
    return at;
}

template<typename Float>
inline __attribute__((always_inline)) char *CsvWriter::CurrentField(char *at, Float value)
{
    // The current mostly stays the same for many rows: its text is kept and copied.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    if (!lastCurrent.size || bits != lastCurrent.bits
        || lastCurrent.isDouble != (sizeof value == 8)) {
        char *const end = ShortestChars(at, value);
        lastCurrent.bits = bits;
        lastCurrent.isDouble = sizeof value == 8;
        lastCurrent.size = std::uint8_t(end - at);
        std::memcpy(lastCurrent.text, at, sizeof lastCurrent.text);
    } else {
        std::memcpy(at, lastCurrent.text, sizeof lastCurrent.text);
    }
    at += lastCurrent.size;
    *at++ = ',';
    return at;
}

inline __attribute__((always_inline)) char *CsvWriter::CountedField(char *at, CountedColumn &column,
                                                                    long long value)
{
    constexpr std::uint64_t Nines = 0x0909090909090909ULL;
    constexpr std::uint64_t High = 0x8080808080808080ULL;
    if (column.value >= 0 && value == column.value + 1 && column.digits != Nines) {
        // Plus one with decimal carries: every byte takes 0xF6 more, so that a 9 with a carry
        // into it overflows into the next byte; the bytes that did not overflow give it back.
        const std::uint64_t sum = column.digits + 0xF6F6F6F6F6F6F6F6ULL + 1;
        column.digits = sum - ((sum & High) >> 7) * 0xF6;
        column.size += column.size < 8 && (column.digits >> (8 * column.size)) != 0;
        column.value = value;
    } else if (value != column.value || column.value < 0) {
        if (value < 0 || value > 99999999) {
            column.value = -1;
            return std::to_chars(at, at + 24, value).ptr;
        }
        column.value = value;
        column.digits = 0;
        column.size = 0;
        do {
            column.digits |= std::uint64_t(value % 10) << (8 * column.size++);
            value /= 10;
        } while (value != 0);
    }
    // As text, the first digit first in memory and the leading zeros shifted away.
    std::uint64_t text = column.digits | 0x3030303030303030ULL;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    text = __builtin_bswap64(text) >> (8 * (8 - column.size));
#else
    text <<= 8 * (8 - column.size);
#endif
    std::memcpy(at, &text, 8);
    return at + column.size;
}

inline __attribute__((always_inline)) char *CsvWriter::TimeField(char *at, double t)
{
    // The book's sweep clock runs in quarters of a ms: below 10^4 ms such a time's shortest text
    // is its exact decimal, the whole ms and ".25", ".5" or ".75". Other times take
    // the general path.
    if (t >= 0 && t < 10000 && !std::signbit(t)) {
        const double quarters = t * 4;
        const auto q = static_cast<long long>(quarters);
        if (static_cast<double>(q) == quarters) {
            // Each with the separator, stored as four bytes at once.
            static const char fractions[4][4]
                = {{',', 0, 0, 0}, {'.', '2', '5', ','}, {'.', '5', ',', 0}, {'.', '7', '5', ','}};
            static const std::uint8_t sizes[4] = {1, 4, 3, 4};
            at = CountedField(at, timeColumn, q >> 2);
            const int quarter = int(q & 3);
            std::memcpy(at, fractions[quarter], 4);
            return at + sizes[quarter];
        }
    }
    at = ShortestChars(at, t);
    *at++ = ',';
    return at;
}

bool CsvWriter::Flush()
{
    // EIO stands in when the sink names no reason, because error must be nonzero for Ok() to turn
    // false.
    if (used > 0 && error == 0 && !sink.Write(buffer.get(), used))
        error = sink.Error() ? sink.Error() : EIO;
    // Emptied after a failure too; otherwise later rows would run past the buffer's end.
    used = 0;
    return error == 0;
}

void CsvWriter::Append(const char *text, std::size_t size)
{
    // Only the short header texts come here, so one free row's room always suffices.
    std::memcpy(buffer.get() + used, text, size);
    used += size;
    if (used >= Chunk)
        Flush();
}
