// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DrivenSweep.h"
#include "FiCurve.h"
#include "LaneStep.h"
#include "NeuronModel.h"

#include <atomic>
#include <optional>
#include <vector>

// The f-I curve of the model in force with its sweeps stepped side by side in lanes
// (LaneStep.h): the same points, bit for bit, as ComputeFiPoint gives for each current, for a
// fraction of the time per step.
//
// The points' runs differ only in the current set-point, so they share the sweep clock, the
// protocol's timing and which steps are on; what differs is the current of a step where a field
// that follows the slider decides it. Where only step levels follow it, one protocol runner
// serves every lane and each lane's level is computed once per sweep; where any other field
// does (a ramp's ends, a sine's amplitude, a noise's mean), each lane runs the protocol itself.
// The program's own model evaluates in long double, which does not vectorise: its lanes take its
// scalar step one after another, interleaved (independent chains keep the processor busy),
// under its own sweep rules. nullopt, and the caller runs each point alone, for a model in
// double whose step the lanes do not take.
std::optional<std::vector<FiPoint>> ComputeFiLanes(const RunSetup &setup,
                                                   const std::vector<float> &currents,
                                                   RunLength length = {}, int threads = 0,
                                                   const std::atomic<bool> *cancel = nullptr,
                                                   LaneWidth width = BestLaneWidth());

// The driven sweeps of a recording's fit stepped side by side. Each sweep's current is computed
// once (it does not depend on the parameters under test); every Run then steps all the sweeps in
// lanes on the calling thread and gives, for every sweep, what RunDrivenSweep gives. A sweep
// that runs after others of its family (runSweeps > 1) takes a lane for each of them too (shared
// between sweeps that need the same one), as the engine runs them first.
//
// Usable() is false where lanes do not apply: a model whose step the lanes do not take, or
// sweeps whose set-ups differ in more than their stimulus. Run also gives nullopt when the
// parameters under test change the step, the sweep's length or the controls the stimulus
// follows.
class DrivenLanes
{
public:
    DrivenLanes(const RecordingDrive &drive, const std::vector<std::size_t> &sweeps);
    bool Usable() const { return usable; }
    // maxSamples[i] for sweeps[i], as RunDrivenSweep takes it (0: the whole sweep). spikes, when
    // given, gets for each sweep the steps of its trace that spiked, in order.
    std::optional<std::vector<ModelSweep>>
    Run(const RunSetup *extra, const std::vector<std::size_t> &maxSamples,
        LaneWidth width = BestLaneWidth(),
        std::vector<std::vector<std::int64_t>> *spikes = nullptr) const;
    // The same into buffers the caller keeps (one set a thread) from one run to the next, so that
    // a run allocates nothing once they have grown: into gets what Run gives, trace is the lanes'
    // scratch. False where Run gives nullopt.
    bool RunInto(const RunSetup *extra, const std::vector<std::size_t> &maxSamples,
                 std::vector<ModelSweep> &into, std::vector<float> &trace,
                 LaneWidth width = BestLaneWidth()) const;
    // Where a sweep's samples are in the trace of RunInPlace: samples of them, from
    // trace[first], stride apart; diverged and divergedAtMs as the sweep's ModelSweep has them.
    struct InTrace
    {
        std::size_t first = 0;
        std::size_t stride = 1;
        std::size_t samples = 0;
        bool diverged = false;
        double divergedAtMs = 0;
    };
    // RunInto without copying the sweeps' samples out of the lanes' trace: where[i] tells where
    // sweeps[i]'s are. For a caller that only reads them.
    bool RunInPlace(const RunSetup *extra, const std::vector<std::size_t> &maxSamples,
                    std::vector<float> &trace, std::vector<InTrace> &where,
                    LaneWidth width = BestLaneWidth()) const;
    // Step `step` of sweeps[i]'s trace: its current (pA), and whether an epoch was active, as
    // the engine's sample of it says.
    double Current(std::size_t i, std::int64_t step) const
    {
        const double I = currents[std::size_t(step) * lanes + chains[i].back()];
        // The program's model takes its current as a float, and its samples say so.
        return program ? double(static_cast<float>(I)) : I;
    }
    bool On(std::size_t i, std::int64_t step) const
    {
        return active[std::size_t(step) * lanes + chains[i].back()] != 0;
    }
    // The sweep time of a step, ms.
    double StepTime(std::int64_t step) const { return double(step) / stepsPerMs; }

private:
    // The steps of every lane up to its limit: what each shows (trace, lane-minor), where it ran
    // away (length, diverged) and, when asked, the steps that spiked.
    void RunLanes(const LaneStepper &m, const PreciseState &start, float peak, LaneWidth width,
                  const std::vector<std::int64_t> &limit, std::int64_t longest,
                  std::vector<float> &trace, std::vector<std::int64_t> &length,
                  std::vector<char> &diverged,
                  std::vector<std::vector<std::int64_t>> *laneSpikes) const;
    void RunProgram(const NeuronModel &model, float peak, const std::vector<std::int64_t> &limit,
                    std::vector<float> &trace, std::vector<std::int64_t> &length,
                    std::vector<char> &diverged,
                    std::vector<std::vector<std::int64_t>> *laneSpikes) const;
    // The lanes stepped into trace, and where each sweep's samples are in it (laneSpikes, when
    // given, gets each lane's steps that spiked).
    bool Steps(const RunSetup *extra, const std::vector<std::size_t> &maxSamples, LaneWidth width,
               std::vector<float> &trace, std::vector<InTrace> &where,
               std::vector<std::vector<std::int64_t>> *laneSpikes) const;
    // Each sweep's part of its lanes, into results (one a sweep, their traces' room reused).
    void Results(const std::vector<float> &trace, const std::vector<InTrace> &where,
                 const std::vector<std::vector<std::int64_t>> *laneSpikes,
                 std::vector<std::vector<std::int64_t>> *spikes,
                 std::vector<ModelSweep> &results) const;

    bool usable = false;
    bool program = false; // the program's own model, interleaved (else a lane step)
    std::vector<char> afterAnother; // per lane: its sweep follows another (the program's model)
    RunSetup base; // the sweeps' common set-up, without a stimulus
    // For each sweep asked for, the lanes of the family sweeps it runs, the kept one last.
    std::vector<std::vector<std::size_t>> chains;
    std::size_t lanes = 0;
    std::int64_t steps = 0; // per sweep
    double dt = 0;
    int stepsPerMs = 1;
    ProtocolControls controls;
    std::vector<double> currents; // steps x lanes, lane-minor
    std::vector<char> active; // the same: whether an epoch was active
};

// Every sweep of a drive with the parameters of extra, on up to `threads` threads (0: one per
// core): blocks of sweeps in lanes where they apply, else each sweep alone. The same as
// RunDrivenSweep for each.
std::vector<ModelSweep> RunDrivenSweeps(const RecordingDrive &drive, const RunSetup *extra,
                                        int threads = 0);
