// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the waveform CSV reader. A refusal must be one line; an accepted
// waveform must be a valid protocol that writes out and reads back as the same protocol and give
// a finite current at every step.
#include "ProtocolFile.h"
#include "WaveformCsv.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const ProtocolFileResult read = ParseWaveformCsv(text);
    if (!read.protocol) {
        if (read.error.isEmpty() || read.error.contains(QLatin1Char('\n'))
            || read.error.contains(QLatin1Char('\r')))
            std::abort();
        return 0;
    }
    const Protocol &protocol = *read.protocol;
    if (ValidateProtocol(protocol))
        std::abort();
    const ProtocolFileResult again = ParseProtocol(FormatProtocol(protocol));
    if (!again.protocol || *again.protocol != protocol)
        std::abort();
    ProtocolRunner runner;
    runner.StartSweep(protocol, 0);
    for (int step = 0; step <= 200; ++step)
        if (!std::isfinite(runner.Current(step * 5.0, 5.0, ProtocolControls {100, 10, 500})))
            std::abort();
    return 0;
}
