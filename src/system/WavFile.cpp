// SPDX-License-Identifier: GPL-3.0-or-later
#include "WavFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns a wave file into samples ready for playing. Load reads a file of limited size and passes
// the bytes to Parse, which walks the chunk list, remembers the format and where the samples lie,
// and checks the combination only after the walk, so the two chunks may come in either order. The
// result owns its samples, and toMono16 later converts them to one channel at the rate asked for.
// toMono16 and frameCount rely on the fields being consistent, as Parse leaves them.
quint16 le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | (u[1] << 8));
}

quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

constexpr quint16 formatPcm = 1;
constexpr quint16 formatExtensible = 0xFFFE;

// The tail of KSDATAFORMAT_SUBTYPE_PCM after its first two bytes (the format tag).
constexpr unsigned char pcmSubFormatTail[14]
    = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

} // namespace

int WavFile::frameCount() const
{
    // Zero for a default-constructed object, which the next line catches before it would divide by
    // it.
    const int frameBytes = channels * (bitsPerSample / 8);
    return frameBytes > 0 ? int(frames.size() / frameBytes) : 0;
}

std::optional<WavFile> WavFile::Parse(const QByteArray &bytes)
{
    return Parse(bytes.constData(), bytes.size());
}

std::optional<WavFile> WavFile::Parse(const char *data, qsizetype size)
{
    if (!data || size < 12)
        return std::nullopt;
    if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return std::nullopt;

    // The RIFF length may not exceed the buffer; a shorter one ends the chunk list early.
    const quint64 riffEnd = quint64(le32(data + 4)) + 8;
    // riffEnd is 64 bits wide, so a stored length near 0xFFFFFFFF cannot wrap round when 8 is
    // added and slip through as a small number.
    if (riffEnd > quint64(size))
        return std::nullopt;
    const qsizetype end = qsizetype(riffEnd);

    bool haveFormat = false;
    quint16 formatTag = 0, channels = 0, blockAlign = 0, bits = 0;
    quint32 rate = 0;
    const char *pcm = nullptr;
    qsizetype pcmBytes = 0;

    qsizetype pos = 12;
    // The difference is signed on purpose: the pad byte can carry pos one past end, which gives -1
    // and ends the loop.
    while (end - pos >= 8) {
        const char *chunk = data + pos;
        const quint64 chunkSize = le32(chunk + 4);
        // Tested for every chunk, unknown ones included, so pos can never jump far outside the
        // buffer and each body may be read up to chunkSize.
        if (chunkSize > quint64(end - pos - 8))
            return std::nullopt;
        const char *body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (haveFormat || chunkSize < 16)
                return std::nullopt;
            formatTag = le16(body);
            channels = le16(body + 2);
            rate = le32(body + 4);
            blockAlign = le16(body + 12);
            bits = le16(body + 14);
            if (formatTag == formatExtensible) {
                // cbSize, valid bits, channel mask, then the 16-byte sub-format.
                if (chunkSize < 40 || le16(body + 16) < 22)
                    return std::nullopt;
                // The sub-format occupies bytes 24 to 39 of the body: two bytes of format tag,
                // then the fixed tail. Once both match, the tag is replaced by plain PCM and the
                // check after the loop handles both kinds alike.
                if (std::memcmp(body + 26, pcmSubFormatTail, sizeof pcmSubFormatTail) != 0
                    || le16(body + 24) != formatPcm)
                    return std::nullopt;
                formatTag = formatPcm;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (pcm)
                return std::nullopt;
            pcm = body;
            pcmBytes = qsizetype(chunkSize);
        }
        // Chunks are padded to an even length; a missing pad byte at the very end is tolerated.
        pos += 8 + qsizetype(chunkSize) + qsizetype(chunkSize & 1);
    }

    if (!haveFormat || !pcm || formatTag != formatPcm)
        return std::nullopt;
    if (channels != 1 && channels != 2)
        return std::nullopt;
    if (bits != 8 && bits != 16)
        return std::nullopt;
    if (rate < 1000 || rate > 384000)
        return std::nullopt;
    const int frameBytes = channels * (bits / 8);
    // The header's own frame size must agree with channels and bits; 16-bit stereo needs 2 * 2 =
    // 4.
    if (blockAlign != frameBytes)
        return std::nullopt;
    // Drops an incomplete frame at the end: 10 bytes of 16-bit stereo keep 8, two whole frames.
    // Fewer than 4 bytes would leave nothing and are refused.
    const qsizetype usable = pcmBytes - pcmBytes % frameBytes;
    if (usable < frameBytes)
        return std::nullopt;

    WavFile wav;
    wav.sampleRate = int(rate);
    wav.channels = channels;
    wav.bitsPerSample = bits;
    // Copies the samples, since pcm points into the caller's buffer, which in Load is gone on
    // return.
    wav.frames = QByteArray(pcm, usable);
    return wav;
}

std::optional<WavFile> WavFile::Load(const QString &fileName)
{
    // Regular files only: a device or a pipe has no size to check and may never end.
    QFile file(fileName);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
        return std::nullopt;
    const QByteArray bytes = file.read(file.size());
    return Parse(bytes);
}

QVector<qint16> WavFile::toMono16(int targetRate) const
{
    const int n = frameCount();
    QVector<qint16> out;
    if (n <= 0 || targetRate <= 0 || sampleRate <= 0)
        return out;

    // One mono sample per source frame, full 16-bit scale.
    QVector<float> mono(n);
    const char *p = frames.constData();
    const int bytesPerSample = bitsPerSample / 8;
    for (int i = 0; i < n; ++i) {
        float sum = 0;
        for (int ch = 0; ch < channels; ++ch) {
            const char *s = p + (qsizetype(i) * channels + ch) * bytesPerSample;
            // 8-bit samples are unsigned with silence at 128: 128 becomes 0, 0 becomes -32768 and
            // 255 becomes 32512.
            if (bitsPerSample == 8)
                sum += float((int(static_cast<unsigned char>(*s)) - 128) * 256);
            else
                sum += float(qint16(le16(s)));
        }
        mono[i] = sum / float(channels);
    }

    if (targetRate == sampleRate) {
        out.resize(n);
        for (int i = 0; i < n; ++i)
            out[i] = qint16(std::lround(mono[i]));
        return out;
    }

    // Source frames per output sample. From 22050 to 44100 Hz the step is 0.5, so 3 frames give
    // floor(2 / 0.5) + 1 = 5 samples, at positions 0, 0.5, 1, 1.5 and 2.
    const double step = double(sampleRate) / double(targetRate);
    // A click is short; a long file is cut rather than blown up in memory.
    const qint64 outCount
        = std::min(qint64(std::floor(double(n - 1) / step)) + 1, qint64(maxSeconds) * targetRate);
    out.resize(qsizetype(outCount));
    for (qint64 j = 0; j < outCount; ++j) {
        const double x = double(j) * step;
        const int i = int(x);
        const double f = x - i;
        const float a = mono[i];
        // The last frame has no successor and is blended with itself, which avoids a read past the
        // end.
        const float b = i + 1 < n ? mono[i + 1] : a;
        const double v = a + (b - a) * f;
        out[qsizetype(j)] = qint16(std::lround(qBound(-32768.0, v, 32767.0)));
    }
    return out;
}
