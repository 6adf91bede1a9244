// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaneRuns.h"

#include "HeadlessViews.h"
#include "RunEngine.h"
#include "RunStatistics.h"
#include "WorkerPool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <thread>

namespace {

// Sweeps per block: their arrays stay in the first-level cache, and blocks are what the threads
// share out.
constexpr int BlockLanes = 256;
// The program's model gains from a few sweeps interleaved, not from many: its blocks are as
// small as gives every thread one, down to this.
constexpr std::size_t ProgramBlockLanes = 8;

// The slider value the shared protocol runner is given: a step level that follows the slider
// then comes out beyond any value a protocol may hold (|x| <= 1e6, deltas included), which
// tells the steps where each lane's own level applies from those where all lanes share one.
constexpr double SliderMark = 1e300;
constexpr double MarkSeen = 1e299;

// The lanes of the model a set-up leaves in force, where they apply: a model whose step the
// lanes take, with each step's time as the model computes it, which the lanes compute alike.
bool LaneClock(const ::Model &model)
{
    const int stepsPerMs = model.StepsPerTick();
    return model.StepTime(3) == 3.0 / stepsPerMs && model.Dt() == 1.0 / stepsPerMs;
}

std::unique_ptr<LaneStepper> EngineLanes(const RunEngine &engine)
{
    const ::Model *precise = engine.Precise();
    if (!precise || !LaneClock(*precise))
        return nullptr;
    return precise->Lanes();
}

// Whether the program's own model is in force, its steps a whole ms apart (t = i, as the lanes
// count them): its scalar step then runs interleaved over the lanes.
bool ProgramInForce(const RunEngine &engine)
{
    return !engine.InForce().InDouble() && LaneClock(engine.InForce());
}

// What the lanes need of the engine after a point's set-up, the same for every point.
struct LaneModel
{
    std::unique_ptr<LaneStepper> step;
    double dt = 0;
    int stepsPerMs = 1;
    PreciseState start;
    std::int64_t stepsPerSweep = 0;
    Protocol protocol;
    ProtocolControls controls; // the window's; the slider is each lane's
    // The level field every slider-following step epoch shares, if any.
    std::optional<EpochValue> sliderLevel;
    // Fields other than step levels follow the slider: each lane runs the protocol itself.
    bool ownRunners = false;
    // The program's own model, in force where no lane step is (step is null then): its step in
    // long double does not vectorise, so the lanes take it one after another, interleaved.
    std::optional<NeuronModel> program;
};

// Each lane's current, step by step: one protocol runner for all lanes where only step levels
// follow the slider (each lane's level computed once per sweep), else a runner per lane.
class LaneCurrents
{
public:
    LaneCurrents(const LaneModel &m, const float *sliders, std::size_t n)
        : m(m)
        , runners(m.ownRunners ? n : 0)
        , own(n, m.controls)
        , level(n)
    {
        for (std::size_t i = 0; i < n; ++i)
            own[i].slider = double(sliders[i]);
        shared = m.controls;
        shared.slider = SliderMark;
    }
    void StartSweep(int familySweep)
    {
        runner.StartSweep(m.protocol, familySweep);
        for (ProtocolRunner &r : runners)
            r.StartSweep(m.protocol, familySweep);
        if (!m.sliderLevel || m.ownRunners)
            return;
        for (std::size_t i = 0; i < own.size(); ++i)
            level[i] = FieldValue(*m.sliderLevel, familySweep, own[i], EpochField::Level);
    }
    // The step at sweep time t: on tells whether an epoch is active (the same in every lane:
    // start and duration follow the window at most). Returns the lanes' own currents, or nullptr
    // when every lane takes sharedI.
    const double *Step(double t, double dt, bool &on, double &sharedI)
    {
        if (m.ownRunners) {
            for (std::size_t i = 0; i < runners.size(); ++i)
                level[i] = runners[i].Current(t, dt, own[i], i == 0 ? &on : nullptr);
            return level.data();
        }
        sharedI = runner.Current(t, dt, shared, &on);
        return std::fabs(sharedI) > MarkSeen ? level.data() : nullptr;
    }

private:
    const LaneModel &m;
    ProtocolRunner runner;
    std::vector<ProtocolRunner> runners;
    std::vector<ProtocolControls> own;
    ProtocolControls shared;
    std::vector<double> level;
};

// Whether the only fields that follow the slider are step levels with one delta between them.
bool SliderOnlyInStepLevels(const Protocol &protocol, std::optional<EpochValue> &level)
{
    for (const Epoch &epoch : protocol.epochs) {
        for (EpochField field : ShapeFields(epoch.shape)) {
            const EpochValue &value = epoch[field];
            if (value.binding != Binding::Slider)
                continue;
            if (epoch.shape != EpochShape::Step || field != EpochField::Level)
                return false;
            if (level && level->delta != value.delta)
                return false;
            level = value;
        }
    }
    return true;
}

// A lane's dendrite arrays, where the model has a dendrite (else nullptr: never touched).
double *DendriteLanes(const LaneStepper &step, std::vector<double> &lanes)
{
    return step.Dendrite() ? lanes.data() : nullptr;
}

// One block of lanes, from the run's start to its end.
void RunBlock(const LaneModel &m, const RunLength &length, const float *sliders, FiPoint *points,
              int count, LaneWidth width, const std::atomic<bool> *cancel)
{
    const std::size_t n = std::size_t(count);
    std::vector<double> v(n, m.start.v), u(n, m.start.u), vd(n, m.start.vd);
    std::vector<double> vNext(n), uNext(n), vdNext(n);
    std::vector<double> flag(n);
    std::vector<std::int64_t> flushed(n, 0); // on-ticks fed, this sweep
    std::vector<char> alive(n, 1), spikeNow(n, 0);
    std::vector<RunStatistics> stats(n, RunStatistics(m.dt));
    int living = count;

    int familySweep = 0;
    LaneCurrents currents(m, sliders, n);
    currents.StartSweep(familySweep);

    std::int64_t tick = 0, sweepStep = 0, completed = 0;
    std::int64_t onTicks = 0; // on-ticks of the sweep before the present step
    double firstOnT = 0;
    const bool bySweeps = length.unit == RunLength::Unit::Sweeps;
    // A lane's on-ticks that no spike has carried to its statistics yet.
    const auto flush = [&](int i) {
        stats[std::size_t(i)].AddQuietOnTicks(onTicks - flushed[std::size_t(i)], firstOnT);
        flushed[std::size_t(i)] = onTicks;
    };

    while (living > 0 && (bySweeps ? completed < length.count : tick < length.count)) {
        if ((tick & 1023) == 0 && cancel && cancel->load(std::memory_order_relaxed))
            return;
        const double t = double(sweepStep) / m.stepsPerMs;
        bool on = false;
        double sharedI = 0;
        const double *level = currents.Step(t, m.dt, on, sharedI);
        LaneArrays lanes;
        lanes.v = v.data();
        lanes.u = u.data();
        lanes.vd = DendriteLanes(*m.step, vd);
        lanes.I = level;
        lanes.sharedI = sharedI;
        lanes.vNext = vNext.data();
        lanes.uNext = uNext.data();
        lanes.vdNext = DendriteLanes(*m.step, vdNext);
        lanes.flag = flag.data();
        lanes.count = count;
        const bool any = m.step->Step(width, lanes);
        const bool last = sweepStep + 1 >= m.stepsPerSweep;

        if (any) {
            for (int i = 0; i < count; ++i) {
                const std::size_t k = std::size_t(i);
                if (!flag[k] || !alive[k])
                    continue;
                PreciseStep step;
                if (!m.step->StepOne({v[k], u[k], vd[k]}, level ? level[k] : sharedI, step)) {
                    // As the engine stops a run that ran away: no sample of this step.
                    flush(i);
                    alive[k] = 0;
                    points[i].diverged = true;
                    --living;
                    vNext[k] = m.start.v;
                    uNext[k] = m.start.u;
                    vdNext[k] = m.start.vd;
                    continue;
                }
                vNext[k] = step.next.v;
                uNext[k] = step.next.u;
                vdNext[k] = step.next.vd;
                if (step.spike && on) {
                    if (last) {
                        spikeNow[k] = 1;
                    } else {
                        flush(i);
                        Sample sample;
                        sample.t = t;
                        sample.on = true;
                        sample.spike = true;
                        stats[k].Add(sample);
                        flushed[k] = onTicks + 1;
                    }
                }
            }
        }
        if (on && onTicks++ == 0)
            firstOnT = t;
        std::swap(v, vNext);
        std::swap(u, uNext);
        std::swap(vd, vdNext);
        ++tick;
        if (++sweepStep < m.stepsPerSweep)
            continue;

        // The sweep's last step: its sample ends the sweep in every lane's statistics.
        for (int i = 0; i < count; ++i) {
            const std::size_t k = std::size_t(i);
            if (!alive[k])
                continue;
            Sample sample;
            sample.t = t;
            sample.on = on;
            sample.spike = spikeNow[k] != 0;
            sample.sweepEnd = true;
            stats[k].AddQuietOnTicks(onTicks - (on ? 1 : 0) - flushed[k], firstOnT);
            stats[k].Add(sample);
            spikeNow[k] = 0;
            flushed[k] = 0;
            v[k] = m.start.v;
            u[k] = m.start.u;
            vd[k] = m.start.vd;
        }
        sweepStep = 0;
        onTicks = 0;
        ++completed;
        familySweep = (familySweep + 1) % std::max(1, m.protocol.sweeps);
        currents.StartSweep(familySweep);
    }
    for (int i = 0; i < count; ++i) {
        const std::size_t k = std::size_t(i);
        if (alive[k])
            flush(i);
        points[i].stats = stats[k].Result();
    }
}

// One block of lanes of the program's own model, from the run's start to its end, each lane
// stepped by the program's step and sweep rules as the engine steps one run: the sweep clock
// advances by tau while it has not passed T; the step that passes it ends the sweep, its
// sample still counted, its results dropped (the next sweep starts from 0 mV and the rest
// recovery).
void RunProgramBlock(const LaneModel &m, const RunLength &length, const float *sliders,
                     FiPoint *points, int count, const std::atomic<bool> *cancel)
{
    const NeuronModel &model = *m.program;
    const std::size_t n = std::size_t(count);
    std::vector<float> v(n, model.LastV), u(n, model.LastU);
    std::vector<char> alive(n, 1);
    std::vector<RunStatistics> stats(n, RunStatistics(m.dt));
    int living = count;
    int familySweep = 0;
    LaneCurrents currents(m, sliders, n);
    currents.StartSweep(familySweep);
    const double tau = static_cast<double>(model.tau);
    const double T = static_cast<double>(model.T);
    const bool bySweeps = length.unit == RunLength::Unit::Sweeps;
    double t = 0; // the engine's DataCnt
    std::int64_t tick = 0, completed = 0;
    while (living > 0 && (bySweeps ? completed < length.count : tick < length.count)) {
        if ((tick & 1023) == 0 && cancel && cancel->load(std::memory_order_relaxed))
            return;
        bool on = false;
        double sharedI = 0;
        const double *level = currents.Step(t, tau, on, sharedI);
        const bool sweepEnd = !(T >= t);
        Sample sample;
        sample.t = t;
        sample.on = on;
        sample.sweepEnd = sweepEnd;
        for (std::size_t k = 0; k < n; ++k) {
            if (!alive[k])
                continue;
            const float I = static_cast<float>(level ? level[k] : sharedI);
            float nextV = 0, nextU = 0;
            bool spike = false;
            if (!model.NeuronStep(v[k], u[k], I, nextV, nextU, &spike)) {
                alive[k] = 0;
                points[k].diverged = true;
                --living;
                continue;
            }
            sample.spike = spike;
            stats[k].Add(sample);
            v[k] = sweepEnd ? 0 : nextV;
            u[k] = sweepEnd ? model.u : nextU;
        }
        ++tick;
        if (!sweepEnd) {
            t = t + tau;
            continue;
        }
        t = 0;
        ++completed;
        familySweep = (familySweep + 1) % std::max(1, m.protocol.sweeps);
        currents.StartSweep(familySweep);
    }
    for (std::size_t k = 0; k < n; ++k)
        points[k].stats = stats[k].Result();
}

} // namespace

std::optional<std::vector<FiPoint>> ComputeFiLanes(const RunSetup &setup,
                                                   const std::vector<float> &currents,
                                                   RunLength length, int threads,
                                                   const std::atomic<bool> *cancel, LaneWidth width)
{
    if (currents.empty())
        return std::vector<FiPoint>();

    // One engine set up as every point's is, but for the current, which each lane's set-point
    // then takes through the slider's own rules from where the set-up leaves it.
    TimerOnlyView control;
    RunEngine engine(control);
    RunSetup withoutCurrent = setup;
    withoutCurrent.current.reset();
    // A refused window leaves the current alone too: each point runs alone then.
    if (!ApplyRunSetup(engine, withoutCurrent))
        return std::nullopt;
    engine.StartRun();
    LaneModel m;
    m.step = EngineLanes(engine);
    m.protocol = engine.ActiveProtocol();
    m.controls = engine.Controls();
    m.ownRunners = !SliderOnlyInStepLevels(m.protocol, m.sliderLevel);
    m.dt = engine.StepLength();
    if (m.step) {
        const ::Model *precise = engine.Precise();
        m.stepsPerMs = precise->StepsPerTick();
        m.start = precise->State();
        m.stepsPerSweep = precise->StepsPerSweep(engine.SweepLength());
        if (m.stepsPerSweep < 1)
            return std::nullopt;
    } else if (!engine.InForce().InDouble()) {
        m.program = engine.model;
    } else {
        return std::nullopt;
    }

    std::vector<FiPoint> points(currents.size());
    std::vector<float> sliders(currents.size());
    for (std::size_t i = 0; i < currents.size(); ++i) {
        CurrentSetPoint point = engine.current;
        point.SetValue(currents[i]);
        points[i].requested = currents[i];
        points[i].current = point.Value;
        sliders[i] = point.Value;
    }

    // RunBlock watches the cancel flag itself, step by step.
    std::size_t block = BlockLanes;
    if (m.program) {
        const std::size_t cores = std::size_t(threads > 0 ? threads : UsableCores());
        block = std::clamp((currents.size() + cores - 1) / cores, ProgramBlockLanes, block);
    }
    const std::size_t blocks = (currents.size() + block - 1) / block;
    ForEachOnThreads(blocks, threads, nullptr, [&](std::size_t b) {
        const std::size_t first = b * block;
        const int count = int(std::min(block, currents.size() - first));
        if (m.program)
            RunProgramBlock(m, length, sliders.data() + first, points.data() + first, count,
                            cancel);
        else
            RunBlock(m, length, sliders.data() + first, points.data() + first, count, width,
                     cancel);
    });
    return points;
}

namespace {

bool SameControls(const ProtocolControls &a, const ProtocolControls &b)
{
    return a.slider == b.slider && a.windowLow == b.windowLow && a.windowHigh == b.windowHigh;
}

} // namespace

DrivenLanes::DrivenLanes(const RecordingDrive &drive, const std::vector<std::size_t> &sweeps)
{
    if (sweeps.empty())
        return;
    for (std::size_t s : sweeps) {
        if (s >= drive.sweeps.size() || drive.sweeps[s].runSweeps < 1)
            return;
    }
    base = drive.sweeps[sweeps.front()].setup;
    base.protocol.reset();
    // The family sweeps each lane runs, one lane for each distinct one: a sweep that follows
    // others of its family needs those before it too, as the engine runs them first (and stops
    // where one of them runs away).
    // The program's model starts a run from its running state and every later sweep from the
    // rest state, so there a family sweep that follows another is a lane of its own.
    struct LaneSource
    {
        Protocol protocol;
        int familySweep;
        bool afterAnother;
    };
    std::vector<LaneSource> sources;
    for (std::size_t s : sweeps) {
        const DrivenSweep &sweep = drive.sweeps[s];
        TimerOnlyView control;
        RunEngine engine(control);
        ApplyRunSetup(engine, sweep.setup);
        engine.StartRun();
        const bool programHere = ProgramInForce(engine);
        if (!programHere && !EngineLanes(engine))
            return;
        const ::Model &model = engine.InForce();
        const std::int64_t n = model.StepsPerSweep(engine.SweepLength());
        if (sources.empty()) {
            program = programHere;
            steps = n;
            dt = model.Dt();
            stepsPerMs = model.StepsPerTick();
            controls = engine.Controls();
        } else if (programHere != program || n != steps || model.Dt() != dt
                   || !SameControls(engine.Controls(), controls)) {
            return;
        }
        const Protocol &protocol = engine.ActiveProtocol();
        std::vector<std::size_t> chain;
        for (int f = 0; f < sweep.runSweeps; ++f) {
            const LaneSource source {protocol, f % std::max(1, protocol.sweeps), program && f > 0};
            std::size_t lane = 0;
            while (lane < sources.size()
                   && !(sources[lane].familySweep == source.familySweep
                        && sources[lane].afterAnother == source.afterAnother
                        && sources[lane].protocol == protocol))
                ++lane;
            if (lane == sources.size())
                sources.push_back(source);
            chain.push_back(lane);
        }
        chains.push_back(std::move(chain));
    }
    lanes = sources.size();
    for (const LaneSource &source : sources)
        afterAnother.push_back(source.afterAnother ? 1 : 0);
    // Each lane's stimulus as the engine computes it, step by step.
    currents.assign(std::size_t(steps) * lanes, 0);
    active.assign(currents.size(), 0);
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        ProtocolRunner runner;
        runner.StartSweep(sources[lane].protocol, sources[lane].familySweep);
        for (std::int64_t i = 0; i < steps; ++i) {
            const std::size_t at = std::size_t(i) * lanes + lane;
            bool on = false;
            currents[at] = runner.Current(double(i) / stepsPerMs, dt, controls, &on);
            active[at] = on ? 1 : 0;
        }
    }
    usable = steps > 0;
}

std::optional<std::vector<ModelSweep>>
DrivenLanes::Run(const RunSetup *extra, const std::vector<std::size_t> &maxSamples, LaneWidth width,
                 std::vector<std::vector<std::int64_t>> *spikes) const
{
    std::vector<ModelSweep> results;
    std::vector<float> trace;
    std::vector<InTrace> where;
    std::vector<std::vector<std::int64_t>> laneSpikes;
    if (!Steps(extra, maxSamples, width, trace, where, spikes ? &laneSpikes : nullptr))
        return std::nullopt;
    Results(trace, where, spikes ? &laneSpikes : nullptr, spikes, results);
    return results;
}

bool DrivenLanes::RunInto(const RunSetup *extra, const std::vector<std::size_t> &maxSamples,
                          std::vector<ModelSweep> &into, std::vector<float> &trace,
                          LaneWidth width) const
{
    std::vector<InTrace> where;
    if (!Steps(extra, maxSamples, width, trace, where, nullptr))
        return false;
    Results(trace, where, nullptr, nullptr, into);
    return true;
}

bool DrivenLanes::RunInPlace(const RunSetup *extra, const std::vector<std::size_t> &maxSamples,
                             std::vector<float> &trace, std::vector<InTrace> &where,
                             LaneWidth width) const
{
    return Steps(extra, maxSamples, width, trace, where, nullptr);
}

bool DrivenLanes::Steps(const RunSetup *extra, const std::vector<std::size_t> &maxSamples,
                        LaneWidth width, std::vector<float> &trace, std::vector<InTrace> &where,
                        std::vector<std::vector<std::int64_t>> *laneSpikes) const
{
    if (!usable || maxSamples.size() != chains.size())
        return false;
    // The parameters under test, on the sweeps' common set-up.
    TimerOnlyView control;
    RunEngine engine(control);
    ApplyRunSetup(engine, base);
    if (extra)
        ApplyRunChanges(engine, *extra);
    engine.StartRun();
    const std::unique_ptr<LaneStepper> stepper = program ? nullptr : EngineLanes(engine);
    const ::Model &model = engine.InForce();
    if ((program ? !ProgramInForce(engine) : !stepper) || model.Dt() != dt
        || model.StepsPerSweep(engine.SweepLength()) != steps
        || !SameControls(engine.Controls(), controls))
        return false;
    const float peak = std::max(engine.SpikePeak(), 0.0f);

    // How far each lane runs: a sweep that others of its family precede runs whole, a kept one
    // as far as the longest request for it.
    const auto wanted = [&](std::size_t max) {
        return max == 0 ? steps : std::min<std::int64_t>(steps, std::int64_t(max));
    };
    std::vector<std::int64_t> limit(lanes, 0);
    for (std::size_t r = 0; r < chains.size(); ++r) {
        const std::vector<std::size_t> &chain = chains[r];
        for (std::size_t f = 0; f + 1 < chain.size(); ++f)
            limit[chain[f]] = steps;
        limit[chain.back()] = std::max(limit[chain.back()], wanted(maxSamples[r]));
    }
    std::int64_t longest = 0;
    for (std::int64_t l : limit)
        longest = std::max(longest, l);
    // Where each lane ran away (its step), or its limit when it did not.
    std::vector<std::int64_t> length = limit;
    std::vector<char> diverged(lanes, 0);

    // Every lane's samples, step by step (lane-minor); each sweep keeps its own part. Every
    // sample a sweep keeps is written below before it is read, so room left from an earlier run
    // is not cleared.
    if (trace.size() < std::size_t(longest) * lanes)
        trace.resize(std::size_t(longest) * lanes);
    if (laneSpikes)
        laneSpikes->assign(lanes, {});
    if (program)
        RunProgram(engine.model, peak, limit, trace, length, diverged, laneSpikes);
    else
        RunLanes(*stepper, model.State(), peak, width, limit, longest, trace, length, diverged,
                 laneSpikes);

    where.resize(chains.size());
    for (std::size_t r = 0; r < chains.size(); ++r) {
        InTrace &in = where[r];
        in = InTrace {};
        const std::vector<std::size_t> &chain = chains[r];
        // A sweep before it that ran away stopped the run: nothing of the kept sweep is shown.
        std::size_t f = 0;
        while (f + 1 < chain.size() && !diverged[chain[f]])
            ++f;
        const std::size_t k = chain[f];
        std::int64_t samples = 0;
        if (f + 1 < chain.size()) {
            in.diverged = true;
            in.divergedAtMs = double(length[k]) / stepsPerMs;
        } else {
            samples = wanted(maxSamples[r]);
            // Run alone, it stops at its runaway only when it gets that far.
            if (diverged[k] && length[k] < samples) {
                in.diverged = true;
                in.divergedAtMs = double(length[k]) / stepsPerMs;
                samples = length[k];
            }
        }
        in.first = k;
        in.stride = lanes;
        in.samples = std::size_t(samples);
    }
    return true;
}

void DrivenLanes::RunLanes(const LaneStepper &m, const PreciseState &start, float peak,
                           LaneWidth width, const std::vector<std::int64_t> &limit,
                           std::int64_t longest, std::vector<float> &trace,
                           std::vector<std::int64_t> &length, std::vector<char> &diverged,
                           std::vector<std::vector<std::int64_t>> *laneSpikes) const
{
    std::vector<double> v(lanes, start.v), u(lanes, start.u), vd(lanes, start.vd);
    std::vector<double> vNext(lanes), uNext(lanes), vdNext(lanes);
    std::vector<double> flag(lanes);
    std::vector<char> alive(lanes, 1);
    const int count = int(lanes);
    std::int64_t i = 0;
    while (i < longest) {
        // Unflagged steps at full speed; then the one step that flags a lane, lane by lane.
        LaneRun run;
        run.v = v.data();
        run.u = u.data();
        run.vd = DendriteLanes(m, vd);
        run.I = currents.data() + std::size_t(i) * lanes;
        run.trace = trace.data() + std::size_t(i) * lanes;
        run.vNext = vNext.data();
        run.uNext = uNext.data();
        run.vdNext = DendriteLanes(m, vdNext);
        run.count = count;
        run.steps = longest - i;
        i += m.Run(width, run);
        if (i >= longest)
            break;

        const double *I = currents.data() + std::size_t(i) * lanes;
        LaneArrays arrays;
        arrays.v = v.data();
        arrays.u = u.data();
        arrays.vd = DendriteLanes(m, vd);
        arrays.I = I;
        arrays.vNext = vNext.data();
        arrays.uNext = uNext.data();
        arrays.vdNext = DendriteLanes(m, vdNext);
        arrays.flag = flag.data();
        arrays.count = count;
        m.Step(width, arrays);
        float *row = trace.data() + std::size_t(i) * lanes;
        for (std::size_t k = 0; k < lanes; ++k) {
            row[k] = float(vNext[k]);
            if (!flag[k])
                continue;
            if (!alive[k] || i >= limit[k]) {
                // Past its end (or its runaway): kept harmless, never shown.
                vNext[k] = start.v;
                uNext[k] = start.u;
                vdNext[k] = start.vd;
                continue;
            }
            PreciseStep step;
            if (!m.StepOne({v[k], u[k], vd[k]}, I[k], step)) {
                diverged[k] = 1;
                length[k] = i;
                alive[k] = 0;
                vNext[k] = start.v;
                uNext[k] = start.u;
                vdNext[k] = start.vd;
                continue;
            }
            vNext[k] = step.next.v;
            uNext[k] = step.next.u;
            vdNext[k] = step.next.vd;
            row[k] = float(step.shownV);
            if (step.spike) {
                row[k] = std::max(peak, row[k]);
                if (laneSpikes)
                    (*laneSpikes)[k].push_back(i);
            }
        }
        std::swap(v, vNext);
        std::swap(u, uNext);
        std::swap(vd, vdNext);
        ++i;
    }
}

void DrivenLanes::RunProgram(const NeuronModel &model, float peak,
                             const std::vector<std::int64_t> &limit, std::vector<float> &trace,
                             std::vector<std::int64_t> &length, std::vector<char> &diverged,
                             std::vector<std::vector<std::int64_t>> *laneSpikes) const
{
    // Each lane from where its sweep starts: the run's running state, or, after a sweep before
    // it, the rest state (0 mV and the rest recovery). Its steps in turn, as the engine's; a
    // sweep's last step is the one past T, whose results only the next sweep would drop.
    std::vector<float> v(lanes), u(lanes);
    for (std::size_t k = 0; k < lanes; ++k) {
        v[k] = afterAnother[k] ? 0 : model.LastV;
        u[k] = afterAnother[k] ? model.u : model.LastU;
    }
    std::vector<std::size_t> running;
    for (std::size_t k = 0; k < lanes; ++k)
        if (limit[k] > 0)
            running.push_back(k);
    for (std::int64_t i = 0; !running.empty(); ++i) {
        const double *I = currents.data() + std::size_t(i) * lanes;
        float *row = trace.data() + std::size_t(i) * lanes;
        std::size_t kept = 0;
        for (std::size_t k : running) {
            float nextV = 0, nextU = 0;
            bool spike = false;
            if (!model.NeuronStep(v[k], u[k], static_cast<float>(I[k]), nextV, nextU, &spike)) {
                diverged[k] = 1;
                length[k] = i;
                continue;
            }
            row[k] = spike ? std::max(peak, nextV) : nextV;
            if (spike && laneSpikes)
                (*laneSpikes)[k].push_back(i);
            v[k] = nextV;
            u[k] = nextU;
            if (i + 1 < limit[k])
                running[kept++] = k;
        }
        running.resize(kept);
    }
}

void DrivenLanes::Results(const std::vector<float> &trace, const std::vector<InTrace> &where,
                          const std::vector<std::vector<std::int64_t>> *laneSpikes,
                          std::vector<std::vector<std::int64_t>> *spikes,
                          std::vector<ModelSweep> &results) const
{
    results.resize(where.size());
    if (spikes)
        spikes->clear();
    for (std::size_t r = 0; r < where.size(); ++r) {
        const InTrace &in = where[r];
        ModelSweep &result = results[r];
        result.diverged = in.diverged;
        result.divergedAtMs = in.divergedAtMs;
        result.v.resize(in.samples);
        for (std::size_t s = 0; s < in.samples; ++s)
            result.v[s] = trace[s * in.stride + in.first];
        if (spikes) {
            std::vector<std::int64_t> shown;
            for (std::int64_t at : (*laneSpikes)[in.first])
                if (at < std::int64_t(in.samples))
                    shown.push_back(at);
            spikes->push_back(std::move(shown));
        }
    }
}

std::vector<ModelSweep> RunDrivenSweeps(const RecordingDrive &drive, const RunSetup *extra,
                                        int threads)
{
    const std::size_t count = drive.sweeps.size();
    std::vector<ModelSweep> runs(count);
    if (count == 0)
        return runs;
    // Blocks of sweeps in lanes, one block a thread where there are fewer sweeps than lanes hold.
    const std::size_t cores = std::size_t(threads > 0 ? threads : UsableCores());
    const std::size_t block
        = std::clamp((count + cores - 1) / cores, std::size_t(1), std::size_t(BlockLanes));
    const std::size_t blocks = (count + block - 1) / block;
    ForEachOnThreads(blocks, threads, nullptr, [&](std::size_t b) {
        const std::size_t first = b * block;
        const std::size_t n = std::min(block, count - first);
        std::vector<std::size_t> sweeps(n);
        for (std::size_t i = 0; i < n; ++i)
            sweeps[i] = first + i;
        const DrivenLanes lanes(drive, sweeps);
        if (lanes.Usable()) {
            if (std::optional<std::vector<ModelSweep>> run
                = lanes.Run(extra, std::vector<std::size_t>(n, 0))) {
                std::move(run->begin(), run->end(), runs.begin() + std::ptrdiff_t(first));
                return;
            }
        }
        for (std::size_t s = first; s < first + n; ++s)
            runs[s] = RunDrivenSweep(drive.sweeps[s], extra);
    });
    return runs;
}
