// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaneRuns.h"

#include "BookModel.h"
#include "FeatureModel.h"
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

// The slider value the shared protocol runner is given: a step level that follows the slider
// then comes out beyond any value a protocol may hold (|x| <= 1e6, deltas included), which
// tells the steps where each lane's own level applies from those where all lanes share one.
constexpr double SliderMark = 1e300;
constexpr double MarkSeen = 1e299;

bool FitsFloat(double x)
{
    return std::isfinite(x) && std::fabs(x) <= double(FLT_MAX);
}

// What the lanes need of the engine after a point's set-up, the same for every point.
struct LaneModel
{
    ModelKind kind = ModelKind::Book;
    BookParameters book;
    FeatureParameters feature;
    double dt = 0;
    int stepsPerMs = 1;
    PreciseState start;
    std::int64_t stepsPerSweep = 0;
    Protocol protocol;
    ProtocolControls controls; // the window's; the slider is each lane's
    // The level field every slider-following step epoch shares, if any.
    std::optional<EpochValue> sliderLevel;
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

void StepOne(const LaneModel &m, const PreciseState &from, double I, PreciseStep &out, bool &ok)
{
    ok = m.kind == ModelKind::Features ? FeatureStep(m.feature, m.dt, from, I, out)
                                       : BookStep(m.book, m.dt, from, I, out);
    ok = ok && FitsFloat(out.shownV) && FitsFloat(out.next.v) && FitsFloat(out.next.u);
}

// One block of lanes, from the run's start to its end.
void RunBlock(const LaneModel &m, const RunLength &length, const float *sliders, FiPoint *points,
              int count, LaneWidth width, const std::atomic<bool> *cancel)
{
    const std::size_t n = std::size_t(count);
    std::vector<double> v(n, m.start.v), u(n, m.start.u);
    std::vector<double> vNext(n), uNext(n), level(n);
    std::vector<std::int64_t> flag(n);
    std::vector<std::int64_t> flushed(n, 0); // on-ticks fed, this sweep
    std::vector<char> alive(n, 1), spikeNow(n, 0);
    std::vector<RunStatistics> stats(n, RunStatistics(m.dt));
    int living = count;

    ProtocolRunner runner;
    int familySweep = 0;
    runner.StartSweep(m.protocol, familySweep);
    ProtocolControls shared = m.controls;
    shared.slider = SliderMark;
    const auto levels = [&] {
        if (!m.sliderLevel)
            return;
        for (int i = 0; i < count; ++i) {
            ProtocolControls own = m.controls;
            own.slider = double(sliders[i]);
            level[std::size_t(i)] = FieldValue(*m.sliderLevel, familySweep, own, EpochField::Level);
        }
    };
    levels();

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
        const double sharedI = runner.Current(t, m.dt, shared, &on);
        const bool own = std::fabs(sharedI) > MarkSeen;
        LaneArrays lanes;
        lanes.v = v.data();
        lanes.u = u.data();
        lanes.I = own ? level.data() : nullptr;
        lanes.sharedI = sharedI;
        lanes.vNext = vNext.data();
        lanes.uNext = uNext.data();
        lanes.flag = flag.data();
        lanes.count = count;
        const bool any = m.kind == ModelKind::Features
            ? StepFeatureLanes(width, m.feature, m.dt, lanes)
            : StepBookLanes(width, m.book, m.dt, lanes);
        const bool last = sweepStep + 1 >= m.stepsPerSweep;

        if (any) {
            for (int i = 0; i < count; ++i) {
                const std::size_t k = std::size_t(i);
                if (!flag[k] || !alive[k])
                    continue;
                PreciseStep step;
                bool ok = false;
                StepOne(m, {v[k], u[k]}, own ? level[k] : sharedI, step, ok);
                if (!ok) {
                    // As the engine stops a run that ran away: no sample of this step.
                    flush(i);
                    alive[k] = 0;
                    points[i].diverged = true;
                    --living;
                    vNext[k] = m.start.v;
                    uNext[k] = m.start.u;
                    continue;
                }
                vNext[k] = step.next.v;
                uNext[k] = step.next.u;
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
        }
        sweepStep = 0;
        onTicks = 0;
        ++completed;
        familySweep = (familySweep + 1) % std::max(1, m.protocol.sweeps);
        runner.StartSweep(m.protocol, familySweep);
        levels();
    }
    for (int i = 0; i < count; ++i) {
        const std::size_t k = std::size_t(i);
        if (alive[k])
            flush(i);
        points[i].stats = stats[k].Result();
    }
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
    const ::Model *precise = engine.Precise();
    const auto *book = dynamic_cast<const BookModel *>(precise);
    const auto *feature = dynamic_cast<const FeatureModel *>(precise);
    if (!book && !feature)
        return std::nullopt;

    LaneModel m;
    if (book) {
        m.kind = ModelKind::Book;
        m.book = book->Parameters();
        if (!BookLanesSupported(m.book))
            return std::nullopt;
    } else {
        m.kind = ModelKind::Features;
        m.feature = feature->Parameters();
    }
    m.dt = precise->Dt();
    m.stepsPerMs = precise->StepsPerTick();
    m.start = precise->State();
    // Each step's time as the model computes it, which the lanes compute alike.
    if (precise->StepTime(3) != 3.0 / m.stepsPerMs || m.dt != 1.0 / m.stepsPerMs)
        return std::nullopt;
    m.stepsPerSweep = precise->StepsPerSweep(engine.SweepLength());
    m.protocol = engine.ActiveProtocol();
    m.controls = engine.Controls();
    if (!SliderOnlyInStepLevels(m.protocol, m.sliderLevel) || m.stepsPerSweep < 1)
        return std::nullopt;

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
    const std::size_t blocks = (currents.size() + BlockLanes - 1) / BlockLanes;
    ForEachOnThreads(blocks, threads, nullptr, [&](std::size_t b) {
        const std::size_t first = b * BlockLanes;
        const int count = int(std::min<std::size_t>(BlockLanes, currents.size() - first));
        RunBlock(m, length, sliders.data() + first, points.data() + first, count, width, cancel);
    });
    return points;
}

namespace {

struct DrivenModel
{
    ModelKind kind = ModelKind::Book;
    BookParameters book;
    FeatureParameters feature;
    PreciseState start;
};

// The model a set-up leaves in force, when the lanes step it.
std::optional<DrivenModel> LanesModel(const RunEngine &engine)
{
    const ::Model *precise = engine.Precise();
    const auto *book = dynamic_cast<const BookModel *>(precise);
    const auto *feature = dynamic_cast<const FeatureModel *>(precise);
    DrivenModel m;
    if (book) {
        m.book = book->Parameters();
        if (!BookLanesSupported(m.book))
            return std::nullopt;
    } else if (feature) {
        m.kind = ModelKind::Features;
        m.feature = feature->Parameters();
    } else {
        return std::nullopt;
    }
    m.start = precise->State();
    return m;
}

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
        if (s >= drive.sweeps.size() || drive.sweeps[s].runSweeps != 1)
            return;
    }
    base = drive.sweeps[sweeps.front()].setup;
    base.protocol.reset();
    lanes = sweeps.size();
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        const RunSetup &setup = drive.sweeps[sweeps[lane]].setup;
        TimerOnlyView control;
        RunEngine engine(control);
        ApplyRunSetup(engine, setup);
        engine.StartRun();
        const ::Model *precise = engine.Precise();
        if (!precise || !LanesModel(engine))
            return;
        const std::int64_t n = precise->StepsPerSweep(engine.SweepLength());
        if (lane == 0) {
            steps = n;
            dt = precise->Dt();
            stepsPerMs = precise->StepsPerTick();
            controls = engine.Controls();
            currents.assign(std::size_t(steps) * lanes, 0);
        } else if (n != steps || precise->Dt() != dt
                   || !SameControls(engine.Controls(), controls)) {
            return;
        }
        if (precise->StepTime(3) != 3.0 / stepsPerMs || dt != 1.0 / stepsPerMs)
            return;
        // The sweep's stimulus as the engine computes it, step by step.
        const Protocol protocol = engine.ActiveProtocol();
        ProtocolRunner runner;
        runner.StartSweep(protocol, 0);
        for (std::int64_t i = 0; i < steps; ++i)
            currents[std::size_t(i) * lanes + lane]
                = runner.Current(double(i) / stepsPerMs, dt, controls);
    }
    usable = steps > 0;
}

std::optional<std::vector<ModelSweep>> DrivenLanes::Run(const RunSetup *extra,
                                                        const std::vector<std::size_t> &maxSamples,
                                                        LaneWidth width) const
{
    if (!usable || maxSamples.size() != lanes)
        return std::nullopt;
    // The parameters under test, on the sweeps' common set-up.
    TimerOnlyView control;
    RunEngine engine(control);
    ApplyRunSetup(engine, base);
    if (extra)
        ApplyRunChanges(engine, *extra);
    engine.StartRun();
    const std::optional<DrivenModel> model = LanesModel(engine);
    const ::Model *precise = engine.Precise();
    if (!model || precise->Dt() != dt || precise->StepsPerSweep(engine.SweepLength()) != steps
        || !SameControls(engine.Controls(), controls))
        return std::nullopt;
    const DrivenModel &m = *model;
    const float peak = std::max(engine.SpikePeak(), 0.0f);

    std::vector<ModelSweep> results(lanes);
    std::vector<std::int64_t> limit(lanes), length(lanes);
    std::int64_t longest = 0;
    for (std::size_t k = 0; k < lanes; ++k) {
        limit[k] = maxSamples[k] == 0 ? steps : std::min<std::int64_t>(steps, maxSamples[k]);
        length[k] = limit[k];
        longest = std::max(longest, limit[k]);
    }
    // Every lane's samples, step by step (lane-minor); each sweep keeps its own part.
    std::vector<float> trace(std::size_t(longest) * lanes);
    std::vector<double> v(lanes, m.start.v), u(lanes, m.start.u), vNext(lanes), uNext(lanes);
    std::vector<std::int64_t> flag(lanes);
    std::vector<char> alive(lanes, 1);
    const int count = int(lanes);
    std::int64_t i = 0;
    while (i < longest) {
        // Unflagged steps at full speed; then the one step that flags a lane, lane by lane.
        LaneRun run;
        run.v = v.data();
        run.u = u.data();
        run.I = currents.data() + std::size_t(i) * lanes;
        run.trace = trace.data() + std::size_t(i) * lanes;
        run.vNext = vNext.data();
        run.uNext = uNext.data();
        run.count = count;
        run.steps = longest - i;
        i += m.kind == ModelKind::Features ? RunFeatureLanes(width, m.feature, dt, run)
                                           : RunBookLanes(width, m.book, dt, run);
        if (i >= longest)
            break;

        const double *I = currents.data() + std::size_t(i) * lanes;
        LaneArrays arrays;
        arrays.v = v.data();
        arrays.u = u.data();
        arrays.I = I;
        arrays.vNext = vNext.data();
        arrays.uNext = uNext.data();
        arrays.flag = flag.data();
        arrays.count = count;
        if (m.kind == ModelKind::Features)
            StepFeatureLanes(width, m.feature, dt, arrays);
        else
            StepBookLanes(width, m.book, dt, arrays);
        float *row = trace.data() + std::size_t(i) * lanes;
        for (std::size_t k = 0; k < lanes; ++k) {
            row[k] = float(vNext[k]);
            if (!flag[k])
                continue;
            if (!alive[k] || i >= limit[k]) {
                // Past its end (or its runaway): kept harmless, never shown.
                vNext[k] = m.start.v;
                uNext[k] = m.start.u;
                continue;
            }
            PreciseStep step;
            const bool ok = m.kind == ModelKind::Features
                ? FeatureStep(m.feature, dt, {v[k], u[k]}, I[k], step)
                : BookStep(m.book, dt, {v[k], u[k]}, I[k], step);
            if (!ok || !FitsFloat(step.shownV) || !FitsFloat(step.next.v)
                || !FitsFloat(step.next.u)) {
                results[k].diverged = true;
                results[k].divergedAtMs = double(i) / stepsPerMs;
                length[k] = i;
                alive[k] = 0;
                vNext[k] = m.start.v;
                uNext[k] = m.start.u;
                continue;
            }
            vNext[k] = step.next.v;
            uNext[k] = step.next.u;
            row[k] = float(step.shownV);
            if (step.spike)
                row[k] = std::max(peak, row[k]);
        }
        std::swap(v, vNext);
        std::swap(u, uNext);
        ++i;
    }
    for (std::size_t k = 0; k < lanes; ++k) {
        std::vector<float> &out = results[k].v;
        out.resize(std::size_t(length[k]));
        for (std::int64_t s = 0; s < length[k]; ++s)
            out[std::size_t(s)] = trace[std::size_t(s) * lanes + k];
    }
    return results;
}

std::vector<ModelSweep> RunDrivenSweeps(const RecordingDrive &drive, const RunSetup *extra,
                                        int threads)
{
    std::vector<std::size_t> all(drive.sweeps.size());
    for (std::size_t s = 0; s < all.size(); ++s)
        all[s] = s;
    if (all.empty())
        return {};
    const DrivenLanes lanes(drive, all);
    if (lanes.Usable()) {
        if (std::optional<std::vector<ModelSweep>> run
            = lanes.Run(extra, std::vector<std::size_t>(all.size(), 0)))
            return std::move(*run);
    }
    std::vector<ModelSweep> runs(all.size());
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t workers = std::min<std::size_t>(runs.size(), std::size_t(threads));
    std::vector<std::thread> pool;
    for (std::size_t w = 1; w < workers; ++w) {
        pool.emplace_back([&, w] {
            for (std::size_t s = w; s < runs.size(); s += workers)
                runs[s] = RunDrivenSweep(drive.sweeps[s], extra);
        });
    }
    for (std::size_t s = 0; s < runs.size(); s += workers)
        runs[s] = RunDrivenSweep(drive.sweeps[s], extra);
    for (std::thread &worker : pool)
        worker.join();
    return runs;
}
