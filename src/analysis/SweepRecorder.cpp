// SPDX-License-Identifier: GPL-3.0-or-later
#include "SweepRecorder.h"

#include <algorithm>

SweepRecorder::SweepRecorder(std::size_t maxSweepSamples)
    : maxSamples(maxSweepSamples)
{
    for (std::vector<Sample> &buffer : buffers)
        buffer.reserve(std::min(ProgramSweepSamples, maxSamples));
}

void SweepRecorder::OnSample(const Sample &sample)
{
    std::vector<Sample> &progress = buffers[1 - complete];
    if (progress.size() < maxSamples)
        progress.push_back(sample);
    else
        progressTruncated = true;
    if (sample.sweepEnd) {
        // The sweep in progress becomes the complete one; its buffer swaps roles with the old,
        // which keeps its room for the next sweep.
        complete = 1 - complete;
        completeTruncated = progressTruncated;
        buffers[1 - complete].clear();
        progressTruncated = false;
        ++progressSweep;
    }
}

void SweepRecorder::Clear()
{
    for (std::vector<Sample> &buffer : buffers)
        buffer.clear();
    progressSweep = 0;
    completeTruncated = false;
    progressTruncated = false;
}

const Sample &SweepRecorder::At(std::size_t index) const
{
    const std::size_t completeCount = buffers[complete].size();
    return index < completeCount ? buffers[complete][index]
                                 : buffers[1 - complete][index - completeCount];
}
