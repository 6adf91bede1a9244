// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sample.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// Keeps the samples of a run's last complete sweep and of the sweep in progress, so that the
// window can hand them out as data (the CSV export) whenever the user asks.
//
// A sweep ends with the sample that carries sweepEnd, which still belongs to it. The program's
// model makes a sweep of at most 3002 samples (1 ms steps, sweep times 0 to T + 1 of the longest
// time base); the book's and the features' models make several steps a millisecond, so a sweep
// holds as many samples as its steps. Both buffers are allocated for the program's longest sweep
// and grow to the longest sweep seen, keeping their room from sweep to sweep, so that once a
// sweep of the run's length was recorded a sample costs a copy and never allocates. A sweep
// longer than MaxSweepSamples (the longest feature at the shortest step) keeps its first
// MaxSweepSamples samples, and Truncated() says so.
//
// As a listener of a run it starts empty with every new run.
class SweepRecorder : public SampleListener
{
public:
    static constexpr std::size_t ProgramSweepSamples = 3002;
    static constexpr std::size_t MaxSweepSamples = std::size_t(3002) * 1000;

    // maxSweepSamples: where a sweep is cut (a test's small limit).
    explicit SweepRecorder(std::size_t maxSweepSamples = MaxSweepSamples);

    void OnRunStart() override { Clear(); }
    void OnSample(const Sample &sample) override;
    void Clear();

    // The samples in tick order: the last complete sweep (none before the first sweep ended),
    // then the sweep in progress (none right after a sweep ended).
    std::size_t Size() const { return CompleteSweepSize() + ProgressSweepSize(); }
    bool Empty() const { return Size() == 0; }
    const Sample &At(std::size_t index) const;
    std::size_t CompleteSweepSize() const { return buffers[complete].size(); }
    std::size_t ProgressSweepSize() const { return buffers[1 - complete].size(); }
    // The run's sweep (from 0) of the last complete sweep and of the one in progress.
    std::int64_t CompleteSweep() const { return progressSweep - 1; }
    std::int64_t ProgressSweep() const { return progressSweep; }
    // Samples of either kept sweep that did not fit.
    bool Truncated() const { return completeTruncated || progressTruncated; }

    // visit(sample, the run's sweep of the sample)
    template<typename Visit> void ForEach(Visit visit) const
    {
        for (const Sample &sample : buffers[complete])
            Call(visit, sample, CompleteSweep());
        for (const Sample &sample : buffers[1 - complete])
            Call(visit, sample, ProgressSweep());
    }

private:
    template<typename Visit> static void Call(Visit &visit, const Sample &s, std::int64_t sweep)
    {
        if constexpr (std::is_invocable_v<Visit &, const Sample &, std::int64_t>)
            visit(s, sweep);
        else
            visit(s);
    }

    std::array<std::vector<Sample>, 2> buffers;
    std::size_t complete = 0; // the buffer of the last complete sweep; the other is in progress
    std::int64_t progressSweep = 0;
    std::size_t maxSamples = MaxSweepSamples;
    bool completeTruncated = false;
    bool progressTruncated = false;
};
