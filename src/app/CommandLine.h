// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ParameterBars.h"
#include "Presets.h"
#include "RecordingFit.h"
#include "RunSetup.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The program's command line. Without arguments, with only Qt's own options (-platform, -style,
// -geometry, -reverse, ...), the window opens; the program's own options (--type, --help, ...)
// run one simulation headless and write it as CSV.

// Exit codes of the batch mode.
constexpr int BatchExitOk = 0;
constexpr int BatchExitUsage = 2; // bad arguments or an output that cannot be written
constexpr int BatchExitDiverged = 3; // the model left the range of float; finite rows written

enum class ProgramMode { Window, Batch };

// Which mode the arguments (without the program name) ask for. Any of the program's own options
// selects the batch mode; arguments that are all Qt's own options (with their values) open the
// window, which hands them to Qt, and so does one parameter file among them (see
// WindowFileArgument); anything else goes to the batch mode, which reports it.
ProgramMode ChooseMode(const std::vector<std::string> &args);

// The parameter file the window opens once it is shown ("spikarium cell.spikarium", as the
// desktop starts it): the one argument besides Qt's own options, when it is no option and names
// a file that exists or ends in ".spikarium". Nothing otherwise.
std::optional<std::string> WindowFileArgument(const std::vector<std::string> &args);

// Bad input: reported as one line, exit code 2.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// --fi FROM:TO:COUNT: COUNT currents from FROM to TO (pA).
struct FiRequest
{
    double from = 0;
    double to = 0;
    int count = 0;
};
constexpr int FiMaxCount = 100000;
constexpr long long FitMaxEvaluations = 100000000;

// The batch mode's options, as given; they are applied to the run in a fixed order.
struct Options
{
    // --model, --type (or --feature), --time-base, --window, --current and each --set, in the
    // order they are applied.
    RunSetup setup;
    std::string windowText;
    std::optional<long long> ticks;
    std::optional<long long> sweeps;
    std::optional<FiRequest> fi;
    std::optional<std::string> output;
    // --params FILE: the file's settings, which the options above override, are already folded
    // into setup when ParseArguments returns.
    std::optional<std::string> params;
    // --protocol FILE: the stimulus, read into setup.protocol when ParseArguments returns.
    std::optional<std::string> protocol;
    // --compare RECORDING: the recording the model is compared with, sweep by sweep.
    std::optional<std::string> compare;
    // --fit RECORDING: fit the model to it (--fit-params, --fit-sweeps, --seed), write the best
    // parameter file to --output and the comparison rows to standard output.
    std::optional<std::string> fit;
    std::vector<std::string> fitParams; // names as given, checked against the model by the fit
    std::vector<int> fitSweeps; // sweep numbers of the recording; empty = all
    std::optional<unsigned> seed;
    std::optional<long long> fitEvaluations; // the fit's budget (FitRequest's own by default)
    std::optional<double> fitLambda; // the weight of the subthreshold error
    std::optional<FitObjectiveKind> fitObjective; // --fit-objective (FitRequest's by default)
    std::optional<double> fitMu; // --fit-mu: the features' weight in "both"
    // How many of setup.bars, at its start, came from the parameter file.
    std::size_t parameterFileBars = 0;
    // --spikes: a last column "spike" (0/1) in the sample rows.
    bool spikes = false;
    // --features: one row per sweep and feature (CellFeatures.h) instead of the samples, of the
    // model alone (--sweeps N of its protocol; default the protocol's family) or beside the
    // recording of --compare; --features-epoch N (from 1) the epoch measured.
    bool features = false;
    std::optional<int> featuresEpoch;
};

enum class Request { Run, Help, Version };

// Reads the arguments into options; throws UsageError for anything it cannot accept (--window's
// bounds against the time base are checked when the run is set up).
Request ParseArguments(const std::vector<std::string> &args, Options &options);

// The text --help prints.
extern const char HelpText[];
