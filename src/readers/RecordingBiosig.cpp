// SPDX-License-Identifier: GPL-3.0-or-later
#include "AbfHeader.h"
#include "BinaryReaders.h"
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

struct HeaderCloser
{
    void operator()(HDRTYPE *hdr) const
    {
        sclose(hdr);
        destructHDR(hdr);
    }
};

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

RecordingReadResult SpikariumReadBiosigRecording(const std::string &path,
                                                 const RecordingProgress &progress)
{
    // ABF 1 and 2 are ours alone: libbiosig misreads or over-allocates on damaged ones.
    if (HasAbfSignature(path))
        return ReadAbfRecording(path, progress);
    const std::lock_guard<std::mutex> lock(biosigLock);
    HDRTYPE *blank = constructHDR(0, 0);
    if (!blank)
        return Failure("cannot be read: out of memory");
    // Raw values outside the channel's range stay numbers; NaN would end the read below.
    blank->FLAG.UCAL = 0;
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
    if (!std::isfinite(rate) || !(rate > 0) || rate > 1e9)
        return Failure("has no valid sampling rate");
    if (hdr->NRec <= 0 || hdr->SPR == 0)
        return Failure("holds no samples");
    std::vector<int> on; // the data channels libbiosig returns, in its order
    std::vector<std::size_t> column; // where each of them stands in sread's block
    std::size_t columns = 0; // sread writes every channel that is not off, a time axis too
    for (int k = 0; k < hdr->NS; ++k) {
        if (hdr->CHANNEL[k].OnOff == 1) {
            on.push_back(k);
            column.push_back(columns);
        }
        if (hdr->CHANNEL[k].OnOff != 0)
            ++columns;
    }
    if (on.empty())
        return Failure("holds no channels");
    if (int(on.size()) > RecordingMaxChannels)
        return Failure("holds more than 64 channels");
    std::vector<double> scale;
    for (int k : on) {
        const CHANNEL_TYPE &channel = hdr->CHANNEL[k];
        if (channel.SPR != hdr->SPR)
            return Failure("samples its channels at different rates, which is not read");
        const char *unit = PhysDim3(channel.PhysDimCode);
        const std::string unitText = unit ? CleanName(std::string(unit, strnlen(unit, 40))) : "";
        const std::optional<UnitScale> parsed = ParseUnit(unitText);
        const bool known = parsed && parsed->quantity != Quantity::Time;
        file.channels.push_back({CleanName(std::string(channel.Label, strnlen(channel.Label, 40))),
                                 unitText, known ? parsed->quantity : Quantity::Other});
        scale.push_back(known ? parsed->scale : 1.0);
    }
    const std::int64_t records = std::int64_t(hdr->NRec);
    const std::int64_t perRecord = std::int64_t(hdr->SPR);
    if (records > RecordingMaxSamples / perRecord
        || records * perRecord > RecordingMaxSamples / std::int64_t(columns))
        return Failure("holds more samples than a recording may hold");
    const std::int64_t total = records * perRecord;

    // Sweep boundaries in samples, from the segment breaks of the event table.
    std::vector<std::int64_t> starts {0};
    const double eventRate = hdr->EVENT.SampleRate > 0 ? hdr->EVENT.SampleRate : rate;
    for (uint32_t e = 0; e < hdr->EVENT.N; ++e) {
        if (hdr->EVENT.TYP[e] != SegmentBreak)
            continue;
        const double at = std::nearbyint(double(hdr->EVENT.POS[e]) * rate / eventRate);
        if (at > 0 && at < double(total))
            starts.push_back(std::int64_t(at));
    }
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
        = std::max<std::int64_t>(1, (1 << 16) / (perRecord * std::int64_t(columns)));
    const std::unique_ptr<biosig_data_type[]> buffer(
        new biosig_data_type[std::size_t(std::min(chunk, records) * perRecord) * columns]);
    for (std::int64_t first = 0; first < records; first += chunk) {
        const std::int64_t want = std::min(chunk, records - first);
        const std::size_t got
            = sread(buffer.get(), std::size_t(first), std::size_t(want), hdr.get());
        if (serror2(hdr.get()) || std::int64_t(got) != want) {
            const std::string why = BiosigMessage(hdr.get());
            return Failure("is truncated or damaged: its data end early"
                           + (why.empty() ? std::string() : " (libbiosig: " + why + ")"));
        }
        const std::size_t rows = std::size_t(want * perRecord);
        // Column-based: channel c's samples are rows apart.
        for (std::size_t c = 0; c < on.size(); ++c) {
            for (std::size_t r = 0; r < rows; ++r) {
                const double value = buffer[column[c] * rows + r] * scale[c];
                if (!std::isfinite(value) || std::fabs(value) > 3.0e38)
                    return Failure("holds a sample that is not a finite number");
                channels[c].push_back(float(value));
            }
        }
        if (progress && !progress(double(first + want) / double(records)))
            return Failure("reading cancelled");
    }

    starts.push_back(total);
    for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
        RecordingFileSweep sweep;
        sweep.number = int(s);
        sweep.intervalMs = 1000.0 / rate;
        sweep.startMs = double(starts[s]) * sweep.intervalMs;
        for (const std::vector<float> &c : channels)
            sweep.channels.emplace_back(c.begin() + starts[s], c.begin() + starts[s + 1]);
        if (sweep.Length() < 2)
            return Failure("holds a sweep of fewer than 2 samples");
        file.sweeps.push_back(std::move(sweep));
    }
    RecordingReadResult result;
    result.file = std::move(file);
    return result;
}
