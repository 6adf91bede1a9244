// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Recordings of one made-up cell in every format the program reads, written field by field (CSV,
// ATF, ABF 1 and 2 at the offsets of the formats' public descriptions, NWB through the HDF5 C
// library, GDF through libbiosig's own writer): for the readers' tests and the hostile files made
// from them.

#include <biosig.h>
#include <hdf5.h>

#include <QFile>
#include <QString>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_recordings {

// The recording every writer below writes: 3 sweeps of 400 samples at 10 kHz, a potential that
// differs per sweep and a step of 50 pA more in each sweep from 10 ms to 30 ms.
constexpr int Sweeps = 3;
constexpr int Samples = 400;
constexpr double IntervalMs = 0.1;

inline double Potential(int sweep, int i) // mV
{
    return -65.0 + 10.0 * std::sin(0.05 * i) + 2.5 * sweep + (i % 7) * 0.125;
}

inline double Stimulus(int sweep, int i) // pA
{
    return i >= 100 && i < 300 ? 50.0 * (sweep + 1) : -20.0;
}

struct Units
{
    const char *time;
    double timeScale; // file number per ms
    const char *voltage;
    double voltageScale; // file number per mV
    const char *current;
    double currentScale; // file number per pA
};

const Units InMilli {"ms", 1, "mV", 1, "pA", 1};
const Units InSi {"s", 1e-3, "V", 1e-3, "A", 1e-12};
const Units InOther {"us", 1e3, "uV", 1e3, "nA", 1e-3};

inline std::string Number(double x)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(17);
    out << x;
    return out.str();
}

inline std::string CsvText(const Units &u, bool withSweep, bool withCurrent, int sweeps = Sweeps)
{
    std::string text = withSweep ? "sweep," : "";
    text += std::string("t_") + u.time + ",v_" + u.voltage;
    if (withCurrent)
        text += std::string(",I_") + u.current;
    text += "\n";
    for (int s = 0; s < sweeps; ++s) {
        for (int i = 0; i < Samples; ++i) {
            if (withSweep)
                text += std::to_string(s) + ",";
            text += Number((5.0 + i * IntervalMs) * u.timeScale) + ","
                + Number(Potential(s, i) * u.voltageScale);
            if (withCurrent)
                text += "," + Number(Stimulus(s, i) * u.currentScale);
            text += "\n";
        }
    }
    return text;
}

// Episodic ATF as acquisition software exports it: one time column, then per sweep one column
// per signal, the signals named in the header.
inline std::string AtfText(const Units &u)
{
    std::string text = "ATF\t1.0\n3\t" + std::to_string(1 + 2 * Sweeps) + "\n";
    text += "\"AcquisitionMode=Episodic Stimulation\"\n";
    text += "\"SweepStartTimesMS=0.000,1000.000,2000.000\"\n";
    text += "\"Signals=\"";
    for (int s = 0; s < Sweeps; ++s)
        text += "\t\"IN 0\"\t\"IN 1\"";
    text += std::string("\n\"Time (") + u.time + ")\"";
    for (int s = 1; s <= Sweeps; ++s)
        text += "\t\"Trace #" + std::to_string(s) + " (" + u.voltage + ")\"\t\"Trace #"
            + std::to_string(s) + " (" + u.current + ")\"";
    text += "\n";
    for (int i = 0; i < Samples; ++i) {
        text += Number(i * IntervalMs * u.timeScale);
        for (int s = 0; s < Sweeps; ++s)
            text += "\t" + Number(Potential(s, i) * u.voltageScale) + "\t"
                + Number(Stimulus(s, i) * u.currentScale);
        text += "\n";
    }
    return text;
}

inline void WriteFile(const QString &path, const std::string &text)
{
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << text;
}

// GDF through libbiosig's writer: one record per sweep, a segment break between sweeps.
inline bool WriteGdf(const QString &path, const Units &u)
{
    HDRTYPE *hdr = constructHDR(2, Sweeps - 1);
    hdr->TYPE = GDF;
    hdr->VERSION = 3.0;
    hdr->SampleRate = 1000.0 / IntervalMs;
    hdr->SPR = Samples;
    hdr->NRec = Sweeps;
    const char *labels[2] = {"Vm", "Istim"};
    const char *units[2] = {u.voltage, u.current};
    const double ranges[2] = {200 * u.voltageScale, 1000 * u.currentScale};
    for (int k = 0; k < 2; ++k) {
        CHANNEL_TYPE &c = hdr->CHANNEL[k];
        std::strcpy(c.Label, labels[k]);
        c.OnOff = 1;
        c.SPR = Samples;
        c.GDFTYP = 17; // double: the numbers go through unchanged
        c.PhysDimCode = PhysDimCode(units[k]);
        c.PhysMin = -ranges[k];
        c.PhysMax = ranges[k];
        c.DigMin = -ranges[k];
        c.DigMax = ranges[k];
        c.Cal = 1;
        c.Off = 0;
    }
    hdr->EVENT.SampleRate = hdr->SampleRate;
    for (int e = 0; e < Sweeps - 1; ++e) {
        hdr->EVENT.TYP[e] = 0x7ffe;
        hdr->EVENT.POS[e] = uint32_t(Samples * (e + 1));
        hdr->EVENT.DUR[e] = 0;
        hdr->EVENT.CHN[e] = 0;
    }
    hdr = sopen(path.toLocal8Bit().constData(), "w", hdr);
    if (serror2(hdr)) {
        destructHDR(hdr);
        return false;
    }
    // Column-based: all of channel 0, then all of channel 1.
    std::vector<double> data(std::size_t(2 * Sweeps * Samples));
    for (int s = 0; s < Sweeps; ++s) {
        for (int i = 0; i < Samples; ++i) {
            data[std::size_t(s * Samples + i)] = Potential(s, i) * u.voltageScale;
            data[std::size_t(Sweeps * Samples + s * Samples + i)] = Stimulus(s, i) * u.currentScale;
        }
    }
    const std::size_t written = swrite(data.data(), Sweeps, hdr);
    sclose(hdr);
    destructHDR(hdr);
    return written == Sweeps;
}

inline void StringAttribute(hid_t object, const char *name, const char *value)
{
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, std::strlen(value));
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, type, value);
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
}

inline void NumberAttribute(hid_t object, const char *name, hid_t type, double value)
{
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, H5T_NATIVE_DOUBLE, &value);
    H5Aclose(attribute);
    H5Sclose(space);
}

// One *ClampSeries group as NWB 2 lays it out: data as integers with the conversion to
// the unit, starting_time with its rate.
inline void WriteSeries(hid_t parent, const std::string &name, const char *type, const char *unit,
                        double conversion, const std::vector<double> &values, double startS,
                        double rateHz, int sweepNumber)
{
    const hid_t group = H5Gcreate2(parent, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    StringAttribute(group, "neurodata_type", type);
    StringAttribute(group, "namespace", "core");
    if (sweepNumber >= 0)
        NumberAttribute(group, "sweep_number", H5T_STD_U64LE, sweepNumber);
    std::vector<std::int32_t> counts;
    for (double v : values)
        counts.push_back(std::int32_t(std::lround(v / conversion)));
    const hsize_t n = counts.size();
    const hid_t space = H5Screate_simple(1, &n, nullptr);
    const hid_t data
        = H5Dcreate2(group, "data", H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(data, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, counts.data());
    StringAttribute(data, "unit", unit);
    NumberAttribute(data, "conversion", H5T_IEEE_F32LE, conversion);
    NumberAttribute(data, "resolution", H5T_IEEE_F32LE, -1);
    H5Dclose(data);
    H5Sclose(space);
    const hid_t scalar = H5Screate(H5S_SCALAR);
    const hid_t start = H5Dcreate2(group, "starting_time", H5T_IEEE_F64LE, scalar, H5P_DEFAULT,
                                   H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(start, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &startS);
    NumberAttribute(start, "rate", H5T_IEEE_F32LE, rateHz);
    StringAttribute(start, "unit", "seconds");
    H5Dclose(start);
    H5Sclose(scalar);
    H5Gclose(group);
}

// The recording as NWB: potentials in volts (a count is 1 nV), currents in amperes (a count is
// 1 pA). The stimulus series are named in an order opposite to their sweeps, so that only the
// sweep numbers match them right; without sweep numbers they pair by name.
inline bool WriteNwb(const QString &path, bool sweepNumbers)
{
    const hid_t file
        = H5Fcreate(path.toLocal8Bit().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (file < 0)
        return false;
    StringAttribute(file, "nwb_version", "2.5.0");
    const hid_t acquisition
        = H5Gcreate2(file, "acquisition", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t stimulus = H5Gcreate2(file, "stimulus", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t presentation
        = H5Gcreate2(stimulus, "presentation", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    for (int s = 0; s < Sweeps; ++s) {
        std::vector<double> v, i;
        for (int k = 0; k < Samples; ++k) {
            v.push_back(Potential(s, k) * 1e-3);
            i.push_back(Stimulus(s, k) * 1e-12);
        }
        WriteSeries(acquisition, "CurrentClampSeries_" + std::to_string(s), "CurrentClampSeries",
                    "volts", 1e-9, v, s * 1.0, 1000.0 / IntervalMs, sweepNumbers ? 10 + s : -1);
        const int named = sweepNumbers ? Sweeps - 1 - s : s;
        WriteSeries(presentation, "CurrentClampStimulusSeries_" + std::to_string(named),
                    "CurrentClampStimulusSeries", "amperes", 1e-12, i, s * 1.0, 1000.0 / IntervalMs,
                    sweepNumbers ? 10 + s : -1);
    }
    // Something else under /acquisition that is not a sweep.
    WriteSeries(acquisition, "VoltageClampSeries_0", "VoltageClampSeries", "amperes", 1e-12,
                {1, 2, 3}, 0, 1000, -1);
    H5Gclose(presentation);
    H5Gclose(stimulus);
    H5Gclose(acquisition);
    H5Fclose(file);
    return true;
}

// A little-endian byte image, written field by field at the offsets of the format's description.
class Image
{
public:
    explicit Image(std::size_t size)
        : bytes(size, '\0')
    { }
    template<typename T> void Put(std::size_t at, T value)
    {
        std::memcpy(&bytes[at], &value, sizeof value);
    }
    void Put(std::size_t at, const std::string &text) { bytes.replace(at, text.size(), text); }
    std::string bytes;
};

// An episodic ABF 2 file of the recording: channel IN 0 in mV (1/32 mV a count), IN 1 in pA
// (1/2 pA a count), and the command of DAC 0 as an epoch table whose steps are Stimulus():
// holding -20 pA, then -20 pA to sample 100, 50 pA more per sweep to sample 300, an epoch
// switched off, then holding again.
inline std::string Abf2Image()
{
    constexpr std::size_t Block = 512;
    using namespace std::string_literals;
    const std::string strings = "strings header\0\0"s
        + "Spikarium test\0proto.pro\0IN 0\0mV\0IN 1\0pA\0Cmd 0\0pA\0Cmd 1\0mV\0"s;
    const std::size_t dataBlock = 7;
    Image file((dataBlock * Block) + Sweeps * Samples * 2 * 2);
    file.Put(0, std::string("ABF2"));
    file.Put<std::uint8_t>(6, 6);
    file.Put<std::uint8_t>(7, 2);
    file.Put<std::uint32_t>(8, 512);
    file.Put<std::uint32_t>(12, Sweeps);
    file.Put<std::uint16_t>(28, 1);
    file.Put<std::uint16_t>(30, 0); // 16-bit integers
    file.Put<std::uint16_t>(32, 1);
    file.Put<std::uint32_t>(60, 1);
    file.Put<std::uint32_t>(72, 2);
    const auto section
        = [&](std::size_t at, std::uint32_t block, std::uint32_t bytes, std::int64_t entries) {
              file.Put(at, block);
              file.Put(at + 4, bytes);
              file.Put(at + 8, entries);
          };
    section(76, 1, 512, 1); // protocol
    section(92, 2, 128, 2); // ADC
    section(108, 3, 256, 2); // DAC
    section(156, 4, 48, 3); // epochs per DAC
    section(220, 5, std::uint32_t(strings.size()), 1);
    section(316, 6, 8, Sweeps); // synch array
    section(236, dataBlock, 2, Sweeps * Samples * 2); // data

    const std::size_t p = Block;
    file.Put<std::int16_t>(p + 0, 5); // episodic stimulation
    file.Put<float>(p + 2, float(IntervalMs * 1000)); // µs per channel
    file.Put<std::int32_t>(p + 22, Samples * 2);
    file.Put<std::int32_t>(p + 30, Sweeps);
    file.Put<std::int32_t>(p + 34, 1);
    file.Put<std::int32_t>(p + 38, 1);
    file.Put<float>(p + 62, 1.0f);
    file.Put<float>(p + 110, 10.0f);
    file.Put<float>(p + 114, 10.0f);
    file.Put<std::int32_t>(p + 118, 32768);
    file.Put<std::int32_t>(p + 122, 32768);

    const float scale[2] = {10.0f / 32768 * 32, 10.0f / 32768 * 2};
    for (std::size_t c = 0; c < 2; ++c) {
        const std::size_t a = 2 * Block + c * 128;
        file.Put<std::int16_t>(a + 0, std::int16_t(c));
        file.Put<float>(a + 6, 1.0f);
        file.Put<std::int16_t>(a + 24, std::int16_t(c));
        file.Put<std::int16_t>(a + 26, std::int16_t(c));
        file.Put<float>(a + 28, 1.0f);
        file.Put<float>(a + 32, 1.0f);
        file.Put<float>(a + 40, scale[c]);
        file.Put<float>(a + 48, 1.0f);
        file.Put<float>(a + 56, 5000.0f);
        file.Put<std::int32_t>(a + 74, std::int32_t(3 + 2 * c));
        file.Put<std::int32_t>(a + 78, std::int32_t(4 + 2 * c));
    }
    for (std::size_t d = 0; d < 2; ++d) {
        const std::size_t a = 3 * Block + d * 256;
        file.Put<std::int16_t>(a + 0, std::int16_t(d));
        file.Put<float>(a + 8, 400.0f);
        file.Put<float>(a + 12, d == 0 ? -20.0f : 0.0f);
        file.Put<float>(a + 16, 1.0f);
        file.Put<std::int32_t>(a + 24, std::int32_t(7 + 2 * d));
        file.Put<std::int32_t>(a + 28, std::int32_t(8 + 2 * d));
        file.Put<std::int16_t>(a + 40, d == 0 ? 1 : 0);
        file.Put<std::int16_t>(a + 42, 1);
    }
    struct
    {
        std::int16_t type;
        float level, levelDelta;
        std::int32_t duration;
    } epochs[3] = {{1, -20, 0, 100 - Samples / 64}, {1, 50, 50, 200}, {0, 999, 0, 50}};
    for (std::size_t e = 0; e < 3; ++e) {
        const std::size_t a = 4 * Block + e * 48;
        file.Put<std::int16_t>(a + 0, std::int16_t(e));
        file.Put<std::int16_t>(a + 2, 0);
        file.Put<std::int16_t>(a + 4, epochs[e].type);
        file.Put<float>(a + 6, epochs[e].level);
        file.Put<float>(a + 10, epochs[e].levelDelta);
        file.Put<std::int32_t>(a + 14, epochs[e].duration);
    }
    file.Put(5 * Block, strings);
    for (int s = 0; s < Sweeps; ++s) {
        file.Put<std::int32_t>(6 * Block + std::size_t(s) * 8, s * Samples * 2);
        file.Put<std::int32_t>(6 * Block + std::size_t(s) * 8 + 4, Samples * 2);
        for (int i = 0; i < Samples; ++i) {
            const std::size_t at = dataBlock * Block + std::size_t((s * Samples + i) * 4);
            file.Put<std::int16_t>(at, std::int16_t(std::lround(Potential(s, i) * 32)));
            file.Put<std::int16_t>(at + 2, std::int16_t(std::lround(Stimulus(s, i) * 2)));
        }
    }
    return file.bytes;
}

// An episodic ABF 1 file of the same recording, by the fixed offsets of the format's
// description: the long header of 6144 bytes (a table per DAC, 32-bit durations) or the short one
// of 2048 (the active DAC's table only, 16-bit durations). The channels are sampled in the order
// physical 3 (the potential, in V: 1/32 mV a count), then physical 1 (the current, in nA);
// DAC 1 is the active one, in nA, holding -0.02 nA.
inline std::string Abf1Image(bool longHeader)
{
    const std::size_t header = longHeader ? 6144 : 2048;
    Image file(header + Sweeps * Samples * 2 * 2);
    file.Put(0, std::string("ABF "));
    file.Put<float>(4, longHeader ? 1.83f : 1.5f);
    file.Put<std::int16_t>(8, 5); // episodic
    file.Put<std::int32_t>(10, Sweeps * Samples * 2);
    file.Put<std::int32_t>(16, Sweeps);
    file.Put<std::int32_t>(40, std::int32_t(header / 512));
    file.Put<std::int16_t>(100, 0); // 16-bit integers
    file.Put<std::int16_t>(120, 2);
    file.Put<float>(122, float(IntervalMs * 1000 / 2)); // between multiplexed samples
    file.Put<std::int32_t>(138, Samples * 2);
    file.Put<float>(244, 10.0f);
    file.Put<std::int32_t>(252, 32768);
    file.Put<std::int16_t>(410, 3);
    file.Put<std::int16_t>(412, 1);
    for (std::size_t i = 2; i < 16; ++i)
        file.Put<std::int16_t>(410 + 2 * i, -1);
    const struct
    {
        std::size_t physical;
        const char *name, *unit;
        float scale; // V at the ADC per unit
    } channels[2] = {{3, "Vm        ", "V       ", 10.0f / 32768 * 32000},
                     {1, "Im", "nA", 10.0f / 32768 * 2 * 1000}};
    for (std::size_t ch = 0; ch < 16; ++ch) {
        file.Put<float>(730 + 4 * ch, 1.0f);
        file.Put<float>(922 + 4 * ch, 1.0f);
        file.Put<float>(1050 + 4 * ch, 1.0f);
    }
    for (const auto &c : channels) {
        file.Put(442 + 10 * c.physical, std::string(c.name));
        file.Put(602 + 8 * c.physical, std::string(c.unit));
        file.Put<float>(922 + 4 * c.physical, c.scale);
    }
    file.Put(1306 + 10, std::string("Cmd 1"));
    file.Put(1346 + 8, std::string("nA"));
    file.Put<float>(1394 + 4, -0.02f);
    file.Put<std::int16_t>(1440, 1); // DAC 1 runs the epochs
    const struct
    {
        std::int16_t type;
        float level, levelDelta;
        std::int32_t duration;
    } epochs[3] = {{1, -0.02f, 0, 100 - Samples / 64}, {0, 9, 0, 7}, {1, 0.05f, 0.05f, 200}};
    if (longHeader) {
        file.Put<std::int32_t>(2034, 6144);
        file.Put<std::int16_t>(2296 + 2, 1);
        file.Put<std::int16_t>(2300 + 2, 1);
        // DAC 0's table holds something else, which must not be taken.
        file.Put<std::int16_t>(2308, 1);
        file.Put<std::int32_t>(2508, 33);
        for (std::size_t e = 0; e < 3; ++e) {
            const std::size_t k = 10 + e;
            file.Put<std::int16_t>(2308 + 2 * k, epochs[e].type);
            file.Put<float>(2348 + 4 * k, epochs[e].level);
            file.Put<float>(2428 + 4 * k, epochs[e].levelDelta);
            file.Put<std::int32_t>(2508 + 4 * k, epochs[e].duration);
        }
    } else {
        file.Put<std::int16_t>(1438, 1);
        for (std::size_t e = 0; e < 3; ++e) {
            file.Put<std::int16_t>(1444 + 2 * e, epochs[e].type);
            file.Put<float>(1464 + 4 * e, epochs[e].level);
            file.Put<float>(1504 + 4 * e, epochs[e].levelDelta);
            file.Put<std::int16_t>(1544 + 2 * e, std::int16_t(epochs[e].duration));
        }
    }
    for (int s = 0; s < Sweeps; ++s) {
        for (int i = 0; i < Samples; ++i) {
            const std::size_t at = header + std::size_t((s * Samples + i) * 4);
            file.Put<std::int16_t>(at, std::int16_t(std::lround(Potential(s, i) * 32)));
            file.Put<std::int16_t>(at + 2, std::int16_t(std::lround(Stimulus(s, i) * 2)));
        }
    }
    return file.bytes;
}

} // namespace test_recordings
