// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings written here in every format the program reads (CSV and ATF as text, NWB through
// the HDF5 C library, GDF through libbiosig's own writer), in different units, must all read back
// as the same sweeps in mV, pA and ms; bad and truncated files as one message naming the file.
#include "AbfHeader.h"
#include "IsolatedRead.h"
#include "RecordingReader.h"
#include "tst_recording_files.h"

#include <biosig.h>
#include <hdf5.h>

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace test_recordings;

namespace {

// Every number of every sweep as written, to the float the reader keeps.
QString Mismatch(const RecordingFile &file, bool withCurrent, double firstStartMs,
                 double sweepStartStepMs)
{
    // The count is checked before the loop because the loop indexes the sweeps 0 to Sweeps - 1
    // without a further bound check.
    if (file.sweeps.size() != std::size_t(Sweeps))
        return QString("%1 sweeps").arg(file.sweeps.size());
    // Going through DefaultChoice and SelectRecording means a wrong quantity on a channel shows up
    // here too: the comparison below needs the potential and the current to have been told apart
    // by their units.
    const RecordingChoice choice = DefaultChoice(file);
    std::string error;
    const std::optional<Recording> recording = SelectRecording(file, choice, &error);
    if (!recording)
        return QString::fromStdString(error);
    // A stimulusChannel of -1 stands for no stimulus, so this fails both when a written current is
    // not picked up and when one is reported that was not written.
    if (withCurrent != (choice.stimulusChannel >= 0))
        return "stimulus channel";
    for (int s = 0; s < Sweeps; ++s) {
        const RecordedSweep &sweep = recording->sweeps[std::size_t(s)];
        if (std::fabs(sweep.intervalMs - IntervalMs) > 1e-9)
            return QString("sweep %1: interval %2").arg(s).arg(sweep.intervalMs, 0, 'g', 17);
        // Sweep s must start at firstStartMs + s * sweepStartStepMs. With 0 and 1000, sweep 1
        // starts at 1000 ms; with 5 and 0, every sweep starts at 5 ms.
        if (std::fabs(sweep.startMs - (firstStartMs + s * sweepStartStepMs)) > 1e-6)
            return QString("sweep %1: start %2").arg(s).arg(sweep.startMs, 0, 'g', 17);
        // Without a current the stimulus must be empty, not filled with zeros. The lengths are
        // settled before the sample loop, which indexes both vectors up to Samples.
        if (sweep.voltageMv.size() != std::size_t(Samples)
            || sweep.stimulusPa.size() != (withCurrent ? std::size_t(Samples) : 0))
            return QString("sweep %1: lengths").arg(s);
        for (int i = 0; i < Samples; ++i) {
            // The sample is a float widened to double. Near -70 mV neighbouring floats lie about
            // 8e-6 mV apart, so the 1e-4 tolerance leaves room for rounding in a unit conversion
            // but not for a wrong sample.
            const double v = sweep.voltageMv[std::size_t(i)];
            if (std::fabs(v - Potential(s, i)) > 1e-4)
                return QString("sweep %1 sample %2: %3 mV").arg(s).arg(i).arg(v);
            if (withCurrent && std::fabs(sweep.stimulusPa[std::size_t(i)] - Stimulus(s, i)) > 1e-3)
                return QString("sweep %1 sample %2: %3 pA")
                    .arg(s)
                    .arg(i)
                    .arg(sweep.stimulusPa[std::size_t(i)]);
        }
    }
    // An empty string means a match; callers test isEmpty() and otherwise print the text as the
    // reason for the failure.
    return {};
}

} // namespace

// Lets the Units enumeration travel through the test table as a QVariant, which addColumn and
// QFETCH rely on. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Units)

class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests through these private slots and runs them in this order. A slot
    // whose name ends in _data fills the table for the slot of the same name without the suffix
    // and is not run as a test itself, so the two must be renamed together.
    void units_data();
    void units();
    void readsEveryFormat_data();
    void readsEveryFormat();
    void nwbMatchesStimulusBySweep_data();
    void nwbMatchesStimulusBySweep();
    void csvSweeps();
    void summary();
    void badCsv_data();
    void badCsv();
    void badFiles_data();
    void badFiles();
    void choice();
    void abf2();
    void abf1_data();
    void abf1();
    void stimulusSamples();
    void biosigUnitsEveryRead();
    void childIsBounded_data();
    void childIsBounded();
    void damagedFiles_data();
    void damagedFiles();
};

// The scale is the factor to the program's units, mV, pA and ms: 1 V is 1e3 mV, 1 A is 1e12 pA, 1
// nA is 1e3 pA. A quantity of -1 marks text that must not parse, and its scale is then not looked
// at.
void TestRecording::units_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<double>("scale");
    QTest::newRow("V") << "V" << int(Quantity::Voltage) << 1e3;
    QTest::newRow("mV") << "mV" << int(Quantity::Voltage) << 1.0;
    // This is the micro sign, U+00B5, which reaches ParseUnit as two UTF-8 bytes, so a parser that
    // takes one byte as the prefix fails here.
    QTest::newRow("micro sign V") << "\u00b5V" << int(Quantity::Voltage) << 1e-3;
    QTest::newRow("volts") << "volts" << int(Quantity::Voltage) << 1e3;
    QTest::newRow("A") << "A" << int(Quantity::Current) << 1e12;
    QTest::newRow("nA") << "nA" << int(Quantity::Current) << 1e3;
    QTest::newRow("amperes") << "amperes" << int(Quantity::Current) << 1e12;
    QTest::newRow("s") << "s" << int(Quantity::Time) << 1e3;
    // Case matters in a prefix: folding it would take a megavolt for a millivolt, wrong by a
    // factor of 1e9.
    QTest::newRow("MV is not mV") << "MV" << -1 << 0.0;
    QTest::newRow("empty") << "" << -1 << 0.0;
}

void TestRecording::units()
{
    QFETCH(QString, unit);
    QFETCH(int, quantity);
    QFETCH(double, scale);
    const std::optional<UnitScale> parsed = ParseUnit(unit.toStdString());
    // Acceptance is compared first, so a unit that should be refused but parses fails here, before
    // its meaningless expected scale could be compared.
    QCOMPARE(parsed.has_value(), quantity >= 0);
    if (parsed) {
        QCOMPARE(int(parsed->quantity), quantity);
        QCOMPARE(parsed->scale, scale);
    }
}

void TestRecording::readsEveryFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<Units>("units");
    // One element has to name std::pair so that the list has a type; the bare braces of the others
    // are converted to it.
    for (const auto &[name, units] :
         {std::pair {"ms mV pA", InMilli}, {"s V A", InSi}, {"us uV nA", InOther}}) {
        QTest::addRow("CSV %s", name) << "CSV" << units;
        QTest::addRow("ATF %s", name) << "ATF" << units;
    }
    // The format column is also the exact name the reader must report, so the library is mentioned
    // in the row name but not in the column.
    QTest::addRow("GDF (libbiosig) mV pA") << "GDF" << InMilli;
    QTest::addRow("GDF (libbiosig) V A") << "GDF" << InSi;
    QTest::addRow("NWB volts amperes") << "NWB" << InSi;
}

// Writes the same sweeps in the row's format and units, reads them back and compares. What differs
// between formats, apart from the reported name, is where the sweeps start in time.
void TestRecording::readsEveryFormat()
{
    QFETCH(QString, format);
    QFETCH(Units, units);
    QTemporaryDir dir;
    // A neutral extension: the content chooses the reader.
    const QString path = dir.filePath("cell.dat");
    // The expected start times depend on the writer: the CSV begins at 5 ms in every sweep, while
    // the others start at 0 and advance by a fixed step.
    double firstStart = 0, startStep = 0;
    if (format == "CSV") {
        WriteFile(path, CsvText(units, true, true));
        firstStart = 5;
    } else if (format == "ATF") {
        WriteFile(path, AtfText(units));
        startStep = 1000;
    } else if (format == "GDF") {
        QVERIFY(WriteGdf(path, units));
        // In the GDF the sweeps follow each other without a gap, so the step is the length of one
        // sweep: 400 samples of 0.1 ms put sweep 1 at 40 ms.
        startStep = Samples * IntervalMs;
    } else {
        QVERIFY(WriteNwb(path, true));
        startStep = 1000;
    }
    const RecordingReadResult read = ReadRecording(path.toStdString());
    // QVERIFY2 returns from the test on failure, which is what makes the dereference of read.file
    // below valid.
    QVERIFY2(read.file, read.error.c_str());
    QCOMPARE(QString::fromStdString(read.file->format), format);
    const QString fault = Mismatch(*read.file, true, firstStart, startStep);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestRecording::nwbMatchesStimulusBySweep_data()
{
    QTest::addColumn<bool>("sweepNumbers");
    QTest::newRow("by sweep_number") << true;
    QTest::newRow("by order of name") << false;
}

// A stimulus is a series of its own in NWB and has to be paired with its response. A wrong pairing
// puts another sweep's current beside the potential, which Mismatch reports as a pA difference.
void TestRecording::nwbMatchesStimulusBySweep()
{
    QFETCH(bool, sweepNumbers);
    QTemporaryDir dir;
    const QString path = dir.filePath("cell.nwb");
    QVERIFY(WriteNwb(path, sweepNumbers));
    const RecordingReadResult read = ReadRecording(path.toStdString());
    QVERIFY2(read.file, read.error.c_str());
    const QString fault = Mismatch(*read.file, true, 0, 1000);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // With stored numbers the second sweep keeps its own, 11; without them it is numbered by
    // position from 0, which gives 1.
    QCOMPARE(read.file->sweeps[1].number, sweepNumbers ? 11 : 1);
}

void TestRecording::csvSweeps()
{
    // Without a sweep column, all rows are one sweep; without I no stimulus channel.
    const RecordingReadResult one = ParseCsvRecording(CsvText(InMilli, false, false, 1));
    QVERIFY2(one.file, one.error.c_str());
    QCOMPARE(one.file->sweeps.size(), std::size_t(1));
    QCOMPARE(one.file->channels.size(), std::size_t(1));
    QCOMPARE(one.file->sweeps[0].channels[0].size(), std::size_t(Samples));
    QCOMPARE(DefaultChoice(*one.file).stimulusChannel, -1);

    // CRLF, a byte-order mark, blanks around fields and empty lines at the end.
    const RecordingReadResult crlf
        = ParseCsvRecording("\xef\xbb\xbfsweep , t_ms , v_mV\r\n7, 0, -60\r\n7 ,0.5,-61.5\r\n"
                            "2,0,1\r\n2,0.5,2\r\n2,1,3\r\n\r\n\r\n");
    // The text opens with the three bytes of a UTF-8 byte-order mark. The last hex escape ends
    // only because the s of sweep is not a hex digit; a header starting with a to f would be
    // swallowed into it.
    QVERIFY2(crlf.file, crlf.error.c_str());
    QCOMPARE(crlf.file->sweeps.size(), std::size_t(2));
    // Sweep 7 precedes sweep 2 in the text and must stay first: sweeps keep the order of the file
    // and are not sorted by number. They may also differ in length, here 2 and 3 samples.
    QCOMPARE(crlf.file->sweeps[0].number, 7);
    QCOMPARE(crlf.file->sweeps[1].number, 2);
    QCOMPARE(crlf.file->sweeps[1].intervalMs, 0.5);
    QCOMPARE(crlf.file->sweeps[0].channels[0][1], -61.5f);

    // Printed times carry rounding: steps within 1 % of the mean pass.
    const RecordingReadResult rounded
        = ParseCsvRecording("t_ms,v_mV\n0,1\n0.033,1\n0.067,1\n0.1,1\n");
    // The steps are 0.033, 0.034 and 0.033 with a mean of 0.0333, so the middle one is 2 % off and
    // the text must be refused.
    QVERIFY2(!rounded.file, "steps 2 % apart");
    const RecordingReadResult close
        = ParseCsvRecording("t_ms,v_mV\n0,1\n0.3333,1\n0.6667,1\n1,1\n");
    // One more digit gives steps of 0.3333, 0.3334 and 0.3333, about 0.02 % from the mean, which
    // passes.
    QVERIFY2(close.file, close.error.c_str());
}

// Written in V and A on purpose: the summary must show the unit as it stands in the file, although
// the samples themselves are read as mV and pA.
void TestRecording::summary()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cell.atf");
    WriteFile(path, AtfText(InSi));
    const RecordingReadResult read = ReadRecording(path.toStdString());
    QVERIFY2(read.file, read.error.c_str());
    const RecordingSummary summary = Summarize(*read.file);
    QCOMPARE(summary.sweeps, Sweeps);
    QCOMPARE(summary.channels.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(summary.channels[0].name), QString("IN 0"));
    QCOMPARE(QString::fromStdString(summary.channels[0].unit), QString("V"));
    QCOMPARE(int(summary.channels[1].quantity), int(Quantity::Current));
    QVERIFY(std::fabs(summary.sampleRateHz - 10000) < 1e-6);
    QVERIFY(summary.uniformRate);
    // The duration counts a full interval for the last sample too: 400 samples of 0.1 ms make 40
    // ms, not the 39.9 ms between the first and last sample.
    QVERIFY(std::fabs(summary.sweepDurationMs - Samples * IntervalMs) < 1e-9);
    // The total is the sum of recorded time and leaves out the pauses: the ATF sweeps start 1000
    // ms apart, yet each adds only its own 40 ms.
    QVERIFY(std::fabs(summary.totalDurationMs - Sweeps * Samples * IntervalMs) < 1e-9);
}

void TestRecording::badCsv_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << "line 1: the header is missing";
    QTest::newRow("unknown column")
        << QByteArray("time,v_mV\n0,1\n1,2\n") << "line 1: the time column";
    QTest::newRow("current as potential")
        << QByteArray("t_ms,v_pA\n0,1\n1,2\n") << "line 1: the potential column";
    QTest::newRow("potential as current")
        << QByteArray("t_ms,v_mV,I_mV\n0,1,1\n1,2,2\n") << "line 1: the last column";
    QTest::newRow("header only") << QByteArray("t_ms,v_mV\n") << "holds no samples";
    // A sampling interval is the distance between two times, so a single row cannot give one.
    QTest::newRow("one sample") << QByteArray("t_ms,v_mV\n0,1\n") << "at least 2 samples";
    QTest::newRow("too few values")
        << QByteArray("t_ms,v_mV\n0,1\n1\n") << "line 3: expected 2 values, found 1";
    QTest::newRow("not a number") << QByteArray("t_ms,v_mV\n0,1\n1,x\n")
                                  << "line 3: the value of v";
    // Common number parsers accept the words nan and inf, so being parsed is not enough; the value
    // must also be finite.
    QTest::newRow("nan") << QByteArray("t_ms,v_mV\n0,1\n1,nan\n") << "line 3: the value of v";
    QTest::newRow("inf") << QByteArray("t_ms,v_mV\n0,inf\n1,1\n") << "line 2: the value of v";
    // A decimal comma splits 0,5 into two fields, so the row has 3 values instead of 2 and is
    // refused by its count, not silently read as other numbers.
    QTest::newRow("locale comma") << QByteArray("t_ms,v_mV\n0,1\n0,5,1\n")
                                  << "line 3: expected 2 values";
    QTest::newRow("time goes back")
        << QByteArray("t_ms,v_mV\n0,1\n1,1\n0.5,1\n") << "time must increase";
    // The steps are 1, 1, 2 and 1 with a mean of 1.25, so even the regular ones are 20 % off.
    // Joining the samples across the gap would shift everything after it in time.
    QTest::newRow("a sample missing")
        << QByteArray("t_ms,v_mV\n0,1\n1,1\n2,1\n4,1\n5,1\n") << "uniform within 1 %";
    QTest::newRow("fractional sweep")
        << QByteArray("sweep,t_ms,v_mV\n0.5,0,1\n") << "line 2: the sweep must be a whole";
    QTest::newRow("negative sweep")
        << QByteArray("sweep,t_ms,v_mV\n-1,0,1\n") << "line 2: the sweep must be a whole";
    QTest::newRow("sweep comes back")
        << QByteArray("sweep,t_ms,v_mV\n0,0,1\n0,1,1\n1,0,1\n1,1,1\n0,2,1\n")
        << "line 6: sweep 0 appears again";
    // Empty lines at the end are accepted, as csvSweeps shows; one followed by more data is not.
    QTest::newRow("empty line within")
        << QByteArray("t_ms,v_mV\n0,1\n\n1,1\n") << "line 3: an empty line within the data";
    // 1e300 fits a double but not the float in which samples are kept, whose largest value is
    // about 3.4e38; unchecked, it would become infinite.
    QTest::newRow("value beyond float")
        << QByteArray("t_ms,v_V\n0,1e300\n1,1\n") << "line 2: a value is out of range";
}

void TestRecording::badCsv()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    // The view points into the fetched text and carries its length, so the empty row is passed as
    // zero characters and needs no terminator.
    const RecordingReadResult read = ParseCsvRecording(std::string_view(text.data(), text.size()));
    QVERIFY(!read.file);
    QVERIFY2(QString::fromStdString(read.error).contains(message), read.error.c_str());
}

void TestRecording::badFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing"
                             << "cannot be opened";
    QTest::newRow("directory") << "directory"
                               << "is not a regular file";
    QTest::newRow("empty") << "empty"
                           << "is empty";
    QTest::newRow("unknown bytes") << "unknown"
                                   << "is not a recording in a format";
    QTest::newRow("truncated GDF") << "gdf"
                                   << "truncated";
    // HDF5 records the end of the file in its superblock and refuses a shorter file on opening, so
    // the cut is not reported as a truncation but with the same words as a missing file.
    QTest::newRow("truncated NWB") << "nwb"
                                   << "cannot be opened";
    QTest::newRow("truncated ATF") << "atf"
                                   << "line";
    QTest::newRow("truncated ABF 2") << "abf"
                                     << "is truncated";
    // This text has no mark of any format; the extension .csv is what sends it to the CSV reader,
    // which then complains about its header.
    QTest::newRow("bad CSV by extension") << "csv"
                                          << "line 1";
    QTest::newRow("HDF5 that is not NWB") << "hdf5"
                                          << "holds no CurrentClampSeries";
}

void TestRecording::badFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The line break in the name is deliberate: it would split the error in two if the reader put
    // the name into it unescaped.
    QString path = dir.filePath("bad\nname." + kind);
    if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("bad\nname.directory"));
    } else if (kind == "empty") {
        WriteFile(path, "");
    } else if (kind == "unknown") {
        std::string bytes;
        // A fixed pattern, so the case is the same on every run. As 7919 is odd, the low byte goes
        // through all 256 values before it repeats: 0, 239, 222 and so on.
        for (int i = 0; i < 3000; ++i)
            bytes += char((i * 7919) & 0xff);
        WriteFile(path, bytes);
    } else if (kind == "gdf" || kind == "nwb" || kind == "atf" || kind == "abf") {
        const QString whole = dir.filePath("whole");
        if (kind == "gdf")
            QVERIFY(WriteGdf(whole, InMilli));
        else if (kind == "nwb")
            QVERIFY(WriteNwb(whole, true));
        else if (kind == "abf")
            WriteFile(whole, Abf2Image());
        else
            WriteFile(whole, AtfText(InMilli));
        QFile file(whole);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Keeps two thirds and 3 bytes, so 9000 bytes become 6003.
        const QByteArray bytes = file.readAll();
        // Cut in the data (an ATF mid-row).
        WriteFile(path, bytes.left(bytes.size() * 2 / 3 + 3).toStdString());
    } else if (kind == "csv") {
        WriteFile(path, "voltage\n1\n");
    } else if (kind == "hdf5") {
        // A valid HDF5 file with an empty acquisition group: it opens, so the refusal has to come
        // from looking for recordings in it.
        const hid_t file
            = H5Fcreate(path.toLocal8Bit().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        // The group is closed at once, because by default HDF5 keeps a file open underneath while
        // an object in it is open, even after H5Fclose.
        H5Gclose(H5Gcreate2(file, "acquisition", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        H5Fclose(file);
    }
    const RecordingReadResult read = ReadRecording(path.toStdString());
    QVERIFY(!read.file);
    const QString error = QString::fromStdString(read.error);
    // One line that names the file (its control characters escaped) and what is wrong.
    QVERIFY2(error.startsWith("'" + dir.path() + "/bad\\nname."), qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(!error.contains('\n'));
}

// Checks the conversion into the program's units and the refusal of choices that do not fit. The
// two sweeps have different intervals, 1 ms and 2 ms, so an interval taken from the wrong sweep is
// noticed.
void TestRecording::choice()
{
    const RecordingReadResult read = ParseCsvRecording("sweep,t_s,v_V,I_nA\n0,0,-0.07,0.1\n"
                                                       "0,0.001,-0.06,0.2\n1,0,0,0\n1,0.002,0,0\n");
    QVERIFY2(read.file, read.error.c_str());
    const RecordingFile &file = *read.file;
    std::string error;
    // A choice holds the sweeps, the voltage channel and the stimulus channel. Here the channels
    // are swapped; next the potential is given for both, which gets past the voltage check and
    // must fail on the stimulus.
    QVERIFY(!SelectRecording(file, {{}, 1, 0}, &error));
    QVERIFY(QString::fromStdString(error).contains("as the voltage"));
    QVERIFY(!SelectRecording(file, {{}, 0, 0}, &error));
    QVERIFY(QString::fromStdString(error).contains("as the stimulus"));
    // The file has two sweeps, numbered 0 and 1, so 5 names none of them; it must be an error and
    // not an empty recording.
    QVERIFY(!SelectRecording(file, {{5}, 0, 1}, &error));

    // With -1 as the stimulus channel the current in the file is left out: both the samples and
    // the channel name must then be empty.
    const std::optional<Recording> second = SelectRecording(file, {{1}, 0, -1});
    QVERIFY(second);
    QCOMPARE(second->sweeps.size(), std::size_t(1));
    QCOMPARE(second->sweeps[0].number, 1);
    QCOMPARE(second->sweeps[0].intervalMs, 2.0);
    QVERIFY(second->sweeps[0].stimulusPa.empty());
    QCOMPARE(second->stimulusChannel, std::string());

    const std::optional<Recording> all = SelectRecording(file, DefaultChoice(file));
    QVERIFY(all);
    // From the text: -0.07 V is -70 mV, 0.2 nA is 200 pA, and two samples 0.001 s apart last 2 ms.
    QCOMPARE(all->sweeps[0].voltageMv[0], -70.0f);
    QCOMPARE(all->sweeps[0].stimulusPa[1], 200.0f);
    QCOMPARE(all->sweeps[0].DurationMs(), 2.0);
}

// Reads the header by itself first, so that a misread field fails under its own name, and then the
// whole file, whose samples depend on those fields.
void TestRecording::abf2()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cell.abf");
    WriteFile(path, Abf2Image());

    std::string error;
    const std::optional<AbfHeader> header = ReadAbfHeader(path.toStdString(), &error);
    QVERIFY2(header, error.c_str());
    QCOMPARE(header->episodes, std::int64_t(Sweeps));
    QCOMPARE(header->samplesPerEpisode, std::int64_t(Samples));
    QVERIFY(std::fabs(header->sampleIntervalMs - IntervalMs) < 1e-9);
    QCOMPARE(header->adcNames, (std::vector<std::string> {"IN 0", "IN 1"}));
    QCOMPARE(header->adcUnits, (std::vector<std::string> {"mV", "pA"}));
    QCOMPARE(header->stimulusName, std::string("Cmd 0"));
    QVERIFY(header->stimulus);
    const RecordedStimulusTable &table = *header->stimulus;
    QCOMPARE(table.holdingPa, -20.0);
    QCOMPARE(table.epochs.size(), std::size_t(2)); // the epoch switched off is left out
    QVERIFY(std::fabs(table.epochs[0].startMs - 6 * IntervalMs) < 1e-9); // 400 / 64 samples
    QVERIFY(std::fabs(table.epochs[1].startMs - 100 * IntervalMs) < 1e-9);
    // The second epoch covers samples 100 to 299, at 50 pA in sweep 0 and 50 pA more in each
    // following sweep, so 100 pA in sweep 1.
    QVERIFY(std::fabs(table.epochs[1].durationMs - 200 * IntervalMs) < 1e-9);
    QCOMPARE(table.epochs[1].levelPa, 50.0);
    QCOMPARE(table.epochs[1].levelDeltaPa, 50.0);

    const RecordingReadResult read = ReadRecording(path.toStdString());
    QVERIFY2(read.file, read.error.c_str());
    const RecordingFile &file = *read.file;
    // Notes do not fail the test; they are printed for the log. The "%s" keeps a percent sign in a
    // note from being taken as a format.
    for (const std::string &note : file.notes)
        qInfo("%s", note.c_str());
    QCOMPARE(QString::fromStdString(file.format), QString("ABF2"));
    QCOMPARE(file.sweeps.size(), std::size_t(Sweeps));
    // Two channels are recorded; the third is computed from the header's epoch table and appended
    // after them.
    QCOMPARE(file.channels.size(), std::size_t(3));
    QCOMPARE(file.channels[0].name, std::string("IN 0"));
    QCOMPARE(file.channels[1].unit, std::string("pA"));
    QCOMPARE(int(file.channels[0].quantity), int(Quantity::Voltage));
    QCOMPARE(int(file.channels[1].quantity), int(Quantity::Current));
    QCOMPARE(file.channels[2].name, std::string("Cmd 0 (epoch table)"));
    QVERIFY(file.stimulusTable);
    for (int s = 0; s < Sweeps; ++s) {
        const RecordingFileSweep &sweep = file.sweeps[std::size_t(s)];
        QVERIFY(std::fabs(sweep.intervalMs - IntervalMs) < 1e-9);
        QCOMPARE(sweep.Length(), std::size_t(Samples));
        for (int i = 0; i < Samples; ++i) {
            // The potential is stored in steps of 1/32 mV: -60.01 mV is -1920.32 steps, stored as
            // -1920 and read back as -60 mV. The rounding can reach 1/64 mV, far above the 1e-3
            // tolerance, so the written value has to be rounded the same way before comparing.
            const double quantised = std::lround(Potential(s, i) * 32) / 32.0;
            QVERIFY2(std::fabs(sweep.channels[0][std::size_t(i)] - quantised) < 1e-3,
                     qPrintable(QString("sweep %1 sample %2: %3 mV, written %4")
                                    .arg(s)
                                    .arg(i)
                                    .arg(sweep.channels[0][std::size_t(i)])
                                    .arg(quantised)));
            // No rounding is applied to the current, so the stimulus levels must remain whole
            // numbers of the image's current step if they are changed.
            QCOMPARE(sweep.channels[1][std::size_t(i)], float(Stimulus(s, i)));
            // The epoch table gives what the recorded current shows.
            QCOMPARE(sweep.channels[2][std::size_t(i)], float(Stimulus(s, i)));
        }
    }
}

void TestRecording::abf1_data()
{
    QTest::addColumn<bool>("longHeader");
    QTest::newRow("6144-byte header") << true;
    QTest::newRow("2048-byte header") << false;
}

// Both header lengths must give the same fields and samples. The recorded channels are in V and nA
// here, so unlike in abf2 the values also pass through a scale on their way to mV and pA.
void TestRecording::abf1()
{
    QFETCH(bool, longHeader);
    QTemporaryDir dir;
    const QString path = dir.filePath("cell.abf");
    WriteFile(path, Abf1Image(longHeader));

    std::string error;
    const std::optional<AbfHeader> header = ReadAbfHeader(path.toStdString(), &error);
    QVERIFY2(header, error.c_str());
    QCOMPARE(header->version, 1);
    QCOMPARE(header->episodes, std::int64_t(Sweeps));
    QCOMPARE(header->samplesPerEpisode, std::int64_t(Samples));
    QVERIFY(std::fabs(header->sampleIntervalMs - IntervalMs) < 1e-6);
    QCOMPARE(header->adcNames, (std::vector<std::string> {"Vm", "Im"}));
    QCOMPARE(header->adcUnits, (std::vector<std::string> {"V", "nA"}));
    QCOMPARE(header->stimulusName, std::string("Cmd 1"));
    QVERIFY(header->stimulus);
    const RecordedStimulusTable &table = *header->stimulus;
    // The expected holding is -20 pA, hence the plus sign. ABF 1 keeps such header values as
    // 32-bit floats, so they are compared within a tolerance where abf2 can ask for equality.
    QVERIFY(std::fabs(table.holdingPa + 20) < 1e-3);
    QCOMPARE(table.epochs.size(), std::size_t(2)); // the epoch switched off is left out
    QVERIFY(std::fabs(table.epochs[0].startMs - 6 * IntervalMs) < 1e-6);
    QVERIFY(std::fabs(table.epochs[1].startMs - 100 * IntervalMs) < 1e-6);
    QVERIFY(std::fabs(table.epochs[1].durationMs - 200 * IntervalMs) < 1e-6);
    QVERIFY(std::fabs(table.epochs[1].levelPa - 50) < 1e-3);
    QVERIFY(std::fabs(table.epochs[1].levelDeltaPa - 50) < 1e-3);

    const RecordingReadResult read = ReadRecording(path.toStdString());
    QVERIFY2(read.file, read.error.c_str());
    const RecordingFile &file = *read.file;
    for (const std::string &note : file.notes)
        qInfo("%s", note.c_str());
    QCOMPARE(QString::fromStdString(file.format), QString("ABF1"));
    QCOMPARE(file.sweeps.size(), std::size_t(Sweeps));
    QCOMPARE(file.channels.size(), std::size_t(3));
    QCOMPARE(int(file.channels[0].quantity), int(Quantity::Voltage));
    QCOMPARE(int(file.channels[1].quantity), int(Quantity::Current));
    QCOMPARE(file.channels[2].name, std::string("Cmd 1 (epoch table)"));
    QVERIFY(file.stimulusTable);
    for (int s = 0; s < Sweeps; ++s) {
        const RecordingFileSweep &sweep = file.sweeps[std::size_t(s)];
        QCOMPARE(sweep.Length(), std::size_t(Samples));
        for (int i = 0; i < Samples; ++i) {
            const double quantised = std::lround(Potential(s, i) * 32) / 32.0;
            QVERIFY(std::fabs(sweep.channels[0][std::size_t(i)] - quantised) < 1e-3);
            // 50 pA is 0.05 nA, which no binary float holds exactly, so equality would be too
            // strict here.
            QVERIFY(std::fabs(sweep.channels[1][std::size_t(i)] - Stimulus(s, i)) < 1e-3);
            QVERIFY2(std::fabs(sweep.channels[2][std::size_t(i)] - Stimulus(s, i)) < 1e-3,
                     qPrintable(QString("sweep %1 sample %2: %3 pA from the table, %4 recorded")
                                    .arg(s)
                                    .arg(i)
                                    .arg(sweep.channels[2][std::size_t(i)])
                                    .arg(Stimulus(s, i))));
        }
    }
}

void TestRecording::stimulusSamples()
{
    // Holding 5 pA; 2 samples of 10 pA, then 3 of -40 pA growing by 1 sample and 15 pA a sweep.
    RecordedStimulusTable table;
    table.holdingPa = 5;
    // The fields are start, duration, change of duration per sweep, level and change of level per
    // sweep. With an interval of 1 ms, times and sample indices are the same number.
    table.epochs.push_back({1.0, 2.0, 0, 10, 0});
    table.epochs.push_back({3.0, 3.0, 1.0, -40, 15});
    QCOMPARE(StimulusSamples(table, 0, 9, 1.0),
             (std::vector<float> {5, 10, 10, -40, -40, -40, 5, 5, 5}));
    // In sweep 2 the second epoch lasts 3 + 2 * 1 = 5 samples, 3 to 7, at -40 + 2 * 15 = -10 pA;
    // sample 8 is back at the holding level.
    QCOMPARE(StimulusSamples(table, 2, 9, 1.0),
             (std::vector<float> {5, 10, 10, -10, -10, -10, -10, -10, 5}));
    // In sweep 3 the level is -40 + 3 * 15 = 5 pA, equal to the holding, and the epoch would run
    // to sample 8. The case is about the length: the result must stop at the 6 samples asked for.
    QCOMPARE(StimulusSamples(table, 3, 6, 1.0), (std::vector<float> {5, 10, 10, 5, 5, 5}));
}

// The units libbiosig reports are the same on every read of a file (a code it reads from memory
// it did not fill would name another unit, or none, the next time); under the sanitizers this
// also runs its reading of a file whose channels carry units.
void TestRecording::biosigUnitsEveryRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cell.gdf");
    QVERIFY(WriteGdf(path, InSi));
    std::vector<RecordingChannel> first;
    for (int round = 0; round < 3; ++round) {
        const RecordingReadResult read = ReadRecording(path.toStdString());
        QVERIFY2(read.file, read.error.c_str());
        QVERIFY(read.file->notes.empty());
        // The first round sets the reference, so its own comparison holds trivially; rounds 1 and
        // 2 are the ones that test.
        if (round == 0)
            first = read.file->channels;
        QVERIFY(read.file->channels == first);
    }
    QCOMPARE(first.size(), std::size_t(2));
    QCOMPARE(first[0].unit, std::string("V"));
    QCOMPARE(first[1].unit, std::string("A"));
}

void TestRecording::childIsBounded_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("says");
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator ends the process on a request it cannot satisfy.
    QTest::newRow("asks for 3 GiB") << 0 << "crashed on it";
#else
    QTest::newRow("asks for 3 GiB") << 0 << "is too large for the memory there is";
#endif
    // The child prints two lines before it aborts; the last one is expected, quoted, right after
    // the words about the crash.
    QTest::newRow("prints and crashes") << 1 << "crashed on it: 'free(): invalid pointer'";
}

// What a library does in the reader's child stays there: a request beyond the child's budget
// fails (whatever the machine has), what it prints becomes part of the one line, a crash costs
// the read only.
void TestRecording::childIsBounded()
{
    QFETCH(int, fault);
    QFETCH(QString, says);
    const RecordingReadResult result = ReadIsolated(
        [fault](const RecordingProgress &) -> RecordingReadResult {
            if (fault == 0) {
                // The vector throws if the memory is refused. Filling and printing it keeps the
                // allocation from being optimised away; should it succeed, the empty result below
                // has no error text and the test fails.
                std::vector<char> block(std::size_t(3) << 30);
                std::memset(block.data(), 1, block.size());
                std::printf("%d\n", block[block.size() / 2]);
            } else {
                // Standard error is unbuffered, so the text is out before abort, which need not
                // flush buffered streams.
                std::fprintf(stderr, "ERROR 9: something unsupported\nfree(): invalid pointer\n");
                std::abort();
            }
            return {};
        },
        {}, "libbiosig", 10'000);
    QVERIFY(!result.file);
    const QString error = QString::fromStdString(result.error);
    QVERIFY2(!error.contains('\n') && error.contains(says), qPrintable(error));
}

void TestRecording::damagedFiles_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("ABF 2") << "abf";
    QTest::newRow("ABF 1") << "abf1";
    QTest::newRow("GDF") << "gdf";
    QTest::newRow("NWB") << "nwb";
}

// Files with bytes changed and cut at random: libbiosig and HDF5 crash on some of them (libbiosig
// 2.5 within a few dozen), which must cost the read only. Every result is a recording or one line
// naming the file.
void TestRecording::damagedFiles()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole");
    if (format == "abf")
        WriteFile(whole, Abf2Image());
    else if (format == "abf1")
        WriteFile(whole, Abf1Image(true));
    else if (format == "gdf")
        QVERIFY(WriteGdf(whole, InMilli));
    else
        QVERIFY(WriteNwb(whole, true));
    QFile in(whole);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const std::string original = in.readAll().toStdString();
    // The fixed seed makes the same changes on each run, so a failure can be repeated. The low
    // bits of such a generator repeat after short periods, hence the shift, which keeps the upper
    // 31 bits.
    std::uint64_t state = 12345;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::size_t(state >> 33);
    };
    const QString path = dir.filePath("damaged." + format);
    int read = 0;
    for (int round = 0; round < 60; ++round) {
        std::string bytes = original;
        // Mostly the header, where the libraries find their sizes and offsets.
        const std::size_t reach
            = next() % 2 ? std::min<std::size_t>(bytes.size(), 4096) : bytes.size();
        // Changes 1 to 8 bytes, fewer if a position comes up twice or gets the value it had. Since
        // C++17 the right side of the assignment is evaluated first, so the value is drawn before
        // the position and the sequence is well defined.
        for (std::size_t k = 1 + next() % 8; k > 0; --k)
            bytes[next() % reach] = char(next());
        // About one file in four is also cut, to anything from 0 bytes to one less than the whole,
        // so an empty file can occur. The cut comes after the changes because reach was taken from
        // the full length.
        if (next() % 4 == 0)
            bytes.resize(next() % bytes.size());
        WriteFile(path, bytes);
        const RecordingReadResult result = ReadRecording(path.toStdString());
        // A file that still reads counts as a pass without a look at its samples, since a changed
        // byte may well be a sample.
        if (result.file) {
            ++read;
            continue;
        }
        const QString error = QString::fromStdString(result.error);
        // The name is compared as it stands, which works because this path, unlike the one in
        // badFiles, has no control characters to escape.
        QVERIFY2(error.startsWith("'" + path + "': ") && !error.contains('\n'), qPrintable(error));
    }
    // The count is for information; there is no lower or upper limit on it.
    qInfo("%d of 60 damaged files still read", read);
}

// Supplies main with a QCoreApplication, so no display is needed. The .moc file has to be included
// after it because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
