// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingReader.h"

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
// u32, bytes per entry u32, entries i64; a block is 512 bytes): protocol at 76, ADC 92, DAC 108,
// epochs per DAC 156, strings 220, data 236. Read from them:
// - protocol: nOperationMode i16 at 0, fADCSequenceInterval f32 at 2 (µs per channel),
//   lNumSamplesPerEpisode i32 at 22 (over all channels), fADCRange f32 at 110, lADCResolution
//   i32 at 118;
// - ADC, per channel: nTelegraphEnable i16 at 2, fTelegraphAdditGain f32 at 6,
//   fADCProgrammableGain f32 at 28, fInstrumentScaleFactor f32 at 40, fInstrumentOffset f32 at
//   44, fSignalGain f32 at 48, fSignalOffset f32 at 52, lADCChannelNameIndex i32 at 74,
//   lADCUnitsIndex i32 at 78;
// - DAC, per output: nDACNum i16 at 0, fDACHoldingLevel f32 at 12, lDACChannelNameIndex i32 at
//   24, lDACChannelUnitsIndex i32 at 28, nWaveformEnable i16 at 40, nWaveformSource i16 at 42
//   (1 = the epoch table);
// - epochs per DAC: nDACNum i16 at 2, nEpochType i16 at 4 (0 off, 1 step), fEpochInitLevel f32
//   at 6, fEpochLevelInc f32 at 10, lEpochInitDuration i32 at 14, lEpochDurationInc i32 at 18,
//   durations in samples of one channel;
// - strings: indexed from 1 after the last double NUL of the first entry, one per NUL.
//
// The epochs follow one another from the end of a holding stretch of 1/64 of the sweep's samples
// (integer division); before and after them the output is at its holding level.

// ABF 1 (signature "ABF "), read from the same public description: one fixed header of 2048
// bytes (before version 1.6) or 6144 bytes (lHeaderSize, i32 at 2034, says which), little-endian:
// nOperationMode i16 at 8, lActualAcqLength i32 at 10 (samples over all channels),
// lActualEpisodes i32 at 16, lDataSectionPtr i32 at 40 (blocks of 512), nDataFormat i16 at 100,
// nADCNumChannels i16 at 120, fADCSampleInterval f32 at 122 (µs between multiplexed samples, so
// a channel's interval is it times the channels), lNumSamplesPerEpisode i32 at 138 (all
// channels), fADCRange f32 at 244, lADCResolution i32 at 252; by physical channel (0..15), in the
// order nADCSamplingSeq (i16 x 16 at 410) samples them: sADCChannelName 10 chars at 442,
// sADCUnits 8 chars at 602, fADCProgrammableGain at 730, fInstrumentScaleFactor at 922,
// fInstrumentOffset at 986, fSignalGain at 1050, fSignalOffset at 1114 (f32 each); by DAC (0..3):
// sDACChannelName 10 chars at 1306, sDACChannelUnits 8 chars at 1346, fDACHoldingLevel f32 at
// 1394; nActiveDACChannel i16 at 1440. The epoch table of the active DAC:
// - long header, per DAC d (0..1) and epoch e (0..9), k = 10 d + e: nWaveformEnable i16 at
//   2296 + 2d, nWaveformSource i16 at 2300 + 2d, nEpochType i16 at 2308 + 2k, fEpochInitLevel
//   f32 at 2348 + 4k, fEpochLevelInc f32 at 2428 + 4k, lEpochInitDuration i32 at 2508 + 4k,
//   lEpochDurationInc i32 at 2588 + 4k;
// - short header, the active DAC's only: nWaveformSource i16 at 1438, nEpochType i16 at
//   1444 + 2e, fEpochInitLevel f32 at 1464 + 4e, fEpochLevelInc f32 at 1504 + 4e,
//   nEpochInitDuration i16 at 1544 + 2e, nEpochDurationInc i16 at 1564 + 2e.
// Durations count samples of one channel, and the epochs follow the holding stretch of 1/64 of
// the sweep as in ABF 2. Telegraphed gains (an extended group) are not applied.

struct AbfHeader
{
    int version = 2; // 1 or 2
    int operationMode = 0; // nOperationMode: 3 gap-free, 5 episodic with sweeps of equal length
    std::int64_t episodes = 0; // lActualEpisodes
    double sampleIntervalMs = 0; // per channel
    std::int64_t samplesPerEpisode = 0; // per channel
    std::vector<std::string> adcNames;
    std::vector<std::string> adcUnits;
    // The data: nDataFormat (0 16-bit integers, 1 32-bit floats), interleaved channel by channel
    // in the order of the ADC section; a channel's value is raw / (fInstrumentScaleFactor x
    // fSignalGain x fADCProgrammableGain x fTelegraphAdditGain where nTelegraphEnable) x
    // fADCRange / lADCResolution + fInstrumentOffset - fSignalOffset (integers; floats are taken
    // as they are), in the channel's unit.
    int dataFormat = 0;
    std::int64_t dataOffset = 0; // bytes
    std::int64_t dataSamples = 0; // over all channels; -1 where the header does not describe them
    bool truncated = false; // the data section runs past the end of the file
    std::vector<double> adcGain; // value per raw count
    std::vector<double> adcOffset;
    // The DAC whose waveform is the epoch table, when it is a current of steps only.
    std::string stimulusName;
    std::optional<RecordedStimulusTable> stimulus;
};

// Whether the file starts with the signature of ABF 1 ("ABF ") or ABF 2 ("ABF2").
bool HasAbfSignature(const std::string &path);

// The header of an ABF 1 or 2 file; nullopt when the file is not one, or its header is damaged
// (*error says why). A table with other than step epochs, or a DAC in other units than a
// current's, gives no stimulus.
std::optional<AbfHeader> ReadAbfHeader(const std::string &path, std::string *error);

// The whole recording of an ABF 1 or 2 file read by its own header, for the gap-free and the
// episodic modes; nullopt and *error for the others or a damaged file.
std::optional<RecordingFile> ReadAbf2Data(const std::string &path, const AbfHeader &header,
                                          const RecordingProgress &progress, std::string *error);

// The current of family sweep `sweep` sample by sample (pA) from a step table: holding, then the
// epochs one after another, then holding.
std::vector<float> StimulusSamples(const RecordedStimulusTable &table, int sweep,
                                   std::size_t samples, double intervalMs);
