// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingFeatures.h"

#include "HeadlessViews.h"
#include "LaneRuns.h"
#include "RecordedProtocol.h"
#include "RunEngine.h"

#include <algorithm>

namespace {

// Runs every driven sweep: side by side in lanes where the model allows, else a few at a time,
// each on its own engine.
std::vector<ModelSweep> RunAll(const RecordingDrive &drive, const RunSetup *extra)
{
    return RunDrivenSweeps(drive, extra);
}

// Fills the model's side of the report from one run per driven sweep. The report's epochs must be
// set before the call, in the order of the runs: sweep s is measured over epochs[s], and Levels()
// reads them for the cell's features.
void MeasureModel(FeatureReport &report, const RecordingDrive &drive, const RunSetup *extra)
{
    const std::vector<ModelSweep> runs = RunAll(drive, extra);
    // The number of runs stands for "none diverged". Of 5 runs where sweeps 2 and 4 diverge, the
    // report names 2 and its time; with no divergence it keeps 5.
    report.divergedSweep = runs.size();
    for (std::size_t s = 0; s < runs.size(); ++s) {
        if (runs[s].diverged) {
            // An empty entry keeps the place, so that index s still means the same sweep in the
            // epochs and on the recorded side.
            report.model.sweeps.emplace_back();
            if (report.divergedSweep == runs.size()) {
                report.divergedSweep = s;
                report.divergedAtMs = runs[s].divergedAtMs;
            }
            continue;
        }
        report.model.sweeps.push_back(MeasureModelSweep(runs[s], drive.stepMs, report.epochs[s]));
    }
    // Comes after the loop because the cell's features are drawn from all sweeps and their levels
    // together.
    report.model.cell = MeasureCell(report.model.sweeps, report.Levels());
}

} // namespace

std::vector<double> FeatureReport::Levels() const
{
    std::vector<double> levels;
    for (const FeatureEpoch &epoch : epochs)
        levels.push_back(epoch.levelPa);
    return levels;
}

// The epoch is chosen once, on the family, and then resolved in each sweep's own protocol, so all
// sweeps are measured over the same epoch index even where their levels differ. Both pointers may
// be null.
std::optional<std::vector<FeatureEpoch>> DriveEpochs(const Protocol &family,
                                                     const RecordingDrive &drive, int epochNumber,
                                                     std::size_t *epochIndex, std::string *error)
{
    const std::optional<std::size_t> index = ChooseFeatureEpoch(family, epochNumber, error);
    if (!index)
        return std::nullopt;
    if (epochIndex)
        *epochIndex = *index;
    std::vector<FeatureEpoch> epochs;
    for (const DrivenSweep &sweep : drive.sweeps) {
        // The sweep's own protocol and controls, as its engine has them.
        TimerOnlyView control;
        // This engine is set up only to be asked for its protocol and controls; it isn't run here.
        RunEngine probe(control);
        ApplyRunSetup(probe, sweep.setup);
        const Protocol &active = probe.ActiveProtocol();
        // The index was chosen on the family, and a sweep's own protocol may have fewer epochs.
        if (*index >= active.epochs.size()) {
            if (error)
                *error = "the stimulus has no step epoch to measure";
            return std::nullopt;
        }
        // Sweeps count from 0, so a setup that runs 3 sweeps has its epoch resolved for sweep 2,
        // the last one.
        epochs.push_back(
            ResolveFeatureEpoch(active, *index, sweep.runSweeps - 1, probe.Controls()));
    }
    return epochs;
}

// A protocol in the setup counts only when the caller says it was given; otherwise the family is
// read from the recording's stimulus, and there may be none.
std::optional<Protocol> DrivingFamily(const RunSetup &setup, const Recording &recording,
                                      bool protocolGiven)
{
    if (protocolGiven && setup.protocol)
        return setup.protocol;
    return StepFamilyProtocol(recording);
}

// With a driving family this is DriveEpochs. Without one, each recorded sweep's steps are read on
// their own and the epochs are resolved from those, so the levels need not form a series.
std::optional<std::vector<FeatureEpoch>>
RecordingEpochs(const RunSetup &setup, const Recording &recording, bool protocolGiven,
                const RecordingDrive &drive, int epochNumber, std::size_t *epochIndex,
                std::string *error)
{
    if (const std::optional<Protocol> family = DrivingFamily(setup, recording, protocolGiven))
        return DriveEpochs(*family, drive, epochNumber, epochIndex, error);
    const auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Each sweep's steps on their own, all with the same epochs.
    std::vector<Protocol> own;
    for (const RecordedSweep &sweep : recording.sweeps) {
        Recording one;
        // A recording of this sweep alone, so no pattern from sweep to sweep has to hold.
        one.sweeps = {sweep};
        std::optional<Protocol> steps = StepFamilyProtocol(one);
        if (!steps)
            return fail("the recording's stimulus is no series of steps, so it has no epoch to "
                        "measure");
        // Equal counts let the loops below index every sweep's epochs by those of the first, and
        // let one chosen index serve all sweeps.
        if (!own.empty() && steps->epochs.size() != own.front().epochs.size())
            return fail("the recording's sweeps have different numbers of steps");
        own.push_back(std::move(*steps));
    }
    if (own.empty())
        return fail("the recording has no sweep");
    Protocol shape = own.front();
    for (std::size_t i = 0; i < shape.epochs.size(); ++i) {
        // The delta is a mark, not a step size: levels of 50, 80 and 200 give 1, and levels of 0,
        // 0 and 0 give 0.
        bool changes = false;
        for (const Protocol &p : own)
            changes = changes
                || p.epochs[i][EpochField::Level].value != shape.epochs[i][EpochField::Level].value;
        // The levels' changes from sweep to sweep, as a family would carry them.
        shape.epochs[i][EpochField::Level].delta = changes ? 1 : 0;
    }
    const std::optional<std::size_t> index = ChooseFeatureEpoch(shape, epochNumber, error);
    if (!index)
        return std::nullopt;
    if (epochIndex)
        *epochIndex = *index;
    std::vector<FeatureEpoch> epochs;
    // Each protocol here describes a single sweep, hence sweep 0 and default controls.
    for (const Protocol &p : own)
        epochs.push_back(ResolveFeatureEpoch(p, *index, 0, {}));
    (void)drive;
    return epochs;
}

SweepFeatureValues MeasureModelSweep(const ModelSweep &model, double stepMs,
                                     const FeatureEpoch &epoch)
{
    // Time starts at 0 with the sweep, as for a recorded one, so the same epoch fits both sides.
    return MeasureSweep({0, stepMs, model.v.data(), model.v.size()}, epoch, false);
}

SweepFeatureValues MeasureRecordedSweep(const RecordedSweep &sweep, const FeatureEpoch &epoch)
{
    return MeasureSweep({0, sweep.intervalMs, sweep.voltageMv.data(), sweep.voltageMv.size()},
                        epoch, true);
}

// Drives the model as the recording was driven, then measures both sides over the same epochs. An
// empty result means that either the drive or the epochs could not be had.
std::optional<FeatureReport> RecordingFeatures(const RunSetup &setup, const Recording &recording,
                                               bool protocolGiven, int epochNumber,
                                               std::string *error, const RunSetup *extra)
{
    const std::optional<RecordingDrive> drive
        = DriveRecording(setup, recording, protocolGiven, error);
    if (!drive)
        return std::nullopt;
    FeatureReport report;
    std::optional<std::vector<FeatureEpoch>> epochs = RecordingEpochs(
        setup, recording, protocolGiven, *drive, epochNumber, &report.epochIndex, error);
    if (!epochs)
        return std::nullopt;
    report.epochs = std::move(*epochs);
    FeatureSide recorded;
    // Needs one epoch per recorded sweep, in the recording's order.
    for (std::size_t s = 0; s < recording.sweeps.size(); ++s) {
        report.sweepNumbers.push_back(recording.sweeps[s].number);
        recorded.sweeps.push_back(MeasureRecordedSweep(recording.sweeps[s], report.epochs[s]));
    }
    recorded.cell = MeasureCell(recorded.sweeps, report.Levels());
    report.recorded = std::move(recorded);
    MeasureModel(report, *drive, extra);
    return report;
}

std::optional<FeatureReport> ModelFeatures(const RunSetup &setup, int sweeps, int epochNumber,
                                           std::string *error)
{
    Protocol family;
    // The probe lives only in this block; the protocol and the current's unit are copied out
    // before any sweep runs.
    bool currentInPicoamperes = true;
    {
        TimerOnlyView control;
        RunEngine probe(control);
        ApplyRunSetup(probe, setup);
        family = probe.ActiveProtocol();
        currentInPicoamperes = probe.InForce().CurrentInPicoamperes();
    }
    // A positive request wins. With 0 asked, a family of 7 sweeps runs 7, and one that states 0
    // still runs 1.
    const RecordingDrive drive
        = DriveFamily(setup, sweeps > 0 ? sweeps : std::max(1, family.sweeps));
    FeatureReport report;
    report.currentInPicoamperes = currentInPicoamperes;
    std::optional<std::vector<FeatureEpoch>> epochs
        = DriveEpochs(family, drive, epochNumber, &report.epochIndex, error);
    if (!epochs)
        return std::nullopt;
    report.epochs = std::move(*epochs);
    // With no recording to take numbers from, sweeps are numbered from 0. The recorded side stays
    // unset, so ReportScore gives no score for such a report.
    for (std::size_t s = 0; s < drive.sweeps.size(); ++s)
        report.sweepNumbers.push_back(int(s));
    MeasureModel(report, drive, nullptr);
    return report;
}

// Scores the model against the recording on the sweeps named by `indices`, gathered into three
// lists that must stay in step.
std::optional<double> ReportScore(const FeatureReport &report,
                                  const std::vector<std::size_t> &indices,
                                  const std::array<bool, SweepFeatureCount> &chosen)
{
    if (!report.recorded || indices.empty())
        return std::nullopt;
    std::vector<SweepFeatureValues> recorded;
    std::vector<std::optional<SweepFeatureValues>> model;
    std::vector<double> levels;
    for (std::size_t s : indices) {
        if (s >= report.model.sweeps.size())
            continue;
        recorded.push_back(report.recorded->sweeps[s]);
        // A sweep the model diverged on has no value at all.
        const SweepFeatureValues &m = report.model.sweeps[s];
        // The spike count serves as the sign of a measured sweep. A diverged one is passed on as
        // missing instead of being left out, so FamilyScore still sees its recorded values and
        // level.
        model.push_back(m[std::size_t(SweepFeature::SpikeCount)]
                            ? std::optional<SweepFeatureValues>(m)
                            : std::nullopt);
        levels.push_back(report.epochs[s].levelPa);
    }
    // Every index was out of range, which leaves nothing to score.
    if (recorded.empty())
        return std::nullopt;
    return FamilyScore(recorded, model, levels, chosen);
}
