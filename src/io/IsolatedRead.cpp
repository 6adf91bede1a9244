// SPDX-License-Identifier: GPL-3.0-or-later
#include "IsolatedRead.h"

#include "MessageText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a library's reader in a forked child and brings its result back as bytes. ReadIsolated
// makes two pipes, one for messages and one for whatever the library prints, and forks; RunChild
// sets the limits, calls the reader and sends progress, then one result. The parent drains both
// pipes, reaps the child and turns its exit status, messages and printed text into a recording or
// an error line. SerializeRecording and DeserializeRecording must agree field by field, in order
// and width, as the bytes carry no field names; this constant opens them.
constexpr std::uint32_t Magic = 0x53505252; // "SPRR"
constexpr int SilenceLimitMs = 30'000;

class Writer
{
public:
    // Copies the value's bytes in the machine's own order, which suffices between a process and
    // its fork. The argument's type sets the width, so the casts at the calls are part of the
    // format: Get must read into a variable of the same size.
    template<typename T> void Put(T value)
    {
        bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    void Put(const std::string &text)
    {
        Put(std::uint32_t(text.size()));
        bytes += text;
    }
    std::string bytes;
};

class Reader
{
public:
    explicit Reader(const std::string &bytes)
        : bytes(bytes)
    { }
    // The position never passes the end, so the subtraction cannot wrap, and a short input is
    // refused before a byte is copied.
    template<typename T> bool Get(T &value)
    {
        if (bytes.size() - at < sizeof value)
            return false;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        at += sizeof value;
        return true;
    }
    // Reads the 32-bit length and then that many bytes. If the text is cut short the length has
    // already been consumed, so a caller has to give up after a failure, not try again.
    bool Get(std::string &text)
    {
        std::uint32_t size = 0;
        if (!Get(size) || bytes.size() - at < size)
            return false;
        text.assign(bytes.data() + at, size);
        at += size;
        return true;
    }
    // Dividing the bytes left avoids an overflow: a count of 2^62 times 4 would wrap to 0 and
    // pass. It also keeps a false count from making resize ask for more than the input holds.
    bool Floats(std::vector<float> &values, std::uint64_t count)
    {
        if (count > (bytes.size() - at) / sizeof(float))
            return false;
        values.resize(std::size_t(count));
        // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
        if (count > 0)
            std::memcpy(values.data(), bytes.data() + at, std::size_t(count) * sizeof(float));
        at += std::size_t(count) * sizeof(float);
        return true;
    }
    bool AtEnd() const { return at == bytes.size(); }

private:
    // Only a reference is kept, so the string must outlive the reader.
    const std::string &bytes;
    std::size_t at = 0;
};

bool WriteAll(int fd, const char *data, std::size_t size)
{
    // A write to a pipe may take only part of the data, so the loop goes on from where the last
    // one stopped; a signal's interruption is retried.
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= std::size_t(done);
    }
    return true;
}

// The address space the process has mapped now, in bytes; 0 where it cannot be told.
std::int64_t MappedBytes()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // The zeroed buffer and the byte held back leave the text terminated for strtoll, which stops
    // at the space after the first number, the total size in pages.
    char text[128] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return 0;
    const long long pages = std::strtoll(text, nullptr, 10);
    return pages > 0 ? std::int64_t(pages) * ::sysconf(_SC_PAGESIZE) : 0;
}

// Bounds what the library may take before it is called: memory on top of what the forked
// process has mapped already (the parent's libraries and heap), CPU time, and no core file of a
// crash.
void BoundChild(std::int64_t inputBytes)
{
    const std::int64_t mapped = MappedBytes();
    if (mapped > 0) {
        // RLIMIT_AS counts the whole address space, so the budget goes on top of what is mapped. A
        // 10 MiB input gives 384 + 8 * 10 = 464 MiB. The size is held between 0 and 4 GiB, so the
        // product stays within 32 GiB and cannot overflow.
        const std::int64_t budget = ChildMemoryBytes
            + ChildMemoryPerByte
                * std::min<std::int64_t>(std::max<std::int64_t>(inputBytes, 0),
                                         std::int64_t(1) << 32);
        const rlimit memory {rlim_t(mapped + budget), rlim_t(mapped + budget)};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    // The soft limit raises SIGXCPU, which ends the child by its default action; should the child
    // survive that, the hard limit 5 seconds later kills it. The parent reads both signals as time
    // run out.
    const rlimit cpu {rlim_t(ChildCpuSeconds), rlim_t(ChildCpuSeconds + 5)};
    ::setrlimit(RLIMIT_CPU, &cpu);
    const rlimit core {0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
}

[[noreturn]] void
RunChild(int fd, int errorFd,
         const std::function<RecordingReadResult(const RecordingProgress &)> &read,
         std::int64_t inputBytes)
{
    // A crash ends the child at once: no crash handler of the parent's (a test framework's stack
    // dump, a sanitizer's report) runs on the library's fault.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU})
        std::signal(signal, SIG_DFL);
    // What the libraries (and the C library's heap checks) print goes to the parent, never to the
    // terminal or into the batch mode's output.
    ::dup2(errorFd, STDOUT_FILENO);
    ::dup2(errorFd, STDERR_FILENO);
    ::close(errorFd);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    BoundChild(inputBytes);
    // Starting at -1 lets a first report of 0 through. After that only steps of at least 0.01, or
    // a fraction of 1 or more, are sent, so a reader that reports very often does not flood the
    // pipe.
    double told = -1;
    const RecordingProgress progress = [&](double fraction) {
        if (fraction - told >= 0.01 || fraction >= 1) {
            told = fraction;
            // One letter and the raw double, 9 bytes in all, which is the length the parent waits
            // for before it decodes the message.
            char message[1 + sizeof(double)] = {'P'};
            std::memcpy(message + 1, &fraction, sizeof fraction);
            return WriteAll(fd, message, sizeof message);
        }
        return true;
    };
    RecordingReadResult result;
    try {
        result = read(progress);
    } catch (const std::bad_alloc &) {
        // An allocation beyond the address space limit can surface as this exception; it becomes
        // an ordinary error message rather than a crash.
        result.error = "is too large for the memory there is";
    }
    std::string message;
    if (result.file) {
        message = "R" + SerializeRecording(*result.file);
    } else {
        message = "E" + result.error;
    }
    // Leaving with _exit skips the exit handlers, static destructors and buffered output the child
    // inherited from the parent. Status 1 tells the parent that the result was not written whole.
    _exit(WriteAll(fd, message.data(), message.size()) ? 0 : 1);
}

// The last line of text that is not blank.
std::string LastLine(const std::string &text)
{
    std::size_t end = text.size();
    while (end > 0) {
        while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' '))
            --end;
        std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        if (end > start)
            return text.substr(start, end - start);
        if (start == 0)
            break;
        end = start;
    }
    return std::string();
}

} // namespace

std::string SerializeRecording(const RecordingFile &file)
{
    Writer w;
    w.Put(Magic);
    w.Put(file.format);
    w.Put(std::uint32_t(file.channels.size()));
    for (const RecordingChannel &c : file.channels) {
        w.Put(c.name);
        w.Put(c.unit);
        w.Put(std::uint8_t(c.quantity));
    }
    w.Put(std::uint32_t(file.sweeps.size()));
    for (const RecordingFileSweep &s : file.sweeps) {
        w.Put(std::int32_t(s.number));
        w.Put(s.intervalMs);
        w.Put(s.startMs);
        w.Put(std::uint32_t(s.channels.size()));
        // Each channel carries its own sample count, so channels of one sweep may differ in
        // length.
        for (const std::vector<float> &c : s.channels) {
            w.Put(std::uint64_t(c.size()));
            w.bytes.append(reinterpret_cast<const char *>(c.data()), c.size() * sizeof(float));
        }
    }
    w.Put(std::uint8_t(file.stimulusTable ? 1 : 0));
    if (file.stimulusTable) {
        w.Put(file.stimulusTable->holdingPa);
        w.Put(std::uint32_t(file.stimulusTable->epochs.size()));
        for (const RecordedStepEpoch &e : file.stimulusTable->epochs) {
            for (double x : {e.startMs, e.durationMs, e.durationDeltaMs, e.levelPa, e.levelDeltaPa})
                w.Put(x);
        }
    }
    w.Put(std::int32_t(file.stimulusTableChannel));
    w.Put(std::uint32_t(file.notes.size()));
    for (const std::string &note : file.notes)
        w.Put(note);
    // A member is not moved on return by itself; without the move the whole recording would be
    // copied.
    return std::move(w.bytes);
}

std::optional<RecordingFile> DeserializeRecording(const std::string &bytes)
{
    Reader r(bytes);
    RecordingFile file;
    std::uint32_t magic = 0, channels = 0, sweeps = 0;
    // The fields are read from left to right and the first failure stops the chain, so a count is
    // compared only once it has been read, and it is bounded before a loop relies on it.
    if (!r.Get(magic) || magic != Magic || !r.Get(file.format) || !r.Get(channels)
        || channels > std::uint32_t(RecordingMaxChannels))
        return std::nullopt;
    for (std::uint32_t c = 0; c < channels; ++c) {
        RecordingChannel channel;
        std::uint8_t quantity = 0;
        // The range is checked while the value is still a number, before it is cast to the
        // enumeration.
        if (!r.Get(channel.name) || !r.Get(channel.unit) || !r.Get(quantity)
            || quantity > std::uint8_t(Quantity::Other))
            return std::nullopt;
        channel.quantity = Quantity(quantity);
        file.channels.push_back(std::move(channel));
    }
    if (!r.Get(sweeps) || sweeps > std::uint32_t(RecordingMaxSweeps))
        return std::nullopt;
    for (std::uint32_t s = 0; s < sweeps; ++s) {
        RecordingFileSweep sweep;
        std::int32_t number = 0;
        std::uint32_t count = 0;
        // Each sweep must have as many channels as the file lists. The interval is tested as not
        // greater than 0, so that NaN is refused as well.
        if (!r.Get(number) || !r.Get(sweep.intervalMs) || !r.Get(sweep.startMs) || !r.Get(count)
            || count != channels || !(sweep.intervalMs > 0) || !std::isfinite(sweep.startMs))
            return std::nullopt;
        sweep.number = number;
        sweep.channels.resize(count);
        for (std::vector<float> &c : sweep.channels) {
            std::uint64_t n = 0;
            if (!r.Get(n) || !r.Floats(c, n))
                return std::nullopt;
        }
        file.sweeps.push_back(std::move(sweep));
    }
    std::uint8_t hasTable = 0;
    if (!r.Get(hasTable))
        return std::nullopt;
    if (hasTable) {
        RecordedStimulusTable table;
        std::uint32_t epochs = 0;
        if (!r.Get(table.holdingPa) || !r.Get(epochs) || epochs > 1000)
            return std::nullopt;
        for (std::uint32_t e = 0; e < epochs; ++e) {
            RecordedStepEpoch epoch;
            // The same order as the list of five doubles in SerializeRecording; swapping two of
            // them there or here would go unnoticed, as all have the same width.
            if (!r.Get(epoch.startMs) || !r.Get(epoch.durationMs) || !r.Get(epoch.durationDeltaMs)
                || !r.Get(epoch.levelPa) || !r.Get(epoch.levelDeltaPa))
                return std::nullopt;
            table.epochs.push_back(epoch);
        }
        file.stimulusTable = table;
    }
    std::int32_t tableChannel = -1;
    std::uint32_t notes = 0;
    // -1 stands for no channel; with 2 channels, -1, 0 and 1 are accepted.
    if (!r.Get(tableChannel) || tableChannel < -1 || tableChannel >= std::int32_t(channels)
        || !r.Get(notes) || notes > 1000)
        return std::nullopt;
    file.stimulusTableChannel = tableChannel;
    for (std::uint32_t n = 0; n < notes; ++n) {
        std::string note;
        if (!r.Get(note))
            return std::nullopt;
        file.notes.push_back(std::move(note));
    }
    // Bytes left over mean that writer and reader disagree about the layout, so the result is
    // refused even though every field was read.
    if (!r.AtEnd())
        return std::nullopt;
    return file;
}

RecordingReadResult
ReadIsolated(const std::function<RecordingReadResult(const RecordingProgress &)> &read,
             const RecordingProgress &progress, const std::string &library, std::int64_t inputBytes)
{
    const auto failure = [](std::string error) {
        RecordingReadResult result;
        result.error = std::move(error);
        return result;
    };
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return failure(std::string("cannot be read: ") + std::strerror(errno));
    int errs[2];
    if (::pipe2(errs, O_CLOEXEC) != 0) {
        // Kept before the closes, which may overwrite errno.
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return failure(std::string("cannot be read: ") + std::strerror(error));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        for (int f : {fds[0], fds[1], errs[0], errs[1]})
            ::close(f);
        return failure(std::string("cannot be read: ") + std::strerror(error));
    }
    if (child == 0) {
        ::close(fds[0]);
        ::close(errs[0]);
        // Does not return, so everything below runs in the parent only.
        RunChild(fds[1], errs[1], read, inputBytes);
    }
    ::close(fds[1]);
    ::close(errs[1]);

    // What the child said: progress messages, then "R" or "E" and the rest up to the end; and
    // apart from that, whatever it printed (the first few KiB of it are kept).
    std::string payload;
    char kind = 0;
    std::string pending;
    std::string printed;
    bool cancelled = false, silent = false, resultOpen = true, printOpen = true;
    char buffer[1 << 16];
    // Both pipes are served together, since a child blocked on a full one could never finish the
    // other. Each ends at end of file, which needs the parent's own copies of the write ends
    // closed first.
    while (resultOpen || printOpen) {
        // poll passes over a descriptor of -1, so a pipe that has ended no longer wakes the loop.
        pollfd waiting[2]
            = {{resultOpen ? fds[0] : -1, POLLIN, 0}, {printOpen ? errs[0] : -1, POLLIN, 0}};
        const int ready = ::poll(waiting, 2, SilenceLimitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // The limit applies to each wait, not to the whole read: a progress message or printed
        // text on either pipe starts the time anew.
        if (ready <= 0) {
            silent = true;
            break;
        }
        if (printOpen && waiting[1].revents) {
            const ssize_t got = ::read(errs[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            // Text past the limit is still read and dropped, so that a library that prints a lot
            // does not block on a full pipe.
            if (got <= 0)
                printOpen = false;
            else if (printed.size() < 4096)
                printed.append(buffer, std::size_t(got));
        }
        if (!resultOpen || !waiting[0].revents)
            continue;
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            resultOpen = false;
            continue;
        }
        // Once the result has begun, the rest belongs to it unparsed, as its bytes may well
        // contain a 'P'.
        if (kind) {
            payload.append(buffer, std::size_t(got));
            continue;
        }
        pending.append(buffer, std::size_t(got));
        std::size_t at = 0;
        while (!kind && at < pending.size()) {
            if (pending[at] == 'P') {
                // A read may end inside a message. Of 14 pending bytes, the first 9 are one
                // progress message and the other 5 stay in pending until more arrive.
                if (pending.size() - at < 1 + sizeof(double))
                    break;
                double fraction = 0;
                std::memcpy(&fraction, pending.data() + at + 1, sizeof fraction);
                at += 1 + sizeof(double);
                if (progress && std::isfinite(fraction) && !progress(fraction)) {
                    cancelled = true;
                    break;
                }
            } else {
                kind = pending[at];
                payload.assign(pending, at + 1, std::string::npos);
                at = pending.size();
            }
        }
        pending.erase(0, at);
        if (cancelled)
            break;
    }
    ::close(fds[0]);
    ::close(errs[0]);
    // The child may be busy or hung, so it is killed first; otherwise waitpid could block for as
    // long as it runs.
    if (cancelled || silent)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // These two come before the look at the signal, because the parent's own SIGKILL would
    // otherwise be reported as the CPU limit.
    if (cancelled)
        return failure("reading cancelled");
    if (silent)
        return failure(library + " stopped answering while reading it");
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
        return failure("is damaged or not a recording " + library
                       + " can read (the library spent more than " + std::to_string(ChildCpuSeconds)
                       + " s on it)");
    if (WIFSIGNALED(status)) {
        // The last thing it printed says most (the C library's heap check, the library's error).
        const std::string said = LastLine(printed);
        return failure("is damaged or not a recording " + library
                       + " can read (the library crashed on it"
                       + (said.empty() ? std::string() : ": " + QuoteForMessage(said, 120)) + ")");
    }
    if (kind == 'E' && WIFEXITED(status))
        return failure(payload.substr(0, 400));
    std::optional<RecordingFile> file;
    // A result counts only with exit status 0, which the child gives after writing all of it;
    // DeserializeRecording then checks the content.
    if (kind == 'R' && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        file = DeserializeRecording(payload);
    if (!file)
        return failure("cannot be read: the reader of " + library + " ended without a result");
    RecordingReadResult result;
    result.file = std::move(file);
    return result;
}
