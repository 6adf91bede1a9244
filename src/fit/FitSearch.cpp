// SPDX-License-Identifier: GPL-3.0-or-later
// The fit's search (RecordingFit.h): CMA-ES from pagmo over the scaled parameters, in stages, the
// candidates of a generation evaluated together on the cores. A part of the program of its own
// (src/loader): pagmo's libraries, loaded with it, cost every process that loads them tens of
// milliseconds of static initialisers, which only a fit should pay.
#include "FitSearch.h"

#include "LaneRuns.h"
#include "RecordingFeatures.h"
#include "RecordingRun.h"
#include "WorkerPool.h"

#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Runs count jobs on a fixed set of threads (the caller's among them) and returns when all are
// done. Each job writes only its own result, so the outcome does not depend on which thread
// ran it; a job learns which thread runs it (0: the caller's, up to Threads() - 1), for the
// scratch that thread keeps.
class CandidatePool
{
public:
    explicit CandidatePool(int threads)
    {
        for (int i = 1; i < threads; ++i)
            workers.emplace_back([this, i] { Work(std::size_t(i)); });
    }
    ~CandidatePool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread &worker : workers)
            worker.join();
    }
    CandidatePool(const CandidatePool &) = delete;
    CandidatePool &operator=(const CandidatePool &) = delete;

    std::size_t Threads() const { return workers.size() + 1; }

    // job(index, thread)
    void Run(std::size_t count, const std::function<void(std::size_t, std::size_t)> &job)
    {
        std::uint64_t tag = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            current = &job;
            total = count;
            done.store(0, std::memory_order_relaxed);
            ++round;
            tag = std::uint64_t(round & 0xffffffffu) << 32;
            claim.store(tag, std::memory_order_relaxed);
        }
        // No more threads woken than there are jobs for besides the caller's.
        if (count > workers.size())
            wake.notify_all();
        else
            for (std::size_t i = 1; i < count; ++i)
                wake.notify_one();
        RunJobs(0, tag, job, count);
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return done.load(std::memory_order_acquire) == total; });
        current = nullptr;
    }

private:
    // Jobs are claimed without the lock: the claim carries its round, so a thread still busy
    // with one round never takes a job of the next with the last one's function.
    void RunJobs(std::size_t thread, std::uint64_t tag,
                 const std::function<void(std::size_t, std::size_t)> &job, std::size_t count)
    {
        for (;;) {
            std::uint64_t seen = claim.load(std::memory_order_relaxed);
            do {
                if ((seen & ~0xffffffffull) != tag || (seen & 0xffffffffu) >= count)
                    return;
            } while (!claim.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed));
            job(std::size_t(seen & 0xffffffffu), thread);
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                // Under the lock, so that the caller cannot miss it between its test and its wait.
                std::lock_guard<std::mutex> lock(mutex);
                finished.notify_all();
            }
        }
    }
    void Work(std::size_t thread)
    {
        std::size_t seen = 0;
        for (;;) {
            const std::function<void(std::size_t, std::size_t)> *job = nullptr;
            std::size_t count = 0;
            std::uint64_t tag = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || (round != seen && current); });
                if (stopping)
                    return;
                seen = round;
                job = current;
                count = total;
                tag = std::uint64_t(round & 0xffffffffu) << 32;
            }
            RunJobs(thread, tag, *job, count);
        }
    }

    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    const std::function<void(std::size_t, std::size_t)> *current = nullptr;
    std::size_t total = 0;
    std::size_t round = 0;
    std::atomic<std::uint64_t> claim {0}; // the round (high half) and its next job (low half)
    std::atomic<std::size_t> done {0};
    bool stopping = false;
};

// What one evaluation found.
struct Scored
{
    double objective = 0;
    double gamma = 0; // pooled over the fitted sweeps, 0 where one diverged or G is undefined
    double featureScore = 0;
};

// What one thread's evaluations reuse, one after another: room that has grown stays.
struct Scratch
{
    std::vector<ModelSweep> runs;
    std::vector<float> trace;
    std::vector<std::size_t> maxSamples;
    std::vector<DrivenLanes::InTrace> where;
};

// The part of each fitted sweep's recording that a stage compares, and its spikes, found once
// for all of the stage's evaluations.
struct RecordedParts
{
    double horizon = 1; // the fraction of each sweep
    std::vector<TraceView> traces; // per fitted sweep
    std::vector<std::vector<double>> spikes;
};

// What every evaluation reads and none writes (but for its own thread's scratch): the recording,
// the drive, the lanes and the features the fit compares with. Score may run on several threads
// at once.
struct FitContext
{
    const Recording *recording = nullptr;
    const FitRequest *request = nullptr;
    RecordingDrive drive;
    std::vector<std::size_t> sweeps;
    std::unique_ptr<DrivenLanes> lanes;
    const std::atomic<bool> *cancel = nullptr;
    mutable std::vector<Scratch> scratch; // one per thread of the pool, each only its own

    // The features' objective: each recorded sweep's epoch, and what the fitted sweeps measure.
    bool features = false;
    std::vector<FeatureEpoch> epochs; // per sweep of the recording
    std::vector<SweepFeatureValues> recordedFeatures; // per fitted sweep
    std::vector<double> levels; // per fitted sweep

    double Worst() const
    {
        double worst = double(sweeps.size()) * (2 + request->lambda * 10);
        if (request->objective == FitObjectiveKind::Features)
            worst = MissingFeatureScore;
        else if (request->objective == FitObjectiveKind::Both)
            worst += request->mu * MissingFeatureScore;
        return worst;
    }

    std::vector<double> Values(const pagmo::vector_double &x) const
    {
        std::vector<double> values(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const FitRange &range = request->parameters[i];
            const double unit = std::clamp(x[i], 0.0, 1.0);
            values[i] = range.low + unit * (range.high - range.low);
        }
        return values;
    }

    RecordedParts Parts(double horizon) const
    {
        RecordedParts parts;
        parts.horizon = horizon;
        for (std::size_t s : sweeps) {
            const RecordedSweep &recorded = recording->sweeps[s];
            const double span = std::min(1.0, horizon) * recorded.DurationMs();
            const TraceView trace {
                0, recorded.intervalMs, recorded.voltageMv.data(),
                horizon >= 1 ? recorded.voltageMv.size()
                             : std::min(recorded.voltageMv.size(),
                                        std::size_t(std::ceil(span / recorded.intervalMs)))};
            parts.traces.push_back(trace);
            parts.spikes.push_back(DetectSpikes(trace));
        }
        return parts;
    }

    // The objective of x on the first `parts.horizon` of each sweep (a fraction of its length).
    // The fitted sweeps run one after another on this thread: in lanes where they apply.
    Scored Score(const pagmo::vector_double &x, const RecordedParts &parts, Scratch &scratch) const
    {
        const double horizon = parts.horizon;
        const std::vector<double> values = Values(x);
        const RunSetup changes = FitChanges(request->start.model, request->parameters, values);
        std::vector<std::optional<SweepComparison>> results(sweeps.size());
        std::vector<std::optional<SweepFeatureValues>> measured(sweeps.size());
        // The part of sweep i the model runs (0: all of it).
        const auto samplesOf = [&](std::size_t i) -> std::size_t {
            if (horizon >= 1)
                return 0;
            const double span = horizon * recording->sweeps[sweeps[i]].DurationMs();
            return std::size_t(std::ceil(span / drive.stepMs)) + 1;
        };
        // The features need the whole sweep, whatever part the spikes are compared on.
        const auto use = [&](std::size_t i, const ModelSweep &model) {
            if (model.diverged)
                return;
            std::size_t modelSamples = model.v.size();
            if (features) {
                measured[i] = MeasureModelSweep(model, drive.stepMs, epochs[sweeps[i]]);
                if (horizon < 1) {
                    const double span = horizon * recording->sweeps[sweeps[i]].DurationMs();
                    modelSamples
                        = std::min(modelSamples, std::size_t(std::ceil(span / drive.stepMs)) + 1);
                }
            }
            results[i] = CompareSweep(parts.traces[i], parts.spikes[i],
                                      TraceView {0, drive.stepMs, model.v.data(), modelSamples});
        };
        bool inLanes = false;
        bool inPlace = false;
        if (lanes && lanes->Usable()) {
            scratch.maxSamples.resize(sweeps.size());
            for (std::size_t i = 0; i < sweeps.size(); ++i)
                scratch.maxSamples[i] = features ? 0 : samplesOf(i);
            // The spikes alone are compared where the lanes left them; the features measure
            // each sweep's own copy.
            if (features)
                inLanes = lanes->RunInto(&changes, scratch.maxSamples, scratch.runs, scratch.trace);
            else
                inLanes = inPlace
                    = lanes->RunInPlace(&changes, scratch.maxSamples, scratch.trace, scratch.where);
        }
        for (std::size_t i = 0; i < sweeps.size(); ++i) {
            if (inPlace) {
                const DrivenLanes::InTrace &in = scratch.where[i];
                if (!in.diverged)
                    results[i] = CompareSweep(parts.traces[i], parts.spikes[i],
                                              StridedTraceView {0, drive.stepMs,
                                                                scratch.trace.data() + in.first,
                                                                in.samples, in.stride});
            } else if (inLanes) {
                use(i, scratch.runs[i]);
            } else {
                use(i,
                    RunDrivenSweep(drive.sweeps[sweeps[i]], &changes, features ? 0 : samplesOf(i)));
            }
        }
        Scored scored;
        std::vector<SweepComparison> compared;
        for (const std::optional<SweepComparison> &r : results) {
            if (r)
                compared.push_back(*r);
            else
                scored.objective += 2 + request->lambda * 10;
        }
        scored.objective += FitObjective(compared, request->lambda);
        if (features) {
            scored.featureScore
                = FamilyScore(recordedFeatures, measured, levels, request->features);
            scored.objective = request->objective == FitObjectiveKind::Features
                ? scored.featureScore
                : scored.objective + request->mu * scored.featureScore;
        }
        const double pooled = PoolComparisons(compared).coincidence.gamma;
        scored.gamma = compared.size() == sweeps.size() && std::isfinite(pooled) ? pooled : 0;
        return scored;
    }
};

// One stage's search: what CMA-ES asks, in the order it asks it, counted against the stage's
// budget, and the best of it. CMA-ES asks one candidate at a time, but it draws a whole
// generation from its distribution before it needs any of their values; so before the first
// candidate of a generation is answered, a copy of the algorithm in its state at the start of
// that generation is run once with placeholder values, which tells the candidates it will ask,
// and those are evaluated together on the pool's threads. The search then answers from them in
// its own order; a candidate it did not foresee is evaluated there and then. The values are a
// function of the candidate alone, so the result is the same on any number of threads.
struct StageSearch
{
    enum class Mode {
        Search, // counted, against the budget
        Foresee, // record what is asked, answer a placeholder
        Follow, // answer from what was foreseen, uncounted
    };

    FitContext *context = nullptr;
    CandidatePool *pool = nullptr;
    double horizon = 1;
    RecordedParts parts; // of horizon
    long long budget = 0; // evaluations past it return at once
    bool force = false; // evaluate even when cancelled
    long long evaluations = 0;
    long long reportEvery = 10;
    std::function<void()> report;
    double bestObjective = std::numeric_limits<double>::infinity();
    Scored best;
    std::vector<double> bestValues;

    Mode mode = Mode::Search;
    std::vector<pagmo::vector_double> asked; // while foreseeing
    std::vector<std::pair<pagmo::vector_double, Scored>> foreseen;
    std::function<void()> foresee; // on a candidate not foreseen

    bool Cancelled() const { return context->cancel && context->cancel->load(); }
    bool Stopped() const { return Cancelled() || evaluations >= budget; }

    const Scored *Foreseen(const pagmo::vector_double &x) const
    {
        for (const auto &entry : foreseen) {
            if (entry.first == x)
                return &entry.second;
        }
        return nullptr;
    }

    // Runs what asks on a copy in Foresee mode, then evaluates what it asked, as far as the
    // budget reaches, together on the pool.
    template<class Asks> void Foresee(Asks asks)
    {
        asked.clear();
        const Mode was = mode;
        mode = Mode::Foresee;
        asks();
        mode = was;
        const std::size_t count
            = std::min<std::size_t>(asked.size(), std::size_t(std::max(0LL, budget - evaluations)));
        std::vector<std::optional<Scored>> scores(count);
        pool->Run(count, [&](std::size_t i, std::size_t thread) {
            if (!Cancelled())
                scores[i] = context->Score(asked[i], parts, context->scratch[thread]);
        });
        foreseen.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (scores[i])
                foreseen.emplace_back(asked[i], *scores[i]);
        }
    }

    double Fitness(const pagmo::vector_double &x)
    {
        switch (mode) {
        case Mode::Foresee:
            asked.push_back(x);
            return 0;
        case Mode::Follow:
            if (const Scored *s = Foreseen(x))
                return s->objective;
            return context->Worst();
        case Mode::Search:
            break;
        }
        if (!force && Stopped())
            return context->Worst();
        const Scored *s = Foreseen(x);
        if (!s && foresee) {
            foresee();
            s = Foreseen(x);
        }
        Scored now;
        if (!s) {
            // The pool is idle meanwhile: its caller's scratch is free.
            now = context->Score(x, parts, context->scratch[0]);
            s = &now;
        }
        ++evaluations;
        if (s->objective < bestObjective) {
            bestObjective = s->objective;
            best = *s;
            bestValues = context->Values(x);
        }
        if (report && evaluations % reportEvery == 0)
            report();
        return s->objective;
    }
};

// The pagmo problem: the parameters scaled to [0, 1].
struct FitProblem
{
    StageSearch *search = nullptr;
    std::size_t dimension = 1;

    pagmo::vector_double fitness(const pagmo::vector_double &x) const
    {
        return {search->Fitness(x)};
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const
    {
        return {pagmo::vector_double(dimension, 0.0), pagmo::vector_double(dimension, 1.0)};
    }
    std::string get_name() const { return "Spikarium recording fit"; }
};

} // namespace

FitResult SpikariumFitSearch(const Recording &recording, const FitRequest &request,
                             const std::function<void(const FitProgress &)> &progress,
                             const std::atomic<bool> *cancel)
{
    FitResult result;
    FitContext context;
    context.recording = &recording;
    context.request = &request;
    context.cancel = cancel;
    std::optional<RecordingDrive> drive
        = DriveRecording(request.start, recording, request.protocolGiven, &result.error);
    if (!drive)
        return result;
    context.drive = std::move(*drive);
    if (request.sweeps.empty()) {
        for (std::size_t s = 0; s < recording.sweeps.size(); ++s)
            context.sweeps.push_back(s);
    } else {
        context.sweeps = request.sweeps;
        std::sort(context.sweeps.begin(), context.sweeps.end());
        context.sweeps.erase(std::unique(context.sweeps.begin(), context.sweeps.end()),
                             context.sweeps.end());
    }
    if (request.objective != FitObjectiveKind::Gamma) {
        std::optional<std::vector<FeatureEpoch>> epochs
            = RecordingEpochs(request.start, recording, request.protocolGiven, context.drive,
                              request.featuresEpoch, nullptr, &result.error);
        if (!epochs)
            return result;
        context.features = true;
        context.epochs = std::move(*epochs);
        for (std::size_t s : context.sweeps) {
            context.recordedFeatures.push_back(
                MeasureRecordedSweep(recording.sweeps[s], context.epochs[s]));
            context.levels.push_back(context.epochs[s].levelPa);
        }
    }
    const int cores = request.threads > 0 ? request.threads : UsableCores();
    context.lanes = std::make_unique<DrivenLanes>(context.drive, context.sweeps);

    const std::size_t n = request.parameters.size();
    const int lambda = request.populationSize > 0
        ? request.populationSize
        : std::max(10, 4 + int(std::floor(3 * std::log(double(n)))));
    // A generation's candidates at once: no more threads than candidates.
    CandidatePool pool(std::max(1, std::min(cores, lambda)));
    context.scratch.resize(pool.Threads());

    // The start point, scaled: the first individual of the first population, so that a fit that
    // starts where the cell is finds it at once.
    pagmo::vector_double start(n);
    for (std::size_t i = 0; i < n; ++i) {
        const FitRange &r = request.parameters[i];
        start[i]
            = std::clamp((StartValue(request.start, r.key) - r.low) / (r.high - r.low), 0.0, 1.0);
    }
    const auto scaled = [&](const std::vector<double> &values) {
        pagmo::vector_double x(n);
        for (std::size_t i = 0; i < n; ++i) {
            const FitRange &r = request.parameters[i];
            x[i] = std::clamp((values[i] - r.low) / (r.high - r.low), 0.0, 1.0);
        }
        return x;
    };

    long long evaluations = 0; // of the stages before the present one
    const auto show = [&](const StageSearch &search, long long total) {
        if (!progress)
            return;
        FitProgress p;
        p.evaluations = total;
        p.maxEvaluations = request.maxEvaluations;
        p.bestObjective = search.bestObjective;
        p.bestGamma = search.best.gamma;
        p.bestValues = search.bestValues;
        progress(p);
    };
    const auto cancelled = [&] { return cancel && cancel->load(); };

    // The objective is a needle in a wide range: over a long sweep of tonic firing a few per cent
    // off in one parameter moves the later spikes out of the coincidence window. So the search
    // grows the part of each sweep it compares, in ten stages from its first 15 % to the whole,
    // each stage starting where the last one ended with a smaller step. Only whole sweeps judge
    // the result.
    struct Stage
    {
        double horizon;
        double budget; // share of the evaluations
        double sigma; // CMA-ES's first step, in the scaled parameters
    };
    const Stage stages[]
        = {{0.15, 0.2, 0.3},   {0.2, 0.08, 0.06},  {0.27, 0.08, 0.05}, {0.35, 0.08, 0.04},
           {0.45, 0.08, 0.04}, {0.55, 0.08, 0.03}, {0.65, 0.08, 0.03}, {0.77, 0.08, 0.03},
           {0.9, 0.08, 0.03},  {1, 0.16, 0.03}};
    long long stageEnd = 0;
    // The last stage that found anything, and the best of the one before it.
    std::unique_ptr<StageSearch> best;
    std::vector<double> carried;
    for (const Stage &stage : stages) {
        if (best)
            carried = best->bestValues;
        if (cancelled())
            break;
        const unsigned stageIndex = unsigned(&stage - stages);
        stageEnd = stage.horizon >= 1
            ? request.maxEvaluations
            : stageEnd + (long long)(stage.budget * request.maxEvaluations);
        auto search = std::make_unique<StageSearch>();
        search->context = &context;
        search->pool = &pool;
        search->horizon = stage.horizon;
        search->parts = context.Parts(stage.horizon);
        search->budget = std::max(0LL, stageEnd - evaluations);
        StageSearch &s = *search;
        s.reportEvery = lambda;
        s.report = [&] { show(s, evaluations + s.evaluations); };
        FitProblem udp;
        udp.search = &s;
        udp.dimension = n;
        const pagmo::problem problem(udp);
        pagmo::vector_double from = carried.empty() ? start : scaled(carried);
        // Restarts from fresh random populations (each with its own seed drawn from the
        // request's) while the stage's budget lasts. Within a run CMA-ES stops by its own
        // tolerances; past the budget or once cancelled, evaluations return at once.
        for (unsigned restart = 0; !s.Stopped(); ++restart) {
            const unsigned seed = request.seed + 7919u * restart + 104729u * stageIndex;
            pagmo::population population(problem, 0u, seed);
            // A restart begins at the stage's best so far (CMA-ES's mean starts at the best
            // individual), the others of its first population drawn anew.
            if (restart > 0 && !s.bestValues.empty())
                from = scaled(s.bestValues);
            const auto fill = [&](pagmo::population &into) {
                into.push_back(from);
                while (into.size() < pagmo::population::size_type(lambda) && !s.Stopped())
                    into.push_back(into.random_decision_vector());
            };
            s.Foresee([&] {
                pagmo::population copy = population;
                fill(copy);
            });
            fill(population);
            if (s.Stopped())
                break;
            const long long left = s.budget - s.evaluations;
            const unsigned generations = unsigned(std::max(1LL, (left + lambda - 1) / lambda));
            // Restarts alternate a finer and a coarser first step around the best.
            const double scale[] = {1, 0.3, 3};
            const double sigma = stage.sigma * scale[restart % 3];
            const pagmo::cmaes algorithm(generations, -1, -1, -1, -1, sigma, 1e-6, 1e-6, false,
                                         true, seed);
            // The same algorithm one generation at a time, keeping its state between calls,
            // follows the run above generation for generation: a copy of it foresees the next.
            pagmo::cmaes follower(1, -1, -1, -1, -1, sigma, 1e-6, 1e-6, true, true, seed);
            pagmo::population followed = population;
            s.foresee = [&] {
                s.Foresee([&] {
                    pagmo::cmaes ahead = follower;
                    pagmo::population copy = followed;
                    ahead.evolve(copy);
                });
                s.mode = StageSearch::Mode::Follow;
                follower.evolve(followed);
                s.mode = StageSearch::Mode::Search;
            };
            algorithm.evolve(population);
            s.foresee = nullptr;
        }
        evaluations += s.evaluations;
        if (!s.bestValues.empty())
            best = std::move(search);
    }
    // Cancelled before the last stage, or the last stage had no evaluation left: the best so far,
    // judged on whole sweeps.
    if (best)
        carried = best->bestValues;
    if ((!best || best->horizon < 1) && !carried.empty()) {
        auto whole = std::make_unique<StageSearch>();
        whole->context = &context;
        whole->pool = &pool;
        whole->horizon = 1;
        whole->parts = context.Parts(1);
        whole->force = true;
        pagmo::vector_double x(n);
        for (std::size_t i = 0; i < n; ++i) {
            const FitRange &r = request.parameters[i];
            x[i] = (carried[i] - r.low) / (r.high - r.low);
        }
        whole->Fitness(x);
        evaluations += whole->evaluations;
        whole->bestValues = carried;
        best = std::move(whole);
    }
    if (best)
        show(*best, evaluations);

    result.cancelled = cancelled();
    result.evaluations = evaluations;
    if (!best || best->bestValues.empty()) {
        result.error = result.cancelled ? "the fit was cancelled before its first evaluation"
                                        : "no evaluation ran";
        return result;
    }
    result.values = best->bestValues;
    result.objective = best->bestObjective;
    result.gamma = best->best.gamma;
    result.featureScore = best->best.featureScore;
    result.changes = FitChanges(request.start.model, request.parameters, result.values);
    return result;
}
