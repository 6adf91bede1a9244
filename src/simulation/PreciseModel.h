// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BookModel.h"
#include "FeatureModel.h"
#include "ModelKind.h"

#include <cstdint>

// The book's or the features' model as the run engine steps it: which one, its parameters,
// its step, where each sweep starts and what the next step starts from.
//
// Time: a step is 1 / stepsPerMs ms (the book: 0.25 ms; a feature: its tau), and step i of a
// sweep starts at t = i / stepsPerMs, computed by that one division so that t is the double
// nearest the decimal (0.2 * 3 would give 0.6000000000000001). A tick stays 1 ms of model time:
// stepsPerMs steps, each a Sample.
struct PreciseModel
{
    ModelKind kind = ModelKind::Book; // Book or Features
    BookParameters book; // the book's model
    FeatureParameters feature; // the features' model
    int stepsPerMs = BookStepsPerMs;
    PreciseState start; // where each sweep starts: (vr, 0), or a feature's (V0, u0)
    PreciseState state; // what the next step starts from

    static PreciseModel Book(const BookParameters &parameters);
    static PreciseModel ForFeature(const Feature &feature);

    double Dt() const { return 1.0 / stepsPerMs; }
    double StepTime(std::int64_t step) const { return double(step) / stepsPerMs; }
    // The steps of a sweep of T ms: T / dt for the book (t = 0 .. T - dt); T / tau + 1 for a
    // feature (t = 0 .. T), as the figure runs it.
    std::int64_t StepsPerSweep(int T) const;

    // One step from state with the current I; on success state becomes out.next. False, with
    // state and out untouched, when the model ran away.
    bool Step(double I, PreciseStep &out);
    // A new sweep: state := start. The book's start follows vr as it is now.
    void StartSweep();
};
