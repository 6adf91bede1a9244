// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingParsing.h"

#include <cmath>

namespace recording_detail {

std::optional<double> UniformInterval(const std::vector<double> &timesMs, std::string *error)
{
    if (timesMs.size() < 2) {
        *error = "a sweep needs at least 2 samples";
        return std::nullopt;
    }
    const double mean = (timesMs.back() - timesMs.front()) / double(timesMs.size() - 1);
    if (!(mean > 0) || !std::isfinite(mean)) {
        *error = "the time must increase within a sweep";
        return std::nullopt;
    }
    for (std::size_t i = 1; i < timesMs.size(); ++i) {
        if (!(timesMs[i] > timesMs[i - 1])) {
            *error = "the time must increase within a sweep (sample " + std::to_string(i + 1) + ")";
            return std::nullopt;
        }
    }
    // Printed times carry rounding; 1 % of a step tolerates it, a missing sample does not pass.
    for (std::size_t i = 1; i < timesMs.size(); ++i) {
        const double step = timesMs[i] - timesMs[i - 1];
        if (std::fabs(step - mean) > 0.01 * mean) {
            *error = "the time steps must be uniform within 1 % (sample " + std::to_string(i + 1)
                + ")";
            return std::nullopt;
        }
    }
    return mean;
}

std::string CleanName(std::string_view text)
{
    std::string name(text.substr(0, 80));
    if (text.size() > 80) {
        // Drop a character cut in two: continuation bytes and the lead byte before them.
        std::size_t end = name.size();
        while (end > 0 && (static_cast<unsigned char>(name[end - 1]) & 0xc0) == 0x80)
            --end;
        if (end > 0 && static_cast<unsigned char>(name[end - 1]) >= 0xc0)
            --end;
        if (end < name.size() && static_cast<unsigned char>(text[80]) >= 0x80)
            name.resize(end);
    }
    for (char &c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    return name;
}

RecordingReadResult Failure(std::string error)
{
    RecordingReadResult result;
    result.error = std::move(error);
    return result;
}

bool SamplesFit(std::int64_t held, std::int64_t add)
{
    return add >= 0 && held <= RecordingMaxSamples && add <= RecordingMaxSamples - held;
}

} // namespace recording_detail

using namespace recording_detail;

std::optional<UnitScale> ParseUnit(std::string_view unit)
{
    unit = Trim(unit);
    struct Known
    {
        std::string_view name;
        Quantity quantity;
        double scale;
    };
    // µ as the micro sign (U+00B5) and as the Greek letter (U+03BC); "u" for plain ASCII.
    static const Known known[] = {
        {"V", Quantity::Voltage, 1e3},
        {"mV", Quantity::Voltage, 1},
        {"uV", Quantity::Voltage, 1e-3},
        {"\xc2\xb5V", Quantity::Voltage, 1e-3},
        {"\xce\xbcV", Quantity::Voltage, 1e-3},
        {"volt", Quantity::Voltage, 1e3},
        {"volts", Quantity::Voltage, 1e3},
        {"Volt", Quantity::Voltage, 1e3},
        {"Volts", Quantity::Voltage, 1e3},
        {"A", Quantity::Current, 1e12},
        {"mA", Quantity::Current, 1e9},
        {"uA", Quantity::Current, 1e6},
        {"\xc2\xb5\x41", Quantity::Current, 1e6},
        {"\xce\xbc\x41", Quantity::Current, 1e6},
        {"nA", Quantity::Current, 1e3},
        {"pA", Quantity::Current, 1},
        {"fA", Quantity::Current, 1e-3},
        {"ampere", Quantity::Current, 1e12},
        {"amperes", Quantity::Current, 1e12},
        {"Ampere", Quantity::Current, 1e12},
        {"Amperes", Quantity::Current, 1e12},
        {"s", Quantity::Time, 1e3},
        {"ms", Quantity::Time, 1},
        {"us", Quantity::Time, 1e-3},
        {"\xc2\xb5s", Quantity::Time, 1e-3},
        {"\xce\xbcs", Quantity::Time, 1e-3},
        {"second", Quantity::Time, 1e3},
        {"seconds", Quantity::Time, 1e3},
    };
    for (const Known &k : known) {
        if (k.name == unit)
            return UnitScale {k.quantity, k.scale};
    }
    return std::nullopt;
}
