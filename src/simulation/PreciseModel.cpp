// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreciseModel.h"

// Runs either double-precision model behind one interface. The factories choose the kind, copy in
// its parameters and step rate, and call StartSweep to place the state. Step then dispatches on
// the kind and advances the state only when the step succeeds.
PreciseModel PreciseModel::Book(const BookParameters &parameters)
{
    PreciseModel model;
    model.kind = ModelKind::Book;
    model.book = parameters;
    model.stepsPerMs = BookStepsPerMs;
    model.StartSweep();
    return model;
}

PreciseModel PreciseModel::ForFeature(const Feature &feature)
{
    PreciseModel model;
    model.kind = ModelKind::Features;
    model.feature = feature.parameters;
    model.stepsPerMs = feature.stepsPerMs;
    model.start = {feature.V0, feature.u0};
    model.StartSweep();
    return model;
}

std::int64_t PreciseModel::StepsPerSweep(int T) const
{
    const std::int64_t steps = std::int64_t(T) * stepsPerMs;
    // A feature's sweep includes both ends: 100 ms at 4 steps per ms takes 401 steps, against 400
    // for the book.
    return kind == ModelKind::Features ? steps + 1 : steps;
}

bool PreciseModel::Step(double I, PreciseStep &out)
{
    const bool ok = kind == ModelKind::Features ? FeatureStep(feature, Dt(), state, I, out)
                                                : BookStep(book, Dt(), state, I, out);
    if (ok)
        state = out.next;
    return ok;
}

void PreciseModel::StartSweep()
{
    if (kind == ModelKind::Book)
        start = {book.vr, 0};
    state = start;
}
