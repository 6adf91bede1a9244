// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamSink.h"

#include <cerrno>
#include <ostream>

// Passes bytes to a stream it only refers to and keeps the first failure as EIO, after which Write
// and Flush return false without using the stream.
StreamSink::StreamSink(std::ostream &stream)
    : stream(stream)
{ }

bool StreamSink::Write(const char *data, std::size_t size)
{
    if (error)
        return false;
    if (!stream.write(data, std::streamsize(size)))
        error = EIO;
    return !error;
}

bool StreamSink::Flush()
{
    if (!error && !stream.flush())
        error = EIO;
    return !error;
}
