// SPDX-License-Identifier: GPL-3.0-or-later
#include "FeatureSweep.h"

#include "HeadlessViews.h"
#include "RunEngine.h"

namespace {

class SweepCollector : public SampleListener
{
public:
    explicit SweepCollector(std::vector<Sample> &samples)
        : samples(samples)
    { }
    void OnSample(const Sample &sample) override
    {
        samples.push_back(sample);
        ended = sample.sweepEnd;
    }
    bool ended = false;

private:
    std::vector<Sample> &samples;
};

} // namespace

FeatureSweepResult ComputeFeatureSweep(const Feature &feature)
{
    FeatureSweepResult result;
    TimerOnlyView control;
    RunEngine engine(control);
    engine.LoadType("features", feature.slug);
    engine.OnDiverged = [&result](double) { result.diverged = true; };
    result.samples.reserve(std::size_t(feature.T) * std::size_t(feature.stepsPerMs) + 1);
    SweepCollector collector(result.samples);
    engine.AddListener(&collector);
    // Step by step rather than tick by tick: the sweep's last step ends the collection, whatever
    // the tick it falls in.
    while (!collector.ended && !result.diverged && engine.Step()) { }
    engine.RemoveListener(&collector);
    return result;
}

std::vector<FeatureSweepResult> ComputeAllFeatureSweeps()
{
    std::vector<FeatureSweepResult> results;
    results.reserve(Features().size());
    for (const Feature &feature : Features())
        results.push_back(ComputeFeatureSweep(feature));
    return results;
}
