// SPDX-License-Identifier: GPL-3.0-or-later
#include "AbfHeader.h"
#include "RecordingParsing.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

// Positions in both header versions are stored as block numbers, so they are multiplied by this to
// get bytes: block 4 is byte 2048.
constexpr std::int64_t Block = 512;
constexpr std::int64_t MaxSectionBytes = 1 << 16; // per entry: no header section comes near this
constexpr int EpochStep = 1;
constexpr int WaveformFromEpochs = 1;
// ABF 1: the header of versions before 1.6 and the long one of the later, which adds the
// extended groups (a table of epochs per DAC among them); ten epochs a table.
constexpr std::int64_t Abf1ShortHeader = 2048;
// The fields read for the short form end below byte 2048 and those of the extended groups below
// 6144, so testing the file's size against these two constants covers the fixed offsets used
// below.
constexpr std::int64_t Abf1LongHeader = 6144;
constexpr int Abf1Epochs = 10;

// Owns a copy of a piece of the file and hands out its fields by byte offset, so the parsing does
// not depend on the stream's position.
class Bytes
{
public:
    explicit Bytes(std::vector<char> data)
        : data(std::move(data))
    { }
    bool Has(std::int64_t at, std::int64_t size) const
    {
        return at >= 0 && size >= 0 && at <= std::int64_t(data.size())
            && size <= std::int64_t(data.size()) - at;
    }
    // Copied with memcpy because fields lie at offsets such as 122 that are not aligned for their
    // type; dereferencing a cast pointer there would be undefined. T has to be trivially copyable.
    template<typename T>
    T Get(std::int64_t at) const // little-endian, as every ABF file is; Has() checked first
    {
        T value;
        std::memcpy(&value, data.data() + at, sizeof value);
        return value;
    }
    const char *At(std::int64_t at) const { return data.data() + at; }

private:
    std::vector<char> data;
};

// One entry of the ABF 2 section map, with the offset already turned from blocks into bytes. The
// section takes entryBytes * entries bytes; no entries means there is nothing to read.
struct Section
{
    std::int64_t offset = 0;
    std::int64_t entryBytes = 0;
    std::int64_t entries = 0;
};

} // namespace

namespace {

// A fixed-width text field of an ABF 1 header: blank-padded, maybe NUL-ended.
std::string FixedText(const Bytes &bytes, std::int64_t at, std::size_t width)
{
    // The whole width is taken first, as a field that fills it has no NUL; find then gives npos
    // and substr keeps everything.
    std::string s(bytes.At(at), width);
    s = s.substr(0, s.find('\0'));
    std::string utf8;
    // Byte B5 is the micro sign in the file's 8-bit code page and becomes two bytes in UTF-8.
    // Other bytes go on unchanged to CleanName.
    for (char c : s)
        utf8 += c == '\xb5' ? std::string("\xc2\xb5") : std::string(1, c);
    while (!utf8.empty() && utf8.back() == ' ')
        utf8.pop_back();
    while (!utf8.empty() && utf8.front() == ' ')
        utf8.erase(0, 1);
    return recording_detail::CleanName(utf8);
}

// Fails only on fields without which the samples cannot be laid out. Data that do not fit the file
// are marked by dataSamples = -1, and an epoch table that cannot be used just leaves stimulus
// empty; in both cases the header is still returned.
std::optional<AbfHeader> ReadAbf1Header(std::ifstream &in, std::int64_t size, std::string *error)
{
    const auto fail = [&](const char *why) -> std::optional<AbfHeader> {
        *error = why;
        return std::nullopt;
    };
    if (size < Abf1ShortHeader)
        return fail("is shorter than an ABF 1 header");
    // A file between the two lengths is read as far as it goes: with 3000 bytes, headBytes is 3000
    // and the extended groups count as absent.
    const std::int64_t headBytes = std::min<std::int64_t>(size, Abf1LongHeader);
    std::vector<char> buffer(static_cast<std::size_t>(headBytes));
    in.clear();
    in.seekg(0);
    in.read(buffer.data(), headBytes);
    const Bytes head(std::move(buffer));
    // The extended groups exist where the header says it is the long one.
    const bool extended
        = headBytes >= Abf1LongHeader && head.Get<std::int32_t>(2034) >= Abf1LongHeader;

    AbfHeader header;
    header.version = 1;
    header.operationMode = head.Get<std::int16_t>(8);
    const std::int64_t samplesAll = head.Get<std::int32_t>(10); // lActualAcqLength
    header.episodes = head.Get<std::int32_t>(16);
    const std::int64_t dataBlock = head.Get<std::int32_t>(40);
    header.dataFormat = head.Get<std::int16_t>(100);
    const int channels = head.Get<std::int16_t>(120);
    // The interval runs from one sample to the next whatever their channel, hence the factor
    // below: 50 us with 4 channels is 0.2 ms per channel. The episode length also counts all
    // channels together, so it is divided by them.
    const double intervalUs = head.Get<float>(122); // between multiplexed samples
    const std::int64_t perEpisodeAll = head.Get<std::int32_t>(138);
    const double adcRange = head.Get<float>(244);
    const double adcResolution = head.Get<std::int32_t>(252);
    // Sixteen is the size of the per-channel arrays in this header and of sampled[] below; a
    // larger count would read and write past them.
    if (channels < 1 || channels > 16 || channels > RecordingMaxChannels)
        return fail("has no valid number of channels");
    // Written as !(x > 0) so that a NaN is refused too.
    if (!(intervalUs > 0) || !std::isfinite(intervalUs) || perEpisodeAll < 0 || samplesAll < 0)
        return fail("has no valid sampling interval");
    header.sampleIntervalMs = intervalUs * channels / 1000.0;
    header.samplesPerEpisode = perEpisodeAll / channels;

    // Channels in the order they were sampled; their fields are kept by physical number. Each
    // is sampled once a sweep: a sequence naming one twice is a damaged one (zeroed, say).
    bool sampled[16] = {};
    for (int i = 0; i < channels; ++i) {
        const int physical = head.Get<std::int16_t>(410 + 2 * i);
        if (physical < 0 || physical > 15)
            return fail("has a sampling sequence that names no channel");
        if (sampled[physical]) {
            *error = "has a sampling sequence that names channel " + std::to_string(physical)
                + " twice";
            return std::nullopt;
        }
        sampled[physical] = true;
        header.adcNames.push_back(FixedText(head, 442 + 10 * physical, 10));
        header.adcUnits.push_back(FixedText(head, 602 + 8 * physical, 8));
        // A zero among the factors makes the gain infinite or NaN. It is not refused here:
        // ReadAbf2Data tests the gains, and only for integer data, which alone need them.
        const double divisor = double(head.Get<float>(922 + 4 * physical))
            * head.Get<float>(1050 + 4 * physical) * head.Get<float>(730 + 4 * physical);
        // Range over resolution is the converter's step, and the divisor brings it to the
        // channel's unit: 10 / 32768 / 0.01 is about 0.0305 per count.
        header.adcGain.push_back(adcRange / adcResolution / divisor);
        header.adcOffset.push_back(double(head.Get<float>(986 + 4 * physical))
                                   - head.Get<float>(1114 + 4 * physical));
    }

    header.dataOffset = dataBlock * Block;
    header.dataSamples = samplesAll;
    const std::int64_t sampleBytes = header.dataFormat == 0 ? 2 : 4;
    // True only when the data begin inside the file but run past its end. Dividing the remaining
    // bytes avoids an overflowing product: 10240 bytes with data from 2048 have room for 4096
    // two-byte samples.
    header.truncated = dataBlock >= 0 && header.dataOffset <= size
        && samplesAll > (size - header.dataOffset) / sampleBytes;
    // A truncated file gets -1 as well, which is why ReadAbf2Data looks at truncated first to give
    // the more exact message.
    if ((header.dataFormat != 0 && header.dataFormat != 1) || dataBlock < 0
        || header.dataOffset > size || samplesAll > (size - header.dataOffset) / sampleBytes)
        header.dataSamples = -1;

    // The active DAC's epoch table, when its waveform comes from it and it is in a current's
    // units. The long header keeps a table per DAC (two); the short one only the active DAC's,
    // with durations as 16-bit numbers.
    const int dac = head.Get<std::int16_t>(1440);
    // The long header has tables for DACs 0 and 1 only, while the short one has names, units and
    // holding levels for four. Another number gives a header without a stimulus, not an error.
    if (dac < 0 || dac > (extended ? 1 : 3))
        return header;
    // The long header has an enabling flag and a source for each DAC; the short one has a single
    // source field for the active DAC.
    const bool fromEpochs = extended ? head.Get<std::int16_t>(2296 + 2 * dac) != 0
            && head.Get<std::int16_t>(2300 + 2 * dac) == WaveformFromEpochs
                                     : head.Get<std::int16_t>(1438) == WaveformFromEpochs;
    const std::optional<UnitScale> unit = ParseUnit(FixedText(head, 1346 + 8 * dac, 8));
    if (!fromEpochs || !unit || unit->quantity != Quantity::Current)
        return header;
    RecordedStimulusTable stimulus;
    stimulus.holdingPa = double(head.Get<float>(1394 + 4 * dac)) * unit->scale;
    // The first epoch begins after a 64th of the sweep, in whole samples, during which the holding
    // level stands: 6400 samples at 0.1 ms give 100 samples, or 10 ms.
    double startMs = double(header.samplesPerEpisode / 64) * header.sampleIntervalMs;
    for (int e = 0; e < Abf1Epochs; ++e) {
        // The tables of the two DACs follow each other, so epoch 3 of DAC 1 is entry 13. The short
        // header has one table and is indexed by e alone.
        const int k = dac * Abf1Epochs + e;
        const int type = extended ? head.Get<std::int16_t>(2308 + 2 * k)
                                  : head.Get<std::int16_t>(1444 + 2 * e);
        const double level
            = extended ? head.Get<float>(2348 + 4 * k) : head.Get<float>(1464 + 4 * e);
        const double levelDelta
            = extended ? head.Get<float>(2428 + 4 * k) : head.Get<float>(1504 + 4 * e);
        const std::int64_t duration = extended ? head.Get<std::int32_t>(2508 + 4 * k)
                                               : head.Get<std::int16_t>(1544 + 2 * e);
        const std::int64_t durationDelta = extended ? head.Get<std::int32_t>(2588 + 4 * k)
                                                    : head.Get<std::int16_t>(1564 + 2 * e);
        // An epoch switched off takes no time: startMs stays, and the next one begins where this
        // would have.
        if (type == 0)
            continue;
        // Leaving here drops the epochs gathered so far, since header.stimulus is set only after
        // the loop; a table is taken whole or not at all.
        if (type != EpochStep || duration < 0)
            return header; // ramps: the samples give the stimulus, not this table
        RecordedStepEpoch epoch;
        epoch.startMs = startMs;
        epoch.durationMs = double(duration) * header.sampleIntervalMs;
        epoch.durationDeltaMs = double(durationDelta) * header.sampleIntervalMs;
        epoch.levelPa = level * unit->scale;
        epoch.levelDeltaPa = levelDelta * unit->scale;
        if (!std::isfinite(epoch.levelPa) || !std::isfinite(epoch.levelDeltaPa))
            return header;
        // Durations are summed without their deltas, so these start times hold for sweep 0.
        // StimulusSamples therefore uses only the first and works out the others for each sweep.
        startMs += epoch.durationMs;
        stimulus.epochs.push_back(epoch);
    }
    // A table without epochs is kept too and stands for a constant holding current.
    if (std::isfinite(stimulus.holdingPa)) {
        header.stimulusName = FixedText(head, 1306 + 10 * dac, 10);
        header.stimulus = stimulus;
    }
    return header;
}

} // namespace

// Chooses the layout by the signature and fills the same AbfHeader for both versions. On failure
// *error receives a phrase meant to follow the file's name, so the pointer has to be valid.
std::optional<AbfHeader> ReadAbfHeader(const std::string &path, std::string *error)
{
    const auto fail = [&](const char *why) -> std::optional<AbfHeader> {
        *error = why;
        return std::nullopt;
    };
    std::ifstream in(path, std::ios::binary);
    char signature[4] = {};
    // The blank in "ABF " is part of the older signature. A file of fewer than 4 bytes fails in
    // the read and gets the same message.
    if (!in.read(signature, 4)
        || (std::memcmp(signature, "ABF2", 4) != 0 && std::memcmp(signature, "ABF ", 4) != 0))
        return fail("is not an ABF file");
    if (std::memcmp(signature, "ABF ", 4) == 0) {
        in.seekg(0, std::ios::end);
        // The position at the end of the stream is the file's size, against which the ABF 1 reader
        // checks its bounds.
        return ReadAbf1Header(in, std::int64_t(in.tellg()), error);
    }
    in.seekg(0, std::ios::end);
    const std::int64_t size = in.tellg();
    if (size < Block)
        return fail("is shorter than an ABF 2 header");

    // Only the header sections are read, each bounded; the data stay with libbiosig.
    const auto readRange = [&](std::int64_t at, std::int64_t bytes) {
        // The buffer starts as zeros, so whatever a short read does not reach reads as 0.
        std::vector<char> buffer(static_cast<std::size_t>(bytes));
        // A stream left in a failed state by an earlier read would ignore the seek and the read
        // that follow.
        in.clear();
        in.seekg(at);
        in.read(buffer.data(), bytes);
        return Bytes(std::move(buffer));
    };
    const Bytes head = readRange(0, Block);
    // An entry of the map is a 4-byte block number, a 4-byte entry size and an 8-byte count.
    // Nothing from a section is read before these limits hold, because the sizes decide how much
    // memory is allocated.
    const auto section = [&](std::int64_t at) -> std::optional<Section> {
        Section s;
        s.offset = std::int64_t(head.Get<std::uint32_t>(at)) * Block;
        s.entryBytes = head.Get<std::uint32_t>(at + 4);
        s.entries = head.Get<std::int64_t>(at + 8);
        // The count is compared with a quotient since the product of damaged numbers could
        // overflow: entries of 128 bytes may number at most 512.
        if (s.entries < 0 || s.entryBytes < 0 || s.entryBytes > MaxSectionBytes
            || (s.entryBytes > 0 && s.entries > MaxSectionBytes / s.entryBytes))
            return std::nullopt;
        // An empty section may have any offset, as nothing is read from it.
        if (s.entries > 0 && (s.offset > size || s.entryBytes * s.entries > size - s.offset))
            return std::nullopt;
        return s;
    };
    const std::optional<Section> protocol = section(76), adc = section(92), dac = section(108),
                                 epochs = section(156), strings = section(220);
    if (!protocol || !adc || !dac || !epochs || !strings)
        return fail("has a section map that points beyond its end");
    // The data section may be large; only its bounds are checked here.
    Section data;
    // Read apart from section(), whose limit of 65536 bytes would refuse ordinary recordings.
    data.offset = std::int64_t(head.Get<std::uint32_t>(236)) * Block;
    data.entryBytes = head.Get<std::uint32_t>(240);
    data.entries = head.Get<std::int64_t>(244);

    AbfHeader header;
    header.episodes = head.Get<std::uint32_t>(12);
    // The last field needed in any case is the 4-byte count at 22, which ends at byte 26.
    if (protocol->entries < 1 || protocol->entryBytes < 26)
        return fail("has no protocol section");
    const Bytes proto = readRange(protocol->offset, protocol->entryBytes);
    header.operationMode = proto.Get<std::int16_t>(0);
    const double intervalUs = proto.Get<float>(2);
    const std::int64_t samplesAll = proto.Get<std::int32_t>(22);
    // Range and resolution need 122 bytes. Without them both are 0 and the gains become NaN, which
    // stops integer data in ReadAbf2Data but leaves floating-point data readable.
    const double adcRange = protocol->entryBytes >= 122 ? proto.Get<float>(110) : 0.0;
    const double adcResolution = protocol->entryBytes >= 122 ? proto.Get<std::int32_t>(118) : 0;
    // The unit's string index at 78 is the last field used of an entry, so 82 bytes are the least
    // it may have.
    if (adc->entries < 1 || adc->entries > RecordingMaxChannels || adc->entryBytes < 82)
        return fail("has no channels in its ADC section");
    if (!(intervalUs > 0) || !std::isfinite(intervalUs) || samplesAll < 0)
        return fail("has no valid sampling interval");
    // Unlike in ABF 1, the interval is taken as that of one channel and not multiplied by their
    // number; the sample count still covers all channels.
    header.sampleIntervalMs = intervalUs / 1000.0;
    header.samplesPerEpisode = samplesAll / adc->entries;

    // The indexed strings: after the last double NUL of the first entry, one per NUL, from 1.
    std::vector<std::string> text {std::string()};
    if (strings->entries > 0 && strings->entryBytes > 0) {
        const Bytes blob = readRange(strings->offset, strings->entryBytes);
        const std::string all(blob.At(0), std::size_t(strings->entryBytes));
        // The length 2 has to be given: built from the literal alone, the string would end at its
        // first NUL and be empty.
        const std::size_t start = all.rfind(std::string("\0\0", 2));
        if (start != std::string::npos) {
            std::size_t at = start + 2;
            while (at < all.size() && text.size() < 4096) {
                std::size_t end = all.find('\0', at);
                // The last string may end with the blob instead of a NUL.
                if (end == std::string::npos)
                    end = all.size();
                // The text is cut to 80 bytes, but the next string is sought from the real end, so
                // a long one does not shift those after it.
                std::string s = all.substr(at, std::min<std::size_t>(end - at, 80));
                // The micro sign in the files' 8-bit code page, as UTF-8.
                std::string utf8;
                for (char c : s)
                    utf8 += c == '\xb5' ? std::string("\xc2\xb5") : std::string(1, c);
                while (!utf8.empty() && utf8.back() == ' ')
                    utf8.pop_back();
                // Empty strings are added as well, because the indices count them. After the
                // double NUL, "pA", NUL, "mV", NUL gives text[1] = "pA" and text[2] = "mV".
                text.push_back(recording_detail::CleanName(utf8));
                at = end + 1;
            }
        }
    }
    // Index 0, a negative one or one past the table gives an empty string, so a bad reference
    // costs a name or a unit but not the file.
    const auto indexed = [&](std::int32_t i) {
        return i > 0 && std::size_t(i) < text.size() ? text[std::size_t(i)] : std::string();
    };

    const Bytes adcs = readRange(adc->offset, adc->entryBytes * adc->entries);
    for (std::int64_t i = 0; i < adc->entries; ++i) {
        const std::int64_t at = i * adc->entryBytes;
        header.adcNames.push_back(indexed(adcs.Get<std::int32_t>(at + 74)));
        header.adcUnits.push_back(indexed(adcs.Get<std::int32_t>(at + 78)));
        double divisor = double(adcs.Get<float>(at + 40)) * adcs.Get<float>(at + 48)
            * adcs.Get<float>(at + 28);
        // The gain at 6 counts only when the flag at 2 is set; otherwise its value must not enter
        // the divisor.
        if (adcs.Get<std::int16_t>(at + 2) != 0)
            divisor *= adcs.Get<float>(at + 6);
        header.adcGain.push_back(adcRange / adcResolution / divisor);
        header.adcOffset.push_back(double(adcs.Get<float>(at + 44)) - adcs.Get<float>(at + 52));
    }
    header.dataFormat = head.Get<std::uint16_t>(30);
    header.dataOffset = data.offset;
    header.dataSamples = data.entries;
    const std::int64_t sampleBytes = header.dataFormat == 0 ? 2 : 4;
    // The test for entryBytes > 0 has to come before the division.
    header.truncated = data.entries > 0 && data.entryBytes > 0 && data.offset <= size
        && data.entries > (size - data.offset) / data.entryBytes;
    if ((header.dataFormat != 0 && header.dataFormat != 1) || data.entryBytes != sampleBytes
        || data.entries < 0 || data.offset > size
        || data.entries > (size - data.offset) / sampleBytes)
        header.dataSamples = -1; // the data cannot be read by the header; libbiosig's stand

    // The first DAC whose waveform is its epoch table, in a current's units.
    if (dac->entries > 0 && dac->entries <= 16 && dac->entryBytes >= 44 && epochs->entryBytes >= 22
        && epochs->entries <= 1000) {
        const Bytes dacs = readRange(dac->offset, dac->entryBytes * dac->entries);
        const Bytes table = readRange(epochs->offset, epochs->entryBytes * epochs->entries);
        // The loop ends at the first DAC that yields a table. One with another unit, a ramp or a
        // damaged level is passed over and the next is tried.
        for (std::int64_t i = 0; i < dac->entries && !header.stimulus; ++i) {
            const std::int64_t at = i * dac->entryBytes;
            if (dacs.Get<std::int16_t>(at + 40) == 0
                || dacs.Get<std::int16_t>(at + 42) != WaveformFromEpochs)
                continue;
            // Epochs refer to their DAC by this number, not by its place in the section.
            const std::int16_t number = dacs.Get<std::int16_t>(at + 0);
            const std::optional<UnitScale> unit
                = ParseUnit(indexed(dacs.Get<std::int32_t>(at + 28)));
            if (!unit || unit->quantity != Quantity::Current)
                continue;
            RecordedStimulusTable stimulus;
            stimulus.holdingPa = double(dacs.Get<float>(at + 12)) * unit->scale;
            double startMs = double(header.samplesPerEpisode / 64) * header.sampleIntervalMs;
            bool steps = true;
            // The epochs of all DACs share one section; those of this DAC are taken in file order,
            // which is their order in time.
            for (std::int64_t e = 0; e < epochs->entries; ++e) {
                const std::int64_t p = e * epochs->entryBytes;
                if (table.Get<std::int16_t>(p + 2) != number)
                    continue;
                const int type = table.Get<std::int16_t>(p + 4);
                const std::int32_t duration = table.Get<std::int32_t>(p + 14);
                const std::int32_t durationDelta = table.Get<std::int32_t>(p + 18);
                if (type == 0)
                    continue; // an epoch switched off
                if (type != EpochStep || duration < 0) {
                    steps = false;
                    break;
                }
                RecordedStepEpoch epoch;
                epoch.startMs = startMs;
                // Durations are stored in samples: 5000 at 0.1 ms are 500 ms.
                epoch.durationMs = duration * header.sampleIntervalMs;
                epoch.durationDeltaMs = durationDelta * header.sampleIntervalMs;
                epoch.levelPa = double(table.Get<float>(p + 6)) * unit->scale;
                epoch.levelDeltaPa = double(table.Get<float>(p + 10)) * unit->scale;
                if (!std::isfinite(epoch.levelPa) || !std::isfinite(epoch.levelDeltaPa)) {
                    steps = false;
                    break;
                }
                startMs += epoch.durationMs;
                stimulus.epochs.push_back(epoch);
            }
            if (steps && std::isfinite(stimulus.holdingPa)) {
                header.stimulusName = indexed(dacs.Get<std::int32_t>(at + 24));
                header.stimulus = stimulus;
            }
        }
    }
    return header;
}

// Reads the samples of either version with the header that ReadAbfHeader made from the same path.
// The checks come first, then one sweep at a time is read and scaled; any failure or a cancel
// returns nothing, not the sweeps read so far.
std::optional<RecordingFile> ReadAbf2Data(const std::string &path, const AbfHeader &header,
                                          const RecordingProgress &progress, std::string *error)
{
    const auto fail = [&](const char *why) -> std::optional<RecordingFile> {
        *error = why;
        return std::nullopt;
    };
    const std::int64_t channels = std::int64_t(header.adcUnits.size());
    if (header.truncated)
        return fail("is truncated: its data end early");
    if (header.dataSamples < 0)
        return fail("has a data section that its header does not describe");
    if (header.operationMode != 3 && header.operationMode != 5)
        return fail("is recorded in a mode other than gap-free or episodic");
    // dataSamples counts all channels together, so a remainder means the interleaving does not
    // match the channel count.
    if (channels < 1 || header.dataSamples % channels != 0)
        return fail("has data that do not divide among its channels");
    if (header.dataSamples > RecordingMaxSamples)
        return fail("holds more samples than a recording may hold");
    for (std::size_t c = 0; c < header.adcGain.size() && header.dataFormat == 0; ++c) {
        // A count's worth in the channel's unit comes from the range, the resolution and the
        // gains; a damaged one of them gives potentials of 10^36 mV or of the wrong sign.
        if (!(header.adcGain[c] > 0) || !std::isfinite(header.adcGain[c])) {
            *error = "channel " + std::to_string(c + 1) + ": a scaling of "
                + recording_detail::ValueText(header.adcGain[c])
                + " per count, not a positive finite number";
            return std::nullopt;
        }
        if (!std::isfinite(header.adcOffset[c])) {
            *error = "channel " + std::to_string(c + 1) + ": an offset of "
                + recording_detail::ValueText(header.adcOffset[c]) + ", not a finite number";
            return std::nullopt;
        }
    }
    const std::int64_t perChannel = header.dataSamples / channels;
    // A gap-free recording is one sweep with all the samples.
    std::int64_t sweeps = 1, perSweep = perChannel;
    // Episodes have to be of equal length and use up the data exactly: 3 sweeps of 10000 need
    // 30000 samples per channel.
    if (header.operationMode == 5) {
        sweeps = header.episodes;
        perSweep = header.samplesPerEpisode;
        if (sweeps < 1 || sweeps > RecordingMaxSweeps || perSweep < 2
            || sweeps * perSweep != perChannel)
            return fail("has sweeps whose lengths do not add up to its data");
    }
    if (perSweep < 2)
        return fail("holds fewer than 2 samples");

    RecordingFile file;
    file.format = header.version == 1 ? "ABF1" : "ABF2";
    for (std::int64_t c = 0; c < channels; ++c) {
        const std::string &unit = header.adcUnits[std::size_t(c)];
        const std::optional<UnitScale> parsed = ParseUnit(unit);
        // A unit of time makes no sense for a measured channel, so it is treated like an unknown
        // one: Quantity::Other here and a scale of 1 below. The two tests have to agree.
        const bool known = parsed && parsed->quantity != Quantity::Time;
        file.channels.push_back(
            {header.adcNames[std::size_t(c)], unit, known ? parsed->quantity : Quantity::Other});
    }
    std::ifstream in(path, std::ios::binary);
    in.seekg(header.dataOffset);
    const std::int64_t sampleBytes = header.dataFormat == 0 ? 2 : 4;
    // Holds one sweep of all channels, so the raw data are never in memory as a whole.
    std::vector<char> buffer(std::size_t(perSweep * channels * sampleBytes));
    for (std::int64_t s = 0; s < sweeps; ++s) {
        if (!in.read(buffer.data(), std::streamsize(buffer.size())))
            return fail("is truncated: its data end early");
        RecordingFileSweep sweep;
        sweep.number = int(s);
        sweep.intervalMs = header.sampleIntervalMs;
        // Sweeps are placed end to end, without pauses between them: the third of 10000 samples at
        // 0.1 ms starts at 2000 ms.
        sweep.startMs = double(s * perSweep) * header.sampleIntervalMs;
        sweep.channels.resize(std::size_t(channels));
        for (std::int64_t c = 0; c < channels; ++c) {
            std::vector<float> &samples = sweep.channels[std::size_t(c)];
            samples.resize(std::size_t(perSweep));
            const std::optional<UnitScale> unit = ParseUnit(header.adcUnits[std::size_t(c)]);
            const double toUnit = unit && unit->quantity != Quantity::Time ? unit->scale : 1.0;
            for (std::int64_t i = 0; i < perSweep; ++i) {
                // Samples are interleaved by channel: with 2 channels, sample 3 of channel 1 is
                // number 7, at byte 14 for 16-bit data.
                const char *at = buffer.data() + (i * channels + c) * sampleBytes;
                double value;
                // Integers are counts that need gain and offset; floating-point samples are
                // already in the channel's unit.
                if (header.dataFormat == 0) {
                    std::int16_t raw;
                    std::memcpy(&raw, at, 2);
                    value = raw * header.adcGain[std::size_t(c)] + header.adcOffset[std::size_t(c)];
                } else {
                    float raw;
                    std::memcpy(&raw, at, 4);
                    value = raw;
                }
                value *= toUnit;
                // The limit lies just under the largest float, so the narrowing below cannot
                // overflow.
                if (!std::isfinite(value) || std::fabs(value) > 3.0e38)
                    return fail("holds a sample that is not a finite number");
                samples[std::size_t(i)] = float(value);
            }
        }
        file.sweeps.push_back(std::move(sweep));
        // The callback may be empty. Returning false cancels, and it is asked after each sweep,
        // the last one included.
        if (progress && !progress(double(s + 1) / double(sweeps)))
            return fail("reading cancelled");
    }
    // The stimulus is added as a further channel if there is room for one. It is appended to the
    // channel list and to each sweep alike, since both are indexed by the same number.
    if (header.stimulus && channels < RecordingMaxChannels) {
        file.channels.push_back({header.stimulusName + " (epoch table)", "pA", Quantity::Current});
        for (std::size_t s = 0; s < file.sweeps.size(); ++s) {
            RecordingFileSweep &sweep = file.sweeps[s];
            sweep.channels.push_back(
                StimulusSamples(*header.stimulus, int(s), sweep.Length(), sweep.intervalMs));
        }
        file.stimulusTable = header.stimulus;
        file.stimulusTableChannel = int(file.channels.size()) - 1;
    }
    return file;
}

// Starts from the holding level and writes the epochs over it, so the holding level also stands
// before the first and after the last. In sweep 2, a level of 50 pA with a delta of 10 becomes 70
// pA.
std::vector<float> StimulusSamples(const RecordedStimulusTable &table, int sweep,
                                   std::size_t samples, double intervalMs)
{
    std::vector<float> current(samples, float(table.holdingPa));
    // An interval of zero or NaN could not be divided by; the trace then stays at the holding
    // level.
    if (table.epochs.empty() || !(intervalMs > 0))
        return current;
    // Whole samples, as the acquisition counts them.
    const auto points = [&](double ms) { return std::int64_t(std::nearbyint(ms / intervalMs)); };
    // Only the first start time is used. Later epochs begin where the one before ended, which
    // moves from sweep to sweep when durations have deltas.
    std::int64_t at = points(table.epochs.front().startMs);
    for (const RecordedStepEpoch &epoch : table.epochs) {
        // A negative delta can use up an epoch: 10 ms with -3 ms per sweep would be -2 ms in sweep
        // 4 and counts as 0, so the next epoch does not move backwards.
        const std::int64_t length
            = std::max<std::int64_t>(0, points(epoch.durationMs + sweep * epoch.durationDeltaMs));
        const float level = float(epoch.levelPa + sweep * epoch.levelDeltaPa);
        // Epochs that run past the sweep are cut at its end, and samples before its start are
        // skipped.
        for (std::int64_t k = at; k < at + length && k < std::int64_t(samples); ++k) {
            if (k >= 0)
                current[std::size_t(k)] = level;
        }
        at += length;
    }
    return current;
}

// Looks at the first four bytes only; a file that passes may still be refused by ReadAbfHeader.
bool HasAbfSignature(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    char signature[4] = {};
    return in.read(signature, 4)
        && (std::memcmp(signature, "ABF2", 4) == 0 || std::memcmp(signature, "ABF ", 4) == 0);
}

// Joins the two steps for both versions: the header decides how the data are read, and the first
// failure is returned with its reason.
RecordingReadResult ReadAbfRecording(const std::string &path, const RecordingProgress &progress)
{
    std::string why;
    const std::optional<AbfHeader> header = ReadAbfHeader(path, &why);
    if (!header)
        return recording_detail::Failure(why);
    std::optional<RecordingFile> file = ReadAbf2Data(path, *header, progress, &why);
    if (!file)
        return recording_detail::Failure(why);
    RecordingReadResult result;
    result.file = std::move(file);
    return result;
}
