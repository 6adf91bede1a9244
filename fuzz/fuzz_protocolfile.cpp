// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the protocol reader. A refusal must be one line; an accepted protocol
// must write out and read back as the very same protocol and text, and a sweep of it must give
// a finite current at every step.
#include "ProtocolFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const ProtocolFileResult read = ParseProtocol(document);
    if (!read.protocol) {
        if (read.error.isEmpty() || read.error.contains(QLatin1Char('\n'))
            || read.error.contains(QLatin1Char('\r')))
            std::abort();
        return 0;
    }
    const Protocol &protocol = *read.protocol;
    const QByteArray written = FormatProtocol(protocol);
    const ProtocolFileResult again = ParseProtocol(written);
    if (!again.protocol || *again.protocol != protocol
        || FormatProtocol(*again.protocol) != written)
        std::abort();

    // The controls' own ranges: any slider value and window the program can set.
    const ProtocolControls controls {400, 11, 990};
    ProtocolRunner runner;
    for (int sweep = 0; sweep < std::min(protocol.sweeps, 3); ++sweep) {
        runner.StartSweep(protocol, sweep);
        for (int step = 0; step <= 200; ++step)
            if (!std::isfinite(runner.Current(step * 5.0, 5.0, controls)))
                std::abort();
    }
    return 0;
}
