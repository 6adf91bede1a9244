// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CellFeatures.h"
#include "Recording.h"
#include "RecordingRun.h"
#include "RunSetup.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The features (CellFeatures.h) of a recording and of the model driven as it was, or of the
// model alone over a family of sweeps: what --features, the Analysis window and the fit share.
//
// The epoch is chosen on the family that drives the sweeps (the protocol given, else the
// recording's step family; for the model alone the protocol in force), so that "the first epoch
// whose level changes from sweep to sweep" sees the family's deltas; each sweep then measures
// that epoch as its own family sweep resolves it. The recording's samples are its own, the
// model's those of its step (RunDrivenSweep: a spike drawn at its peak).

struct FeatureSide
{
    std::vector<SweepFeatureValues> sweeps; // one per sweep; all empty where the model diverged
    CellFeatureValues cell;
};

struct FeatureReport
{
    std::size_t epochIndex = 0; // into the family's epochs (the user counts from 1)
    std::vector<FeatureEpoch> epochs; // per sweep
    std::vector<int> sweepNumbers; // the recording's numbers; the model's family sweeps from 0
    std::optional<FeatureSide> recorded; // none for the model alone
    FeatureSide model;
    std::size_t divergedSweep = 0; // the first sweep on which the model diverged; sweeps.size()
    double divergedAtMs = 0;
    // The model's current in pA; the features' model counts it in units of its own.
    bool currentInPicoamperes = true;

    std::vector<double> Levels() const;
};

// The epoch of every driven sweep; nullopt with *error where the family has no step epoch or
// epochNumber (from 1; 0 the default) names none.
std::optional<std::vector<FeatureEpoch>> DriveEpochs(const Protocol &family,
                                                     const RecordingDrive &drive, int epochNumber,
                                                     std::size_t *epochIndex,
                                                     std::string *error = nullptr);

// The family that drives the recording's sweeps: the protocol given, else its step family.
std::optional<Protocol> DrivingFamily(const RunSetup &setup, const Recording &recording,
                                      bool protocolGiven);

// The epoch of every sweep of a recording driven by drive: from the family above where there is
// one; else from each sweep's own steps (levels that are not evenly spaced make no family, yet
// every sweep is a step), the default then being the first step epoch whose level differs
// between the sweeps. nullopt with *error where a sweep has no such epoch.
std::optional<std::vector<FeatureEpoch>>
RecordingEpochs(const RunSetup &setup, const Recording &recording, bool protocolGiven,
                const RecordingDrive &drive, int epochNumber, std::size_t *epochIndex,
                std::string *error = nullptr);

// A model run measured as the model's sweeps are (no spike shape).
SweepFeatureValues MeasureModelSweep(const ModelSweep &model, double stepMs,
                                     const FeatureEpoch &epoch);
SweepFeatureValues MeasureRecordedSweep(const RecordedSweep &sweep, const FeatureEpoch &epoch);

// The recording and the model driven as it was (extra: parameters under test, as for
// CompareRecording). Every sweep is run, whatever diverges.
std::optional<FeatureReport> RecordingFeatures(const RunSetup &setup, const Recording &recording,
                                               bool protocolGiven, int epochNumber,
                                               std::string *error = nullptr,
                                               const RunSetup *extra = nullptr);

// The model alone over `sweeps` sweeps of its protocol (0: the protocol's family).
std::optional<FeatureReport> ModelFeatures(const RunSetup &setup, int sweeps, int epochNumber,
                                           std::string *error = nullptr);

// The features' score (FamilyScore) of the report's sweeps at indices, the recorded against the
// model's, with the cell's features of those sweeps; nullopt for no sweep or no recording.
std::optional<double> ReportScore(const FeatureReport &report,
                                  const std::vector<std::size_t> &indices,
                                  const std::array<bool, SweepFeatureCount> &chosen);
