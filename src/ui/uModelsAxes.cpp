// SPDX-License-Identifier: GPL-3.0-or-later
// The chart's axes follow what is drawn: a protocol's currents beyond the slider's range, a
// recorded cell's potentials beyond the model's.
#include "uModels.h"

#include "LayerChart.h"
#include "ProtocolSpan.h"
#include "Recording.h"

#include <algorithm>
#include <cmath>

namespace {

void SetAxis(ChartScale &axis, const CurrentSpan &span)
{
    if (axis.RangeLow() == span.low && axis.RangeHigh() == span.high)
        return;
    axis.SetRangeLow(span.low);
    axis.SetRangeHigh(span.high);
}

} // namespace

void TfrmModels::FitCurrentAxis()
{
    // A current in a model's own units (a feature's) has its axis set from its sweep when it is
    // run.
    if (!engine.InForce().CurrentInPicoamperes())
        return;
    const Protocol &protocol = engine.ActiveProtocol();
    // The program's own stimulus: the axis is the slider's range, as declared.
    CurrentSpan span {engine.MinCurrent(), engine.MaxCurrent()};
    if (protocol != DefaultProtocol()) {
        const double T = engine.SweepLength();
        const double dt = engine.StepLength();
        ProtocolControls controls = engine.Controls();
        span = ProtocolCurrentSpan(protocol, T, dt, controls);
        // A field that follows the slider may be moved anywhere in its range: both ends count.
        if (protocol.BindsSlider())
            for (const double slider : {double(engine.MinCurrent()), double(engine.MaxCurrent())}) {
                controls.slider = slider;
                span = span.United(ProtocolCurrentSpan(protocol, T, dt, controls));
            }
        span = span.Widened();
    }
    SetAxis(Chart->ScaleY(2), span);
}

void TfrmModels::FitMembraneAxis()
{
    CurrentSpan span {membraneAxis.first, membraneAxis.second};
    if (const Recording *recording = CurrentRecording()) {
        bool any = false;
        CurrentSpan recorded;
        for (const RecordedSweep &sweep : recording->sweeps)
            for (const float v : sweep.voltageMv) {
                if (!std::isfinite(v))
                    continue;
                recorded = any ? recorded.United({v, v}) : CurrentSpan {v, v};
                any = true;
            }
        if (any)
            span = span.United(recorded.Widened());
    }
    SetAxis(Chart->ScaleY(1), span);
}
