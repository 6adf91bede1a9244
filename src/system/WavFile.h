// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QVector>

#include <optional>

// A PCM wave file (RIFF/WAVE) held in memory. The click sample comes from disk and is untrusted:
// Parse checks every length against the buffer and rejects what it cannot play, it never reads
// outside the buffer.
class WavFile
{
public:
    int sampleRate = 0; // Hz
    int channels = 0; // 1 or 2
    int bitsPerSample = 0; // 8 (unsigned) or 16 (signed, little-endian)
    QByteArray frames; // the data chunk, whole frames only, interleaved

    int frameCount() const;

    // Accepts uncompressed PCM (format tag 1, or WAVE_FORMAT_EXTENSIBLE with the PCM sub-format),
    // 8 or 16 bits, mono or stereo, 1 kHz to 384 kHz, at least one frame. Unknown chunks are
    // skipped; a chunk running past the end of the buffer, a missing "fmt " or "data" chunk or
    // any other format give nothing.
    static std::optional<WavFile> Parse(const char *data, qsizetype size);
    static std::optional<WavFile> Parse(const QByteArray &bytes);

    // Reads and parses a file; files larger than maxFileBytes are refused unread.
    static std::optional<WavFile> Load(const QString &fileName);
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

    // The sound as signed 16-bit mono at targetRate Hz (stereo averaged, rate converted by linear
    // interpolation), at most maxSeconds long.
    QVector<qint16> toMono16(int targetRate) const;
    static constexpr int maxSeconds = 60;
};
