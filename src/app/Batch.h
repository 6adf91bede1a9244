// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Headless batch mode: one run computed without any window, written as CSV.
//
//   spikarium --type RS [--current 70] [--time-base 1000] [--window 11:990] [--set Vt=-45 ...]
//             [--ticks N | --sweeps N] [--output run.csv]
//   spikarium --params cell.spikarium [the options above]
//   spikarium --help
//   spikarium --version
//
// The run is the window's own run engine, set up the way the window sets itself up: the zeroed
// model, the time base 1000 applied (input window [11, 990]), the chosen type loaded as its menu
// item loads it (the current slider starting from its design value 90 on [-10, 400]), then a
// parameter file's settings (--params, which names the type when --type is left out), then the
// options in a fixed order whatever their order on the command line: --time-base, --window,
// --current, each --set in turn.
//
// Output: header "tick,t_ms,I_pA,v_mV,u_pA", then one row per model step: the tick counter from
// 0, the sweep time of the tick (ms), the injected current and the step's results after any
// reset, floats in their shortest round-trip form.

// Runs the batch mode. args excludes the program name. The CSV (or the help and version texts)
// goes to out unless --output names a file; every error is one line on err. Never throws.
int RunBatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);
