// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChartGuide.h"
#include "NeuronModel.h"
#include "PhasePlane.h"

#include <QRectF>

#include <vector>

// What "Show Nullclines" draws on the phase portrait, and how each kind of fixed point is marked,
// so that the chart and the Analysis window name them alike.
class PhaseGuides
{
public:
    // The current outside the current-on window, pA (what the run injects there).
    static constexpr double OffCurrent = 1.0;

    // The guides for the model at set-point current (pA) over the portrait's world rectangle
    // (x: v in mV, y: u in pA; either direction): the v-nullclines with the current on and off,
    // the u-nullcline, the reset line v = c, the peak line v = vpeak and the fixed points for the
    // set-point, one guide per kind present (named for the legend). Lines reach well beyond the
    // rectangle, so that a small change of the axes does not show their ends.
    static std::vector<ChartGuide> Build(const NeuronModel &model, double current,
                                         const QRectF &world);

    // The same for the book's or the features' model (PrecisePhasePlane): the v-nullclines for
    // current and for offCurrent (in the model's current units), its own u-nullcline (FS's U(v),
    // the thalamic cells' switching b, accommodation's vertical line) and its reset and peak
    // lines, which move with u for TC and LTS.
    static std::vector<ChartGuide> Build(const Model &model, double current, double offCurrent,
                                         const QRectF &world);

    // The marker of a fixed point's kind.
    static ChartGuide KindMarker(FixedPointKind kind);
};
