// SPDX-License-Identifier: GPL-3.0-or-later
#include "AbfHeader.h"
#include "RecordingParsing.h"
#include "RecordingReader.h"

#include <biosig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

using namespace recording_detail;

namespace {

// libbiosig keeps its error state partly in globals.
std::mutex biosigLock;

// libbiosig's event type of a break between segments: where one sweep ends and the next starts.
constexpr uint16_t SegmentBreak = 0x7ffe;

// Lets a unique_ptr release the header on every way out. sclose comes first because it still needs
// the header that destructHDR frees.
struct HeaderCloser
{
    void operator()(HDRTYPE *hdr) const
    {
        sclose(hdr);
        destructHDR(hdr);
    }
};

std::string Number(double x)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

// Checks and completes what libbiosig made of an ABF file by the file's own header.
std::optional<std::string> CheckAbfHeader(const std::string &path, RecordingFile &file)
{
    // A returned text means only that the header could not be read. Differences are settled in the
    // file itself and recorded in its notes.
    std::string why;
    const std::optional<AbfHeader> header = ReadAbfHeader(path, &why);
    if (!header)
        return why;
    // This copy keeps the old interval while the loop below overwrites the sweeps' own. The file
    // must hold at least one sweep.
    const double interval = file.sweeps.front().intervalMs;
    // The tolerance is 0.1 %: for 0.1 ms in the header, 0.09995 passes and 0.102 does not.
    if (std::fabs(interval - header->sampleIntervalMs) > 1e-3 * header->sampleIntervalMs) {
        file.notes.push_back("libbiosig's sampling interval " + Number(interval)
                             + " ms differs from the header's " + Number(header->sampleIntervalMs)
                             + " ms; the header's is used");
        for (RecordingFileSweep &sweep : file.sweeps) {
            // Starts were computed as a sample offset times the old interval, so they scale with
            // it: going from 0.2 to 0.1 ms moves a start of 200 ms to 100 ms.
            sweep.startMs *= header->sampleIntervalMs / interval;
            sweep.intervalMs = header->sampleIntervalMs;
        }
    }
    // One long sweep where the header says there are several of equal length: split it.
    const std::int64_t perSweep = header->samplesPerEpisode;
    // The split needs an exact fit: 30000 samples divide into 3 episodes of 10000, but 29999 stay
    // one sweep and only earn the note further down.
    if (file.sweeps.size() == 1 && header->episodes > 1 && perSweep >= 2
        && std::int64_t(file.sweeps.front().Length()) == header->episodes * perSweep) {
        file.notes.push_back("libbiosig gave one sweep where the header has "
                             + std::to_string(header->episodes) + "; split by the header");
        // The samples are moved out first, as clear() destroys the sweep that held them.
        RecordingFileSweep whole = std::move(file.sweeps.front());
        file.sweeps.clear();
        for (std::int64_t s = 0; s < header->episodes; ++s) {
            RecordingFileSweep sweep;
            sweep.number = int(s);
            sweep.intervalMs = whole.intervalMs;
            sweep.startMs = whole.startMs + double(s * perSweep) * whole.intervalMs;
            for (const std::vector<float> &c : whole.channels)
                sweep.channels.emplace_back(c.begin() + s * perSweep,
                                            c.begin() + (s + 1) * perSweep);
            file.sweeps.push_back(std::move(sweep));
        }
    } else if (header->episodes > 0 && std::int64_t(file.sweeps.size()) != header->episodes) {
        file.notes.push_back("libbiosig found " + std::to_string(file.sweeps.size())
                             + " sweeps where the header has " + std::to_string(header->episodes));
    }
    // Channels and header entries are paired by position, up to the end of the shorter list.
    for (std::size_t c = 0; c < file.channels.size() && c < header->adcUnits.size(); ++c) {
        RecordingChannel &channel = file.channels[c];
        if (channel.name.empty())
            channel.name = header->adcNames[c];
        // A channel whose unit was recognised was already scaled during the read. The rest were
        // stored with a scale of 1, so applying the header's unit below scales them just once.
        if (channel.quantity != Quantity::Other)
            continue;
        const std::optional<UnitScale> unit = ParseUnit(header->adcUnits[c]);
        if (!unit || unit->quantity == Quantity::Time)
            continue;
        file.notes.push_back("channel " + std::to_string(c + 1) + ": libbiosig's unit \""
                             + channel.unit + "\" is unknown; the header's \"" + header->adcUnits[c]
                             + "\" is used");
        channel.unit = header->adcUnits[c];
        channel.quantity = unit->quantity;
        for (RecordingFileSweep &sweep : file.sweeps) {
            for (float &v : sweep.channels[c])
                v = float(v * unit->scale);
        }
    }
    // This comes last because the computed samples depend on the final sweeps, their lengths and
    // their intervals. Appending at the end also leaves the indexes of the recorded channels
    // unchanged. With the channel limit already reached, the stimulus is left out.
    if (header->stimulus && int(file.channels.size()) < RecordingMaxChannels) {
        file.channels.push_back({header->stimulusName + " (epoch table)", "pA", Quantity::Current});
        for (std::size_t s = 0; s < file.sweeps.size(); ++s) {
            RecordingFileSweep &sweep = file.sweeps[s];
            sweep.channels.push_back(
                StimulusSamples(*header->stimulus, int(s), sweep.Length(), sweep.intervalMs));
        }
        file.stimulusTable = header->stimulus;
        file.stimulusTableChannel = int(file.channels.size()) - 1;
    }
    return std::nullopt;
}

// What libbiosig's header of an ABF file says where it differs from the file's own header,
// one line each. Only the headers are compared, so that a large file is not read twice.
std::vector<std::string> CompareWithBiosig(const std::string &path, const AbfHeader &header,
                                           const RecordingFile &own)
{
    std::vector<std::string> notes;
    // If no header can be allocated, the comparison is dropped without a note and the recording
    // itself is unaffected.
    HDRTYPE *blank = constructHDR(0, 0);
    if (!blank)
        return notes;
    std::unique_ptr<HDRTYPE, HeaderCloser> hdr(sopen(path.c_str(), "r", blank));
    if (!hdr || serror2(hdr.get())) {
        notes.push_back("libbiosig cannot read it; read by its own header");
        return notes;
    }
    // Only channels switched on are compared, and position in this list, not libbiosig's own
    // index, is matched with the header's entries.
    std::vector<int> on;
    for (int k = 0; k < hdr->NS; ++k) {
        if (hdr->CHANNEL[k].OnOff == 1)
            on.push_back(k);
    }
    if (on.size() != header.adcUnits.size())
        notes.push_back("libbiosig: " + std::to_string(on.size())
                        + " channels; the header: " + std::to_string(header.adcUnits.size()));
    // The sweeps' lengths add up to the samples of one channel, which is what records times
    // samples per record gives: 100 records of 512 make 51200.
    std::int64_t perChannel = 0;
    for (const RecordingFileSweep &sweep : own.sweeps)
        perChannel += std::int64_t(sweep.Length());
    const std::int64_t theirs = std::int64_t(hdr->NRec) * std::int64_t(hdr->SPR);
    if (theirs != perChannel)
        notes.push_back("libbiosig: " + std::to_string(theirs)
                        + " samples per channel; the header: " + std::to_string(perChannel));
    // Breaks lie between sweeps, so n of them mean n + 1 sweeps.
    std::size_t breaks = 0;
    for (uint32_t e = 0; e < hdr->EVENT.N; ++e)
        breaks += hdr->EVENT.TYP[e] == SegmentBreak;
    if (breaks + 1 != own.sweeps.size())
        notes.push_back("libbiosig: " + std::to_string(breaks + 1)
                        + " sweeps; the header: " + std::to_string(own.sweeps.size()));
    const double interval = 1000.0 / hdr->SampleRate;
    // Negating the comparison makes a NaN interval count as a difference too; a plain > would let
    // it pass.
    if (!(std::fabs(interval - header.sampleIntervalMs) <= 1e-3 * header.sampleIntervalMs))
        notes.push_back("libbiosig: a sampling interval of " + Number(interval)
                        + " ms; the header: " + Number(header.sampleIntervalMs) + " ms");
    for (std::size_t c = 0; c < on.size() && c < header.adcUnits.size(); ++c) {
        const CHANNEL_TYPE &channel = hdr->CHANNEL[on[c]];
        const char *unit = PhysDim3(channel.PhysDimCode);
        const std::string theirUnit = unit ? CleanName(std::string(unit, strnlen(unit, 40))) : "";
        const std::string name = "channel " + std::to_string(c + 1) + ": ";
        if (theirUnit != header.adcUnits[c])
            notes.push_back(name + "libbiosig's unit \"" + theirUnit + "\"; the header's \""
                            + header.adcUnits[c] + "\"");
        // Counts to the unit each names: the same quantity must come out.
        const std::optional<UnitScale> a = ParseUnit(theirUnit), b = ParseUnit(header.adcUnits[c]);
        // Scaling makes gains in different units comparable: 0.001 nA per count and 1 pA per count
        // come out equal. An unknown unit counts as 1.
        const double theirGain = channel.Cal * (a ? a->scale : 1.0);
        const double gain = header.adcGain[c] * (b ? b->scale : 1.0);
        // Gains are compared only for data format 0, with a tolerance of 0.01 %. The negated form
        // again reports NaN.
        if (header.dataFormat == 0 && !(std::fabs(theirGain - gain) <= 1e-4 * std::fabs(gain)))
            notes.push_back(name + "libbiosig scales a count to " + Number(channel.Cal) + " "
                            + theirUnit + "; the header to " + Number(header.adcGain[c]) + " "
                            + header.adcUnits[c]);
    }
    return notes;
}

// Accepts a null header, for a failed open, and then gives an empty text. Line breaks and tabs
// become spaces so that the message fits on one line within a Failure.
std::string BiosigMessage(HDRTYPE *hdr)
{
    const char *message = hdr ? hdr->AS.B4C_ERRMSG : nullptr;
    std::string text = message ? std::string(message, strnlen(message, 200)) : std::string();
    for (char &c : text) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    }
    return std::string(Trim(text));
}

} // namespace

// Tries the ABF reader first and falls back to libbiosig. On the fallback the header is checked,
// sweep boundaries are taken from the events, all samples are read into one vector per channel,
// and these are then cut into sweeps.
RecordingReadResult ReadBiosigRecording(const std::string &path, const RecordingProgress &progress)
{
    // Held for the whole call, and released only after the header is closed, because it is
    // declared first. The helpers above rely on it and must not lock it again, as the mutex is not
    // recursive; the progress callback runs under it as well.
    const std::lock_guard<std::mutex> lock(biosigLock);
    // ABF 1 and 2 by their own headers where they can be, libbiosig's reading only compared with
    // them.
    std::string abfWhy;
    if (const std::optional<AbfHeader> header = ReadAbfHeader(path, &abfWhy)) {
        std::optional<RecordingFile> own = ReadAbf2Data(path, *header, progress, &abfWhy);
        if (own) {
            own->notes = CompareWithBiosig(path, *header, *own);
            RecordingReadResult result;
            result.file = std::move(own);
            return result;
        }
        // These two outcomes are final: libbiosig must not restart a cancelled read or accept a
        // file that was cut short. They are recognised by their wording, so the texts from
        // ReadAbf2Data must keep it. Other failures go on to libbiosig.
        if (abfWhy == "reading cancelled" || abfWhy.rfind("is truncated", 0) == 0)
            return Failure(abfWhy);
    }
    HDRTYPE *blank = constructHDR(0, 0);
    if (!blank)
        return Failure("cannot be read: out of memory");
    // Raw values outside the channel's range stay numbers; NaN would end the read below.
    blank->FLAG.UCAL = 0;
    // Both flags are set before sopen. With UCAL at 0, sread applies each channel's calibration,
    // so the scale factors below only convert units.
    blank->FLAG.OVERFLOWDETECTION = 0;
    std::unique_ptr<HDRTYPE, HeaderCloser> hdr(sopen(path.c_str(), "r", blank));
    if (!hdr || serror2(hdr.get()) || hdr->TYPE == unknown) {
        const std::string why = BiosigMessage(hdr.get());
        return Failure("is not a recording in a format this program reads"
                       + (why.empty() ? std::string() : " (libbiosig: " + why + ")"));
    }

    RecordingFile file;
    const char *format = GetFileTypeString(hdr->TYPE);
    file.format = format ? CleanName(std::string(format, strnlen(format, 40))) : "biosig";

    const double rate = hdr->SampleRate;
    // The rate is a divisor for the intervals and may be one for the event positions, so zero,
    // negative and non-finite values end the read here.
    if (!std::isfinite(rate) || !(rate > 0) || rate > 1e9)
        return Failure("has no valid sampling rate");
    // A zero SPR would otherwise be a divisor in the size check and in the block size.
    if (hdr->NRec <= 0 || hdr->SPR == 0)
        return Failure("holds no samples");
    std::vector<int> on; // channels libbiosig returns, in its order
    for (int k = 0; k < hdr->NS; ++k) {
        if (hdr->CHANNEL[k].OnOff == 1)
            on.push_back(k);
    }
    if (on.empty())
        return Failure("holds no channels");
    if (int(on.size()) > RecordingMaxChannels)
        return Failure("holds more than 64 channels");
    // Holds one factor for each entry of "on", in the same order as file.channels.
    std::vector<double> scale;
    for (int k : on) {
        const CHANNEL_TYPE &channel = hdr->CHANNEL[k];
        // The block layout below gives each channel the same number of rows, which holds only if
        // all share one SPR.
        if (channel.SPR != hdr->SPR)
            return Failure("samples its channels at different rates, which is not read");
        const char *unit = PhysDim3(channel.PhysDimCode);
        const std::string unitText = unit ? CleanName(std::string(unit, strnlen(unit, 40))) : "";
        const std::optional<UnitScale> parsed = ParseUnit(unitText);
        // A unit of time makes no sense for a signal, so it is treated like an unknown one:
        // quantity Other and a scale of 1.
        const bool known = parsed && parsed->quantity != Quantity::Time;
        file.channels.push_back({CleanName(std::string(channel.Label, strnlen(channel.Label, 40))),
                                 unitText, known ? parsed->quantity : Quantity::Other});
        scale.push_back(known ? parsed->scale : 1.0);
    }
    const std::int64_t records = std::int64_t(hdr->NRec);
    const std::int64_t perRecord = std::int64_t(hdr->SPR);
    // The limits are tested by division, so that no product can overflow before it is found too
    // large. The second product is formed only after the first test has bounded it.
    if (records > RecordingMaxSamples / perRecord
        || records * perRecord > RecordingMaxSamples / std::int64_t(on.size()))
        return Failure("holds more samples than a recording may hold");
    const std::int64_t total = records * perRecord;

    // Sweep boundaries in samples, from the segment breaks of the event table.
    std::vector<std::int64_t> starts {0};
    // Event positions may be counted at a rate of their own. Position 500 at 1000 Hz is sample
    // 5000 of data taken at 10000 Hz; without an event rate, positions count in samples.
    const double eventRate = hdr->EVENT.SampleRate > 0 ? hdr->EVENT.SampleRate : rate;
    for (uint32_t e = 0; e < hdr->EVENT.N; ++e) {
        if (hdr->EVENT.TYP[e] != SegmentBreak)
            continue;
        const double at = std::nearbyint(double(hdr->EVENT.POS[e]) * rate / eventRate);
        // A break at the very start or at or beyond the end would bound an empty sweep, so it is
        // ignored.
        if (at > 0 && at < double(total))
            starts.push_back(std::int64_t(at));
    }
    // Events need not be in order, and unique() removes only neighbouring duplicates, so the sort
    // has to come first. A repeated boundary would make an empty sweep and fail the whole read
    // below.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    if (int(starts.size()) > RecordingMaxSweeps)
        return Failure("holds more than 10000 sweeps");

    // All samples per channel, read a block of records at a time.
    std::vector<std::vector<float>> channels(on.size());
    for (std::vector<float> &c : channels)
        c.reserve(std::size_t(total));
    // Blocks of about 64 k samples: a buffer no larger than needed, and left uninitialised, since
    // touching pages is what costs here.
    const std::int64_t chunk
        = std::max<std::int64_t>(1, (1 << 16) / (perRecord * std::int64_t(on.size())));
    // One record per block is the least, even if a record alone exceeds 65536 values. With 1
    // sample per record and 4 channels a block is 16384 records. A shorter file gets a buffer of
    // just its own size.
    const std::unique_ptr<biosig_data_type[]> buffer(
        new biosig_data_type[std::size_t(std::min(chunk, records) * perRecord) * on.size()]);
    for (std::int64_t first = 0; first < records; first += chunk) {
        const std::int64_t want = std::min(chunk, records - first);
        // sread counts in records, not samples, and fewer than asked for means that the data end
        // early.
        const std::size_t got
            = sread(buffer.get(), std::size_t(first), std::size_t(want), hdr.get());
        if (serror2(hdr.get()) || std::int64_t(got) != want) {
            const std::string why = BiosigMessage(hdr.get());
            return Failure("is truncated or damaged: its data end early"
                           + (why.empty() ? std::string() : " (libbiosig: " + why + ")"));
        }
        // Taken from this block's own count, since the last block may be shorter and its channels
        // then lie closer together in the buffer.
        const std::size_t rows = std::size_t(want * perRecord);
        // Column-based: channel c's samples are rows apart.
        for (std::size_t c = 0; c < on.size(); ++c) {
            for (std::size_t r = 0; r < rows; ++r) {
                const double value = buffer[c * rows + r] * scale[c];
                // Checked after scaling, because the factor can itself push a value out of the
                // range of a float.
                if (!std::isfinite(value) || std::fabs(value) > 3.0e38)
                    return Failure("holds a sample that is not a finite number");
                channels[c].push_back(float(value));
            }
        }
        if (progress && !progress(double(first + want) / double(records)))
            return Failure("reading cancelled");
    }

    // The total closes the last sweep, so each neighbouring pair bounds one: starts 0 and 5000
    // with a total of 12000 give samples 0 to 4999 and 5000 to 11999.
    starts.push_back(total);
    for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
        RecordingFileSweep sweep;
        sweep.number = int(s);
        sweep.intervalMs = 1000.0 / rate;
        sweep.startMs = double(starts[s]) * sweep.intervalMs;
        for (const std::vector<float> &c : channels)
            sweep.channels.emplace_back(c.begin() + starts[s], c.begin() + starts[s + 1]);
        // One sweep that is too short fails the whole file rather than being dropped.
        if (sweep.Length() < 2)
            return Failure("holds a sweep of fewer than 2 samples");
        file.sweeps.push_back(std::move(sweep));
    }
    // Reached for ABF files that the ABF reader above did not deliver. The sweeps must be complete
    // by now, as the check may split or rescale them. If the header cannot be read, the recording
    // is kept and a note says so.
    if (hdr->TYPE == ABF2 || hdr->TYPE == ABF) {
        if (const std::optional<std::string> why = CheckAbfHeader(path, file))
            file.notes.push_back("the ABF header could not be checked: it " + *why);
    }
    RecordingReadResult result;
    result.file = std::move(file);
    return result;
}
