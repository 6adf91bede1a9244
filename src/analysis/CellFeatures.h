// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Protocol.h"
#include "RecordingComparison.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The standard electrophysiological features of a current-clamp sweep and of a family of them,
// written down once. Times in ms, potentials in mV, currents in pA, rates in Hz, resistances in
// MOhm.
//
// A sweep is measured over one epoch of its stimulus, [t_on, t_off), a step to I_step over the
// holding current I_hold. Spikes are DetectSpikes's (RecordingComparison.h): upward crossings of
// 0 mV, interpolated, each after at least 2 ms below 0 mV; the epoch's spikes are those with
// t_on <= t < t_off, and ISI_i their successive differences. A sample i lies at start + i dt.
//
//   spike_count        the epoch's spikes
//   mean_rate          spike_count / (t_off - t_on)
//   latency            first spike - t_on                                      (>= 1 spike)
//   first_isi          second - first spike                                    (>= 2 spikes)
//   mean_isi, isi_cv   mean of the ISIs; their standard deviation (divided by n) over the mean
//                                                                              (>= 2 ISIs)
//   adaptation_index   mean over i of (ISI_{i+1} - ISI_i) / (ISI_{i+1} + ISI_i) (>= 3 ISIs)
//   v_base             mean of the samples with 0.9 t_on <= t < t_on
//   v_steady           mean of the samples in the last 10 % of the epoch
//   v_min              least sample in the epoch
//   sag_ratio          (v_steady - v_min) / (v_base - v_min); I_step < I_hold, no spike
//   input_resistance   (v_steady - v_base) / (I_step - I_hold) * 1000; I_step != I_hold, no spike
//   tau_m              time from t_on until v first covers 1 - 1/e of the way from v_base to
//                      v_min (to the epoch's greatest sample for a depolarising step), linear
//                      between the samples; where sag_ratio or input_resistance is defined
//   ap_threshold       of the epoch's first spike: v at the earliest sample s within the 5 ms
//                      before its crossing with (v[j+1] - v[j]) / dt >= 20 mV/ms for every j from
//                      s to the sample before the crossing
//   ap_amplitude       that spike's peak (greatest sample before v is below 0 mV again) -
//                      ap_threshold
//   ap_half_width      between the upward and the downward crossing of (threshold + peak) / 2,
//                      linear between the samples
//   ahp                least sample from the spike's downward 0 mV crossing to the next spike's
//                      threshold (or t_off), - ap_threshold
//
// A feature its condition excludes, or whose arithmetic has no value (a division by zero, no
// sample in its window), is empty: never 0. The four spike-shape features need a real spike; the
// simple model's spike is a reset within one step, so a model trace leaves them empty.
//
// The cell, over the sweeps of a family (levels I_step):
//   rheobase           the lowest level whose sweep spikes while the sweep below it does not
//   fi_slope           least-squares slope of mean_rate against level, sweeps that spike
//   input_resistance   least-squares slope of v_steady against level * 1000, sweeps without a
//                      spike (at least two levels)
//   sag_ratio          of the most hyperpolarising sweep without a spike
//   tau_m              median over the sweeps where it is defined

enum class SweepFeature {
    SpikeCount,
    MeanRate,
    Latency,
    FirstIsi,
    MeanIsi,
    IsiCv,
    AdaptationIndex,
    VBase,
    VSteady,
    VMin,
    SagRatio,
    InputResistance,
    TauM,
    ApThreshold,
    ApAmplitude,
    ApHalfWidth,
    Ahp,
};
constexpr int SweepFeatureCount = 17;

enum class CellFeature { Rheobase, FiSlope, InputResistance, SagRatio, TauM };
constexpr int CellFeatureCount = 5;

// A feature's key ("spike_count", ...), its unit as the CSV writes it (ASCII; empty for a count or
// a ratio), and the least scale of its differences in the fit (see FeatureScore).
struct FeatureInfo
{
    const char *key;
    const char *unit;
    double floor;
    bool spikeShape; // describes the spike's waveform: empty for the model
};
const FeatureInfo &FeatureInfoOf(SweepFeature feature);
const FeatureInfo &FeatureInfoOf(CellFeature feature);
// A model that counts current in units of its own (the features') reads a feature per pA per
// model unit, and the input resistance as mV per model unit: its MOhm are mV per pA times 1000.
const char *FeatureUnit(const FeatureInfo &info, bool currentInPicoamperes);
double FeatureValue(const FeatureInfo &info, double value, bool currentInPicoamperes);
std::optional<SweepFeature> FindSweepFeature(std::string_view key);

using SweepFeatureValues = std::array<std::optional<double>, SweepFeatureCount>;
using CellFeatureValues = std::array<std::optional<double>, CellFeatureCount>;

// The epoch a sweep is measured over, resolved for that sweep.
struct FeatureEpoch
{
    double onMs = 0;
    double offMs = 0;
    double levelPa = 0;
    double holdingPa = 0;
};

// spikeShape false leaves the four spike-shape features empty (a model's trace).
SweepFeatureValues MeasureSweep(const TraceView &trace, const FeatureEpoch &epoch,
                                bool spikeShape = true);

// levels[i] is the I_step of sweeps[i]; any order.
CellFeatureValues MeasureCell(const std::vector<SweepFeatureValues> &sweeps,
                              const std::vector<double> &levels);

// ---- the epoch

// The epoch measured by default: the first step epoch whose level changes from sweep to sweep,
// else the first step epoch; nullopt when the protocol has none. An index into protocol.epochs.
std::optional<std::size_t> DefaultFeatureEpoch(const Protocol &protocol);

// Epoch `number` (from 1, as the user counts them) or, for 0, the default. nullopt with *error
// when there is no such epoch or it is not a step.
std::optional<std::size_t> ChooseFeatureEpoch(const Protocol &protocol, int number,
                                              std::string *error = nullptr);

// Epoch `index` of protocol in family sweep n with the controls in force.
FeatureEpoch ResolveFeatureEpoch(const Protocol &protocol, std::size_t index, int familySweep,
                                 const ProtocolControls &controls);

// ---- the fit's score

// The scale of a feature's difference: max(10 % of |recorded|, the feature's floor).
double FeatureSigma(double recorded, double floor);
constexpr double MissingFeatureScore = 250;

// Accumulates |model - recorded| / sigma over the features the recording has; a feature the
// recording has and the model lacks scores MissingFeatureScore. The score is the mean.
struct FeatureScore
{
    double sum = 0;
    std::size_t terms = 0;

    // Only the features where chosen[feature] is set (the default set: DefaultFitFeatures).
    void AddSweep(const SweepFeatureValues &recorded, const SweepFeatureValues *model,
                  const std::array<bool, SweepFeatureCount> &chosen);
    void AddCell(const CellFeatureValues &recorded, const CellFeatureValues *model);
    double Mean() const { return terms > 0 ? sum / double(terms) : 0; }
};

// Every sweep feature except the spike-shape ones.
std::array<bool, SweepFeatureCount> DefaultFitFeatures();

// The features' score of a set of sweeps (levels their I_step): every sweep's chosen features,
// then the cell's features of these sweeps once each. A model sweep without values (nullopt: the
// model diverged) scores every feature the recording has as missing.
double FamilyScore(const std::vector<SweepFeatureValues> &recorded,
                   const std::vector<std::optional<SweepFeatureValues>> &model,
                   const std::vector<double> &levels,
                   const std::array<bool, SweepFeatureCount> &chosen);
