// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProtocolSpan.h"

#include <algorithm>
#include <cmath>

// Finds the lowest and highest current of a protocol by running every sweep through
// ProtocolRunner, and offers ways to join or pad such ranges.
CurrentSpan CurrentSpan::United(const CurrentSpan &other) const
{
    return {std::min(low, other.low), std::max(high, other.high)};
}

CurrentSpan CurrentSpan::Widened() const
{
    const double margin = std::max(1.0, (high - low) * 0.1);
    return {low - margin, high + margin};
}

CurrentSpan ProtocolCurrentSpan(const Protocol &protocol, double T, double dt,
                                const ProtocolControls &controls)
{
    CurrentSpan span {protocol.holding, protocol.holding};
    if (!(dt > 0) || !(T >= 0))
        return span;
    // The small addition keeps a quotient just short of whole: 0.3 / 0.1 gives 2.9999999999999996,
    // which must count as 3.
    const auto steps = static_cast<long long>(std::floor(T / dt + 1e-9));
    ProtocolRunner runner;
    bool first = true;
    for (int n = 0; n < std::max(1, protocol.sweeps); ++n) {
        runner.StartSweep(protocol, n);
        for (long long i = 0; i <= steps; ++i) {
            const double I = runner.Current(double(i) * dt, dt, controls);
            if (!std::isfinite(I))
                continue;
            // The first finite current replaces holding, which may never occur in the sweeps.
            span.low = first ? I : std::min(span.low, I);
            span.high = first ? I : std::max(span.high, I);
            first = false;
        }
    }
    return span;
}
