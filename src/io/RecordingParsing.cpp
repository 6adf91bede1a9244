// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingParsing.h"

#include "MessageText.h"

#include <cmath>
#include <cstdio>

namespace recording_detail {

// Checks and conversions that the recording readers build on, none of which keeps state between
// calls. The CSV reader looks up its header's units with ParseUnit, asks SamplesFit before it
// stores a row, passes each sweep's times to UniformInterval and wraps an error text with Failure.
// Implausible runs later, on a finished file from whichever reader was chosen, and its limits hold
// only for samples already scaled to mV and pA.
std::optional<double> UniformInterval(const std::vector<double> &timesMs, std::string *error)
{
    // Also keeps back(), front() and size() - 1 from meeting an empty vector.
    if (timesMs.size() < 2) {
        *error = "a sweep needs at least 2 samples";
        return std::nullopt;
    }
    const double mean = (timesMs.back() - timesMs.front()) / double(timesMs.size() - 1);
    // Written as a negation so that a NaN mean is refused too.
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
        // For 0, 1, 2, 4 ms the mean is 1.333, so the first step is already 0.333 off against
        // 0.0133 allowed: the error names sample 2, though the gap comes later.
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
    return EscapeForMessage(text, 80);
}

std::string ValueText(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::optional<std::string> Implausible(const RecordingFile &file)
{
    for (const RecordingFileSweep &sweep : file.sweeps) {
        const std::string name = "sweep " + std::to_string(sweep.number);
        if (sweep.Length() == 0)
            return name + " holds no samples";
        // Both lists bound the index, as nothing here ensures that a sweep has as many channels as
        // the file.
        for (std::size_t c = 0; c < sweep.channels.size() && c < file.channels.size(); ++c) {
            const Quantity quantity = file.channels[c].quantity;
            if (quantity != Quantity::Voltage && quantity != Quantity::Current)
                continue;
            const bool voltage = quantity == Quantity::Voltage;
            const double limit = voltage ? PlausibleMaxMv : PlausibleMaxPa;
            const std::vector<float> &samples = sweep.channels[c];
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // NaN compares false and so falls through to the report; testing for > limit
                // instead would let it pass.
                if (std::fabs(samples[i]) <= limit)
                    continue;
                return name + ", channel " + QuoteForMessage(file.channels[c].name, 80)
                    + ", sample " + std::to_string(i + 1) + ": "
                    + (voltage ? "a potential of " : "a current of ") + ValueText(samples[i])
                    + (voltage ? " mV, beyond \u00b12000 mV" : " pA, beyond \u00b11 \u00b5A");
            }
        }
    }
    return std::nullopt;
}

RecordingReadResult Failure(std::string error)
{
    // file stays without a value, which is how ReadRecording's code tells a failed read.
    RecordingReadResult result;
    result.error = std::move(error);
    return result;
}

bool SamplesFit(std::int64_t held, std::int64_t add)
{
    // Compares with the room left instead of summing, so a large add cannot overflow. With
    // 199,999,999 held, 1 more fits and 2 do not.
    return add >= 0 && held <= RecordingMaxSamples && add <= RecordingMaxSamples - held;
}

} // namespace recording_detail

using namespace recording_detail;

std::optional<UnitScale> ParseUnit(std::string_view unit)
{
    unit = Trim(unit);
    struct Known
    {
        // Matched exactly, case included, so mv is unknown. In the µA entries \x41 spells the A,
        // which would otherwise be read as a further digit of the hex escape before it.
        std::string_view name;
        Quantity quantity;
        // Multiplier to mV, pA or ms: 0.5 nA gives 500 pA.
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
