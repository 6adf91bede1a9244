// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ParameterFile.h"
#include "RunSetup.h"

// Parameter files and run set-ups, both ways: what the window saves and what the window and the
// batch mode apply when they open one.

// The settings of a file as a run's set-up: the type, then its time base, input window, current
// and the model parameters as the positions of their bars (a file holds only values on the bars'
// grids, so each value is the one its bar writes).
RunSetup SetupFromParameters(const ParameterSet &parameters);

// The settings of a run (SetupOf of a window's engine) as the document's values. setup must name
// a type: of the program's model (type), of the book's (bookType), or a feature.
ParameterSet ParametersFromSetup(const RunSetup &setup);

// The settings of `first` with those of `then` in their place, for the batch mode, whose set-up
// is a single RunSetup (the command line's options over a parameter file): the type of `first`
// (`then` names none or the same), the time base, window and current of `then` where it gives
// them, and the bars and exact values of both, those of `then` last. A time base of `then` that
// differs from the one `first` leaves in force puts the input window back to its default, as moving
// the bar does, so the window of `first` is dropped then.
RunSetup SetupFollowedBy(const RunSetup &first, const RunSetup &then);
