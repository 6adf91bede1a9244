// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Recording.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Reading a recording file into a RecordingFile (Recording.h).
//
// Files are untrusted: every reader checks sizes against the limits below before it allocates,
// validates every value into a copy, and either returns the whole file or one line saying what is
// wrong (prefixed by the file's name by ReadRecording). Nothing is ever half read.

// A unit as a file writes it: V, mV, uV/µV, A, mA, uA/µA, nA, pA, fA, s, ms, us/µs, and NWB's words
// (volts, amperes, seconds, also singular). scale converts the file's numbers to mV, pA or ms.
struct UnitScale
{
    Quantity quantity = Quantity::Other;
    double scale = 1;
};
std::optional<UnitScale> ParseUnit(std::string_view unit);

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

// The one entry point: chooses the reader by the file's content (ABF's, ATF's and HDF5's
// signatures, a CSV header) and then its extension; our own readers read their formats (ABF 1 and
// 2, ATF, CSV, NWB) and nothing else is tried on a file of theirs, so a file with an ABF signature
// that our reader refuses is refused with its reason. libbiosig serves the binary formats we do
// not read ourselves. NWB and libbiosig's formats are read in a bounded child process
// (IsolatedRead.h): both libraries crash on some damaged files. What any reader returns is checked
// for what no cell's recording holds (Implausible in RecordingParsing.h). On failure error is one
// line naming the file and what is wrong, e.g. "'cell.csv': line 7: the time must increase within
// a sweep".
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
//
// Read by the program's part spikarium_readers (src/readers, with HDF5), loaded the first time a
// file needs it: see BinaryReader below.

// ABF 1 and 2 by their own headers (AbfHeader.h), gap-free and episodic: the channels in the
// header's units, one sweep per episode, the epoch table as a stimulus channel
// "<DAC name> (epoch table)" in pA and the file's stimulusTable. No library is involved.
RecordingReadResult ReadAbfRecording(const std::string &path,
                                     const RecordingProgress &progress = {});

// GDF, EDF and the other formats libbiosig reads: channels with the units libbiosig reports,
// sweeps split at its segment-break events (0x7ffe), else one sweep. A file with an ABF
// signature goes to ReadAbfRecording instead, never to libbiosig.
//
// Read by the program's part spikarium_readers (with libbiosig), as NWB is.
//
// The entry points of that part, each a reader of one kind of file, found by name.
using BinaryReader
    = RecordingReadResult (*)(const std::string &path, const RecordingProgress &progress);
inline constexpr const char *ReadersPart = "spikarium_readers";
inline constexpr const char *NwbReaderSymbol = "SpikariumReadNwbRecording";
inline constexpr const char *BiosigReaderSymbol = "SpikariumReadBiosigRecording";
