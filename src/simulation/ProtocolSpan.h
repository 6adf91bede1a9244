// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Protocol.h"

// The range of currents a protocol gives, for an axis that shows all of them.
struct CurrentSpan
{
    double low = 0; // pA
    double high = 0; // pA

    // Both spans' currents.
    CurrentSpan United(const CurrentSpan &other) const;
    // Widened for an axis, so that no trace runs along its edge: a tenth of its width on each
    // side, at least one unit (pA or mV).
    CurrentSpan Widened() const;
};

// The lowest and highest current of every step of every family sweep of protocol, as the run
// steps it: t = 0, dt, 2 dt ... up to T ms, with the controls in force.
CurrentSpan ProtocolCurrentSpan(const Protocol &protocol, double T, double dt,
                                const ProtocolControls &controls);
