// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The one way a file from outside is read whole: in blocks, up to a limit, so that neither a
// huge regular file nor an endless device (/dev/zero) can take the memory. A regular file larger
// than the limit is refused by its size before a byte is read; pipes and devices are read up to
// one byte past the limit, which tells one that is too large, so process substitution works.
// Internal to src/io: each reader words its own messages from the failure.

enum class InputFailure { None, Directory, NotRegular, Open, Read, TooLarge, Cancelled };

struct InputRead
{
    std::optional<std::string> bytes;
    InputFailure failure = InputFailure::None;
    int error = 0; // errno of Open and Read
    std::int64_t size = -1; // the file's size where it is known (a regular file), else -1
};

// Called with the fraction read so far (0..1) where the size is known; false cancels the read.
using InputProgress = std::function<bool(double fraction)>;

// From where fd stands to its end.
InputRead ReadInput(int fd, std::int64_t limit, const InputProgress &progress = {});

// Opens path (read-only, close-on-exec), refuses a directory, then reads it as ReadInput does.
// With regularOnly, anything but a regular file is refused as NotRegular before it is read.
InputRead ReadInputFile(const std::string &path, std::int64_t limit, bool regularOnly = false);

// The failure's reason as the system says it (strerror) for Open and Read.
std::string InputErrorText(const InputRead &read);
