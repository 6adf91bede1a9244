// SPDX-License-Identifier: GPL-3.0-or-later
// The wave file reader: what it accepts, and that damaged files are refused without reading
// outside the buffer.
#include "WavFile.h"

#include <QFile>
#include <QtTest>

namespace {

// Appends the low byte first, as RIFF stores numbers. The masks also make negative samples work:
// -1000 is 0xFC18 in 16 bits, so 0x18 and then 0xFC are added.
void put16(QByteArray &b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

// Builds on put16, low half first, so all four bytes end up in little-endian order.
void put32(QByteArray &b, quint32 v)
{
    put16(b, int(v & 0xFFFF));
    put16(b, int(v >> 16));
}

// The id must have at least four characters, because exactly four are copied, without a
// terminator.
QByteArray chunk(const char *id, const QByteArray &body)
{
    QByteArray b(id, 4);
    // The length field leaves out the pad byte: the body "abc" gets length 3 but takes 12 bytes in
    // all, 8 of header, 3 of body and 1 of padding.
    put32(b, quint32(body.size()));
    b += body;
    if (body.size() % 2)
        b.append('\0');
    return b;
}

// Gives the 16-byte basic format body, with the byte rate and block align derived from the other
// values, so a row that passes unusual values stays consistent in itself. Block align sits at
// offset 12 and the bit depth at 14; refused_data relies on both positions.
QByteArray fmtBody(int tag, int channels, int rate, int bits)
{
    QByteArray b;
    put16(b, tag);
    put16(b, channels);
    put32(b, quint32(rate));
    put32(b, quint32(rate * channels * bits / 8));
    put16(b, channels * bits / 8);
    put16(b, bits);
    return b;
}

// The RIFF length counts "WAVE" and the chunks but not the 8 bytes before them, hence the 4 added
// to the chunk size.
QByteArray riff(const QByteArray &chunks)
{
    QByteArray b("RIFF");
    put32(b, quint32(chunks.size() + 4));
    return b + "WAVE" + chunks;
}

QByteArray samples16(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        put16(b, v);
    return b;
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first, to fill the
// table for the slot it is named after.
class tst_WavFile : public QObject
{
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void everyTruncationIsSafe();
    void conversion();
    void checkedInClick();
    void loadReadsRegularFilesOnly();
};

void tst_WavFile::accepted_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("frames");

    const QByteArray mono16 = chunk("data", samples16({0, 1000, -1000, 0}));
    QTest::newRow("16-bit mono") << riff(chunk("fmt ", fmtBody(1, 1, 44100, 16)) + mono16) << 44100
                                 << 1 << 16 << 4;
    // Three data bytes with two bytes per frame make one whole frame; the odd byte left over is
    // expected to be ignored, not to refuse the file.
    QTest::newRow("8-bit stereo, odd data padded") << riff(
        chunk("fmt ", fmtBody(1, 2, 22050, 8)) + chunk("data", QByteArray("\x80\x80\xff", 3)))
                                                   << 22050 << 2 << 8 << 1;
    // The odd-sized LIST body makes the reader step over a pad byte to find "fmt ", and the empty
    // chunk checks that a zero length still moves it forward.
    QTest::newRow("unknown chunks skipped") << riff(
        chunk("LIST", "abc") + chunk("fmt ", fmtBody(1, 1, 48000, 16)) + chunk("junk", "") + mono16)
                                            << 48000 << 1 << 16 << 4;
    QByteArray extensible = fmtBody(0xFFFE, 2, 44100, 16);
    // The 22 bytes announced here are the 2 of valid bits, the 4 of channel mask and the 16
    // appended last.
    put16(extensible, 22); // cbSize
    put16(extensible, 16); // valid bits
    put32(extensible, 3); // channel mask
    extensible += QByteArray::fromHex("0100000000001000800000aa00389b71");
    QTest::newRow("extensible PCM")
        << riff(chunk("fmt ", extensible) + chunk("data", samples16({1, 2, 3, 4}))) << 44100 << 2
        << 16 << 2;
    QByteArray missingPad = riff(chunk("fmt ", fmtBody(1, 1, 8000, 8)) + chunk("data", "abc"));
    missingPad.chop(1);
    // The shortened file has 47 bytes, so its RIFF length becomes 39. Left at 40 it would reach
    // past the end, which refused_data expects to be rejected. Writing the low byte alone is
    // enough for so small a length.
    missingPad[4] = char(missingPad.size() - 8);
    QTest::newRow("last pad byte missing") << missingPad << 8000 << 1 << 8 << 3;
}

void tst_WavFile::accepted()
{
    QFETCH(QByteArray, file);
    const std::optional<WavFile> wav = WavFile::Parse(file);
    // Stops the row here when parsing fails, so the optional is not dereferenced empty below.
    QVERIFY(wav);
    QTEST(wav->sampleRate, "rate");
    QTEST(wav->channels, "channels");
    QTEST(wav->bitsPerSample, "bits");
    QTEST(wav->frameCount(), "frames");
}

void tst_WavFile::refused_data()
{
    QTest::addColumn<QByteArray>("file");
    const QByteArray fmt = chunk("fmt ", fmtBody(1, 1, 44100, 16));
    const QByteArray data = chunk("data", samples16({1, 2}));

    QTest::newRow("empty") << QByteArray();
    // The explicit length is needed because the literal contains zero bytes, which would otherwise
    // end the array early.
    QTest::newRow("not RIFF") << QByteArray("RIFX\x10\0\0\0WAVEfmt ", 16);
    QTest::newRow("not WAVE") << QByteArray(riff(fmt + data)).replace("WAVE", "AVI ");
    QTest::newRow("no fmt") << riff(data);
    QTest::newRow("no data") << riff(fmt);
    QTest::newRow("two data chunks") << riff(data + fmt + data);
    // Fourteen bytes end just before the bit depth.
    QTest::newRow("fmt too short") << riff(chunk("fmt ", fmtBody(1, 1, 44100, 16).left(14)) + data);
    QTest::newRow("float") << riff(chunk("fmt ", fmtBody(3, 1, 44100, 32)) + data);
    QTest::newRow("24-bit") << riff(chunk("fmt ", fmtBody(1, 1, 44100, 24)) + data);
    QTest::newRow("six channels") << riff(chunk("fmt ", fmtBody(1, 6, 44100, 16)) + data);
    QTest::newRow("zero rate") << riff(chunk("fmt ", fmtBody(1, 1, 0, 16)) + data);
    QTest::newRow("empty data") << riff(fmt + chunk("data", ""));
    // One byte of data cannot fill a 2-byte frame, so no frame is left, unlike the odd stereo row
    // in accepted_data.
    QTest::newRow("half a frame") << riff(fmt + chunk("data", "x"));
    QByteArray blockAlign = fmtBody(1, 1, 44100, 16);
    // The right value for 16-bit mono is 2.
    blockAlign[12] = 7;
    QTest::newRow("wrong block align") << riff(chunk("fmt ", blockAlign) + data);
    QByteArray hugeChunk = riff(fmt + data);
    // The data chunk ends the file with 8 header bytes and 4 sample bytes, so its length field
    // starts 8 bytes from the end.
    hugeChunk[hugeChunk.size() - 8] = '\xff'; // the data chunk claims 0xff0000ff bytes
    hugeChunk[hugeChunk.size() - 5] = '\xff';
    QTest::newRow("chunk longer than file") << hugeChunk;
    QByteArray riffTooLong = riff(fmt + data);
    // Byte 7 is the highest byte of the RIFF length, turning 40 into 0x7f000028.
    riffTooLong[7] = '\x7f';
    QTest::newRow("RIFF length beyond the file") << riffTooLong;
}

void tst_WavFile::refused()
{
    QFETCH(QByteArray, file);
    QVERIFY(!WavFile::Parse(file));
}

void tst_WavFile::everyTruncationIsSafe()
{
    // Cut the real click at every length, and damage each header byte: refused or parsed, never a
    // read past the end (the sanitizer build watches the reads).
    QFile f(QStringLiteral(SPIKARIUM_ASSETS_DIR "/Click.wav"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    // From 44 bytes on the header is whole, but the lengths in it still claim more than the cut
    // leaves, so these cuts must be refused too.
    for (int n = 0; n < 64; ++n) {
        const QByteArray cut = good.left(n);
        QVERIFY(!WavFile::Parse(cut.constData(), cut.size()));
    }
    for (int i = 0; i < 44; ++i) {
        for (char v : {'\0', '\x01', '\x7f', '\xff'}) {
            QByteArray damaged = good;
            damaged[i] = v;
            // Some damage, such as a changed sample rate, can leave a valid file. The frames may
            // then take no more than what follows the 44-byte header.
            if (const auto wav = WavFile::Parse(damaged))
                QVERIFY(wav->frames.size() <= damaged.size() - 44);
        }
    }
}

void tst_WavFile::conversion()
{
    // 8-bit stereo at 22050 Hz: channels averaged, unsigned bytes to signed 16-bit, the rate
    // doubled by interpolation.
    const QByteArray file = riff(chunk("fmt ", fmtBody(1, 2, 22050, 8))
                                 + chunk("data", QByteArray("\x80\x80\xff\x81\x00\x80", 6)));
    const auto wav = WavFile::Parse(file);
    QVERIFY(wav);
    QCOMPARE(wav->frameCount(), 3);
    const QVector<qint16> same = wav->toMono16(22050);
    // The second frame, 0xff and 0x81, is 127 and 1 once centred on 0x80; their mean 64 times 256
    // gives 16384. The third, -128 and 0, gives -16384.
    QCOMPARE(same, (QVector<qint16> {0, qint16((127 + 1) * 256 / 2), qint16(-128 * 256 / 2)}));
    const QVector<qint16> doubled = wav->toMono16(44100);
    // Three frames have two gaps, each gaining one sample in between: 3 + 2 = 5, with nothing
    // added after the last frame. Sample 1 is thus halfway from 0 to 16384.
    QCOMPARE(doubled.size(), 5);
    QCOMPARE(doubled[0], qint16(0));
    QCOMPARE(doubled[1], qint16(8192));
    QCOMPARE(doubled[2], qint16(16384));
    QCOMPARE(doubled[4], qint16(-16384));
}

void tst_WavFile::checkedInClick()
{
    // The delivered click: long enough not to be dropped by the audio back end, short enough to
    // stay a click, and silent at its end so that a restart does not crackle.
    const auto wav = WavFile::Load(QStringLiteral(SPIKARIUM_ASSETS_DIR "/Click.wav"));
    QVERIFY(wav);
    QCOMPARE(wav->sampleRate, 44100);
    QCOMPARE(wav->channels, 1);
    QCOMPARE(wav->bitsPerSample, 16);
    // Multiplying first keeps the integer division useful: 2205 frames give 50, while dividing
    // first would give 0.
    const int ms = wav->frameCount() * 1000 / wav->sampleRate;
    QVERIFY2(ms >= 40 && ms <= 60, qPrintable(QString::number(ms)));
    const QVector<qint16> s = wav->toMono16(44100);
    // Taking the last sample and the maximum needs a non-empty list; the length check above
    // ensures there are frames.
    QCOMPARE(s.constLast(), qint16(0));
    const auto peak = *std::max_element(s.begin(), s.end());
    // Looks at the positive side only. make_click scales the largest absolute sample to 0.7 of
    // 32767, about 22937, so the bound leaves some room.
    QVERIFY(peak > 16000);
}

void tst_WavFile::loadReadsRegularFilesOnly()
{
    // A device without end, a directory, a missing file: nothing, and at once.
    QVERIFY(!WavFile::Load(QStringLiteral("/dev/zero")));
    QVERIFY(!WavFile::Load(QStringLiteral("/")));
    QVERIFY(!WavFile::Load(QStringLiteral("/nonexistent/Click.wav")));
}

QTEST_APPLESS_MAIN(tst_WavFile)
#include "tst_wavfile.moc"
