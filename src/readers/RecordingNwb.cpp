// SPDX-License-Identifier: GPL-3.0-or-later
#include "BinaryReaders.h"
#include "MessageText.h"
#include "RecordingParsing.h"
#include "RecordingReader.h"

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

using namespace recording_detail;

namespace {

// At most this many samples per byte of the file; real data compress far less.
constexpr std::int64_t NwbSamplesPerByte = 32;

// Debian's HDF5 is built without thread safety: one reader at a time in this process.
std::mutex hdf5Lock;

// Owns one HDF5 identifier together with the function that closes it, since each kind of object
// has its own. A negative identifier is HDF5's sign of a failed call: the handle then tests false
// and closes nothing, so the result of an open can be wrapped before it is checked.
class Handle
{
public:
    Handle(hid_t id, herr_t (*close)(hid_t))
        : id(id)
        , close(close)
    { }
    // A copy would close the same identifier twice. Declaring these also rules out moves, so a
    // handle stays in the scope that opened it.
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (id >= 0)
            close(id);
    }
    explicit operator bool() const { return id >= 0; }
    hid_t get() const { return id; }

private:
    hid_t id;
    herr_t (*close)(hid_t);
};

// HDF5 prints its error stack to stderr by default; a bad file is reported by us, in one line.
class QuietErrors
{
public:
    QuietErrors()
    {
        // The current handler is saved before it is switched off, so that the destructor can put
        // it back.
        H5Eget_auto2(H5E_DEFAULT, &func, &data);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;
    ~QuietErrors() { H5Eset_auto2(H5E_DEFAULT, func, data); }

private:
    H5E_auto2_t func = nullptr;
    void *data = nullptr;
};

// The first external link met on the way (a link into another file): never followed, since a
// recording names its own data and a link may lead anywhere on the machine. Under hdf5Lock.
std::string externalLink;

// Whether location holds a link `name` within the file; an external one is noted above and not
// there for the reader.
bool Exists(hid_t location, const char *name)
{
    // Zero means no such link and a negative value means the lookup failed, as it does when a
    // group on the way is absent. Both count as not there.
    if (H5Lexists(location, name, H5P_DEFAULT) <= 0)
        return false;
    H5L_info_t info {};
    if (H5Lget_info(location, name, &info, H5P_DEFAULT) < 0)
        return false;
    // The type is taken from the link itself, before anything opens the object behind it, because
    // opening would follow the link. Only the first name is kept, for the one message that
    // SpikariumReadNwbRecording gives.
    if (info.type == H5L_TYPE_EXTERNAL) {
        if (externalLink.empty())
            externalLink = name;
        return false;
    }
    return true;
}

// An attribute of one value, with its type: open, or not there (its handles invalid).
struct ScalarAttribute
{
    // The type and the space are asked for only if the attribute opened; otherwise they get -1 as
    // well and the whole object tests false.
    ScalarAttribute(hid_t object, const char *name)
        : attribute(H5Aexists(object, name) > 0 ? H5Aopen(object, name, H5P_DEFAULT) : -1, H5Aclose)
        , type(attribute ? H5Aget_type(attribute.get()) : -1, H5Tclose)
        , space(attribute ? H5Aget_space(attribute.get()) : -1, H5Sclose)
    { }
    explicit operator bool() const
    {
        // An array attribute fails here, which matters to the readers below: they pass H5Aread
        // room for a single value.
        return type && space && H5Sget_simple_extent_npoints(space.get()) == 1;
    }

    // The order of these members is the order of their construction: type and space are made from
    // attribute, so it must stay first.
    Handle attribute;
    Handle type;
    Handle space;
};

// Reads both ways HDF5 stores a string. Nothing is returned for an attribute that is absent, holds
// several values, is not a string or cannot be read, so a caller that must tell absent from
// unusable asks H5Aexists as well.
std::optional<std::string> StringAttribute(hid_t object, const char *name)
{
    const ScalarAttribute scalar(object, name);
    if (!scalar || H5Tget_class(scalar.type.get()) != H5T_STRING)
        return std::nullopt;
    const Handle &attribute = scalar.attribute;
    const Handle &type = scalar.type;
    if (H5Tis_variable_str(type.get()) > 0) {
        // For a string of variable length HDF5 allocates the text and hands back a pointer. The
        // memory type takes over the character set of the stored type, since HDF5 does not convert
        // between sets.
        Handle memory(H5Tcopy(H5T_C_S1), H5Tclose);
        H5Tset_size(memory.get(), H5T_VARIABLE);
        H5Tset_cset(memory.get(), H5Tget_cset(type.get()));
        char *text = nullptr;
        if (H5Aread(attribute.get(), memory.get(), &text) < 0 || !text)
            return std::nullopt;
        // The copy is made before the buffer goes back to HDF5, whose own allocator must free it.
        // At most 4096 bytes are taken.
        std::string value(text, strnlen(text, 4096));
        H5free_memory(text);
        return value;
    }
    // For a string of fixed length the size is the file's claim, so it is bounded before a buffer
    // of that size is made.
    const std::size_t size = H5Tget_size(type.get());
    if (size == 0 || size > 4096)
        return std::nullopt;
    std::string value(size, '\0');
    if (H5Aread(attribute.get(), type.get(), value.data()) < 0)
        return std::nullopt;
    // The stored text may be padded with zeros or fill its field with no terminator; strnlen ends
    // it correctly in both cases.
    value.resize(strnlen(value.c_str(), size));
    return value;
}

std::optional<double> NumberAttribute(hid_t object, const char *name)
{
    const ScalarAttribute scalar(object, name);
    if (!scalar)
        return std::nullopt;
    const H5T_class_t kind = H5Tget_class(scalar.type.get());
    if (kind != H5T_INTEGER && kind != H5T_FLOAT)
        return std::nullopt;
    double value = 0;
    // HDF5 converts an integer or a float of whatever width and byte order to a native double
    // while reading.
    if (H5Aread(scalar.attribute.get(), H5T_NATIVE_DOUBLE, &value) < 0)
        return std::nullopt;
    return value;
}

// A number the series gives in attribute `name` of object, or `fallback` where it gives none: a
// value that is not a number, not finite or (with positive) not above 0 fails with one line
// naming the field and the value.
std::optional<double> NumberField(hid_t object, const char *name, double fallback, bool positive,
                                  const std::string &where, std::string *error)
{
    // Only an absent attribute gets the fallback. One that is there but unusable is an error
    // below, as data scaled by a silent default would look valid and be wrong.
    if (H5Aexists(object, name) <= 0)
        return fallback;
    const std::optional<double> value = NumberAttribute(object, name);
    if (!value) {
        *error = where + ": \"" + name + "\" is not a number";
        return std::nullopt;
    }
    if (!std::isfinite(*value) || (positive && !(*value > 0))) {
        *error = where + ": \"" + name + "\" is " + ValueText(*value) + ", expected a "
            + (positive ? "positive " : "") + "finite number";
        return std::nullopt;
    }
    return value;
}

// A numeric dataset of one dimension (or n x 1), read as float, at most `limit` values.
std::optional<std::vector<float>> ReadVector(hid_t dataset, std::int64_t limit, std::string *error)
{
    Handle type(H5Dget_type(dataset), H5Tclose);
    Handle space(H5Dget_space(dataset), H5Sclose);
    if (!type || !space) {
        *error = "cannot be read";
        return std::nullopt;
    }
    const H5T_class_t kind = H5Tget_class(type.get());
    if (kind != H5T_INTEGER && kind != H5T_FLOAT) {
        *error = "does not hold numbers";
        return std::nullopt;
    }
    const int rank = H5Sget_simple_extent_ndims(space.get());
    hsize_t dims[2] = {0, 0};
    // The rank is tested first because H5Sget_simple_extent_dims writes one entry per dimension
    // and dims has room for two. A scalar, of rank 0, is refused too.
    if (rank < 1 || rank > 2 || H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0
        || (rank == 2 && dims[1] != 1)) {
        *error = "must have one dimension";
        return std::nullopt;
    }
    // The declared size is checked before the vector is allocated. The limit must not be negative,
    // since the comparison is unsigned; ReadAll keeps it so by never letting a series exceed what
    // is left.
    if (dims[0] > hsize_t(limit)) {
        *error = "declares " + std::to_string(dims[0])
            + " samples, more than a recording (or a file of its size) may hold";
        return std::nullopt;
    }
    std::vector<float> values(static_cast<std::size_t>(dims[0]));
    if (!values.empty()
        && H5Dread(dataset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) {
        *error = "cannot be read";
        return std::nullopt;
    }
    return values;
}

// Collects the names first, so the groups are opened outside the iteration. They come in
// increasing order of name, on which the pairing of unnumbered sweeps and stimuli in ReadNwbFile
// relies.
std::vector<std::string> Children(hid_t group)
{
    std::vector<std::string> names;
    H5Literate(
        group, H5_INDEX_NAME, H5_ITER_INC, nullptr,
        [](hid_t, const char *name, const H5L_info_t *, void *out) -> herr_t {
            auto *list = static_cast<std::vector<std::string> *>(out);
            // A positive return ends the iteration early without being an error.
            if (list->size() > std::size_t(RecordingMaxSweeps) * 4)
                return 1; // enough: more than any recording may hold
            list->emplace_back(name);
            return 0;
        },
        &names);
    return names;
}

// One series after all conversions: both times are in milliseconds whatever the file used, and
// there are at least two values. A missing sweepNumber is kept apart from 0, because it decides
// how the series is paired.
struct Series
{
    std::string name;
    std::optional<int> sweepNumber;
    double startMs = 0;
    double intervalMs = 0;
    std::vector<float> values; // mV or pA
};

// One *ClampSeries group: its data converted to `quantity`, its time base and sweep number.
std::optional<Series> ReadSeries(hid_t group, const std::string &name, Quantity quantity,
                                 const char *defaultUnit, std::int64_t budget, std::string *error)
{
    Series series;
    series.name = CleanName(name);
    const std::string where = "\"" + CleanName(name) + "\"";
    if (!Exists(group, "data")) {
        *error = where + " has no data";
        return std::nullopt;
    }
    Handle data(H5Dopen2(group, "data", H5P_DEFAULT), H5Dclose);
    if (!data) {
        *error = where + ": its data is not a dataset";
        return std::nullopt;
    }
    std::string why;
    std::optional<std::vector<float>> raw = ReadVector(data.get(), budget, &why);
    if (!raw) {
        *error = where + ": its data " + why;
        return std::nullopt;
    }
    // Later steps count on this: OnGrid takes the size minus one, and the timestamps need a first
    // entry.
    if (raw->size() < 2) {
        *error = where + " holds fewer than 2 samples";
        return std::nullopt;
    }
    const std::optional<std::string> givenUnit = StringAttribute(data.get(), "unit");
    // A unit that is present but unreadable must not pass for a missing one, which would get the
    // default.
    if (!givenUnit && H5Aexists(data.get(), "unit") > 0) {
        *error = where + ": the unit is not a text of at most 4096 bytes";
        return std::nullopt;
    }
    const std::string unitText = givenUnit.value_or(defaultUnit);
    const std::optional<UnitScale> unit = ParseUnit(unitText);
    // The quantity must fit as well, so that a series of currents under a voltage type is refused
    // rather than relabelled.
    if (!unit || unit->quantity != quantity) {
        *error = where + ": the unit \"" + CleanName(unitText) + "\" is not one of "
            + (quantity == Quantity::Voltage ? "volts, V, mV" : "amperes, A, nA, pA");
        return std::nullopt;
    }
    const std::optional<double> conversionField
        = NumberField(data.get(), "conversion", 1.0, true, where, error);
    if (!conversionField)
        return std::nullopt;
    const std::optional<double> offsetField
        = NumberField(data.get(), "offset", 0.0, false, where, error);
    if (!offsetField)
        return std::nullopt;
    const double conversion = *conversionField, offset = *offsetField;
    series.values.resize(raw->size());
    for (std::size_t i = 0; i < raw->size(); ++i) {
        // The offset is given in the series' unit, so it is added after the conversion and before
        // the scale to mV or pA. A raw -650 with conversion 0.0001, offset 0 and volts gives
        // -0.065 V, thus -65 mV.
        const double value = ((*raw)[i] * conversion + offset) * unit->scale;
        // The bound lies just below the largest float, about 3.4e38, so the narrowing that follows
        // stays finite.
        if (!std::isfinite(value) || std::fabs(value) > 3.0e38) {
            *error = where + ": a value is not a finite number";
            return std::nullopt;
        }
        series.values[i] = float(value);
    }

    // A starting_time takes precedence: where it exists, timestamps are not looked at, even if it
    // turns out to be unusable.
    if (Exists(group, "starting_time")) {
        Handle start(H5Dopen2(group, "starting_time", H5P_DEFAULT), H5Dclose);
        bool read = false;
        double t0Value = 0;
        if (start) {
            Handle space(H5Dget_space(start.get()), H5Sclose);
            // The count is checked before the read because t0Value has room for one number only.
            read = space && H5Sget_simple_extent_npoints(space.get()) == 1
                && H5Dread(start.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &t0Value)
                    >= 0;
        }
        const std::optional<double> rate
            = start ? NumberAttribute(start.get(), "rate") : std::nullopt;
        if (!read || !rate) {
            *error = where + ": starting_time must be a number with a rate above 0 Hz";
            return std::nullopt;
        }
        if (!std::isfinite(t0Value) || t0Value < 0) {
            *error = where + ": starting_time is " + ValueText(t0Value)
                + " s, expected a finite time of 0 or more";
            return std::nullopt;
        }
        if (!std::isfinite(*rate) || !(*rate > 0) || *rate > 1e9) {
            *error = where + ": the rate of starting_time is " + ValueText(*rate)
                + " Hz, expected a finite rate above 0 Hz (at most 1 GHz)";
            return std::nullopt;
        }
        // Seconds and hertz become milliseconds: a start of 2 s at 20000 Hz gives 2000 ms and an
        // interval of 0.05 ms.
        series.startMs = t0Value * 1000.0;
        series.intervalMs = 1000.0 / *rate;
    } else if (Exists(group, "timestamps")) {
        Handle stamps(H5Dopen2(group, "timestamps", H5P_DEFAULT), H5Dclose);
        std::vector<double> seconds;
        if (stamps) {
            Handle space(H5Dget_space(stamps.get()), H5Sclose);
            // The -1 for a failed space can never equal the sample count, so it ends in the same
            // error as a wrong number of timestamps.
            const hssize_t n = space ? H5Sget_simple_extent_npoints(space.get()) : -1;
            if (n == hssize_t(raw->size())) {
                seconds.resize(std::size_t(n));
                if (H5Dread(stamps.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                            seconds.data())
                    < 0)
                    seconds.clear();
            }
        }
        if (seconds.size() != raw->size()) {
            *error = where + ": timestamps must give one time per sample";
            return std::nullopt;
        }
        for (double &t : seconds)
            t *= 1000.0;
        // Only one interval is kept for a series, so the timestamps must be evenly spaced; why
        // says how they are not.
        const std::optional<double> interval = UniformInterval(seconds, &why);
        if (!interval) {
            *error = where + ": " + why;
            return std::nullopt;
        }
        series.startMs = seconds.front();
        series.intervalMs = *interval;
    } else {
        *error = where + " has neither starting_time nor timestamps";
        return std::nullopt;
    }

    if (const std::optional<double> number = NumberAttribute(group, "sweep_number")) {
        // The first test is negated so that NaN fails it. The upper bound keeps the cast to int in
        // range, and the comparison with floor refuses fractions such as 2.5.
        if (!(*number >= 0) || *number > 1e9 || *number != std::floor(*number)) {
            *error = where + ": sweep_number must be a whole number";
            return std::nullopt;
        }
        series.sweepNumber = int(*number);
    }
    return series;
}

// Every group under `path` of the neurodata type `type`.
std::optional<std::vector<Series>> ReadAll(hid_t file, const char *path, const char *type,
                                           Quantity quantity, const char *defaultUnit,
                                           std::int64_t sampleLimit, std::int64_t *samples,
                                           std::string *error)
{
    std::vector<Series> all;
    // A path that is not there gives an empty list, not an error. The caller decides: no sweeps is
    // a failure, no stimuli is allowed.
    if (!Exists(file, path))
        return all;
    Handle group(H5Gopen2(file, path, H5P_DEFAULT), H5Gclose);
    if (!group)
        return all;
    for (const std::string &name : Children(group.get())) {
        // Each child is checked for an external link before H5Oget_info_by_name, which would
        // follow it.
        if (!Exists(group.get(), name.c_str()))
            continue;
        H5O_info_t info {};
        if (H5Oget_info_by_name(group.get(), name.c_str(), &info, H5P_DEFAULT) < 0
            || info.type != H5O_TYPE_GROUP)
            continue;
        Handle child(H5Gopen2(group.get(), name.c_str(), H5P_DEFAULT), H5Gclose);
        // A group without the attribute is skipped too, since an empty optional differs from every
        // string.
        if (!child || StringAttribute(child.get(), "neurodata_type") != std::string(type))
            continue;
        if (int(all.size()) >= RecordingMaxSweeps) {
            *error = std::string("more than 10000 series under ") + path;
            return std::nullopt;
        }
        // Two limits apply: what the recording may still hold after the series already read, and
        // what a file of this size can plausibly store. The first shrinks with each series, the
        // second is the same for each.
        std::optional<Series> series
            = ReadSeries(child.get(), name, quantity, defaultUnit,
                         std::min(RecordingMaxSamples - *samples, sampleLimit), error);
        if (!series)
            return std::nullopt;
        *samples += std::int64_t(series->values.size());
        all.push_back(std::move(*series));
    }
    return all;
}

// The stimulus on the sweep's samples: taken as it is on the same grid, else interpolated
// linearly (holding its first and last values beyond its ends).
std::vector<float> OnGrid(const Series &stimulus, const Series &sweep)
{
    // Exact equality is enough to take the short way; grids that differ by a rounding error are
    // interpolated, with nearly the same result.
    if (stimulus.intervalMs == sweep.intervalMs && stimulus.startMs == sweep.startMs)
        return stimulus.values;
    std::vector<float> values(sweep.values.size());
    const std::size_t last = stimulus.values.size() - 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each time is computed from the index, not by adding up intervals, so rounding errors do
        // not grow along the sweep.
        const double t = sweep.startMs + double(i) * sweep.intervalMs;
        // The position in stimulus samples. With both starting at 0, a stimulus every 0.1 ms and a
        // sweep every 0.05 ms, sample 3 lies at 0.15 ms: x is 1.5, k is 1, f is 0.5, and the value
        // is midway between stimulus samples 1 and 2.
        const double x = (t - stimulus.startMs) / stimulus.intervalMs;
        if (!(x > 0)) {
            values[i] = stimulus.values.front();
        } else if (x >= double(last)) {
            values[i] = stimulus.values[last];
        } else {
            const std::size_t k = std::size_t(x);
            const double f = x - double(k);
            values[i]
                = float(stimulus.values[k] + f * (stimulus.values[k + 1] - stimulus.values[k]));
        }
    }
    return values;
}

} // namespace

namespace {

// Declared ahead for the entry point, which holds hdf5Lock around the call; it must not run
// without that lock.
RecordingReadResult ReadNwbFile(const std::string &path, const RecordingProgress &progress);

} // namespace

RecordingReadResult SpikariumReadNwbRecording(const std::string &path,
                                              const RecordingProgress &progress)
{
    const std::lock_guard<std::mutex> lock(hdf5Lock);
    // The note is a global and would otherwise carry over from an earlier file in the same
    // process.
    externalLink.clear();
    RecordingReadResult result = ReadNwbFile(path, progress);
    // An external link overrides whatever came back. It was treated as absent, so a failure may
    // only be its consequence, and a success may lack the data it stood for.
    if (!externalLink.empty())
        return Failure(QuoteForMessage(externalLink, 80)
                       + " is a link into another file, which is not followed");
    return result;
}

namespace {

RecordingReadResult ReadNwbFile(const std::string &path, const RecordingProgress &progress)
{
    // Made before the handles, hence destroyed after them: errors while closing stay quiet too.
    const QuietErrors quiet;
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return Failure(std::string("cannot be read: ") + std::strerror(errno));
    // A dataset of a fill value, or one compressed past belief, declares far more samples than
    // its file stores: its size is checked against the file's before anything is read.
    const std::int64_t sampleLimit = NwbSamplesPerByte * std::int64_t(info.st_size) + (1 << 20);
    if (H5Fis_hdf5(path.c_str()) <= 0)
        return Failure("is not an HDF5 file (NWB 2 files are)");
    Handle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file)
        return Failure("is an HDF5 file that cannot be opened (damaged or truncated?)");

    std::string error;
    // Runs on through both calls of ReadAll, so sweeps and stimuli share one allowance of samples.
    std::int64_t samples = 0;
    std::optional<std::vector<Series>> sweeps
        = ReadAll(file.get(), "acquisition", "CurrentClampSeries", Quantity::Voltage, "volts",
                  sampleLimit, &samples, &error);
    if (!sweeps)
        return Failure(error);
    if (sweeps->empty())
        return Failure("holds no CurrentClampSeries under /acquisition");
    // An empty progress function is not called; one that returns false cancels the reading.
    if (progress && !progress(0.6))
        return Failure("reading cancelled");
    std::optional<std::vector<Series>> stimuli
        = ReadAll(file.get(), "stimulus/presentation", "CurrentClampStimulusSeries",
                  Quantity::Current, "amperes", sampleLimit, &samples, &error);
    if (!stimuli)
        return Failure(error);
    if (progress && !progress(0.9))
        return Failure("reading cancelled");

    // Matched by sweep number where both carry one, the rest in order of name.
    std::vector<const Series *> match(sweeps->size(), nullptr);
    std::vector<bool> used(stimuli->size(), false);
    // First pass, by number. Each stimulus is used once, so sweeps that repeat a number take its
    // stimuli in turn. With sweeps 3, unnumbered and 7 and stimuli 7 and unnumbered, sweep 7 gets
    // the first stimulus here, the second pass gives the other to the unnumbered sweep, and sweep
    // 3 has none.
    for (std::size_t s = 0; s < sweeps->size(); ++s) {
        if (!(*sweeps)[s].sweepNumber)
            continue;
        for (std::size_t k = 0; k < stimuli->size(); ++k) {
            if (!used[k] && (*stimuli)[k].sweepNumber == (*sweeps)[s].sweepNumber) {
                match[s] = &(*stimuli)[k];
                used[k] = true;
                break;
            }
        }
    }
    std::size_t next = 0;
    for (std::size_t s = 0; s < sweeps->size(); ++s) {
        // A numbered sweep that found no partner stays without one: giving it an unnumbered
        // stimulus would be a guess.
        if (match[s] || (*sweeps)[s].sweepNumber)
            continue;
        // next only moves forward, which pairs the unnumbered of both lists in order.
        while (next < stimuli->size() && (used[next] || (*stimuli)[next].sweepNumber))
            ++next;
        if (next < stimuli->size()) {
            match[s] = &(*stimuli)[next];
            used[next++] = true;
        }
    }

    RecordingFile recording;
    recording.format = "NWB";
    recording.channels.push_back({"membrane potential", "mV", Quantity::Voltage});
    // The channel list holds for the whole recording, so one matched sweep is enough to add the
    // stimulus. A sweep without a match then keeps an empty second channel.
    const bool anyStimulus = std::any_of(match.begin(), match.end(), [](auto *m) { return m; });
    if (anyStimulus)
        recording.channels.push_back({"stimulus", "pA", Quantity::Current});
    for (std::size_t s = 0; s < sweeps->size(); ++s) {
        Series &series = (*sweeps)[s];
        RecordingFileSweep sweep;
        // Without a number of its own a sweep gets its position in the list, from 0.
        sweep.number = series.sweepNumber.value_or(int(s));
        sweep.intervalMs = series.intervalMs;
        sweep.startMs = series.startMs;
        sweep.channels.resize(recording.channels.size());
        // Must come before the move below, since OnGrid takes the length of its result from the
        // sweep's values.
        if (match[s])
            sweep.channels[1] = OnGrid(*match[s], series);
        sweep.channels[0] = std::move(series.values);
        recording.sweeps.push_back(std::move(sweep));
    }
    RecordingReadResult result;
    result.file = std::move(recording);
    return result;
}

} // namespace
