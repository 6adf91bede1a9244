// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Recording.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What an ABF 2 file's own header says, read from the format's public description: enough to
// check the numbers libbiosig reports (sweeps, sampling interval, units) and to recover what it
// does not report at all, the stimulus' epoch table.
//
// Layout (little-endian): a 512-byte block 0 with the signature "ABF2", lActualEpisodes (u32 at
// 12), nDataFormat (u16 at 30) and the section map from byte 76, 16 bytes a section (block index
// u32, bytes per entry u32, entries i64; a block is 512 bytes). Sections read here: protocol
// (fADCSequenceInterval f32 at 2, in µs per channel; lNumSamplesPerEpisode i32 at 22, over all
// channels), ADC (per channel: nADCNum i16 at 0, lADCChannelNameIndex i32 at 74, lADCUnitsIndex
// i32 at 78), DAC (per output: nDACNum i16 at 0, fDACHoldingLevel f32 at 12,
// lDACChannelNameIndex i32 at 24, lDACChannelUnitsIndex i32 at 28, nWaveformEnable i16 at 40,
// nWaveformSource i16 at 42, 1 = the epoch table), epochs per DAC (nEpochNum i16 at 0, nDACNum
// i16 at 2, nEpochType i16 at 4 (0 off, 1 step), fEpochInitLevel f32 at 6, fEpochLevelInc f32 at
// 10, lEpochInitDuration i32 at 14, lEpochDurationInc i32 at 18, durations in samples of one
// channel) and the strings (indexed from 1 after the last double NUL of the first entry).
//
// The epochs follow one another from the end of a holding stretch of 1/64 of the sweep's samples
// (integer division); before and after them the output is at its holding level.

struct AbfHeader
{
    std::int64_t episodes = 0; // lActualEpisodes
    double sampleIntervalMs = 0; // per channel
    std::int64_t samplesPerEpisode = 0; // per channel
    std::vector<std::string> adcNames;
    std::vector<std::string> adcUnits;
    // The DAC whose waveform is the epoch table, when it is a current of steps only.
    std::string stimulusName;
    std::optional<RecordedStimulusTable> stimulus;
};

// The header of an ABF 2 file; nullopt when the file is not one, or its header is damaged
// (*error says why). A table with other than step epochs, or a DAC in other units than a
// current's, gives no stimulus.
std::optional<AbfHeader> ReadAbfHeader(const std::string &path, std::string *error);

// The current of family sweep `sweep` sample by sample (pA) from a step table: holding, then the
// epochs one after another, then holding.
std::vector<float> StimulusSamples(const RecordedStimulusTable &table, int sweep,
                                   std::size_t samples, double intervalMs);
