/*
 * Runs one simulation without a window and writes its rows as CSV. RunBatch parses the arguments
 * into Options; Run then prepares a HeadlessWindow by start-up, preset and option overrides in
 * that order, because later steps depend on ranges the earlier ones set. RunCycle works on the
 * window's model and inputs, and the loop in Run copies the result of a tick to a CsvWriter.
 * Output goes to the given stream, or to an AtomicFile that takes its final name only on Commit.
 * Bad arguments travel as UsageError and become one line and an exit code in RunBatch.
 */
#include "Batch.h"

#include "CurrentGrid.h"
#include "HeadlessViews.h"
#include "NeuronModel.h"
#include "ParameterBars.h"
#include "Presets.h"
#include "RunCycle.h"

#include <array>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#ifndef SPIKARIUM_VERSION
#define SPIKARIUM_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;

// Bad input: reported as one line, exit code 2.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The limits here are plain text, while the parsers take theirs from the parameter bars, so a
// changed bar range needs a change here too.
const char HelpText[]
    = "Usage: spikarium [--type TYPE [options] | --help | --version]\n"
      "\n"
      "Without arguments the simulator window opens. With arguments one run is computed\n"
      "without a window, exactly as the window computes it, and written as CSV.\n"
      "\n"
      "  --type TYPE       neuron type: RS, IB, CH, FS, LTS, LS, TC or RTN (any case)\n"
      "  --current PA      current set-point in pA, clamped and snapped to the slider's grid\n"
      "  --time-base MS    sweep length T in ms, a whole number from 100 to 3000; a new T\n"
      "                    puts the input window back to [11, T-10]\n"
      "  --window MIN:MAX  input window in ms of sweep time, 1 <= MIN <= MAX <= T; the\n"
      "                    current is on strictly between MIN and MAX\n"
      "  --set NAME=VALUE  a parameter as its scroll bar sets it (repeatable): Cap 1..200,\n"
      "                    Vr -120..-1, Vt -80..-1, k 0.01..2 and a 0.01..0.3 in steps of\n"
      "                    0.01, b -10..10, c -100..-1, d 1..200\n"
      "  --ticks N         run N ticks (1 ms each)\n"
      "  --sweeps N        run until the N-th sweep has ended (default: 1 sweep)\n"
      "  --output FILE     write the CSV to FILE instead of standard output\n"
      "  --help            show this text\n"
      "  --version         show the version\n"
      "\n"
      "Options apply in this order, whatever their order here: --time-base, --window,\n"
      "--current, then each --set.\n"
      "\n"
      "CSV columns: tick,t_ms,I_pA,v_mV,u_pA (tick from 0, sweep time, injected current,\n"
      "membrane potential and recovery variable after the step).\n"
      "\n"
      "Exit status: 0 done; 2 bad arguments or output not writable; 3 the model diverged\n"
      "(rows up to the last finite tick are written).\n";

// ---------------------------------------------------------------------------------------------
// Headless stand-ins for the window's controls, with the clamping and change rules the window's
// code relies on.

// The input-window range slider as the window's design loads it: range [1, 100], both thumbs
// at 100.
struct InputWindowSlider
{
    int Min = 1;
    int Max = 100;
    int MinPosition = 100;
    int MaxPosition = 100;

    // Callers keep value > Min (the time base is at least 100), so the slider's "Max <= Min"
    // refusal cannot arise here. A range change pulls the thumbs in without position events.
    void SetMax(int value)
    {
        // The thumbs are written directly, not through the setters, which would limit them by each
        // other. Shrinking Max from 1000 to 500 with thumbs at 11 and 990 leaves 11 and 500.
        Max = value;
        if (MinPosition < Min)
            MinPosition = Min;
        if (MaxPosition < Min)
            MaxPosition = Min;
        if (MinPosition > Max)
            MinPosition = Max;
        if (MaxPosition > Max)
            MaxPosition = Max;
    }
    // The lower thumb is held between Min and the upper thumb, so MinPosition <= MaxPosition stays
    // true. With thumbs at 11 and 990, asking for 995 gives 990.
    void SetMinPosition(int value)
    {
        if (value == MinPosition)
            return;
        MinPosition = value < Min ? Min : (value > MaxPosition ? MaxPosition : value);
    }
    void SetMaxPosition(int value)
    {
        if (value == MaxPosition)
            return;
        MaxPosition = value < MinPosition ? MinPosition : (value > Max ? Max : value);
    }
};

// The current slider at its design value and range.
struct CurrentSlider
{
    float ValueFrom = -10;
    float ValueTo = 400;
    float Value = 90;

    // Exactly the present value: nothing happens, even off the grid of a new range.
    void SetValue(float value)
    {
        if (value == Value)
            return;
        // Snaps against the range in force now. A later change of ValueFrom or ValueTo leaves
        // Value as it is until SetValue is called with a different value.
        Value = SnapCurrent(value, ValueFrom, ValueTo);
    }
};

// The parts of the main window a run depends on: the model, the nine bars, the two sliders and
// the current range, with the window's own operations over them.
class HeadlessWindow : public RunInputs
{
public:
    // Only the stored positions are filled and no change handler runs, so model.T and the input
    // window follow the T bar only once Run calls ApplyTimeBase.
    HeadlessWindow()
    {
        for (const ParameterBar &bar : ParameterBars())
            barPositions[std::size_t(bar.id)] = bar.DesignPosition;
    }

    int MinPosition() const override { return rngInput.MinPosition; }
    int MaxPosition() const override { return rngInput.MaxPosition; }
    float CurrentSetPoint() const override { return slidCurrentIn.Value; }

    // A scroll bar's position setter: clamp; an unchanged position runs nothing; otherwise the
    // bar's change handler writes the parameter (or applies the time base).
    void SetBarPosition(BarId id, int position)
    {
        const ParameterBar &bar = BarFor(id);
        position = position < bar.Min ? bar.Min : (position > bar.Max ? bar.Max : position);
        int &stored = barPositions[std::size_t(id)];
        // An unchanged position leaves the model untouched, so a preset value finer than the bar's
        // step survives ResetModel when the bar already stands at the matching position.
        if (position == stored)
            return;
        stored = position;
        if (id == BarId::T)
            ApplyTimeBase();
        else
            WriteBarValue(model, id, position);
    }

    // Sets model.T and resets the input window. For T = 1000 and a lower thumb at 11, the range
    // becomes [1, 1000] and the thumbs end at 11 and 990. SetMax comes first, since the upper
    // thumb is clamped against Max.
    void ApplyTimeBase()
    {
        const int position = barPositions[std::size_t(BarId::T)];
        model.T = position;
        rngInput.SetMax(position);
        rngInput.SetMaxPosition(rngInput.Max - 10);
        rngInput.SetMinPosition(rngInput.Min + 10);
    }

    void SetMaxCurrent(float value)
    {
        FMaxCurrent = value;
        ApplyCurrentRange();
    }
    void SetMinCurrent(float value)
    {
        FMinCurrent = value;
        ApplyCurrentRange();
    }

    // Moves the bars to the model's parameters; a bar that moves writes its own grid value back
    // into the model. The rest state is set last, once the parameters are final.
    void ResetModel()
    {
        for (BarId id : {BarId::Cap, BarId::Vr, BarId::Vt, BarId::K, BarId::A, BarId::B, BarId::C,
                         BarId::D, BarId::T})
            SetBarPosition(id, BarPositionFromModel(model, id));
        model.SetRestState();
    }

    // What a modelled type's menu item does (caption and phase-portrait axes have no effect on
    // the numbers and are left out).
    void LoadPreset(const NeuronPreset &preset, RunCycle &cycle)
    {
        cycle.StopRun();
        SetMaxCurrent(preset.MaxCurrent);
        SetMinCurrent(preset.MinCurrent);
        // Both limits have to be in place by now, because SetValue snaps to them. A preset value
        // equal to the present one is left as it is.
        slidCurrentIn.SetValue(preset.SliderValue);
        WritePresetParameters(model, preset);
        ResetModel();
        cycle.StartRun();
    }

    // Moves the thumbs to [low, high], given Min <= low <= high <= Max. The slider stops each
    // thumb at the other one, so the thumb moving away from the other goes first: the upper one
    // when the new window reaches at or above the present lower thumb (widening, or moving
    // up), else the lower one. Either way both end exactly where asked.
    void MoveInputWindow(int low, int high)
    {
        // From [11, 990] to [5, 8], high is below the lower thumb, so the lower one moves first;
        // the upper one would otherwise stop at 11. From [11, 990] to [995, 1500] the upper one
        // goes first, since the lower would stop at 990.
        if (high >= rngInput.MinPosition) {
            rngInput.SetMaxPosition(high);
            rngInput.SetMinPosition(low);
        } else {
            rngInput.SetMinPosition(low);
            rngInput.SetMaxPosition(high);
        }
    }

    NeuronModel model;
    InputWindowSlider rngInput;
    CurrentSlider slidCurrentIn;

private:
    void ApplyCurrentRange()
    {
        slidCurrentIn.ValueTo = FMaxCurrent;
        slidCurrentIn.ValueFrom = FMinCurrent;
    }

    float FMaxCurrent = 0;
    float FMinCurrent = 0;
    // Indexed by BarId, so the enumerators have to lie within 0 to 8. It holds positions, not
    // parameter values: ParseSetting turns Vr=-60 into position 60.
    std::array<int, 9> barPositions {};
};

// ---------------------------------------------------------------------------------------------
// Arguments.

struct Options
{
    // Stays null until --type is parsed; ParseArguments does not return Request::Run without it,
    // so Run can dereference it.
    const NeuronPreset *type = nullptr;
    std::optional<float> current;
    std::optional<int> timeBase;
    std::optional<std::pair<int, int>> window;
    // The text as typed, kept for the error message because window holds clamped numbers.
    std::string windowText;
    // Bar positions in command-line order; a repeated name is allowed and the last one wins.
    std::vector<std::pair<BarId, int>> sets;
    std::optional<long long> ticks;
    std::optional<long long> sweeps;
    std::optional<std::string> output;
};

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

std::string_view WithoutPlus(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return text;
}

// A finite decimal number, the whole text; from_chars ignores the C locale.
template<typename Number> std::optional<Number> ParseFinite(std::string_view text)
{
    text = WithoutPlus(text);
    Number value {};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value,
                                        std::chars_format::general);
    // The end pointer catches trailing text such as 5mV, ec catches numbers out of range, and
    // isfinite catches inf and nan, which from_chars accepts.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()
        || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Takes the whole text or nothing: 12.5 stops at the point and is refused, and a number too large
// for long long is refused through ec.
std::optional<long long> ParseInteger(std::string_view text)
{
    text = WithoutPlus(text);
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

long long ParseCount(std::string_view option, std::string_view text)
{
    const std::optional<long long> value = ParseInteger(text);
    if (!value || *value <= 0)
        throw UsageError(std::string(option) + " " + Quoted(text)
                         + ": expected a whole number of at least 1");
    return *value;
}

// Reads a general number, so 1e3 is accepted as 1000 while 1000.5 is refused. The range test comes
// before the cast, so the cast to int cannot overflow.
int ParseTimeBase(std::string_view text)
{
    const ParameterBar &bar = BarFor(BarId::T);
    const std::optional<double> value = ParseFinite<double>(text);
    if (!value || *value < bar.Min || *value > bar.Max || std::floor(*value) != *value)
        throw UsageError("--time-base " + Quoted(text) + ": the time base takes whole values from "
                         + std::to_string(bar.Min) + " to " + std::to_string(bar.Max)
                         + " ms in steps of 1");
    return int(*value);
}

// NAME=VALUE as a bar position; the value must be one the bar can stand for.
std::pair<BarId, int> ParseSetting(std::string_view text)
{
    const std::size_t equals = text.find('=');
    const ParameterBar *bar
        = equals == std::string_view::npos ? nullptr : FindBar(text.substr(0, equals));
    // The time base is refused here because --time-base sets it, ahead of the input window that
    // depends on it.
    if (!bar || bar->id == BarId::T)
        throw UsageError("--set " + Quoted(text)
                         + ": expected NAME=VALUE with NAME one of Cap, Vr, Vt, k, a, b, c, d");

    const BarId id = bar->id;
    const std::string_view valueText = text.substr(equals + 1);
    const std::optional<double> value = ParseFinite<double>(valueText);
    if (!value)
        throw UsageError("--set " + std::string(text) + ": " + Quoted(valueText)
                         + " is not a finite number");

    // Turns the value into a bar position: k and a count in hundredths, while Vr, Vt and c run
    // with the opposite sign. So k=0.25 becomes 25 and Vr=-60 becomes 60.
    double scaled = *value;
    if (id == BarId::K || id == BarId::A)
        scaled = *value * 100;
    else if (id == BarId::Vr || id == BarId::Vt || id == BarId::C)
        scaled = -*value;
    const double rounded = std::nearbyint(scaled);
    // Tested first in the condition below, whose short circuit keeps an out-of-range number from
    // being cast to int. k=0.257 rounds to 26, and as 0.26 is not the float asked for, it is
    // refused.
    const bool inRange = rounded >= bar->Min && rounded <= bar->Max;
    // On the grid: the parameter the bar would write is the very float asked for.
    if (!inRange || BarValue(id, int(rounded)) != float(*value)) {
        // For a negated bar the largest position is the lowest value: with positions 1 to 120, the
        // message reads -120 to -1.
        const bool negated = id == BarId::Vr || id == BarId::Vt || id == BarId::C;
        const std::string low = BarNumberText(id, negated ? bar->Max : bar->Min);
        const std::string high = BarNumberText(id, negated ? bar->Min : bar->Max);
        const char *step = (id == BarId::K || id == BarId::A) ? "0.01" : "1";
        throw UsageError("--set " + std::string(text) + ": " + bar->name + " takes values from "
                         + low + " to " + high + " in steps of " + step);
    }
    return {id, int(rounded)};
}

enum class Request { Run, Help, Version };

// Fills options in one pass and throws UsageError at the first bad argument. --help and --version
// return as soon as they are reached, so an error before them wins and arguments after them are
// not looked at.
Request ParseArguments(const std::vector<std::string> &args, Options &options)
{
    bool tickOptionSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h")
            return Request::Help;
        if (arg == "--version")
            return Request::Version;
        if (arg.compare(0, 2, "--") != 0)
            throw UsageError("unexpected argument " + Quoted(arg) + " (see --help)");

        // "--name value" or "--name=value".
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Only the first equals sign splits, so --set=Cap=100 gives the name --set and the value
        // Cap=100.
        const std::size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }
        // An option needs an entry here and a branch below: without the entry it is refused, and
        // without the branch it would be accepted and ignored.
        static const char *const known[] = {"--type", "--current", "--time-base", "--window",
                                            "--set",  "--ticks",   "--sweeps",    "--output"};
        bool isKnown = false;
        for (const char *option : known)
            isKnown = isKnown || name == option;
        if (!isKnown)
            throw UsageError("unknown option " + Quoted(name) + " (see --help)");

        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else {
            if (i + 1 >= args.size())
                throw UsageError("option " + name + " needs a value (see --help)");
            // The next argument is taken whatever it looks like, so --current -50 works, and the
            // index moves past it.
            value = args[++i];
        }

        const auto once = [&](bool alreadySet) {
            if (alreadySet)
                throw UsageError("option " + name + " given more than once");
        };
        if (name == "--type") {
            once(options.type != nullptr);
            options.type = FindPreset(value);
            if (!options.type)
                throw UsageError("unknown neuron type " + Quoted(value)
                                 + ": use one of RS, IB, CH, FS, LTS, LS, TC, RTN");
        } else if (name == "--current") {
            once(options.current.has_value());
            // Read as a double: a tiny value becomes 0 pA rather than an error, and anything
            // beyond float's range is refused before the narrowing.
            const std::optional<double> current = ParseFinite<double>(value);
            if (!current || std::fabs(*current) > double(FLT_MAX))
                throw UsageError("--current " + Quoted(value) + ": not a finite number of pA");
            options.current = float(*current);
        } else if (name == "--time-base") {
            once(options.timeBase.has_value());
            options.timeBase = ParseTimeBase(value);
        } else if (name == "--window") {
            once(options.window.has_value());
            const std::size_t colon = value.find(':');
            const std::optional<long long> low = colon == std::string::npos
                ? std::nullopt
                : ParseInteger(std::string_view(value).substr(0, colon));
            const std::optional<long long> high = colon == std::string::npos
                ? std::nullopt
                : ParseInteger(std::string_view(value).substr(colon + 1));
            if (!low || !high)
                throw UsageError("--window " + Quoted(value)
                                 + ": expected MIN:MAX, two whole numbers of ms");
            // Bounds against T are checked once the time base is known.
            const auto clampToInt
                = [](long long x) { return int(x < -1 ? -1 : (x > 1000000 ? 1000000 : x)); };
            // Clamping keeps bad bounds bad: -1 lies below the slider's Min of 1, and 1000000
            // above the longest time base of 3000, so Run still refuses them. 5000000000, too
            // large for a 32-bit int, becomes 1000000.
            options.window = std::make_pair(clampToInt(*low), clampToInt(*high));
            options.windowText = value;
        } else if (name == "--set") {
            options.sets.push_back(ParseSetting(value));
        } else if (name == "--ticks" || name == "--sweeps") {
            // One flag serves both options, so they exclude each other as well as their own
            // repeats.
            if (tickOptionSeen)
                throw UsageError("--ticks and --sweeps given together or more than once");
            tickOptionSeen = true;
            (name == "--ticks" ? options.ticks : options.sweeps) = ParseCount(name, value);
        } else if (name == "--output") {
            once(options.output.has_value());
            if (value.empty())
                throw UsageError("--output needs a file name");
            options.output = value;
        }
    }
    if (!options.type)
        throw UsageError("--type is required (see --help)");
    return Request::Run;
}

// ---------------------------------------------------------------------------------------------
// Output.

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
        // A bare name such as out.csv has no parent path; the temporary file then goes to the
        // current folder.
        fs::path folder = this->target.parent_path();
        if (folder.empty())
            folder = ".";

        std::random_device entropy;
        std::mt19937_64 random((std::uint64_t(entropy()) << 32) ^ entropy());
        for (int attempt = 0; attempt < 16; ++attempt) {
            // Room for sixteen hex digits and the terminating zero. For out.csv the temporary name
            // is .out.csv., the digits, then .tmp.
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
        // After a name clash, temp names a file that this object did not create; clearing it keeps
        // Discard from removing that file.
        temp.clear();
        return false;
    }

    // Needs a successful Open before it. A short count is a failure, and the partial temporary
    // file is left for Discard to remove.
    bool Write(const char *data, std::size_t size)
    {
        return std::fwrite(data, 1, size, file) == size;
    }

    bool Commit(std::string &message)
    {
        // fwrite may only have filled the C library's buffer, so a full disk can show up first at
        // fflush or fclose; both are checked before the rename. errno is saved in between because
        // fclose may overwrite it.
        const bool written = std::fflush(file) == 0 && !std::ferror(file);
        const int savedErrno = errno;
        const bool closed = std::fclose(file) == 0;
        // After fclose the pointer is invalid whether or not closing succeeded, so Discard must
        // not see it.
        file = nullptr;
        if (!written || !closed) {
            message = "cannot write " + Quoted(target.string()) + ": "
                + std::strerror(written ? errno : savedErrno);
            Discard();
            return false;
        }
        std::error_code ec;
        // An existing target is not touched before this point, and the temporary file is already
        // complete and closed.
        fs::rename(temp, target, ec);
        if (ec) {
            message = "cannot write " + Quoted(target.string()) + ": " + ec.message();
            Discard();
            return false;
        }
        temp.clear();
        return true;
    }

    // May be called repeatedly: the destructor runs it again after a failed Commit, when file and
    // temp are already cleared. The error_code overload keeps a failed removal from throwing
    // during destruction.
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
        // Flushing follows the row that reaches Chunk, and a row is well under 256 characters, so
        // the buffer does not need to grow.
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

    // Empties the buffer even after a failure, so later rows cannot pile up. The first failure
    // stays in ok: later calls write nothing and return false.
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

int Run(const Options &options, std::ostream &out, std::ostream &err)
{
    HeadlessWindow window;
    NullChart chart;
    NullReadouts readouts;
    NullClick click;
    TimerOnlyView view;
    RunCycle cycle(window.model, window, chart, readouts, click, view);
    bool diverged = false;
    double divergedAt = 0;
    cycle.OnDiverged = [&](double dataCnt) {
        diverged = true;
        divergedAt = dataCnt;
    };

    // Start-up: the running state comes from the zeroed rest state, then the time base.
    window.model.LastV = window.model.v;
    window.model.LastU = window.model.u;
    window.ApplyTimeBase();
    window.LoadPreset(*options.type, cycle);

    // The time base goes before the window for two reasons: a new T resets the thumbs, and T is
    // the upper bound that --window is tested against.
    if (options.timeBase)
        window.SetBarPosition(BarId::T, *options.timeBase);
    if (options.window) {
        const auto [low, high] = *options.window;
        if (low < window.rngInput.Min || high > window.rngInput.Max || low > high)
            throw UsageError("--window " + options.windowText + ": expected MIN:MAX with 1 <= MIN "
                             + "<= MAX <= " + std::to_string(window.rngInput.Max)
                             + " (the time base)");
        window.MoveInputWindow(low, high);
    }
    if (options.current)
        window.slidCurrentIn.SetValue(*options.current);
    for (const auto &[id, position] : options.sets)
        window.SetBarPosition(id, position);

    // Only now, with every argument accepted, is an output file created.
    AtomicFile file;
    if (options.output) {
        std::string message;
        if (!file.Open(*options.output, message))
            return Fail(err, BatchExitUsage, message);
    }
    CsvWriter writer(options.output ? &file : nullptr, out);
    writer.Header();

    cycle.StartRun();
    const bool bySweeps = !options.ticks;
    const long long limit = bySweeps ? options.sweeps.value_or(1) : *options.ticks;
    long long tick = 0;
    long long sweepsEnded = 0;
    while (writer.Ok() && (bySweeps || tick < limit)) {
        // Read before the tick, which moves DataCnt on, so the row carries the sweep time at which
        // the step began.
        const double time = cycle.DataCnt;
        cycle.tmrCycleTimer();
        // A diverged tick writes no row and is not counted, so tick is both its number and the
        // number of rows written: if tick 5 diverges, rows 0 to 4 are in the output.
        if (diverged)
            break;
        writer.Row(tick, time, window.model.I, window.model.NextV, window.model.NextU);
        ++tick;
        // A tick that ends a sweep leaves the sweep time at 0; every other one advances it.
        if (cycle.DataCnt == 0 && ++sweepsEnded == limit && bySweeps)
            break;
    }

    std::string message;
    // Returning before Commit leaves the temporary file to the destructor of file, which removes
    // it, so no partial output gets the final name.
    if (!writer.Flush())
        return Fail(err, BatchExitUsage, "cannot write the output");
    if (options.output) {
        if (!file.Commit(message))
            return Fail(err, BatchExitUsage, message);
    } else if (!out.flush()) {
        return Fail(err, BatchExitUsage, "cannot write the output");
    }

    // Reported only after the rows have been flushed or committed; a write failure above therefore
    // takes precedence over the divergence code.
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

bool IsBatchInvocation(const std::vector<std::string> &args)
{
    return !args.empty();
}

// Turns outcomes into exit codes. UsageError is caught first because it derives from
// std::exception; other standard exceptions give code 1. An exception that leaves Run still
// destroys its AtomicFile, which removes the temporary file.
int RunBatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    try {
        Options options;
        switch (ParseArguments(args, options)) {
        case Request::Help:
            out << HelpText;
            // The flush brings a failed write to light, so help that could not be printed does not
            // return success.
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
