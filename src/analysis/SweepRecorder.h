// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sample.h"

#include <array>
#include <cstddef>
#include <vector>

// Keeps the samples of a run's last complete sweep and of the sweep in progress, so that the
// window can hand them out as data (the CSV export) whenever the user asks.
//
// A sweep ends with the sample that carries sweepEnd, which still belongs to it. With the step
// of 1 ms and the longest time base of 3000 ms a sweep has at most 3002 samples (sweep times 0 to
// T + 1); both buffers are allocated once for that many, so recording a sample costs a copy and
// never allocates. A sweep longer than that (no set-up of the window makes one) keeps its first
// MaxSweepSamples samples, and Truncated() says so.
//
// As a listener of a run it starts empty with every new run.
class SweepRecorder : public SampleListener
{
public:
    static constexpr std::size_t MaxSweepSamples = 3002;

    SweepRecorder();

    void OnRunStart() override { Clear(); }
    void OnSample(const Sample &sample) override;
    void Clear();

    // The samples in tick order: the last complete sweep (none before the first sweep ended),
    // then the sweep in progress (none right after a sweep ended).
    std::size_t Size() const { return completeCount + progressCount; }
    bool Empty() const { return Size() == 0; }
    const Sample &At(std::size_t index) const;
    std::size_t CompleteSweepSize() const { return completeCount; }
    std::size_t ProgressSweepSize() const { return progressCount; }
    // Samples of either kept sweep that did not fit.
    bool Truncated() const { return completeTruncated || progressTruncated; }

    template<typename Visit> void ForEach(Visit visit) const
    {
        for (std::size_t i = 0; i < completeCount; ++i)
            visit(buffers[complete][i]);
        for (std::size_t i = 0; i < progressCount; ++i)
            visit(buffers[1 - complete][i]);
    }

private:
    std::array<std::vector<Sample>, 2> buffers;
    std::size_t complete = 0; // the buffer of the last complete sweep; the other is in progress
    std::size_t completeCount = 0;
    std::size_t progressCount = 0;
    bool completeTruncated = false;
    bool progressTruncated = false;
};
