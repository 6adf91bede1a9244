// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the wave-file parser and, for what it accepts, to the conversion that
// the click player uses. An accepted file must describe itself consistently.
#include "WavFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto wav
        = WavFile::Parse(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (!wav)
        return 0;

    const int frameBytes = wav->channels * wav->bitsPerSample / 8;
    if ((wav->channels != 1 && wav->channels != 2)
        || (wav->bitsPerSample != 8 && wav->bitsPerSample != 16) || wav->sampleRate < 1000
        || wav->sampleRate > 384000 || wav->frameCount() < 1
        || wav->frames.size() != qsizetype(wav->frameCount()) * frameBytes
        || wav->frames.size() > qsizetype(size))
        std::abort();

    // The player's rate; a low and a high one as well, to exercise both directions of the
    // interpolation.
    for (int rate : {48000, 8000, 384000}) {
        const QVector<qint16> mono = wav->toMono16(rate);
        if (mono.size() > qsizetype(rate) * WavFile::maxSeconds + 1)
            std::abort();
    }
    return 0;
}
