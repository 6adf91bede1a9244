// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingFit.h"

#include <type_traits>

// The entry point of the part spikarium_fit, found by its C name (FitSearchSymbol): the search
// of a request that CheckFitRequest accepted, its best values as found (FitRecording then puts
// those of a model on a grid onto it).
extern "C" FitResult SpikariumFitSearch(const Recording &recording, const FitRequest &request,
                                        const std::function<void(const FitProgress &)> &progress,
                                        const std::atomic<bool> *cancel);
