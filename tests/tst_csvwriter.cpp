// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvWriter.h"
#include "Sample.h"
#include "ShortestText.h"
#include "StreamSink.h"

#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Keeps every chunk the writer hands over; can be told to fail from a given write on.
class RecordingSink : public ByteSink
{
public:
    bool Write(const char *data, std::size_t size) override
    {
        // Counted before the failure check, so a refused write counts too. failingSink relies on
        // this to notice a writer that calls again after an error.
        ++writes;
        // The error sticks: with failAt = 2 the first write is stored, the second sets ENOSPC, and
        // each later one returns false with that same code.
        if (error || writes == failAt) {
            error = error ? error : ENOSPC;
            return false;
        }
        // The bytes are copied, so a chunk stays valid whatever the writer does with its buffer
        // afterwards.
        chunks.emplace_back(data, size);
        return true;
    }
    int Error() const override { return error; }

    std::string All() const
    {
        std::string all;
        for (const std::string &chunk : chunks)
            all += chunk;
        return all;
    }

    std::vector<std::string> chunks;
    int writes = 0;
    int failAt = 0; // 1-based; 0 never
    int error = 0;
};

Sample MakeSample(long long tick, double t, float I, float v, float u, bool spike = false)
{
    Sample sample;
    sample.tick = tick;
    sample.t = t;
    sample.I = I;
    sample.v = v;
    sample.u = u;
    sample.spike = spike;
    return sample;
}

// A sample of the book's or the features' model: its values in double (the float fields, which
// the rows must not print, left at 0).
Sample MakePrecise(long long tick, double t, double I, double v, double u, bool spike = false)
{
    Sample sample = MakeSample(tick, t, 0, 0, 0, spike);
    sample.precise = true;
    sample.IPrecise = I;
    sample.vPrecise = v;
    sample.uPrecise = u;
    return sample;
}

} // namespace

// Lets Sample be the type of a test data column, for addColumn and QFETCH in the row test. It has
// to stand at global scope and before those uses.
Q_DECLARE_METATYPE(Sample)

class TestCsvWriter : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void row_data();
    void row();
    void chunks();
    void rowsAtOnce_data();
    void rowsAtOnce();
    void countedColumns_data();
    void countedColumns();
    void failingSink();
    void streamSink();
    void shortestText_data();
    void shortestText();
    void shortestTextRandomBits();
    void rowsOfRandomValues();
};

void TestCsvWriter::header_data()
{
    QTest::addColumn<bool>("withSpike");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("five columns") << false << QByteArray("tick,t_ms,I_pA,v_mV,u_pA\n");
    QTest::newRow("with spike") << true << QByteArray("tick,t_ms,I_pA,v_mV,u_pA,spike\n");
}

void TestCsvWriter::header()
{
    QFETCH(bool, withSpike);
    QFETCH(QByteArray, expected);
    RecordingSink sink;
    CsvWriter writer(sink);
    writer.Header(withSpike);
    QVERIFY(sink.chunks.empty()); // buffered until Flush
    QVERIFY(writer.Flush());
    QCOMPARE(QByteArray::fromStdString(sink.All()), expected);
}

void TestCsvWriter::row_data()
{
    QTest::addColumn<Sample>("sample");
    QTest::addColumn<bool>("withSpike");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("rest") << MakeSample(0, 0, 1, -65.5f, -13) << false
                          << QByteArray("0,0,1,-65.5,-13\n");
    // The sign of a zero is kept: -0.0f is written as -0 and 0.0f as 0. Comparing numbers would
    // not show the difference, comparing text does.
    QTest::newRow("negative zero")
        << MakeSample(3, 2, -0.0f, 0.0f, -0.0f) << false << QByteArray("3,2,-0,0,-0\n");
    // Each value gets the fewest digits that read back as the same float. 0.1f widened to double
    // would print as 0.10000000149011612; as a float 0.1 is enough, while a third needs eight
    // digits.
    QTest::newRow("shortest round trip") << MakeSample(17, 16, 0.1f, -55.123f, 1.0f / 3) << false
                                         << QByteArray("17,16,0.1,-55.123,0.33333334\n");
    // The smallest denormal is about 1.4e-45, yet the single digit of 1e-45 already reads back as
    // that float.
    QTest::newRow("tiny and huge floats")
        << MakeSample(5, 4, std::numeric_limits<float>::denorm_min(), FLT_MIN, -FLT_MAX) << false
        << QByteArray("5,4,1e-45,1.1754944e-38,-3.4028235e+38\n");
    // The shorter notation wins: 1e+07 has five characters against eight for 10000000, while
    // 123456 is shorter written out.
    QTest::newRow("whole floats") << MakeSample(9, 8, 123456, 1e7f, 400) << false
                                  << QByteArray("9,8,123456,1e+07,400\n");
    // The sweep time is cut to a whole number of ms, as the batch rows always were.
    QTest::newRow("sweep time cut")
        << MakeSample(1001, 999.75, 65, 30, 2) << false << QByteArray("1001,999,65,30,2\n");
    // The tick must stay an integer all the way: passed through a double, LLONG_MAX would become
    // 9223372036854775808.
    QTest::newRow("largest tick") << MakeSample(LLONG_MAX, 3001, 1, 2, 3) << false
                                  << QByteArray("9223372036854775807,3001,1,2,3\n");
    QTest::newRow("spike column, spike")
        << MakeSample(42, 41, 70, -50, 12.5f, true) << true << QByteArray("42,41,70,-50,12.5,1\n");
    QTest::newRow("spike column, none") << MakeSample(43, 42, 70, -49.75f, 12.5f, false) << true
                                        << QByteArray("43,42,70,-49.75,12.5,0\n");
    // The argument alone decides on the column; a set spike flag in the sample does not add one.
    QTest::newRow("spike without its column")
        << MakeSample(42, 41, 70, -50, 12.5f, true) << false << QByteArray("42,41,70,-50,12.5\n");
    // Steps shorter than 1 ms: the sweep time and the values as the shortest doubles.
    QTest::newRow("precise: quarter ms")
        << MakePrecise(1, 0.25, 1, -59.9975, 0) << false << QByteArray("1,0.25,1,-59.9975,0\n");
    // 3.0 / 5 is the double nearest to 0.6 and prints as 0.6. Adding 0.2 three times would give
    // 0.6000000000000001 instead.
    QTest::newRow("precise: a fifth, as i / 5")
        << MakePrecise(3, 3.0 / 5, 0.6, -64, -16) << true << QByteArray("3,0.6,0.6,-64,-16,0\n");
    // The last value has 16 digits, more than a float can hold, so a detour through float would
    // show in the text.
    QTest::newRow("precise: full digits, spike")
        << MakePrecise(239, 59.75, 100, 35, 67.83123816729585, true) << true
        << QByteArray("239,59.75,100,35,67.83123816729585,1\n");
    // The smallest normal and the largest finite double, both negative, and a negative zero, which
    // keeps its sign here as it does for floats.
    QTest::newRow("precise: extremes")
        << MakePrecise(LLONG_MAX, 12.5, -2.2250738585072014e-308, -1.7976931348623157e308, -0.0)
        << true
        << QByteArray("9223372036854775807,12.5,-2.2250738585072014e-308,"
                      "-1.7976931348623157e+308,-0,0\n");
}

void TestCsvWriter::row()
{
    QFETCH(Sample, sample);
    QFETCH(bool, withSpike);
    QFETCH(QByteArray, expected);
    RecordingSink sink;
    CsvWriter writer(sink);
    writer.Row(sample, withSpike);
    QVERIFY(writer.Flush());
    QCOMPARE(QByteArray::fromStdString(sink.All()), expected);
}

// Rows go out in chunks of at least 64 KiB, none lost or split differently from their text.
void TestCsvWriter::chunks()
{
    RecordingSink sink;
    CsvWriter writer(sink);
    std::string expected = "tick,t_ms,I_pA,v_mV,u_pA\n";
    writer.Header();
    // The rows average about 25 bytes, so 20000 of them make close to 500 KB, or about seven
    // chunks before Flush.
    for (int tick = 0; tick < 20000; ++tick) {
        writer.Row(MakeSample(tick, tick % 1002, 90, -60.25f, float(tick)));
        // For u the plain form is expected even where the exponent form is equally long: 10000 and
        // 1e+04 both have five characters.
        expected += std::to_string(tick) + "," + std::to_string(tick % 1002) + ",90,-60.25,"
            + std::to_string(tick) + "\n";
    }
    QVERIFY(sink.chunks.size() >= 3);
    // A chunk goes out once the buffer has reached 65536 bytes, so it can exceed that by less than
    // one row. Rows here have at most 27 bytes, well under the 128 allowed. Writing i + 1 on the
    // left avoids an unsigned wrap when there are no chunks.
    for (std::size_t i = 0; i + 1 < sink.chunks.size(); ++i) {
        QVERIFY(sink.chunks[i].size() >= 65536);
        QVERIFY(sink.chunks[i].size() < 65536 + 128);
    }
    // The rest of the rows, too few for a full chunk, reaches the sink only now, so the whole text
    // can be compared only after this.
    QVERIFY(writer.Flush());
    QVERIFY(sink.All() == expected);
}

// Rows written many at once: the same text, in the same chunks, as one row at a time.
void TestCsvWriter::rowsAtOnce_data()
{
    QTest::addColumn<bool>("withSpike");
    QTest::addColumn<bool>("dendrite");

    QTest::newRow("five columns") << false << false;
    QTest::newRow("spike") << true << false;
    QTest::newRow("dendrite") << false << true;
    QTest::newRow("dendrite and spike") << true << true;
}

void TestCsvWriter::rowsAtOnce()
{
    QFETCH(bool, withSpike);
    QFETCH(bool, dendrite);
    std::vector<Sample> samples;
    for (int tick = 0; tick < 9000; ++tick) {
        Sample sample = tick % 3000 < 1500
            ? MakeSample(tick, tick % 1001, float(tick / 100), -60.1f + float(tick) * 1e-3f,
                         float(tick % 7), tick % 17 == 0)
            : MakePrecise(tick, (tick % 4001) * 0.25, 100 + tick / 500, -65.03 + tick * 1e-4,
                          -13.0 / (tick + 1), tick % 13 == 0);
        sample.dendrite = sample.precise;
        sample.vdPrecise = -64.5 + tick * 3e-4;
        samples.push_back(sample);
    }
    RecordingSink one;
    RecordingSink many;
    CsvWriter byRow(one);
    CsvWriter byRun(many);
    for (const Sample &sample : samples)
        byRow.Row(sample, withSpike, dendrite);
    // Runs of varying length, empty ones among them.
    std::size_t at = 0;
    for (std::size_t run = 0; at < samples.size(); ++run) {
        const std::size_t count = std::min<std::size_t>(run % 90, samples.size() - at);
        byRun.Rows(samples.data() + at, count, withSpike, dendrite);
        at += count;
    }
    QVERIFY(byRow.Flush());
    QVERIFY(byRun.Flush());
    QVERIFY(one.chunks.size() >= 3);
    QVERIFY(many.chunks == one.chunks);
}

// The tick and the sweep times mostly count up by one, which the writer follows digit by digit;
// every way out of that (a new digit, a jump, a step back, the limit of its counting, values
// below 0 or past it) must still give the plain decimal text.
void TestCsvWriter::countedColumns_data()
{
    QTest::addColumn<long long>("from");
    QTest::addColumn<int>("count");
    QTest::addColumn<long long>("jump"); // added after every row, besides the count's one

    QTest::newRow("from 0 past 1000") << 0LL << 1200 << 0LL;
    QTest::newRow("nines into a new digit") << 9999990LL << 20 << 0LL;
    QTest::newRow("the last counted value and beyond") << 99999990LL << 20 << 0LL;
    QTest::newRow("far beyond") << (LLONG_MAX - 10) << 10 << 0LL;
    QTest::newRow("below zero up to it") << -15LL << 30 << 0LL;
    QTest::newRow("jumps") << 5LL << 50 << 7LL;
    QTest::newRow("steps back") << 1000LL << 50 << -3LL;
    QTest::newRow("the lowest value") << LLONG_MIN << 3 << 0LL;
}

void TestCsvWriter::countedColumns()
{
    QFETCH(long long, from);
    QFETCH(int, count);
    QFETCH(long long, jump);
    for (const bool precise : {false, true}) {
        RecordingSink sink;
        CsvWriter writer(sink);
        std::string expected;
        long long value = from;
        for (int i = 0; i < count; ++i) {
            // The sweep time stays put for a few rows, as the book's quarters of a ms do.
            const long long ms = ((value / 4) % 3000 + 3000) % 3000;
            if (precise) {
                writer.Row(MakePrecise(value, double(ms) + 0.25 * double(i % 4), 1, 2, 3));
                static const char *const quarters[] = {"", ".25", ".5", ".75"};
                expected += std::to_string(value) + "," + std::to_string(ms) + quarters[i % 4]
                    + ",1,2,3\n";
            } else {
                writer.Row(MakeSample(value, double(ms), 1, 2, 3));
                expected += std::to_string(value) + "," + std::to_string(ms) + ",1,2,3\n";
            }
            if (value == LLONG_MAX)
                break;
            value += 1 + jump;
        }
        QVERIFY(writer.Flush());
        QCOMPARE(QByteArray::fromStdString(sink.All()), QByteArray::fromStdString(expected));
    }
}

void TestCsvWriter::failingSink()
{
    RecordingSink sink;
    sink.failAt = 2;
    CsvWriter writer(sink);
    // About 270 KB of rows, enough for the second write to come inside the loop. The error is
    // therefore there before any Flush.
    for (int tick = 0; tick < 20000; ++tick)
        writer.Row(MakeSample(tick, 0, 1, 2, 3));
    QVERIFY(!writer.Ok());
    QCOMPARE(writer.Error(), ENOSPC);
    // Taken after the loop, so the comparison below covers just the extra Row and the Flush.
    const int writes = sink.writes;
    writer.Row(MakeSample(1, 0, 1, 2, 3));
    QVERIFY(!writer.Flush());
    QCOMPARE(sink.writes, writes); // a failed sink is not asked again
    QCOMPARE(sink.chunks.size(), std::size_t(1));
}

// Rows through a stream; a stream that fails gives no reason, so the error is EIO.
void TestCsvWriter::streamSink()
{
    std::ostringstream text;
    StreamSink sink(text);
    CsvWriter writer(sink);
    writer.Header();
    writer.Row(MakeSample(0, 0, 1, -65, -13));
    QVERIFY(writer.Flush());
    QVERIFY(sink.Flush());
    QCOMPARE(QByteArray::fromStdString(text.str()),
             QByteArray("tick,t_ms,I_pA,v_mV,u_pA\n0,0,1,-65,-13\n"));

    std::ostringstream broken;
    // The stream is bad from the start, but Header only fills the buffer; the failure shows at
    // Flush, when the bytes reach the stream.
    broken.setstate(std::ios::badbit);
    StreamSink brokenSink(broken);
    CsvWriter failing(brokenSink);
    failing.Header();
    QVERIFY(!failing.Flush());
    QCOMPARE(failing.Error(), EIO);
    QVERIFY(!brokenSink.Flush());
}

// The fast shortest text must be the standard library's, character for character: around the
// switches between fixed and scientific notation, the integers where a float or a double stops
// being exact, the extremes and the special values.
void TestCsvWriter::shortestText_data()
{
    QTest::addColumn<double>("value");
    const double values[] = {0.0,
                             -0.0,
                             1,
                             -1,
                             0.25,
                             -50.025,
                             12.5,
                             100,
                             1000,
                             10000,
                             100000,
                             123456,
                             1234567,
                             1e6,
                             1e7,
                             16777216,
                             16777217,
                             123456789,
                             0.001,
                             0.0001,
                             0.00012,
                             1e-5,
                             1.5e-5,
                             1e15,
                             999999999999999,
                             1e16,
                             9007199254740992.0,
                             9007199254740993.0,
                             1.2345678901234567e19,
                             1e21,
                             1e22,
                             1e23,
                             1e100,
                             1e-100,
                             5e-324,
                             2.2250738585072014e-308,
                             DBL_MAX,
                             FLT_MAX,
                             FLT_MIN,
                             1e-45,
                             0.1,
                             0.2,
                             0.30000000000000004,
                             1.0 / 3,
                             -59.9950874890625,
                             -3.749999999996589e-05,
                             35,
                             1e300 * 1e10,
                             -1e300 * 1e10,
                             std::nan("")};
    for (double value : values)
        QTest::addRow("%.17g", value) << value;
}

template<typename Float> static QByteArray Standard(Float value)
{
    char text[64];
    return QByteArray(text, int(std::to_chars(text, text + sizeof text, value).ptr - text));
}

template<typename Float> static QByteArray Fast(Float value)
{
    char text[ShortestRoom];
    return QByteArray(text, int(ShortestChars(text, value) - text));
}

void TestCsvWriter::shortestText()
{
    QFETCH(double, value);
    QCOMPARE(Fast(value), Standard(value));
    const float narrow = static_cast<float>(value);
    QCOMPARE(Fast(narrow), Standard(narrow));
    QCOMPARE(Fast(-narrow), Standard(-narrow));
    QCOMPARE(Fast(-value), Standard(-value));
}

void TestCsvWriter::shortestTextRandomBits()
{
    // Every exponent, every kind of significand: uniformly random bit patterns, and values of a
    // run's kind (few decimals, mV and pA sized).
    std::mt19937_64 random(20261231);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        float f = 0;
        const std::uint32_t narrowBits = std::uint32_t(bits >> 32);
        std::memcpy(&f, &narrowBits, sizeof f);
        const double decimal
            = double(std::int64_t(bits % 2000001) - 1000000) / std::pow(10.0, double(bits >> 60));
        // Every digit used, from 1e-5 to 1e5 in size: the point among the digits or after "0."
        // and up to four zeros.
        const double full
            = (double(bits >> 11) * 0x1p-52 - 1) * std::pow(10.0, double(bits % 11) - 5);
        for (double value : {d, decimal, full}) {
            if (Fast(value) != Standard(value))
                QFAIL(Standard(value).constData());
        }
        for (float value : {f, float(decimal), float(full)}) {
            if (Fast(value) != Standard(value))
                QFAIL(Standard(value).constData());
        }
    }
}

// The rows lay out the numbers of common shapes themselves: every value, of any shape, must
// still read as std::to_chars writes it, in rows written one by one and many at once.
void TestCsvWriter::rowsOfRandomValues()
{
    std::mt19937_64 random(20270101);
    const auto value = [&random](int kind) {
        const std::uint64_t bits = random();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        switch (kind) {
        case 0:
            return d;
        case 1: // a run's kind: few decimals
            return double(std::int64_t(bits % 2000001) - 1000000)
                / std::pow(10.0, double(bits >> 60));
        default: // every digit used, 1e-5 to 1e5
            return (double(bits >> 11) * 0x1p-52 - 1) * std::pow(10.0, double(bits % 11) - 5);
        }
    };
    std::vector<Sample> samples;
    QByteArray expected;
    for (int i = 0; i < 30000; ++i) {
        const int kind = i % 3;
        Sample sample;
        if (i % 2) {
            sample = MakePrecise(i, 0.25 * (i % 4000), value(kind), value(kind), value(kind));
            expected += QByteArray::number(i) + ',' + Standard(sample.t) + ','
                + Standard(sample.IPrecise) + ',' + Standard(sample.vPrecise) + ','
                + Standard(sample.uPrecise) + '\n';
        } else {
            const std::uint32_t narrow[3]
                = {std::uint32_t(random()), std::uint32_t(random()), std::uint32_t(random())};
            float f[3];
            for (int k = 0; k < 3; ++k) {
                if (kind == 0)
                    std::memcpy(&f[k], &narrow[k], sizeof f[k]);
                else
                    f[k] = float(value(kind));
            }
            sample = MakeSample(i, i % 1000, f[0], f[1], f[2]);
            expected += QByteArray::number(i) + ',' + QByteArray::number(i % 1000) + ','
                + Standard(f[0]) + ',' + Standard(f[1]) + ',' + Standard(f[2]) + '\n';
        }
        samples.push_back(sample);
    }
    RecordingSink one;
    RecordingSink many;
    CsvWriter byRow(one);
    CsvWriter byRun(many);
    for (const Sample &sample : samples)
        byRow.Row(sample);
    for (std::size_t at = 0; at < samples.size(); at += 50)
        byRun.Rows(samples.data() + at, std::min<std::size_t>(50, samples.size() - at));
    QVERIFY(byRow.Flush());
    QVERIFY(byRun.Flush());
    QCOMPARE(QByteArray::fromStdString(one.All()), expected);
    QCOMPARE(QByteArray::fromStdString(many.All()), expected);
}

QTEST_APPLESS_MAIN(TestCsvWriter)
#include "tst_csvwriter.moc"
