// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SpikeStats.h"

#include <cstdint>

// Running summary of a sequence of inter-spike intervals (ms): count, first, last, mean and
// population standard deviation, in constant memory.
//
// The spread is summed about the first interval rather than about zero, so that a train of
// nearly equal intervals (a fast-spiking cell over a long run) keeps its small variance instead
// of losing it to cancellation; equal intervals give exactly 0.
class IsiMoments
{
public:
    void Add(double isi);
    void Reset();

    std::int64_t Count() const { return count; }
    double First() const { return first; } // meaningful when Count() > 0
    double Last() const { return last; }
    double Mean() const; // sum / count, when Count() > 0
    double PopulationSd() const; // sqrt(sum of squared deviations / count), when Count() > 0

    // Writes first_isi_ms, last_isi_ms and mean_isi_ms when there is at least one interval, and
    // cv_isi and adaptation when there are at least two; clears the fields that do not exist.
    void WriteTo(SpikeStats &stats) const;

private:
    std::int64_t count = 0;
    double first = 0;
    double last = 0;
    double sum = 0;
    double shiftedSum = 0; // sum of (isi - first)
    double shiftedSquares = 0; // sum of (isi - first)^2
};
