// SPDX-License-Identifier: GPL-3.0-or-later
#include "FeatureSweep.h"

#include "HeadlessViews.h"
#include "RunEngine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Appends each reported sample to a vector owned by the caller, which must outlive the collector,
// and notes whether the latest one closed the sweep.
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

// The lanes' arrays, compacted as lanes end: position k holds lane index[k].
struct FeatureLaneArrays
{
    explicit FeatureLaneArrays(std::size_t n)
        : index(n)
        , stepsPerMs(n)
        , t(n)
        , v(n)
        , u(n)
        , I(n)
        , vNext(n)
        , uNext(n)
        , a(n)
        , b(n)
        , e(n)
        , f(n)
        , tau(n)
        , accommodation(n)
        , flag(n)
        , on(n)
    { }

    void Move(std::size_t from, std::size_t to)
    {
        index[to] = index[from];
        stepsPerMs[to] = stepsPerMs[from];
        v[to] = v[from];
        u[to] = u[from];
        a[to] = a[from];
        b[to] = b[from];
        e[to] = e[from];
        f[to] = f[from];
        tau[to] = tau[from];
        accommodation[to] = accommodation[from];
    }

    std::vector<std::size_t> index;
    std::vector<double> stepsPerMs, t, v, u, I, vNext, uNext, a, b, e, f, tau, accommodation, flag;
    std::vector<char> on;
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

std::vector<FeatureSweepResult> ComputeAllFeatureSweepsAlone()
{
    std::vector<FeatureSweepResult> results;
    results.reserve(Features().size());
    for (const Feature &feature : Features())
        results.push_back(ComputeFeatureSweep(feature));
    return results;
}

std::vector<FeatureSweepResult> ComputeAllFeatureSweeps(LaneWidth width)
{
    // Each feature's set-up from an engine of its own, loaded as ComputeFeatureSweep loads it, so
    // that nothing of one feature's load carries over into the next.
    std::vector<FeatureSweepSetup> setups;
    setups.reserve(Features().size());
    for (const Feature &feature : Features()) {
        TimerOnlyView control;
        RunEngine engine(control);
        std::optional<FeatureSweepSetup> setup;
        if (engine.LoadType("features", feature.slug))
            setup = FeatureSweepSetupOf(engine);
        if (!setup)
            return ComputeAllFeatureSweepsAlone();
        setups.push_back(std::move(*setup));
    }
    return ComputeFeatureSweeps(setups, width);
}

std::optional<FeatureSweepSetup> FeatureSweepSetupOf(const RunEngine &engine)
{
    const auto *model = dynamic_cast<const FeatureModel *>(engine.Precise());
    if (!model)
        return std::nullopt;
    FeatureSweepSetup setup;
    setup.parameters = model->Parameters();
    setup.start = model->State();
    setup.stepsPerMs = model->StepsPerTick();
    setup.steps = model->StepsPerSweep(engine.SweepLength());
    setup.protocol = engine.ActiveProtocol();
    setup.controls = engine.Controls();
    return setup;
}

std::vector<FeatureSweepResult> ComputeFeatureSweeps(const std::vector<FeatureSweepSetup> &setups,
                                                     LaneWidth width)
{
    const std::size_t n = setups.size();
    std::vector<FeatureSweepResult> results(n);
    std::vector<ProtocolRunner> runners(n);
    FeatureLaneArrays l(n);
    for (std::size_t i = 0; i < n; ++i) {
        const FeatureSweepSetup &setup = setups[i];
        const FeatureParameters &p = setup.parameters;
        runners[i].StartSweep(setup.protocol, 0);
        results[i].samples.reserve(std::size_t(std::max<std::int64_t>(setup.steps, 1)));
        l.index[i] = i;
        l.stepsPerMs[i] = setup.stepsPerMs;
        l.v[i] = setup.start.v;
        l.u[i] = setup.start.u;
        l.a[i] = p.a;
        l.b[i] = p.b;
        l.e[i] = p.e;
        l.f[i] = p.f;
        // The model's own step, Dt(): one over its steps per ms, in double.
        l.tau[i] = 1.0 / setup.stepsPerMs;
        l.accommodation[i] = p.uRule == FeatureURule::Accommodation ? 1 : 0;
    }

    std::size_t count = n;
    FeatureLaneSet lanes;
    lanes.a = l.a.data();
    lanes.b = l.b.data();
    lanes.e = l.e.data();
    lanes.f = l.f.data();
    lanes.tau = l.tau.data();
    lanes.accommodation = l.accommodation.data();
    lanes.v = l.v.data();
    lanes.u = l.u.data();
    lanes.I = l.I.data();
    lanes.vNext = l.vNext.data();
    lanes.uNext = l.uNext.data();
    lanes.flag = l.flag.data();

    std::vector<char> alive(n);
    for (std::int64_t s = 0; count > 0; ++s) {
        // Each lane's current as its engine computes it: the sweep time of the step, in the
        // lane's own steps, through the lane's own protocol.
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = l.index[k];
            bool on = false;
            l.t[k] = double(s) / l.stepsPerMs[k];
            l.I[k] = runners[i].Current(l.t[k], l.tau[k], setups[i].controls, &on);
            l.on[k] = on;
        }
        lanes.count = int(count);
        StepFeatureLaneSet(width, lanes);

        bool ended = false;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = l.index[k];
            const FeatureSweepSetup &setup = setups[i];
            const PreciseState from {l.v[k], l.u[k], 0};
            const double I = l.I[k];
            PreciseStep step;
            alive[k] = 1;
            if (l.flag[k] != 0) {
                // A spike or a runaway: the model's own step decides, as the engine takes it.
                if (!EngineTakes(FeatureStep(setup.parameters, l.tau[k], from, I, step), step)) {
                    results[i].diverged = true;
                    alive[k] = 0;
                    ended = true;
                    continue;
                }
            } else {
                step.shownV = l.vNext[k];
                step.next.v = l.vNext[k];
                step.next.u = l.uNext[k];
            }

            // Built whole where the compiler sees every field, then copied in: no clearing of a
            // sample first.
            Sample sample;
            sample.tick = s;
            SetPreciseSample(sample, l.t[k], I, from, step, false);
            sample.on = l.on[k] != 0;
            sample.sweep = runners[i].FamilySweep();
            l.v[k] = step.next.v;
            l.u[k] = step.next.u;
            if (s + 1 >= setup.steps) {
                sample.sweepEnd = true;
                alive[k] = 0;
                ended = true;
            }
            results[i].samples.push_back(sample);
        }
        if (ended) {
            // The lanes that go on close up, in order.
            std::size_t kept = 0;
            for (std::size_t k = 0; k < count; ++k) {
                if (alive[k])
                    l.Move(k, kept++);
            }
            count = kept;
        }
    }
    return results;
}
