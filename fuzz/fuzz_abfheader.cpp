// SPDX-License-Identifier: GPL-3.0-or-later
// ABF 1 and 2 files read by their own headers: arbitrary bytes (after one of the two signatures)
// as the header and the data. Whatever is read must hold finite samples, sweeps of the length the
// header gives, and a stimulus channel as long as each sweep.
#include "AbfHeader.h"

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    // The first byte picks the signature, so that both layouts are reached.
    std::string bytes(data[0] % 2 ? "ABF " : "ABF2");
    bytes.append(reinterpret_cast<const char *>(data) + 1, size - 1);
    static const std::string path = "/tmp/fuzz_abfheader." + std::to_string(getpid()) + ".abf";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::string error;
    const std::optional<AbfHeader> header = ReadAbfHeader(path, &error);
    if (!header) {
        if (error.empty())
            std::abort();
        return 0;
    }
    const std::optional<RecordingFile> file = ReadAbf2Data(path, *header, {}, &error);
    if (!file)
        return 0;
    for (const RecordingFileSweep &sweep : file->sweeps) {
        if (sweep.channels.size() != file->channels.size())
            std::abort();
        for (const std::vector<float> &channel : sweep.channels) {
            if (channel.size() != sweep.Length())
                std::abort();
            for (float v : channel)
                if (!std::isfinite(v))
                    std::abort();
        }
    }
    return 0;
}
