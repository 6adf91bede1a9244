// SPDX-License-Identifier: GPL-3.0-or-later
// The one entry point for recording files: which reader a file goes to.
#include "RecordingReader.h"
#include "InputFile.h"
#include "IsolatedRead.h"
#include "LazyLibrary.h"
#include "MessageText.h"
#include "RecordingParsing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace recording_detail;

namespace {

// Opens a recording file, refuses what cannot be one, and chooses a reader by the first bytes,
// with the file extension as the second clue. HDF5 files and files of no recognised kind go to
// their readers through ReadIsolated, by path. ATF and CSV are read whole from the open descriptor
// and parsed from memory. ReadChosen puts the quoted path in front of every error, and
// ReadRecording around it turns a lack of memory into an error of the same form.
bool EndsWith(const std::string &text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        // Only the text is lowered, and only in ASCII, so the suffix must be given in lower case.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// Compares 8 bytes, so the caller must make sure that many were read.
bool IsHdf5Signature(const char *bytes)
{
    return std::memcmp(bytes, "\x89HDF\r\n\x1a\n", 8) == 0;
}

// The first line of a CSV recording names "t_..." or "sweep" first.
bool LooksLikeCsv(std::string_view head)
{
    // A UTF-8 byte order mark would otherwise hide the first title.
    if (head.size() >= 3 && std::memcmp(head.data(), "\xef\xbb\xbf", 3) == 0)
        head.remove_prefix(3);
    head = head.substr(0, head.find_first_of("\r\n"));
    head = Trim(head);
    return head.rfind("t_", 0) == 0 || head.rfind("sweep,", 0) == 0
        || head.rfind("sweep ,", 0) == 0;
}

// A binary format's reader, from the part that carries its library, run in a child process. The
// part is loaded here, in this process, before the child is made: the child then finds it
// loaded, and a failure to load it is one line like any other refusal.
RecordingReadResult ReadBinary(const char *symbol, const std::string &path,
                               const RecordingProgress &progress, const std::string &library,
                               std::int64_t bytes)
{
    std::string error;
    const auto read = reinterpret_cast<BinaryReader>(PartSymbol(ReadersPart, symbol, &error));
    if (!read)
        return Failure("cannot be read: " + error);
    return ReadIsolated([&](const RecordingProgress &report) { return read(path, report); },
                        progress, library, bytes);
}

} // namespace

namespace {

RecordingReadResult ReadChosen(const std::string &path, const RecordingProgress &progress);

} // namespace

RecordingReadResult ReadRecording(const std::string &path, const RecordingProgress &progress)
{
    try {
        return ReadChosen(path, progress);
    } catch (const std::bad_alloc &) {
        // The path is added here because an exception bypasses the naming done in ReadChosen.
        return Failure(QuoteForMessage(path) + ": is too large for the memory there is");
    }
}

namespace {

RecordingReadResult ReadChosen(const std::string &path, const RecordingProgress &progress)
{
    const std::string name = QuoteForMessage(path);
    const auto named = [&](RecordingReadResult result) {
        if (result.file) {
            if (std::optional<std::string> why = Implausible(*result.file))
                result = Failure(std::move(*why));
        }
        if (!result.file)
            result.error = name + ": " + result.error;
        return result;
    };

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return named(Failure(std::string("cannot be opened: ") + std::strerror(errno)));
    struct FdCloser
    {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer {fd};
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return named(Failure(std::string("cannot be read: ") + std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return named(Failure("is not a regular file"));
    if (info.st_size == 0)
        return named(Failure("is empty"));
    if (info.st_size > RecordingMaxFileBytes)
        return named(Failure("is larger than 1 GiB, the most a recording may be"));

    char head[4096] = {};
    const ssize_t headLength = ::pread(fd, head, sizeof head, 0);
    if (headLength < 0)
        return named(Failure(std::string("cannot be read: ") + std::strerror(errno)));
    const std::string_view headText(head, std::size_t(headLength));

    // HDF5 may sit behind a user block of 512, 1024, 2048 ... bytes.
    bool hdf5 = headLength >= 8 && IsHdf5Signature(head);
    for (off_t at = 512; !hdf5 && at <= 8192 && at + 8 <= info.st_size; at *= 2) {
        char signature[8];
        hdf5 = ::pread(fd, signature, 8, at) == 8 && IsHdf5Signature(signature);
    }
    // ABF 1 and 2 are read by our own reader only, whatever it finds wrong.
    const bool abf = headLength >= 4
        && (std::memcmp(head, "ABF ", 4) == 0 || std::memcmp(head, "ABF2", 4) == 0);
    if (abf || (!hdf5 && EndsWith(path, ".abf")))
        return named(ReadAbfRecording(path, progress));
    const std::int64_t bytes = std::int64_t(info.st_size);
    if (hdf5 || EndsWith(path, ".nwb"))
        return named(ReadBinary(NwbReaderSymbol, path, progress, "HDF5", bytes));

    const bool atf = headText.rfind("ATF", 0) == 0;
    const bool csv = !atf && (LooksLikeCsv(headText) || EndsWith(path, ".csv"));
    if (atf || csv || EndsWith(path, ".atf")) {
        // The reading is the first half of the work, the parsing the second.
        InputRead read = ReadInput(fd, RecordingMaxFileBytes, [&](double fraction) {
            return !progress || progress(0.5 * fraction);
        });
        if (read.failure == InputFailure::Cancelled)
            return named(Failure("reading cancelled"));
        if (read.failure == InputFailure::TooLarge)
            return named(Failure("is larger than 1 GiB, the most a recording may be"));
        if (!read.bytes)
            return named(Failure("cannot be read: " + InputErrorText(read)));
        const std::optional<std::string> text = std::move(read.bytes);
        const RecordingProgress parseProgress
            = [&](double fraction) { return !progress || progress(0.5 + 0.5 * fraction); };
        return named(csv ? ParseCsvRecording(*text, parseProgress)
                         : ParseAtfRecording(*text, parseProgress));
    }
    return named(ReadBinary(BiosigReaderSymbol, path, progress, "libbiosig", bytes));
}

} // namespace
