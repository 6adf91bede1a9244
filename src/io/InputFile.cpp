// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads a descriptor or a path into one string under a size limit, and returns every failure as a
// value with its kind, errno and known size. ReadInputFile opens the path and refuses what it must
// by file type, then hands the descriptor to ReadInput, which does the reading. The bytes are set
// only on success, so a caller can tell the outcome from them.
InputRead Failed(InputFailure failure, int error = 0, std::int64_t size = -1)
{
    InputRead read;
    read.failure = failure;
    read.error = error;
    read.size = size;
    return read;
}

} // namespace

InputRead ReadInput(int fd, std::int64_t limit, const InputProgress &progress)
{
    struct stat info
    {
    };
    std::int64_t size = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        size = std::int64_t(info.st_size);
        if (size > limit)
            return Failed(InputFailure::TooLarge, 0, size);
    }
    std::string bytes;
    // A regular file's size is known, so its bytes go straight to their place; anything else
    // grows block by block.
    if (size > 0)
        bytes.reserve(std::size_t(size));
    std::int64_t done = 0;
    constexpr std::int64_t Block = std::int64_t(1) << 22;
    while (done <= limit) {
        // Asks for one byte more than the limit allows: with a limit of 10 MiB the full reads are
        // 4 MiB, 4 MiB and 2 MiB plus 1 byte. An input of exactly the limit ends with a read of 0
        // and passes.
        const std::int64_t want = std::min(Block, limit + 1 - done);
        bytes.resize(std::size_t(done + want));
        const ssize_t got = ::read(fd, bytes.data() + done, std::size_t(want));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Failed(InputFailure::Read, errno, size);
        }
        if (got == 0)
            break;
        done += got;
        // The fraction is capped at 1 because a file can grow after its size was taken.
        if (progress && size > 0 && !progress(std::min(1.0, double(done) / double(size))))
            return Failed(InputFailure::Cancelled, 0, size);
    }
    bytes.resize(std::size_t(done));
    if (done > limit)
        return Failed(InputFailure::TooLarge, 0, size);
    InputRead read;
    read.bytes = std::move(bytes);
    read.size = size;
    return read;
}

InputRead ReadInputFile(const std::string &path, std::int64_t limit, bool regularOnly)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failed(InputFailure::Open, errno);
    // Closes the descriptor on every return below, after the result has been built.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return Failed(InputFailure::Read, errno);
    if (S_ISDIR(info.st_mode))
        return Failed(InputFailure::Directory);
    if (regularOnly && !S_ISREG(info.st_mode))
        return Failed(InputFailure::NotRegular);
    return ReadInput(fd, limit);
}

std::string InputErrorText(const InputRead &read)
{
    return std::strerror(read.error);
}
