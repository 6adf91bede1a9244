// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sample.h"
#include "SpikeStats.h"
#include "SweepStatistics.h"

#include <vector>

// Spike statistics of each sweep of a family (definitions and units in SpikeStats.h), fed sample
// by sample: one row per family sweep that ended since the family last started over (its sweep 0
// began again) or the run started. A sweep ends at the sample that carries sweepEnd, which still
// belongs to it. Adding a sample costs what SweepStatistics::Add does.
class FamilyStatistics : public SampleListener
{
public:
    struct Row
    {
        int sweep = 0; // the family sweep, from 0
        SpikeStats stats;
    };

    explicit FamilyStatistics(double tauMs = 1);

    void OnRunStart() override;
    void OnSample(const Sample &sample) override;
    void Clear();

    // In the order the sweeps ran.
    const std::vector<Row> &Rows() const { return rows; }

private:
    SweepStatistics current;
    std::vector<Row> rows;
    bool sweepStarting = true;
};
