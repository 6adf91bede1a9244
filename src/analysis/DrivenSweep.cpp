// SPDX-License-Identifier: GPL-3.0-or-later
#include "DrivenSweep.h"

#include "HeadlessViews.h"
#include "OneSweepListener.h"
#include "RunEngine.h"

#include <algorithm>

namespace {

// Collects the potential of the sweep that runSweeps - 1 sweeps precede.
class LastSweepTrace : public OneSweepListener
{
public:
    LastSweepTrace(float peak, int skip)
        : OneSweepListener(skip)
        , peak(std::max(peak, 0.0f))
    { }
    std::vector<float> v;

protected:
    void OnSweepSample(const Sample &s) override
    {
        // With a peak of 30, a spiking step at -65 is stored as 30, but one at 35 keeps its 35.
        v.push_back(s.spike ? std::max(peak, s.v) : s.v);
    }

private:
    float peak;
};

} // namespace

ModelSweep RunDrivenSweep(const DrivenSweep &sweep, const RunSetup *extra, std::size_t maxSamples)
{
    TimerOnlyView control;
    RunEngine engine(control);
    ApplyRunSetup(engine, sweep.setup);
    if (extra)
        ApplyRunChanges(engine, *extra);
    ModelSweep result;
    engine.OnDiverged = [&](double at) {
        result.diverged = true;
        result.divergedAtMs = at;
    };
    // Built only after extra is applied, so the peak is the one the changed parameters give.
    LastSweepTrace trace(engine.SpikePeak(), sweep.runSweeps - 1);
    engine.AddListener(&trace);
    engine.StartRun();
    // The limit counts kept samples only, so the sweeps before the last add nothing towards it.
    while (!result.diverged && !trace.ended && (maxSamples == 0 || trace.v.size() < maxSamples))
        engine.Step();
    // The trace is destroyed before the engine, which must not be left holding its address.
    engine.RemoveListener(&trace);
    result.v = std::move(trace.v);
    return result;
}
