// SPDX-License-Identifier: GPL-3.0-or-later
#include "Recording.h"

#include <algorithm>

// Describes a loaded recording file and cuts from it the part to work with. A default choice picks
// a voltage and a stimulus channel from the channels' quantities, and a choice, that one or
// another, is then checked against the file and copied into a Recording. The copy gives each sweep
// its potential and, where a stimulus is chosen, a current of the same length. A sweep's length is
// that of its longest channel, 0 without channels, and the summary's durations rest on it.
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
        // The interval is in milliseconds: 0.1 ms gives 10000 Hz.
        const double rate = 1000.0 / sweep.intervalMs;
        // The first sweep sets the rate reported, and any later sweep with another clears the
        // uniform flag.
        if (i == 0)
            summary.sampleRateHz = rate;
        else if (rate != summary.sampleRateHz)
            summary.uniformRate = false;
        // Each sample counts for a whole interval, so 1000 samples at 0.1 ms last 100 ms. The
        // summary keeps the longest sweep and the sum of all; pauses between sweeps are not in the
        // sum.
        const double duration = double(sweep.Length()) * sweep.intervalMs;
        summary.sweepDurationMs = std::max(summary.sweepDurationMs, duration);
        summary.totalDurationMs += duration;
    }
    return summary;
}

RecordingChoice DefaultChoice(const RecordingFile &file)
{
    RecordingChoice choice;
    for (std::size_t c = 0; c < file.channels.size(); ++c) {
        // A negative index means none chosen yet, so the first channel of the right quantity wins.
        // With no potential in the file it stays negative, and SelectRecording refuses the choice.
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

std::optional<Recording> SelectRecording(const RecordingFile &file, const RecordingChoice &choice,
                                         std::string *error)
{
    // Lets each check below report and leave in one statement; a null error only loses the text.
    const auto fail = [&](std::string why) -> std::optional<Recording> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    const int channels = int(file.channels.size());
    // The range is tested before the quantity, since the index must be valid to look the channel
    // up.
    if (choice.voltageChannel < 0 || choice.voltageChannel >= channels
        || file.channels[std::size_t(choice.voltageChannel)].quantity != Quantity::Voltage)
        return fail("choose a channel of potentials (V, mV or µV) as the voltage");
    // Unlike the voltage, the stimulus may be negative, meaning none: the sweeps then keep an
    // empty current.
    if (choice.stimulusChannel >= channels
        || (choice.stimulusChannel >= 0
            && file.channels[std::size_t(choice.stimulusChannel)].quantity != Quantity::Current))
        return fail("choose a channel of currents (A, nA or pA) as the stimulus, or none");

    // An empty list stands for every sweep in file order, so the list can still be empty after the
    // fill only if the file has no sweeps.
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
        recording.stimulusChannel = file.channels[std::size_t(choice.stimulusChannel)].name;
        // The table describes one channel only. With another channel chosen it is left out, and a
        // step family must then be found in the samples.
        if (choice.stimulusChannel == file.stimulusTableChannel)
            recording.stimulusTable = file.stimulusTable;
    }
    // The sweeps are copied in the order listed, repeats included, so an index into the result is
    // a position in this list and not in the file.
    for (int index : sweeps) {
        if (index < 0 || index >= int(file.sweeps.size()))
            return fail("there is no sweep " + std::to_string(index));
        const RecordingFileSweep &from = file.sweeps[std::size_t(index)];
        RecordedSweep sweep;
        sweep.number = from.number;
        sweep.intervalMs = from.intervalMs;
        sweep.startMs = from.startMs;
        sweep.voltageMv = from.channels[std::size_t(choice.voltageChannel)];
        // Fewer than two samples span no time, so the whole selection fails, not just this sweep.
        if (sweep.voltageMv.size() < 2)
            return fail("sweep " + std::to_string(from.number) + " has no potential");
        if (choice.stimulusChannel >= 0) {
            // With 1000 potentials, 998 currents gain two copies of the last and 1200 are cut to
            // 1000. An empty current has no last value to hold and stays empty, which the protocol
            // builders report as no stimulus.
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
