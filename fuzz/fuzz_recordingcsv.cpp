// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the CSV reader of recordings (and, with an "ATF" first line, to the
// ATF reader). A refusal must be one line; an accepted file must hold only what the readers
// promise: sweeps of at least 2 samples on a positive, finite interval, channels of equal length,
// finite values, every channel in every sweep, and a default choice that selects.
#include "RecordingReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const bool atf = text.rfind("ATF", 0) == 0;
    const RecordingReadResult read = atf ? ParseAtfRecording(text) : ParseCsvRecording(text);
    if (!read.file) {
        if (read.error.empty() || read.error.find_first_of("\r\n") != std::string::npos)
            std::abort();
        return 0;
    }
    const RecordingFile &file = *read.file;
    if (!read.error.empty() || file.sweeps.empty() || file.channels.empty()
        || file.channels.size() > std::size_t(RecordingMaxChannels))
        std::abort();
    for (const RecordingFileSweep &sweep : file.sweeps) {
        if (!(sweep.intervalMs > 0) || !std::isfinite(sweep.intervalMs)
            || !std::isfinite(sweep.startMs) || sweep.channels.size() != file.channels.size())
            std::abort();
        for (const std::vector<float> &channel : sweep.channels) {
            if (channel.size() != sweep.Length() || channel.size() < 2)
                std::abort();
            for (float v : channel) {
                if (!std::isfinite(v))
                    std::abort();
            }
        }
    }
    const RecordingChoice choice = DefaultChoice(file);
    if (choice.voltageChannel >= 0 && !SelectRecording(file, choice))
        std::abort();
    return 0;
}
