// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// Where a writer's bytes go: an output file, a stream, or a test's recorder.
class ByteSink
{
public:
    virtual ~ByteSink() = default;

    // Writes all `size` bytes or returns false. After a failure the sink stays failed: later
    // writes return false without writing, and Error() keeps the first reason.
    virtual bool Write(const char *data, std::size_t size) = 0;

    // The errno value of the first failed write; 0 while none failed.
    virtual int Error() const = 0;
};
