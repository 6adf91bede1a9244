#include "Batch.h"

#include "CommandLine.h"
#include "HeadlessViews.h"
#include "RunEngine.h"
#include "RunSetup.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <string_view>
#include <system_error>

#ifndef SPIKARIUM_VERSION
#define SPIKARIUM_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// A file that appears under its own name only once it is complete: rows go to a temporary file
// in the same folder (so the final rename stays on one file system and replaces atomically);
// anything short of Commit removes it again.
class AtomicFile
{
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    ~AtomicFile() { Discard(); }

    // Creates the temporary file; the message says why not.
    bool Open(const std::string &target, std::string &message)
    {
        this->target = fs::path(target);
        std::error_code ec;
        if (fs::is_directory(this->target, ec)) {
            message = "cannot write " + Quoted(target) + ": it is a folder";
            return false;
        }
        const std::string name = this->target.filename().string();
        if (name.empty() || name == "." || name == "..") {
            message = "cannot write " + Quoted(target) + ": not a file name";
            return false;
        }
        fs::path folder = this->target.parent_path();
        if (folder.empty())
            folder = ".";

        std::random_device entropy;
        std::mt19937_64 random((std::uint64_t(entropy()) << 32) ^ entropy());
        for (int attempt = 0; attempt < 16; ++attempt) {
            char suffix[17];
            std::snprintf(suffix, sizeof suffix, "%016llx",
                          static_cast<unsigned long long>(random()));
            temp = folder / ("." + name + "." + suffix + ".tmp");
            // "x": never open a file that is already there.
            file = std::fopen(temp.c_str(), "wbx");
            if (file)
                return true;
            if (errno != EEXIST)
                break;
        }
        message = "cannot write " + Quoted(target) + ": " + std::strerror(errno);
        temp.clear();
        return false;
    }

    bool Write(const char *data, std::size_t size)
    {
        return std::fwrite(data, 1, size, file) == size;
    }

    bool Commit(std::string &message)
    {
        const bool written = std::fflush(file) == 0 && !std::ferror(file);
        const int savedErrno = errno;
        const bool closed = std::fclose(file) == 0;
        file = nullptr;
        if (!written || !closed) {
            message = "cannot write " + Quoted(target.string()) + ": "
                + std::strerror(written ? errno : savedErrno);
            Discard();
            return false;
        }
        std::error_code ec;
        fs::rename(temp, target, ec);
        if (ec) {
            message = "cannot write " + Quoted(target.string()) + ": " + ec.message();
            Discard();
            return false;
        }
        temp.clear();
        return true;
    }

    void Discard()
    {
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
        if (!temp.empty()) {
            std::error_code ec;
            fs::remove(temp, ec);
            temp.clear();
        }
    }

private:
    fs::path target;
    fs::path temp;
    std::FILE *file = nullptr;
};

// CSV rows, buffered, to a file or a stream.
class CsvWriter
{
public:
    CsvWriter(AtomicFile *file, std::ostream &stream)
        : file(file)
        , stream(stream)
    {
        buffer.reserve(Chunk + 256);
    }

    void Header() { Append("tick,t_ms,I_pA,v_mV,u_pA\n"); }

    void Row(long long tick, double time, float I, float V, float U)
    {
        Field(tick, ',');
        Field(static_cast<long long>(time), ',');
        // Floats in the shortest text that reads back as the same float.
        Field(I, ',');
        Field(V, ',');
        Field(U, '\n');
        if (buffer.size() >= Chunk)
            Flush();
    }

    bool Flush()
    {
        if (!buffer.empty() && ok) {
            if (file)
                ok = file->Write(buffer.data(), buffer.size());
            else
                ok = bool(stream.write(buffer.data(), std::streamsize(buffer.size())));
        }
        buffer.clear();
        return ok;
    }

    bool Ok() const { return ok; }

private:
    static constexpr std::size_t Chunk = 1 << 16;

    void Append(const char *text) { buffer += text; }

    template<typename Number> void Field(Number value, char separator)
    {
        char text[48]; // enough for any long long or float
        const auto result = std::to_chars(text, text + sizeof text, value);
        buffer.append(text, result.ptr);
        buffer += separator;
    }

    AtomicFile *file;
    std::ostream &stream;
    std::string buffer;
    bool ok = true;
};

int Fail(std::ostream &err, int code, const std::string &message)
{
    err << "spikarium: " << message << '\n';
    err.flush();
    return code;
}

// Writes every sample of the run as a CSV row.
class CsvRows : public SampleListener
{
public:
    explicit CsvRows(CsvWriter &writer)
        : writer(writer)
    { }
    void OnSample(const Sample &s) override { writer.Row(s.tick, s.t, s.I, s.v, s.u); }

private:
    CsvWriter &writer;
};

// Counts the sweeps that ended, so the run can stop after the N-th.
class SweepCounter : public SampleListener
{
public:
    void OnSample(const Sample &s) override { ended += s.sweepEnd; }
    long long ended = 0;
};

int Run(const Options &options, std::ostream &out, std::ostream &err)
{
    TimerOnlyView control;
    RunEngine engine(control);
    bool diverged = false;
    double divergedAt = 0;
    engine.OnDiverged = [&](double dataCnt) {
        diverged = true;
        divergedAt = dataCnt;
    };

    // Set up as the window sets itself up: its creation, then the type as its menu item loads
    // it, then the options.
    if (!ApplyRunSetup(engine, options.setup))
        throw UsageError("--window " + options.windowText + ": expected MIN:MAX with 1 <= MIN "
                         + "<= MAX <= " + std::to_string(engine.window.Max) + " (the time base)");

    // Only now, with every argument accepted, is an output file created.
    AtomicFile file;
    if (options.output) {
        std::string message;
        if (!file.Open(*options.output, message))
            return Fail(err, BatchExitUsage, message);
    }
    CsvWriter writer(options.output ? &file : nullptr, out);
    writer.Header();
    CsvRows rows(writer);
    SweepCounter sweeps;
    engine.AddListener(&rows);
    engine.AddListener(&sweeps);

    engine.StartRun();
    const bool bySweeps = !options.ticks;
    const long long limit = bySweeps ? options.sweeps.value_or(1) : *options.ticks;
    while (writer.Ok() && (bySweeps ? sweeps.ended < limit : engine.TickCount < limit)) {
        engine.Tick();
        if (diverged)
            break;
    }
    const long long tick = engine.TickCount;

    std::string message;
    if (!writer.Flush())
        return Fail(err, BatchExitUsage, "cannot write the output");
    if (options.output) {
        if (!file.Commit(message))
            return Fail(err, BatchExitUsage, message);
    } else if (!out.flush()) {
        return Fail(err, BatchExitUsage, "cannot write the output");
    }

    if (diverged) {
        char when[64];
        std::snprintf(when, sizeof when, "%.0f", divergedAt);
        return Fail(err, BatchExitDiverged,
                    "the model diverged at tick " + std::to_string(tick) + " (sweep time " + when
                        + " ms): a value left the range of single precision; the "
                        + std::to_string(tick) + " rows before it were written");
    }
    return BatchExitOk;
}

} // namespace

int RunBatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    try {
        Options options;
        switch (ParseArguments(args, options)) {
        case Request::Help:
            out << HelpText;
            return out.flush() ? BatchExitOk : BatchExitUsage;
        case Request::Version:
            out << "spikarium " SPIKARIUM_VERSION "\n";
            return out.flush() ? BatchExitOk : BatchExitUsage;
        case Request::Run:
            break;
        }
        return Run(options, out, err);
    } catch (const UsageError &error) {
        return Fail(err, BatchExitUsage, error.what());
    } catch (const std::exception &error) {
        return Fail(err, 1, error.what());
    }
}
