// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

// The current slider moves on a grid of equal steps across its value range [from, to]. The
// presets rely on the snapping (an IB preset of 550 pA runs at 550.4 pA on [0, 800]), and so does
// the batch mode, which must compute exactly what the window's slider holds.
constexpr int CurrentGridSteps = 500;

// Clamps value into [from, to] and moves it to the nearest grid step; an exact half goes to the
// even step (std::nearbyint under the default rounding mode), so 65 on [-100, 100] gives 64.8.
// The book's types use a grid of one step per pA (steps = the range's width), so that their
// published currents (70 pA on [0, 150]) are on it.
inline float SnapCurrent(float value, float from, float to, int steps = CurrentGridSteps)
{
    const double lo = from;
    const double hi = to;
    double x = value;
    if (x < lo)
        x = lo;
    if (x > hi)
        x = hi;
    const double span = hi - lo;
    if (!(span > 0))
        return from;
    const double index = std::nearbyint((x - lo) * steps / span);
    return static_cast<float>(lo + index * span / steps);
}
