// SPDX-License-Identifier: GPL-3.0-or-later
#include "IsiMoments.h"

#include <algorithm>
#include <cmath>

void IsiMoments::Add(double isi)
{
    if (count == 0)
        first = isi;
    last = isi;
    ++count;
    sum += isi;
    const double shifted = isi - first;
    shiftedSum += shifted;
    shiftedSquares += shifted * shifted;
}

void IsiMoments::Reset()
{
    *this = IsiMoments();
}

double IsiMoments::Mean() const
{
    return count > 0 ? sum / double(count) : 0.0;
}

double IsiMoments::PopulationSd() const
{
    if (count == 0)
        return 0.0;
    const double n = double(count);
    // Rounding can leave a tiny negative remainder where the spread is zero.
    const double variance = std::max(0.0, (shiftedSquares - shiftedSum * shiftedSum / n) / n);
    return std::sqrt(variance);
}

void IsiMoments::WriteTo(SpikeStats &stats) const
{
    stats.first_isi_ms.reset();
    stats.last_isi_ms.reset();
    stats.mean_isi_ms.reset();
    stats.cv_isi.reset();
    stats.adaptation.reset();
    if (count < 1)
        return;
    stats.first_isi_ms = first;
    stats.last_isi_ms = last;
    const double mean = Mean();
    stats.mean_isi_ms = mean;
    if (count < 2)
        return;
    // Intervals of a run are at least one step long, so neither divisor is 0 there; a crafted
    // stream with repeated sweep times must not divide by zero either.
    if (mean > 0)
        stats.cv_isi = PopulationSd() / mean;
    if (first > 0)
        stats.adaptation = last / first;
}
