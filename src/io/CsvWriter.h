// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ByteSink.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct Sample;

// Which columns a CSV holds beyond tick,t_ms,I_pA,v_mV,u_pA.
struct CsvColumns
{
    bool sweep = false; // first: the run's sweep of the row
    bool spike = false; // last: 1 at a spike's step
    bool modelUnits = false; // "I" and "u" for "I_pA" and "u_pA"
    bool dendrite = false; // "vd_mV" right after "u_pA": a cell with a dendrite
};

// The CSV rows of a run: "tick,t_ms,I_pA,v_mV,u_pA" and, for exports that want it, a sixth
// column "spike" (1 where the step reached the peak and reset, else 0). The exported sweeps of the
// window put a column "sweep" first (the run's sweep, from 0). The features' model has no units
// of current: its current and recovery columns are "I" and "u". A cell with a dendrite has its
// potential in a column "vd_mV" right after "u_pA" (so that "spike" stays last).
//
// Numbers: the tick as an integer, the sweep time (ms) cut to a whole number as a long long, the
// three floats (pA, mV, pA) in the shortest text that reads back as the same float
// (std::to_chars's text, so independent of the locale; -0 stays "-0"). Samples of the models that
// step in double (Sample::precise) print the sweep time and the three values as doubles in the
// shortest text that reads back as the same double (0.25, 12.5, -50.025).
//
// Rows collect in a 64 KiB buffer that goes to the sink whenever it fills and on Flush(); rows
// still buffered when the writer is destroyed are dropped, so call Flush() before committing the
// output. After the sink fails, rows are dropped and Ok() stays false.
class CsvWriter
{
public:
    explicit CsvWriter(ByteSink &sink);
    CsvWriter(const CsvWriter &) = delete;
    CsvWriter &operator=(const CsvWriter &) = delete;

    void Header(bool withSpike = false) { Header(CsvColumns {false, withSpike, false}); }
    void Header(const CsvColumns &columns);
    // vd_mV where the header has it (dendrite) and the sample has a dendrite.
    void Row(const Sample &sample, bool withSpike = false, bool dendrite = false);
    // Row for each of `count` samples, all with the same columns.
    void Rows(const Sample *samples, std::size_t count, bool withSpike = false,
              bool dendrite = false);
    // A row with the columns' sweep number first where they have one.
    void Row(const Sample &sample, const CsvColumns &columns, long long sweep);

    // Hands the buffered rows to the sink; false if this or an earlier write failed.
    bool Flush();

    bool Ok() const { return error == 0; }
    // The sink's errno for the failed write; 0 while Ok().
    int Error() const { return error; }

private:
    static constexpr std::size_t Chunk = std::size_t(1) << 16;
    // Longer than any row: two 20-digit integers, five doubles of at most 24 characters, the
    // spike column and the separators, and the scratch room a number's text may overwrite.
    static constexpr std::size_t RowRoom = 256;

    void Append(const char *text, std::size_t size);
    // An integer column that mostly counts up by one from row to row or stays (the tick, the
    // sweep time's whole ms): its last value's digits, one per byte from the units up, counted up
    // in a register rather than written anew. Values from 0 to 10^8 - 1; others go to_chars.
    struct CountedColumn
    {
        long long value = -1; // -1: no digits kept
        std::uint64_t digits = 0;
        int size = 0;
    };

    // One row's text at `at`; returns its end.
    char *RowText(char *at, const Sample &sample, bool withSpike, bool dendrite);
    template<bool WithSpike, bool Dendrite> void RowsOf(const Sample *samples, std::size_t count);
    template<typename Float> char *CurrentField(char *at, Float value);
    char *TimeField(char *at, double t);
    static char *CountedField(char *at, CountedColumn &column, long long value);

    ByteSink &sink;
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;
    int error = 0;
    CountedColumn tickColumn;
    CountedColumn timeColumn;
    struct
    {
        std::uint64_t bits = 0;
        bool isDouble = false;
        std::uint8_t size = 0; // 0: nothing kept yet
        char text[32] = {};
    } lastCurrent;
};
