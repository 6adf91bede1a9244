// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Recordings of real cells: current-clamp sweeps read from a file, with units converted from what
// the file says to mV (potentials), pA (currents) and ms (times), so that a file in V, A and s
// gives the same numbers as one in mV, pA and ms.
//
// A recording is two steps. A reader (RecordingReader.h in io) reads everything the file holds
// into a RecordingFile (all channels of all sweeps), which is what the chooser shows (Summarize);
// SelectRecording then takes the sweeps, the voltage channel and the stimulus channel the user
// chose into a Recording, the form the comparison, the overlay and the protocol work with.
//
// Plain data and standard C++ only, so that the analysis uses recordings without the readers'
// libraries.

// What a channel measures, by its unit: a Voltage channel's samples are in mV, a Current
// channel's in pA; Other channels keep the file's numbers and unit.
enum class Quantity { Voltage, Current, Time, Other };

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
