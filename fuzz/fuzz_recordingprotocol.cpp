// SPDX-License-Identifier: GPL-3.0-or-later
// The path from a recording's file to the protocol that drives the model: arbitrary bytes read as
// CSV (or, with an "ATF" first line, as ATF), the default channels chosen, and each of the first
// sweeps turned into a protocol at the book's and the program's step. Whatever comes out must be
// a protocol its own validation accepts, and its current finite at every step of the sweep.
#include "Protocol.h"
#include "RecordedProtocol.h"
#include "Recording.h"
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
    if (!read.file)
        return 0;
    const RecordingChoice choice = DefaultChoice(*read.file);
    if (choice.voltageChannel < 0)
        return 0;
    std::string error;
    const std::optional<Recording> recording = SelectRecording(*read.file, choice, &error);
    if (!recording)
        std::abort(); // the default choice of a file read must select
    for (std::size_t sweep = 0; sweep < recording->sweeps.size() && sweep < 3; ++sweep) {
        for (double h : {0.25, 1.0}) {
            const std::optional<RecordedDrive> drive = DriveForSweep(*recording, sweep, h, &error);
            if (!drive) {
                if (error.empty() || error.find('\n') != std::string::npos)
                    std::abort();
                continue;
            }
            if (ValidateProtocol(drive->protocol) || drive->familySweep < 0
                || drive->familySweep >= drive->protocol.sweeps)
                std::abort();
            ProtocolRunner runner;
            runner.StartSweep(drive->protocol, drive->familySweep);
            const double duration = recording->sweeps[sweep].DurationMs();
            for (double t = 0; t <= duration && t < 2000; t += h) {
                if (!std::isfinite(runner.Current(t, h, ProtocolControls {})))
                    std::abort();
            }
        }
    }
    return 0;
}
