// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ByteSink.h"

#include <iosfwd>

// A ByteSink over a std::ostream, for callers that hand out a stream (tests, the in-process
// batch entry). A stream gives no reason when it fails, so its error is EIO.
class StreamSink : public ByteSink
{
public:
    explicit StreamSink(std::ostream &stream);

    bool Write(const char *data, std::size_t size) override;
    int Error() const override { return error; }

    // Flushes the stream; false (and EIO) if that or any earlier write failed.
    bool Flush();

private:
    std::ostream &stream;
    int error = 0;
};
