// SPDX-License-Identifier: GPL-3.0-or-later
#include "Recording.h"

#include "RecordingParsing.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace recording_detail {

// The result is a view into the caller's text, valid only as long as that text; a text of blanks
// alone gives an empty view.
std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole trimmed text must be one number, so "1.5 mV" fails, as does a value too large for a
// double. from_chars ignores the locale but refuses a leading plus sign, which is why one is
// removed first.
std::optional<double> ParseNumber(std::string_view text)
{
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also takes "inf" and "nan", which no recording may hold.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Every separator character ends a field, and empty fields are kept so that columns stay in place:
// "a,,b" gives three fields and an empty line gives one. The fields are views into line.
std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separators)
{
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = line.find_first_of(separators, from);
        if (at == std::string_view::npos) {
            fields.push_back(line.substr(from));
            return fields;
        }
        fields.push_back(line.substr(from, at - from));
        from = at + 1;
    }
}

// Returns the mean step, or nullopt with the reason in error, which must not be null. Sample
// numbers in the messages count from 1 and name the later sample of the pair.
std::optional<double> UniformInterval(const std::vector<double> &timesMs, std::string *error)
{
    if (timesMs.size() < 2) {
        *error = "a sweep needs at least 2 samples";
        return std::nullopt;
    }
    // Taken from the two ends, n samples having n - 1 steps, so the rounding of single printed
    // times hardly affects it.
    const double mean = (timesMs.back() - timesMs.front()) / double(timesMs.size() - 1);
    if (!(mean > 0) || !std::isfinite(mean)) {
        *error = "the time must increase within a sweep";
        return std::nullopt;
    }
    // A pass of its own before the uniformity test, so that a time running backwards or standing
    // still is reported as such.
    for (std::size_t i = 1; i < timesMs.size(); ++i) {
        if (!(timesMs[i] > timesMs[i - 1])) {
            *error = "the time must increase within a sweep (sample " + std::to_string(i + 1) + ")";
            return std::nullopt;
        }
    }
    // Printed times carry rounding; 1 % of a step tolerates it, a missing sample does not pass.
    for (std::size_t i = 1; i < timesMs.size(); ++i) {
        // For times 0, 1, 2, 4 the mean is 1.33; the first step of 1 is already off by 0.33, more
        // than the 0.0133 allowed, and sample 2 is named.
        const double step = timesMs[i] - timesMs[i - 1];
        if (std::fabs(step - mean) > 0.01 * mean) {
            *error = "the time steps must be uniform within 1 % (sample " + std::to_string(i + 1)
                + ")";
            return std::nullopt;
        }
    }
    return mean;
}

// Limits a name to 80 bytes without leaving part of a UTF-8 character at its end, and turns
// control characters into spaces so that the name stays on one line.
std::string CleanName(std::string_view text)
{
    std::string name(text.substr(0, 80));
    if (text.size() > 80) {
        // Drop a character cut in two: continuation bytes and the lead byte before them.
        std::size_t end = name.size();
        while (end > 0 && (static_cast<unsigned char>(name[end - 1]) & 0xc0) == 0x80)
            --end;
        if (end > 0 && static_cast<unsigned char>(name[end - 1]) >= 0xc0)
            --end;
        // Shortens only where the first byte left out is not ASCII; before an ASCII byte the last
        // character was complete. With 79 letters and then a two-byte µ, the cut falls inside the
        // µ and the name becomes the 79 letters.
        if (end < name.size() && static_cast<unsigned char>(text[80]) >= 0x80)
            name.resize(end);
    }
    for (char &c : name) {
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
        // every non-ASCII character would be blanked.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    return name;
}

// file stays empty, which keeps the rule that a result has either a file or an error.
RecordingReadResult Failure(std::string error)
{
    RecordingReadResult result;
    result.error = std::move(error);
    return result;
}

// Compares add with the room left instead of summing, as held + add could overflow for a count
// taken from a damaged file. With 199,999,999 held, 1 more fits and 2 do not.
bool SamplesFit(std::int64_t held, std::int64_t add)
{
    return add >= 0 && held <= RecordingMaxSamples && add <= RecordingMaxSamples - held;
}

} // namespace recording_detail

using namespace recording_detail;

// Matches exactly and with case, since case carries meaning in units; an unknown unit gives
// nullopt, not Quantity::Other. The scale multiplies the file's number: 0.5 nA x 1e3 is 500 pA.
std::optional<UnitScale> ParseUnit(std::string_view unit)
{
    unit = Trim(unit);
    // In the table the A after a micro sign is written \x41, because a plain A is a hex digit and
    // would be read as part of the escape before it.
    struct Known
    {
        std::string_view name;
        Quantity quantity;
        double scale;
    };
    // µ as the micro sign (U+00B5) and as the Greek letter (U+03BC); "u" for plain ASCII.
    static const Known known[] = {
        {"V", Quantity::Voltage, 1e3},
        {"mV", Quantity::Voltage, 1},
        {"uV", Quantity::Voltage, 1e-3},
        {"\xc2\xb5V", Quantity::Voltage, 1e-3},
        {"\xce\xbcV", Quantity::Voltage, 1e-3},
        {"volt", Quantity::Voltage, 1e3},
        {"volts", Quantity::Voltage, 1e3},
        {"Volt", Quantity::Voltage, 1e3},
        {"Volts", Quantity::Voltage, 1e3},
        {"A", Quantity::Current, 1e12},
        {"mA", Quantity::Current, 1e9},
        {"uA", Quantity::Current, 1e6},
        {"\xc2\xb5\x41", Quantity::Current, 1e6},
        {"\xce\xbc\x41", Quantity::Current, 1e6},
        {"nA", Quantity::Current, 1e3},
        {"pA", Quantity::Current, 1},
        {"fA", Quantity::Current, 1e-3},
        {"ampere", Quantity::Current, 1e12},
        {"amperes", Quantity::Current, 1e12},
        {"Ampere", Quantity::Current, 1e12},
        {"Amperes", Quantity::Current, 1e12},
        {"s", Quantity::Time, 1e3},
        {"ms", Quantity::Time, 1},
        {"us", Quantity::Time, 1e-3},
        {"\xc2\xb5s", Quantity::Time, 1e-3},
        {"\xce\xbcs", Quantity::Time, 1e-3},
        {"second", Quantity::Time, 1e3},
        {"seconds", Quantity::Time, 1e3},
    };
    for (const Known &k : known) {
        if (k.name == unit)
            return UnitScale {k.quantity, k.scale};
    }
    return std::nullopt;
}

// Channels may differ in length or be empty; a sweep without channels has length 0.
std::size_t RecordingFileSweep::Length() const
{
    std::size_t n = 0;
    for (const std::vector<float> &c : channels)
        n = std::max(n, c.size());
    return n;
}

RecordingSummary Summarize(const RecordingFile &file)
{
    RecordingSummary summary;
    summary.format = file.format;
    summary.sweeps = int(file.sweeps.size());
    summary.channels = file.channels;
    for (std::size_t i = 0; i < file.sweeps.size(); ++i) {
        const RecordingFileSweep &sweep = file.sweeps[i];
        // Intervals are in ms, so 0.1 ms gives 10,000 Hz. Sweeps count as having one rate only if
        // it is exactly equal.
        const double rate = 1000.0 / sweep.intervalMs;
        if (i == 0)
            summary.sampleRateHz = rate;
        else if (rate != summary.sampleRateHz)
            summary.uniformRate = false;
        // Each sample counts for a whole interval: 10,000 samples at 0.1 ms last 1000 ms, though
        // the last one lies at 999.9. Pauses between sweeps are not part of the total.
        const double duration = double(sweep.Length()) * sweep.intervalMs;
        summary.sweepDurationMs = std::max(summary.sweepDurationMs, duration);
        summary.totalDurationMs += duration;
    }
    return summary;
}

// choice.sweeps is left empty, which SelectRecording takes as all sweeps.
RecordingChoice DefaultChoice(const RecordingFile &file)
{
    RecordingChoice choice;
    for (std::size_t c = 0; c < file.channels.size(); ++c) {
        // The test for < 0 keeps the first match; the loop runs on because the other kind may come
        // later.
        if (choice.voltageChannel < 0 && file.channels[c].quantity == Quantity::Voltage)
            choice.voltageChannel = int(c);
        if (choice.stimulusChannel < 0 && file.channels[c].quantity == Quantity::Current)
            choice.stimulusChannel = int(c);
    }
    // The protocol's own table is the command itself, free of the noise of a recorded current.
    if (file.stimulusTableChannel >= 0)
        choice.stimulusChannel = file.stimulusTableChannel;
    return choice;
}

// Checks the channels before anything is copied, then copies sweep by sweep. A failure at any
// sweep discards the whole recording, so the caller gets all it chose or nothing.
std::optional<Recording> SelectRecording(const RecordingFile &file, const RecordingChoice &choice,
                                         std::string *error)
{
    // Returns nullopt itself, so that each check can report and leave in one statement.
    const auto fail = [&](std::string why) -> std::optional<Recording> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    const int channels = int(file.channels.size());
    // The range is tested first, as the quantity lookup indexes with the same number.
    if (choice.voltageChannel < 0 || choice.voltageChannel >= channels
        || file.channels[std::size_t(choice.voltageChannel)].quantity != Quantity::Voltage)
        return fail("choose a channel of potentials (V, mV or µV) as the voltage");
    // Any negative index means no stimulus and passes.
    if (choice.stimulusChannel >= channels
        || (choice.stimulusChannel >= 0
            && file.channels[std::size_t(choice.stimulusChannel)].quantity != Quantity::Current))
        return fail("choose a channel of currents (A, nA or pA) as the stimulus, or none");

    std::vector<int> sweeps = choice.sweeps;
    if (sweeps.empty()) {
        for (std::size_t i = 0; i < file.sweeps.size(); ++i)
            sweeps.push_back(int(i));
    }
    if (sweeps.empty())
        return fail("the file holds no sweep");

    Recording recording;
    recording.format = file.format;
    recording.voltageChannel = file.channels[std::size_t(choice.voltageChannel)].name;
    if (choice.stimulusChannel >= 0) {
        // The table goes along only with its own channel: StepFamilyProtocol prefers it to the
        // samples, and for another channel it would describe a different current.
        recording.stimulusChannel = file.channels[std::size_t(choice.stimulusChannel)].name;
        if (choice.stimulusChannel == file.stimulusTableChannel)
            recording.stimulusTable = file.stimulusTable;
    }
    // Sweeps are taken in the order of the choice, and an index given twice is taken twice. These
    // are positions in file.sweeps; the file's own numbers appear in the later messages.
    for (int index : sweeps) {
        if (index < 0 || index >= int(file.sweeps.size()))
            return fail("there is no sweep " + std::to_string(index));
        const RecordingFileSweep &from = file.sweeps[std::size_t(index)];
        RecordedSweep sweep;
        sweep.number = from.number;
        sweep.intervalMs = from.intervalMs;
        sweep.startMs = from.startMs;
        sweep.voltageMv = from.channels[std::size_t(choice.voltageChannel)];
        // One sample spans no interval, so at least two are required.
        if (sweep.voltageMv.size() < 2)
            return fail("sweep " + std::to_string(from.number) + " has no potential");
        // With 100 potentials and 80 stimulus values, the last value is repeated 20 times. A sweep
        // lacking the stimulus stays empty, having no last value to hold, and StepFamilyProtocol
        // then reports it.
        if (choice.stimulusChannel >= 0) {
            sweep.stimulusPa = from.channels[std::size_t(choice.stimulusChannel)];
            // The stimulus accompanies the potential sample for sample: cut or hold its last
            // value where a file's channels differ in length.
            if (!sweep.stimulusPa.empty())
                sweep.stimulusPa.resize(sweep.voltageMv.size(), sweep.stimulusPa.back());
        }
        recording.sweeps.push_back(std::move(sweep));
    }
    return recording;
}
