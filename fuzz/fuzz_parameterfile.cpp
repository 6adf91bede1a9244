// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the parameter-file reader. A refusal must be one line; an accepted
// document must hold only values the window's controls can take, and writing it out must read
// back as the very same set and the very same text. Files of the book's model and of the features
// hold exact values within the limits the reader sets.
#include "ParameterBars.h"
#include "ParameterFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const BarId ModelBars[]
    = {BarId::Cap, BarId::Vr, BarId::Vt, BarId::K, BarId::A, BarId::B, BarId::C, BarId::D};

bool SameBits(const std::optional<float> &x, const std::optional<float> &y)
{
    return x.has_value() == y.has_value() && (!x || std::memcmp(&*x, &*y, sizeof(float)) == 0);
}

// The book's and the features' values: finite, bounded, a positive Cap, a step of 1 / n ms.
bool PreciseHoldable(const ParameterSet &set)
{
    if (set.model == ModelKind::Book ? !set.bookType : !set.feature)
        return false;
    for (const auto &[name, value] : set.values) {
        if (!(std::fabs(value) <= 1e6) || (name == "Cap" && !(value > 0)))
            return false;
        if (name == "dt" && !(value > 0 && 1 / std::nearbyint(1 / value) == value))
            return false;
    }
    if (set.current
        && !(*set.current >= set.bookType->minCurrent && *set.current <= set.bookType->maxCurrent))
        return false;
    return !set.window
        || (1 <= set.window->first && set.window->first <= set.window->second
            && set.window->second <= set.timeBase.value_or(1000));
}

bool Holdable(const ParameterSet &set)
{
    if (set.model != ModelKind::Program)
        return PreciseHoldable(set);
    for (BarId id : ModelBars) {
        const std::optional<float> &value = set.Parameter(id);
        if (value && BarValue(id, BarPositionFor(id, *value)) != *value)
            return false;
    }
    const NeuronPreset &type = *set.type;
    if (set.current && !(*set.current >= type.MinCurrent && *set.current <= type.MaxCurrent))
        return false;
    const ParameterBar &timeBar = BarFor(BarId::T);
    if (set.timeBase && (*set.timeBase < timeBar.Min || *set.timeBase > timeBar.Max))
        return false;
    const int timeBase = set.timeBase.value_or(type.T);
    return !set.window
        || (1 <= set.window->first && set.window->first <= set.window->second
            && set.window->second <= timeBase);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const ParameterFileResult read = ParseParameters(document);
    if (!read.parameters) {
        if (read.error.isEmpty() || read.error.contains(QLatin1Char('\n'))
            || read.error.contains(QLatin1Char('\r')))
            std::abort();
        return 0;
    }
    if (!read.error.isEmpty() || !Holdable(*read.parameters))
        std::abort();

    const ParameterSet &set = *read.parameters;
    const QByteArray written = FormatParameters(set);
    const ParameterFileResult again = ParseParameters(written);
    if (!again.parameters)
        std::abort();
    const ParameterSet &back = *again.parameters;
    for (BarId id : ModelBars) {
        if (!SameBits(set.Parameter(id), back.Parameter(id)))
            std::abort();
    }
    if (back.model != set.model || back.bookType != set.bookType || back.feature != set.feature
        || back.values != set.values || back.uRule != set.uRule)
        std::abort();
    if (back.type != set.type || !SameBits(back.current, set.current)
        || back.timeBase != set.timeBase || back.window != set.window
        || FormatParameters(back) != written)
        std::abort();
    return 0;
}
