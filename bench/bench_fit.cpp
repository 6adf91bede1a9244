// SPDX-License-Identifier: GPL-3.0-or-later
// Time to fit the book's Regular Spiking cell to a recording of it: five step sweeps of 600 ms
// (-60 to 420 pA) synthesised with a, b, c, d moved from the table's values and 0.5 mV of
// Gaussian noise, a, b, c and d fitted from the default (wide) ranges on three sweeps, with the
// default budget, on every core. Printed as key=value lines:
//   fit_seconds=             wall time of the whole fit (goal <= 30 s on 2 cores)
//   evaluations_per_second=  objective evaluations per second of it (the stages compare a growing
//                            part of each sweep, so this is a mean over short and whole sweeps)
//   full_evaluations_per_second=  whole-sweep evaluations per second, measured apart
//   gamma_, features_, both_evaluations_per_second=  each objective on a budget of 3000, and the
//                            features' and both's rate over gamma's
// and the fitted values beside the true ones. Then the book's FS fitted (a and c) to a 3-sweep
// family recorded at 20 kHz (steps of 80, 100 and 125 pA, the model stepping 0.05 ms), once on
// one thread and once on every core the process may run on (its affinity: `taskset -c 0-3`
// measures four), each the least of three runs:
//   fit_steps_per_second_per_core=  model steps of the fit per CPU second (the stages' parts of
//                                   the sweeps, over every evaluation)
//   fit_core_efficiency=            CPU seconds on every core / on one (goal <= 1.15)
//   fit_wall_speedup=               wall time on one core / on every core
// `bench_fit --family N` runs only that fit, once, on N threads (0: every core of the affinity),
// and prints its CPU and wall seconds: for profiling one thread count against another.

#include "BookModel.h"
#include "RecordingFit.h"
#include "RecordingRun.h"
#include "WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace {

Recording Synthesised(const RunSetup &setup, const RunSetup &truth)
{
    const double levels[] = {-60, 60, 180, 300, 420};
    Recording recording;
    for (int n = 0; n < 5; ++n) {
        RecordedSweep sweep;
        sweep.number = n;
        sweep.intervalMs = 0.25;
        sweep.voltageMv.assign(2400, 0.0f);
        sweep.stimulusPa.resize(2400);
        for (std::size_t i = 0; i < 2400; ++i) {
            const double t = double(i) * 0.25;
            sweep.stimulusPa[i] = float(t >= 50 && t < 550 ? levels[n] : 0);
        }
        recording.sweeps.push_back(std::move(sweep));
    }
    const std::optional<RecordingDrive> drive = DriveRecording(setup, recording, false);
    std::mt19937_64 random(20261216);
    const auto uniform = [&] { return (double(random() >> 11) + 0.5) / 9007199254740992.0; };
    for (std::size_t s = 0; drive && s < recording.sweeps.size(); ++s) {
        const ModelSweep model = RunDrivenSweep(drive->sweeps[s], &truth);
        for (std::size_t i = 0; i < 2400 && i < model.v.size(); ++i)
            recording.sweeps[s].voltageMv[i] = float(model.v[i]
                                                     + 0.5 * std::sqrt(-2 * std::log(uniform()))
                                                         * std::cos(2 * M_PI * uniform()));
    }
    return recording;
}

double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The fit of FS to its 20 kHz family: CPU seconds and model steps.
struct FamilyFit
{
    double cpu = 0;
    double wall = 0;
    double steps = 0;
    std::vector<double> values;
};

FamilyFit FitFsFamily(int threads, int runs = 3)
{
    RunSetup setup;
    setup.model = ModelKind::Book;
    setup.bookType = FindBookType("FS");
    setup.values = {{"dt", 0.05}};
    const double levels[] = {80, 100, 125};
    const std::size_t samples = 12000; // 600 ms at 0.05 ms
    Recording recording;
    for (int n = 0; n < 3; ++n) {
        RecordedSweep sweep;
        sweep.number = n;
        sweep.intervalMs = 0.05;
        sweep.voltageMv.assign(samples, 0.0f);
        sweep.stimulusPa.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            const double t = double(i) * 0.05;
            sweep.stimulusPa[i] = float(t >= 50 && t < 550 ? levels[n] : 0);
        }
        recording.sweeps.push_back(std::move(sweep));
    }
    FitRequest request;
    request.start = setup;
    for (const char *key : {"a", "c"})
        request.parameters.push_back(DefaultFitRange(setup, key));
    const RunSetup truth = FitChanges(ModelKind::Book, request.parameters, {0.15, -50});
    const std::optional<RecordingDrive> drive = DriveRecording(setup, recording, false);
    for (std::size_t s = 0; drive && s < recording.sweeps.size(); ++s) {
        const ModelSweep model = RunDrivenSweep(drive->sweeps[s], &truth);
        for (std::size_t i = 0; i < samples && i < model.v.size(); ++i)
            recording.sweeps[s].voltageMv[i] = model.v[i];
    }
    request.seed = 11;
    request.maxEvaluations = 2000;
    request.threads = threads;

    // The least of three runs: the machine may be shared, and what others run only adds.
    FamilyFit result;
    for (int run = 0; run < runs; ++run) {
        const double before = CpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        const FitResult fit = FitRecording(recording, request);
        const double wall
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double cpu = CpuSeconds() - before;
        result.wall = run == 0 ? wall : std::min(result.wall, wall);
        result.cpu = run == 0 ? cpu : std::min(result.cpu, cpu);
        result.values = fit.values;
    }
    // The stages' horizons and shares of the evaluations, as the fit runs them: each evaluation
    // steps every sweep up to its stage's part of it.
    const double stages[][2]
        = {{0.15, 0.2},  {0.2, 0.08},  {0.27, 0.08}, {0.35, 0.08}, {0.45, 0.08},
           {0.55, 0.08}, {0.65, 0.08}, {0.77, 0.08}, {0.9, 0.08},  {1, 0.16}};
    for (const auto &stage : stages) {
        const double perSweep
            = stage[0] >= 1 ? double(samples) : std::ceil(stage[0] * 600 / 0.05) + 1;
        result.steps += stage[1] * double(request.maxEvaluations) * 3 * perSweep;
    }
    return result;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--family") == 0) {
        const int threads = std::atoi(argv[2]);
        const FamilyFit fit = FitFsFamily(threads > 0 ? threads : UsableCores(), 1);
        std::printf("threads=%d\nfit_cpu_seconds=%.3f\nfit_wall_seconds=%.3f\n"
                    "fit_steps_per_second_per_core=%.0f\nfs_family_a=%.17g\nfs_family_c=%.17g\n",
                    threads > 0 ? threads : UsableCores(), fit.cpu, fit.wall, fit.steps / fit.cpu,
                    fit.values.empty() ? 0 : fit.values[0],
                    fit.values.size() > 1 ? fit.values[1] : 0);
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: bench_fit [--family THREADS]\n");
        return 2;
    }
    RunSetup setup;
    setup.model = ModelKind::Book;
    setup.bookType = FindBookType("RS");
    FitRequest request;
    request.start = setup;
    for (const char *key : {"a", "b", "c", "d"})
        request.parameters.push_back(DefaultFitRange(setup, key));
    const std::vector<double> truth {0.024, -3, -55, 120};
    const Recording recording
        = Synthesised(setup, FitChanges(ModelKind::Book, request.parameters, truth));
    request.sweeps = {0, 2, 4};
    request.seed = 7;

    const int cores = UsableCores();
    std::printf("threads: %d\n", cores);
    const auto started = std::chrono::steady_clock::now();
    const FitResult fit = FitRecording(recording, request);
    const double seconds = Seconds(started);
    if (!fit.error.empty()) {
        std::printf("error: %s\n", fit.error.c_str());
        return 1;
    }
    for (std::size_t i = 0; i < truth.size(); ++i)
        std::printf("%s=%g (truth %g)\n", FitParameterName(request.parameters[i].key).c_str(),
                    fit.values[i], truth[i]);
    std::printf("fitted_gamma=%.4f\nevaluations=%lld\n", fit.gamma, fit.evaluations);
    std::printf("fit_seconds=%.2f\nevaluations_per_second=%.0f\n", seconds,
                double(fit.evaluations) / seconds);

    // Whole sweeps only: what one evaluation of the final stage costs, the fit's three sweeps in
    // parallel as the fit runs them.
    request.maxEvaluations = 300;
    const std::optional<RecordingDrive> drive = DriveRecording(setup, recording, false);
    const auto full = std::chrono::steady_clock::now();
    const RunSetup changes = FitChanges(ModelKind::Book, request.parameters, truth);
    int runs = 0;
    while (Seconds(full) < 2) {
        std::thread other([&] { RunDrivenSweep(drive->sweeps[2], &changes); });
        RunDrivenSweep(drive->sweeps[0], &changes);
        RunDrivenSweep(drive->sweeps[4], &changes);
        other.join();
        ++runs;
    }
    std::printf("full_evaluations_per_second=%.0f\n", runs / Seconds(full));

    // The objectives side by side on the same budget: the features need whole sweeps at every
    // stage, the spike times only the stage's part of them.
    double gammaRate = 0;
    for (FitObjectiveKind kind :
         {FitObjectiveKind::Gamma, FitObjectiveKind::Features, FitObjectiveKind::Both}) {
        request.objective = kind;
        request.maxEvaluations = 3000;
        const auto begun = std::chrono::steady_clock::now();
        const FitResult run = FitRecording(recording, request);
        const double rate = double(run.evaluations) / Seconds(begun);
        if (kind == FitObjectiveKind::Gamma)
            gammaRate = rate;
        std::printf("%s_evaluations_per_second=%.0f\n", FitObjectiveName(kind), rate);
        if (kind != FitObjectiveKind::Gamma)
            std::printf("%s_over_gamma=%.3f\n", FitObjectiveName(kind), rate / gammaRate);
    }

    const FamilyFit one = FitFsFamily(1);
    const FamilyFit all = FitFsFamily(cores);
    std::printf("fs_family_a=%g fs_family_c=%g (truth 0.15, -50; the same on every core: %s)\n",
                one.values.empty() ? 0 : one.values[0], one.values.size() > 1 ? one.values[1] : 0,
                one.values == all.values ? "yes" : "NO");
    std::printf("fit_cpu_seconds_one_core=%.2f\nfit_cpu_seconds_all_cores=%.2f\n", one.cpu,
                all.cpu);
    std::printf("fit_steps_per_second_per_core=%.0f\n", one.steps / one.cpu);
    std::printf("fit_core_efficiency=%.3f\n", all.cpu / one.cpu);
    std::printf("fit_wall_seconds_one_core=%.2f\nfit_wall_seconds_all_cores=%.2f\n", one.wall,
                all.wall);
    std::printf("fit_wall_speedup=%.2f (on %d cores)\n", one.wall / all.wall, cores);
    return 0;
}
