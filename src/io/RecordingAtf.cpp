// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingParsing.h"
#include "RecordingReader.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace recording_detail;

namespace {

// The error text that quotes these limits spells them out as 0..10000 and 2..65536, so a change
// here needs the same change there.
constexpr int MaxHeaderRecords = 10'000;
constexpr int MaxColumns = 65'536;

// Fields separated by tabs or commas outside double quotes; the quotes are taken off.
std::vector<std::string> SplitQuoted(std::string_view line, bool *ok)
{
    // A quote only toggles the quoted state, so separators between quotes become part of the
    // field. A field that had quotes keeps its inner spaces, while an unquoted one is trimmed.
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    *ok = true;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            wasQuoted = true;
        } else if (!quoted && (c == '\t' || c == ',')) {
            fields.push_back(wasQuoted ? field : std::string(Trim(field)));
            field.clear();
            wasQuoted = false;
        } else if (quoted || !wasQuoted) {
            field += c;
        } else if (c != ' ' && c != '\r') {
            *ok = false; // text after a closing quote
        }
    }
    // An unclosed quote would have swallowed the separators after it, so the line is reported as
    // bad. The last field has no separator behind it and is pushed here, so even an empty line
    // gives one field and callers may read fields[0].
    if (quoted)
        *ok = false;
    fields.push_back(wasQuoted ? field : std::string(Trim(field)));
    return fields;
}

struct Title
{
    std::string name; // without "Trace #N"
    std::string unit;
    std::optional<int> trace; // N of "Trace #N"
};

// Takes a title apart from the end: first the unit in the last brackets, then the trace number,
// and what remains is the name. "Trace #3 (pA)" gives the unit "pA", trace 3 and an empty name.
Title ParseTitle(const std::string &text)
{
    Title title;
    std::string rest = text;
    const std::size_t open = rest.rfind('(');
    const std::size_t close = rest.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        title.unit = CleanName(Trim(std::string_view(rest).substr(open + 1, close - open - 1)));
        // Everything from the bracket on is dropped, so a digit or "Trace #" within the unit
        // cannot be taken for the trace number.
        rest.erase(open);
    }
    const std::size_t trace = rest.find("Trace #");
    if (trace != std::string::npos) {
        // "Trace #" is 7 characters long. The bound on n ends the loop after at most seven digits,
        // which keeps n within an int.
        std::size_t end = trace + 7;
        int n = 0;
        while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9' && n < 1'000'000)
            n = n * 10 + (rest[end++] - '0');
        // Without a digit after "Trace #" the text stays in the name and trace stays empty, so the
        // caller numbers the column itself.
        if (end > trace + 7) {
            title.trace = n;
            rest.erase(trace, end - trace);
        }
    }
    title.name = CleanName(Trim(rest));
    return title;
}

} // namespace

// Reads strictly top to bottom: version, counts, header records, titles, then rows. The titles
// settle channels and sweeps before the first row, so each value can go straight to its
// destination vector. The first violation ends the read with a Failure.
RecordingReadResult ParseAtfRecording(std::string_view text, const RecordingProgress &progress)
{
    if (text.size() > std::size_t(RecordingMaxFileBytes))
        return Failure("is larger than 1 GiB, the most a recording may be");
    LineReader lines(text);
    const auto nextLine = [&lines](std::string_view *line) { return lines.Next(line); };
    // The number is that of the last line read, so checks made after the titles are parsed still
    // point at the title line.
    const auto lineError = [&](const std::string &what) {
        return Failure("line " + std::to_string(lines.Number()) + ": " + what);
    };

    std::string_view line;
    if (!nextLine(&line) || line.rfind("ATF", 0) != 0)
        return Failure("line 1: not an Axon Text File (it must start with ATF and its version)");
    const std::optional<double> version = ParseNumber(line.substr(3));
    if (!version || *version < 1 || *version >= 2)
        return lineError("only ATF version 1.x is read");

    if (!nextLine(&line))
        return Failure("the file ends after its first line");
    const std::vector<std::string_view> counts = SplitFields(Trim(line), "\t ,");
    std::vector<double> numbers;
    for (std::string_view c : counts) {
        // Empty pieces between neighbouring separators do not count as numbers.
        if (Trim(c).empty())
            continue;
        const std::optional<double> n = ParseNumber(c);
        if (!n || *n != std::floor(*n) || *n < 0)
            return lineError("expected the counts of header records and of columns");
        numbers.push_back(*n);
    }
    // These ranges must hold before the casts to int below. Two columns are the least: the time
    // and one column of data.
    if (numbers.size() != 2 || numbers[0] > MaxHeaderRecords || numbers[1] < 2
        || numbers[1] > MaxColumns)
        return lineError("expected the counts of header records (0..10000) and of columns "
                         "(2..65536)");
    const int headerRecords = int(numbers[0]);
    const int columns = int(numbers[1]);

    std::vector<std::string> signals;
    std::vector<double> sweepStarts;
    for (int r = 0; r < headerRecords; ++r) {
        if (!nextLine(&line))
            return Failure("the file ends within its header records");
        bool ok = true;
        const std::vector<std::string> fields = SplitQuoted(line, &ok);
        if (!ok)
            return lineError("a header record must be quoted text");
        const std::string &record = fields[0];
        // Records other than the two kinds handled here are passed over, but they must still be
        // properly quoted. If a kind occurs twice, the later record replaces the earlier.
        if (record.rfind("Signals=", 0) == 0) {
            signals.clear();
            if (record.size() > 8)
                signals.push_back(CleanName(record.substr(8)));
            for (std::size_t i = 1; i < fields.size(); ++i)
                signals.push_back(CleanName(fields[i]));
        } else if (record.rfind("SweepStartTimesMS=", 0) == 0) {
            sweepStarts.clear();
            // The prefix is 18 characters long. The list stands within one pair of quotes, so
            // SplitQuoted has left its commas for this split.
            for (std::string_view value : SplitFields(std::string_view(record).substr(18), ",")) {
                const std::optional<double> start = ParseNumber(value);
                if (!start)
                    return lineError("SweepStartTimesMS must list numbers");
                sweepStarts.push_back(*start);
            }
        }
    }

    if (!nextLine(&line))
        return Failure("the file ends before its column titles");
    bool ok = true;
    const std::vector<std::string> titleTexts = SplitQuoted(line, &ok);
    if (!ok || int(titleTexts.size()) != columns)
        return lineError("expected " + std::to_string(columns) + " quoted column titles");

    const Title timeTitle = ParseTitle(titleTexts[0]);
    const std::optional<UnitScale> timeUnit = ParseUnit(timeTitle.unit);
    if (!timeUnit || timeUnit->quantity != Quantity::Time)
        return lineError("the first column must be the time in s or ms, e.g. \"Time (s)\"");

    // Every data column is one sweep of one channel.
    RecordingFile file;
    file.format = "ATF";
    struct Target
    {
        int channel;
        int sweepNumber;
        double scale;
    };
    // Entry j - 1 belongs to file column j, as column 0 is the time.
    std::vector<Target> targets;
    // Name and unit together identify a channel, so the same name with two units makes two
    // channels.
    std::map<std::pair<std::string, std::string>, int> channelIndex;
    std::map<int, int> columnsPerChannel;
    std::map<std::pair<int, int>, bool> taken;
    std::map<int, bool> sweepNumbers;
    const std::size_t dataColumns = std::size_t(columns - 1);
    for (std::size_t j = 1; j < std::size_t(columns); ++j) {
        const Title title = ParseTitle(titleTexts[j]);
        std::string name = title.name;
        // Signal names take turns over the data columns and replace the names in the titles. With
        // 2 signals and 6 data columns, columns 1, 3 and 5 get the first name and 2, 4 and 6 the
        // second. If the division leaves a remainder, the titles' names stand.
        if (!signals.empty() && dataColumns % signals.size() == 0)
            name = signals[(j - 1) % signals.size()];
        if (name.empty())
            name = "Trace";
        const auto key = std::make_pair(name, title.unit);
        auto found = channelIndex.find(key);
        if (found == channelIndex.end()) {
            if (int(file.channels.size()) >= RecordingMaxChannels)
                return lineError("more than 64 channels");
            const std::optional<UnitScale> unit = ParseUnit(title.unit);
            file.channels.push_back({name, title.unit, unit ? unit->quantity : Quantity::Other});
            found = channelIndex.emplace(key, int(file.channels.size()) - 1).first;
        }
        const int channel = found->second;
        // A column without a trace number takes the count of its channel's earlier columns, so
        // three columns titled "Vm (mV)" become sweeps 0, 1 and 2.
        const int sweep = title.trace ? *title.trace : columnsPerChannel[channel];
        ++columnsPerChannel[channel];
        // Two columns with the same channel and sweep would append to one vector and mix their
        // samples.
        if (taken[{channel, sweep}])
            return lineError("two columns hold sweep " + std::to_string(sweep) + " of " + name);
        taken[{channel, sweep}] = true;
        sweepNumbers[sweep] = true;
        if (int(sweepNumbers.size()) > RecordingMaxSweeps)
            return lineError("more than 10000 sweeps");
        // Values in an unknown unit, or in a unit of time, keep a scale of 1 and are stored as
        // written.
        const std::optional<UnitScale> unit = ParseUnit(title.unit);
        const bool converted = unit && unit->quantity != Quantity::Time;
        targets.push_back({channel, sweep, converted ? unit->scale : 1.0});
    }
    std::map<int, std::size_t> sweepIndex;
    // The map runs in ascending order, so sweeps are stored by number whatever the order of the
    // columns: numbers 1, 2 and 5 get the indexes 0, 1 and 2.
    for (const auto &entry : sweepNumbers) {
        sweepIndex[entry.first] = file.sweeps.size();
        RecordingFileSweep sweep;
        sweep.number = entry.first;
        sweep.channels.resize(file.channels.size());
        file.sweeps.push_back(std::move(sweep));
    }
    // With every channel present in every sweep, each row adds one sample to each vector and all
    // of them stay equally long.
    for (const RecordingFileSweep &sweep : file.sweeps) {
        for (std::size_t c = 0; c < file.channels.size(); ++c) {
            if (!taken[{int(c), sweep.number}])
                return lineError("sweep " + std::to_string(sweep.number) + " has no column of "
                                 + file.channels[c].name + " (" + file.channels[c].unit + ")");
        }
    }
    // These pointers lead into file.sweeps and its channel lists, so neither may be resized from
    // here until the rows are read. Appending samples to the vectors pointed at is fine.
    std::vector<std::vector<float> *> destination;
    for (const Target &target : targets)
        destination.push_back(
            &file.sweeps[sweepIndex[target.sweepNumber]].channels[std::size_t(target.channel)]);

    std::vector<double> times;
    std::int64_t samples = 0;
    std::size_t blankRun = 0;
    while (nextLine(&line)) {
        if (Trim(line).empty()) {
            ++blankRun;
            continue;
        }
        if (blankRun > 0)
            return Failure("line " + std::to_string(lines.Number() - blankRun)
                           + ": an empty line within the data");
        const std::vector<std::string_view> fields = SplitFields(line, "\t,");
        if (fields.size() != std::size_t(columns))
            return lineError("expected " + std::to_string(columns) + " values, found "
                             + std::to_string(fields.size()));
        if (!SamplesFit(samples, std::int64_t(dataColumns)))
            return lineError("more samples than a recording may hold");
        samples += std::int64_t(dataColumns);
        const std::optional<double> t = ParseNumber(fields[0]);
        if (!t)
            return lineError("the time is not a finite number");
        times.push_back(*t * timeUnit->scale);
        for (std::size_t j = 1; j < fields.size(); ++j) {
            const std::optional<double> value = ParseNumber(fields[j]);
            if (!value)
                return lineError("the value of column " + std::to_string(j + 1)
                                 + " is not a finite number");
            const double scaled = *value * targets[j - 1].scale;
            // The limit lies below the largest float, about 3.4e38, so the cast stays finite.
            if (std::fabs(scaled) > 3.0e38)
                return lineError("a value is out of range");
            destination[j - 1]->push_back(float(scaled));
        }
        // Progress is reported at line numbers divisible by 16384, and a false return cancels the
        // read.
        if (progress && (lines.Number() & 0x3fff) == 0
            && !progress(double(lines.Position()) / double(text.size())))
            return Failure("reading cancelled");
    }
    std::string why;
    const std::optional<double> interval = UniformInterval(times, &why);
    if (!interval)
        return Failure(why);
    // The start times count only if there is one for each sweep, and they add to the first time in
    // the file: a first time of 0.5 ms and starts of 0 and 1000 give 0.5 and 1000.5. Otherwise the
    // sweeps all start at the first time.
    for (std::size_t s = 0; s < file.sweeps.size(); ++s) {
        RecordingFileSweep &sweep = file.sweeps[s];
        sweep.intervalMs = *interval;
        sweep.startMs = times.front();
        if (sweepStarts.size() == file.sweeps.size())
            sweep.startMs += sweepStarts[s];
    }
    RecordingReadResult result;
    result.file = std::move(file);
    return result;
}
