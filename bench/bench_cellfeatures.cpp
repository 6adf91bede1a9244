// SPDX-License-Identifier: GPL-3.0-or-later
// The features of a recorded family: 17 sweeps of 3 s at 20 kHz (60 000 samples each), a step
// from 0.5 s to 2.5 s from -100 pA in steps of 25 pA, the potential relaxing toward its level and,
// above rheobase, a triangular spike train with growing intervals, with a little noise. Every
// sweep's features and the cell's, as --features and the Analysis window compute them, on one
// thread. Printed as key=value lines:
//   features_family_ms=   the median time of the whole family over 20 rounds (goal <= 50 ms)
//   features_sweep_us=    that per sweep
#include "CellFeatures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr double Dt = 0.05; // 20 kHz
constexpr std::size_t Samples = 60000;
constexpr int Sweeps = 17;

std::vector<float> Sweep(double level, std::mt19937_64 &random)
{
    std::normal_distribution<double> noise(0, 0.3);
    std::vector<float> v(Samples);
    double isi = level > 100 ? 4000 / level : 0, next = 500 + (isi > 0 ? 1000 / level : 0);
    for (std::size_t i = 0; i < Samples; ++i) {
        const double t = double(i) * Dt;
        double x = -70;
        if (t >= 500 && t < 2500)
            x += std::min(15.0, 0.1 * level) * (1 - std::exp(-(t - 500) / 20));
        if (isi > 0 && t >= next && t < 2500) {
            const double s = t - next;
            if (s < 0.5)
                x = -45 + 150 * s;
            else if (s < 1.4)
                x = 30 - 100 * (s - 0.5);
            else {
                next += isi;
                isi *= 1.05;
            }
        }
        v[i] = float(x + noise(random));
    }
    return v;
}

} // namespace

int main()
{
    std::mt19937_64 random(17);
    std::vector<std::vector<float>> family;
    std::vector<double> levels;
    for (int n = 0; n < Sweeps; ++n) {
        levels.push_back(-100 + 25 * n);
        family.push_back(Sweep(levels.back(), random));
    }
    std::vector<double> times;
    double spikes = 0;
    for (int round = 0; round < 20; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<SweepFeatureValues> sweeps;
        for (int n = 0; n < Sweeps; ++n)
            sweeps.push_back(MeasureSweep({0, Dt, family[std::size_t(n)].data(), Samples},
                                          {500, 2500, levels[std::size_t(n)], 0}));
        const CellFeatureValues cell = MeasureCell(sweeps, levels);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        spikes = *sweeps.back()[std::size_t(SweepFeature::SpikeCount)]
            + cell[std::size_t(CellFeature::Rheobase)].value_or(0) * 0;
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("spikes_last_sweep=%g\n", spikes);
    std::printf("features_family_ms=%.3f\nfeatures_sweep_us=%.1f\nfeatures_goal_ms=50\n", median,
                median * 1000 / Sweeps);
    return 0;
}
