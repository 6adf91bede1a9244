// SPDX-License-Identifier: GPL-3.0-or-later
#include "SweepRecorder.h"

// Records samples into two preallocated buffers and swaps their roles at a sweep's end instead of
// copying. The counts alone say which samples are valid, so clearing leaves the old ones in place.
SweepRecorder::SweepRecorder()
{
    for (std::vector<Sample> &buffer : buffers)
        buffer.resize(MaxSweepSamples);
}

void SweepRecorder::OnSample(const Sample &sample)
{
    std::vector<Sample> &progress = buffers[1 - complete];
    if (progressCount < MaxSweepSamples)
        progress[progressCount++] = sample;
    else
        progressTruncated = true;
    if (sample.sweepEnd) {
        // The sweep in progress becomes the complete one; its buffer swaps roles with the old.
        complete = 1 - complete;
        completeCount = progressCount;
        completeTruncated = progressTruncated;
        progressCount = 0;
        progressTruncated = false;
    }
}

void SweepRecorder::Clear()
{
    completeCount = 0;
    progressCount = 0;
    completeTruncated = false;
    progressTruncated = false;
}

const Sample &SweepRecorder::At(std::size_t index) const
{
    // index must be below Size(). With 1000 complete samples, index 1003 reads sample 3 of the
    // sweep in progress.
    return index < completeCount ? buffers[complete][index]
                                 : buffers[1 - complete][index - completeCount];
}
