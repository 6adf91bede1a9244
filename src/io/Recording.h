// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Recordings of real cells: current-clamp sweeps read from a file, with units converted from what
// the file says to mV (potentials), pA (currents) and ms (times), so that a file in V, A and s
// gives the same numbers as one in mV, pA and ms.
//
// Reading is two steps. ReadRecording reads everything the file holds into a RecordingFile (all
// channels of all sweeps), which is what the chooser shows (Summarize); SelectRecording then takes
// the sweeps, the voltage channel and the stimulus channel the user chose into a Recording, the
// form the comparison, the overlay and the protocol work with.
//
// Files are untrusted: every reader checks sizes against the limits below before it allocates,
// validates every value into a copy, and either returns the whole file or one line saying what is
// wrong (prefixed by the file's name by ReadRecording). Nothing is ever half read.

// What a channel measures, by its unit: a Voltage channel's samples are in mV, a Current
// channel's in pA; Other channels keep the file's numbers and unit.
enum class Quantity { Voltage, Current, Time, Other };

// A unit as a file writes it: V, mV, uV/µV, A, mA, uA/µA, nA, pA, fA, s, ms, us/µs, and NWB's words
// (volts, amperes, seconds, also singular). scale converts the file's numbers to mV, pA or ms.
struct UnitScale
{
    Quantity quantity = Quantity::Other;
    double scale = 1;
};
std::optional<UnitScale> ParseUnit(std::string_view unit);

struct RecordingChannel
{
    std::string name;
    std::string unit; // as the file writes it
    Quantity quantity = Quantity::Other;

    bool operator==(const RecordingChannel &o) const
    {
        return name == o.name && unit == o.unit && quantity == o.quantity;
    }
};

// One sweep of a file: every channel sampled on one uniform grid.
struct RecordingFileSweep
{
    int number = 0; // as the file numbers it (CSV's sweep column, NWB's sweep_number), else from 0
    double intervalMs = 0; // sampling interval
    double startMs = 0; // time of the first sample on the file's clock
    // Samples per channel (index as RecordingFile::channels), converted; a channel the sweep
    // lacks (an NWB sweep without a stimulus series) is empty.
    std::vector<std::vector<float>> channels;

    std::size_t Length() const; // samples of its longest channel
};

// A step epoch of the stimulus as the acquisition software's protocol table describes it: in
// family sweep n the level is levelPa + n * levelDeltaPa and the duration durationMs + n *
// durationDeltaMs; an epoch starts where the one before it ends.
struct RecordedStepEpoch
{
    double startMs = 0; // in the first sweep
    double durationMs = 0;
    double durationDeltaMs = 0;
    double levelPa = 0;
    double levelDeltaPa = 0;
};

// The stimulus table of a file whose format stores one (ABF's epoch table): what a step family
// really was, without guessing it from the samples.
struct RecordedStimulusTable
{
    double holdingPa = 0;
    std::vector<RecordedStepEpoch> epochs;
};

struct RecordingFile
{
    std::string format; // "CSV", "ATF", "NWB", or the name libbiosig gives the format
    std::vector<RecordingChannel> channels;
    std::vector<RecordingFileSweep> sweeps;
    std::optional<RecordedStimulusTable> stimulusTable;
    int stimulusTableChannel = -1; // the channel whose samples the table gives
    // Where the reader corrected what a library reported by the file's own header, one line each
    // (for the chooser to show).
    std::vector<std::string> notes;
};

// What the chooser shows.
struct RecordingSummary
{
    std::string format;
    int sweeps = 0;
    std::vector<RecordingChannel> channels;
    double sampleRateHz = 0; // of the first sweep
    bool uniformRate = true; // all sweeps share it
    double sweepDurationMs = 0; // the longest sweep: samples x interval
    double totalDurationMs = 0; // all sweeps
};
RecordingSummary Summarize(const RecordingFile &file);

// One recorded sweep as the comparison and the chart use it.
struct RecordedSweep
{
    int number = 0;
    double intervalMs = 0;
    double startMs = 0;
    std::vector<float> voltageMv;
    std::vector<float> stimulusPa; // empty without a stimulus channel; else as long as voltageMv

    double DurationMs() const { return double(voltageMv.size()) * intervalMs; }
};

struct Recording
{
    std::string format;
    std::string voltageChannel; // names, for captions and legends
    std::string stimulusChannel; // empty without one
    std::vector<RecordedSweep> sweeps;
    // Only when the chosen stimulus channel is the one the table gives.
    std::optional<RecordedStimulusTable> stimulusTable;
};

// Which sweeps (indices into RecordingFile::sweeps; empty = all) and channels (indices into
// RecordingFile::channels; stimulus -1 = none) to take.
struct RecordingChoice
{
    std::vector<int> sweeps;
    int voltageChannel = -1;
    int stimulusChannel = -1;
};

// The first voltage channel and the first current channel (the channel of the stimulus table
// where the file has one), all sweeps. voltageChannel stays -1
// when the file has no voltage channel.
RecordingChoice DefaultChoice(const RecordingFile &file);

// The chosen sweeps and channels. Fails (one line in error) when the voltage channel is not a
// voltage, the stimulus not a current, an index is out of range, or a chosen sweep lacks the
// voltage. A sweep lacking the stimulus keeps an empty stimulus.
std::optional<Recording> SelectRecording(const RecordingFile &file, const RecordingChoice &choice,
                                         std::string *error = nullptr);

// ---- reading

// Limits on what any reader accepts, checked before memory is taken.
constexpr std::int64_t RecordingMaxFileBytes = std::int64_t(1) << 30; // 1 GiB
constexpr std::int64_t RecordingMaxSamples = 200'000'000; // over all channels and sweeps
constexpr int RecordingMaxSweeps = 10'000;
constexpr int RecordingMaxChannels = 64;

// Called now and then with the fraction read so far (0..1); returning false cancels the read,
// which then fails with "reading cancelled".
using RecordingProgress = std::function<bool(double fraction)>;

struct RecordingReadResult
{
    std::optional<RecordingFile> file;
    std::string error; // empty exactly when file holds a recording
};

// The one entry point: chooses the reader by the file's content (ATF's and HDF5's signatures, a
// CSV header) and then its extension, and falls back to libbiosig for the binary formats of
// electrophysiology (ABF 1 and 2 among them). NWB and libbiosig's formats are read in a child
// process (IsolatedRead.h): both libraries crash on some damaged files. On failure error is one
// line naming the file and what is wrong, e.g. "'cell.csv': line 7: the time must increase
// within a sweep".
RecordingReadResult ReadRecording(const std::string &path, const RecordingProgress &progress = {});

// The readers by format, for the tests and the fuzz targets, in this process. Their errors do not
// name the file.
//
// CSV: a header line naming the columns, then one row per sample, comma-separated:
//   [sweep,]t_<unit>,v_<unit>[,I_<unit>]   e.g. t_ms,v_mV or sweep,t_s,v_V,I_A
// sweep is a whole number 0..999999 for each row, the rows of one sweep together (without the
// column, all rows are one sweep). Within a sweep t increases with near-uniform spacing: every
// step within 1 % of the sweep's mean step; a sweep holds at least 2 rows. Values are finite
// decimal numbers (C locale); blanks around a field, a UTF-8 byte-order mark, CRLF line ends and
// empty lines at the end are accepted. The columns are channels "v" (voltage) and "I" (current).
RecordingReadResult ParseCsvRecording(std::string_view text,
                                      const RecordingProgress &progress = {});

// ATF (Axon Text File 1.0): "ATF" and its version, then the counts of header records and data
// columns, the header records ("Key=value", quoted), a line of quoted column titles "Name (unit)"
// and the rows, tab- or comma-separated. The first column is the time; every other column is
// one sweep of one channel: "Trace #N" in its title gives the sweep (N from 1), the header record
// "Signals=" (one entry per data column, or one cycle of them) or else the title without
// "Trace #N" names the channel, and the unit its quantity. "SweepStartTimesMS=" gives the sweeps'
// start times where present. Every sweep must have a column of every channel. All sweeps share the
// time column, which must increase near-uniformly as in CSV.
RecordingReadResult ParseAtfRecording(std::string_view text,
                                      const RecordingProgress &progress = {});

// NWB 2 (HDF5): every group under /acquisition whose neurodata_type is CurrentClampSeries is a
// sweep (channel "membrane potential"), the CurrentClampStimulusSeries under
// /stimulus/presentation its stimulus (channel "stimulus"), matched by the sweep_number
// attribute, or, where either lacks it, by order of name. Values are data x conversion + offset in
// the dataset's unit; the time is starting_time with its rate (Hz), or timestamps that are
// near-uniform. A stimulus sampled at another rate is interpolated onto the sweep's samples.
RecordingReadResult ReadNwbRecording(const std::string &path,
                                     const RecordingProgress &progress = {});

// ABF, GDF, EDF and the other formats libbiosig reads: channels with the units libbiosig reports,
// sweeps split at its segment-break events (0x7ffe), else one sweep. For ABF 1 and 2 the file's
// own header (AbfHeader.h) is read as well: its sampling interval and sweep count win where
// libbiosig differs, its units name channels libbiosig leaves without a known unit, and its epoch
// table becomes a stimulus channel "<DAC name> (epoch table)" in pA and the file's stimulusTable.
RecordingReadResult ReadBiosigRecording(const std::string &path,
                                        const RecordingProgress &progress = {});
