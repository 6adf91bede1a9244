// SPDX-License-Identifier: GPL-3.0-or-later
#include "FamilyStatistics.h"

FamilyStatistics::FamilyStatistics(double tauMs)
    : current(tauMs)
{ }

void FamilyStatistics::OnRunStart()
{
    // A sweep cut short by a new run is dropped here and leaves no row.
    current.Reset();
    sweepStarting = true;
}

void FamilyStatistics::Clear()
{
    rows.clear();
    current.Reset();
    sweepStarting = true;
}

void FamilyStatistics::OnSample(const Sample &sample)
{
    // Only a sweep's first sample is tested, so a finished family's rows stay readable until the
    // next sweep 0 begins.
    if (sweepStarting) {
        sweepStarting = false;
        if (sample.sweep == 0)
            rows.clear();
    }
    current.Add(sample);
    if (!sample.sweepEnd)
        return;
    rows.push_back({sample.sweep, current.Result()});
    current.Reset();
    sweepStarting = true;
}
