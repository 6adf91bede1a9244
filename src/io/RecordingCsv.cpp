// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingParsing.h"
#include "RecordingReader.h"

#include <cmath>
#include <cstring>

using namespace recording_detail;

namespace {

// Turns the whole text of a CSV recording into a RecordingFile in one pass, or into a single
// error. The header is parsed first and fixes the column count, the units and whether there is a
// current channel; each data row is then checked against it, scaled to ms, mV and pA and appended
// to the last sweep. Times are gathered apart from the samples, and when the sweep number changes
// or the text ends they are tested and reduced to a start and an interval.
struct Column
{
    char prefix; // 't', 'v' or 'I'
    UnitScale unit;
    std::string unitText;
};

// "t_ms", "v_mV", "I_pA" and the same in other units of their quantity.
std::optional<Column> ParseColumn(std::string_view title, char prefix, Quantity quantity)
{
    title = Trim(title);
    if (title.size() < 3 || title[1] != '_')
        return std::nullopt;
    if (title[0] != prefix)
        return std::nullopt;
    const std::string_view unitText = title.substr(2);
    const std::optional<UnitScale> unit = ParseUnit(unitText);
    // ParseUnit knows units of several quantities, so v_pA gets a valid unit and is refused only
    // here.
    if (!unit || unit->quantity != quantity)
        return std::nullopt;
    return Column {prefix, *unit, std::string(unitText)};
}

std::string LineError(std::size_t line, const std::string &what)
{
    return "line " + std::to_string(line) + ": " + what;
}

} // namespace

RecordingReadResult ParseCsvRecording(std::string_view text, const RecordingProgress &progress)
{
    if (text.size() > std::size_t(RecordingMaxFileBytes))
        return Failure("is larger than 1 GiB, the most a recording may be");
    // A byte-order mark left in place would stand before the first title, which would then match
    // neither sweep nor t_.
    if (text.size() >= 3 && std::memcmp(text.data(), "\xef\xbb\xbf", 3) == 0)
        text.remove_prefix(3);

    LineReader lines(text);
    const auto nextLine = [&lines](std::string_view *line) { return lines.Next(line); };

    std::string_view line;
    if (!nextLine(&line) || Trim(line).empty())
        return Failure("line 1: the header is missing (t_ms,v_mV with optional sweep first and "
                       "I_pA last)");
    const std::vector<std::string_view> titles = SplitFields(line, ",");
    const bool hasSweep = Trim(titles[0]) == "sweep";
    // Index of the time column; the potential and the optional current follow it, so a row has
    // first + 2 or first + 3 fields.
    const std::size_t first = hasSweep ? 1 : 0;
    const std::size_t columns = titles.size();
    if (columns < first + 2 || columns > first + 3)
        return Failure("line 1: the header must be [sweep,]t_ms,v_mV[,I_pA]");
    const std::optional<Column> time = ParseColumn(titles[first], 't', Quantity::Time);
    const std::optional<Column> voltage = ParseColumn(titles[first + 1], 'v', Quantity::Voltage);
    std::optional<Column> current;
    if (columns == first + 3) {
        current = ParseColumn(titles[first + 2], 'I', Quantity::Current);
        if (!current)
            return Failure("line 1: the last column must be a current: I_pA, I_nA or I_A");
    }
    if (!time)
        return Failure("line 1: the time column must be t_ms, t_s or t_us");
    if (!voltage)
        return Failure("line 1: the potential column must be v_mV, v_V or v_uV");

    RecordingFile file;
    file.format = "CSV";
    // The channel keeps the unit as the header spells it, although the samples are stored in mV:
    // under v_V, 0.05 becomes 50.
    file.channels.push_back({"v", voltage->unitText, Quantity::Voltage});
    if (current)
        file.channels.push_back({"I", current->unitText, Quantity::Current});

    std::vector<double> times;
    std::vector<int> seen; // sweep numbers so far, to refuse one that comes back
    std::int64_t samples = 0;
    // Never reset: blank lines are accepted only when no row follows, and a row after them ends
    // the read.
    std::size_t blankRun = 0;
    std::size_t sweepFirstLine = 0;

    // Finishes the sweep opened last, turning its gathered times into interval and start. It has
    // to run before the next sweep is added, because it works on back() and on the shared times;
    // before the first row there is nothing to finish and it succeeds.
    const auto closeSweep = [&](std::string *error) {
        if (file.sweeps.empty())
            return true;
        RecordingFileSweep &sweep = file.sweeps.back();
        std::string why;
        const std::optional<double> interval = UniformInterval(times, &why);
        if (!interval) {
            *error = "sweep " + std::to_string(sweep.number) + " (from line "
                + std::to_string(sweepFirstLine) + "): " + why;
            return false;
        }
        sweep.intervalMs = *interval;
        sweep.startMs = times.front();
        times.clear();
        return true;
    };

    while (nextLine(&line)) {
        if (Trim(line).empty()) {
            ++blankRun;
            continue;
        }
        if (blankRun > 0)
            return Failure(LineError(lines.Number() - blankRun, "an empty line within the data"));
        const std::vector<std::string_view> fields = SplitFields(line, ",");
        if (fields.size() != columns)
            return Failure(LineError(lines.Number(),
                                     "expected " + std::to_string(columns) + " values, found "
                                         + std::to_string(fields.size())));
        int number = 0;
        if (hasSweep) {
            const std::optional<double> n = ParseNumber(fields[0]);
            // The range is tested before the conversion to int below; 2.5 fails because it differs
            // from its floor.
            if (!n || *n < 0 || *n > 999999 || *n != std::floor(*n))
                return Failure(
                    LineError(lines.Number(), "the sweep must be a whole number 0..999999"));
            number = int(*n);
        }
        // Without a sweep column number stays 0, so only the first row opens a sweep.
        if (file.sweeps.empty() || file.sweeps.back().number != number) {
            for (int s : seen) {
                if (s == number)
                    return Failure(LineError(lines.Number(),
                                             "sweep " + std::to_string(number)
                                                 + " appears again: the rows of a sweep must be "
                                                   "together"));
            }
            std::string error;
            if (!closeSweep(&error))
                return Failure(error);
            if (int(file.sweeps.size()) >= RecordingMaxSweeps)
                return Failure(LineError(lines.Number(), "more than 10000 sweeps"));
            seen.push_back(number);
            RecordingFileSweep sweep;
            sweep.number = number;
            sweep.channels.resize(file.channels.size());
            file.sweeps.push_back(std::move(sweep));
            sweepFirstLine = lines.Number();
        }
        // Samples are counted per channel and times are not: a row with current adds 2, so such a
        // file may hold 100 million rows.
        if (!SamplesFit(samples, std::int64_t(file.channels.size())))
            return Failure(LineError(lines.Number(), "more samples than a recording may hold"));
        samples += std::int64_t(file.channels.size());

        // Fetched again for each row, because adding a sweep can move the vector's elements.
        RecordingFileSweep &sweep = file.sweeps.back();
        const char *names[] = {"t", "v", "I"};
        double values[3] = {};
        for (std::size_t c = first; c < columns; ++c) {
            const std::optional<double> value = ParseNumber(fields[c]);
            if (!value)
                return Failure(LineError(lines.Number(),
                                         std::string("the value of ") + names[c - first]
                                             + " is not a finite number"));
            values[c - first] = *value;
        }
        const double t = values[0] * time->unit.scale;
        const double v = values[1] * voltage->unit.scale;
        // Scaling can overflow a finite number, hence the test after it. Potentials become floats,
        // whose largest value is about 3.4e38, so the bound keeps the cast finite; times stay
        // double.
        if (!std::isfinite(t) || std::fabs(v) > 3.0e38)
            return Failure(LineError(lines.Number(), "a value is out of range"));
        times.push_back(t);
        sweep.channels[0].push_back(float(v));
        if (current) {
            const double i = values[2] * current->unit.scale;
            if (std::fabs(i) > 3.0e38)
                return Failure(LineError(lines.Number(), "a value is out of range"));
            sweep.channels[1].push_back(float(i));
        }
        // Asks only at rows whose line number is divisible by 65536, so a short file is parsed
        // without a call.
        if (progress && (lines.Number() & 0xffff) == 0
            && !progress(double(lines.Position()) / double(text.size())))
            return Failure("reading cancelled");
    }
    if (file.sweeps.empty())
        return Failure("the file holds no samples below its header");
    std::string error;
    // The last sweep has no following row to close it.
    if (!closeSweep(&error))
        return Failure(error);

    RecordingReadResult result;
    result.file = std::move(file);
    return result;
}
