// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChartGuide.h"
#include "PhasePlane.h"

#include <QRectF>

#include <optional>
#include <vector>

class RunEngine;

// What "Show Nullclines" draws on the phase portrait, and how each kind of fixed point is marked,
// so that the chart and the Analysis window name them alike.
class PhaseGuides
{
public:
    // The current outside the current-on window, pA (what the run injects there).
    static constexpr double OffCurrent = 1.0;

    // The current whose fixed points the phase portrait marks and the Analysis window lists, so
    // that both name the same points alike: the current slider's set-point where the program's
    // own stimulus runs; else what the stimulus gave the last step (last), or, before any step,
    // what it gives the sweep's first.
    static double FixedPointCurrent(const RunEngine &engine, std::optional<double> last);

    // The guides for any model (PhasePlane) over the portrait's world rectangle (x: v in mV,
    // y: u in pA, the features' model: its own units; either direction): the v-nullclines for
    // current and for offCurrent (the current on and off), its u-nullcline (the program's line,
    // FS's U(v), the thalamic cells' switching b, accommodation's vertical line), its reset and
    // peak lines (which move with u for TC and LTS) and the fixed points for current fixedAt,
    // one guide per kind with a point inside the rectangle (named for the legend, which so never
    // names a marker that is not drawn). Lines reach well beyond the rectangle, so that a small
    // change of the axes does not show their ends.
    static std::vector<ChartGuide> Build(const Model &model, double current, double offCurrent,
                                         double fixedAt, const QRectF &world);

    // The marker of a fixed point's kind.
    static ChartGuide KindMarker(FixedPointKind kind);
};
