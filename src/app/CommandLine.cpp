// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include "AsciiCase.h"
#include "BookModel.h"
#include "FeatureModel.h"
#include "MessageText.h"
#include "ModelRegistry.h"
#include "ParameterFile.h"
#include "ParameterSetup.h"
#include "PreciseBars.h"
#include "ProgramModel.h"
#include "ProtocolFile.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

// Turns the command line into a choice between window and batch mode and into the description of
// one run. ChooseMode and WindowFileArgument look only at which arguments are present, setting
// aside Qt's own options. ParseArguments fills the caller's Options in one pass from left to
// right, then settles what depends on several options at once: the model first, then the type,
// each --set, the parameter file and the protocol. It expects an Options that holds no earlier
// settings, because a filled field counts as an option already given. The parsing helpers keep no
// state between calls and report bad input either as an empty result or by throwing UsageError.
extern const char HelpText[]
    = "Usage: spikarium --type TYPE [options]\n"
      "       spikarium --params FILE [options]\n"
      "       spikarium --help | --version\n"
      "       spikarium [Qt options] [FILE.spikarium | RECORDING]\n"
      "\n"
      "Without arguments, or with only Qt's own options (-platform, -style, -geometry,\n"
      "-reverse, ...), the simulator window opens, with a parameter file or a\n"
      "recording (ABF, ATF, NWB, CSV, ...) if one is named. With the options below\n"
      "one run is computed without a window, exactly as the window computes it, and\n"
      "written as CSV.\n"
      "\n"
      "  --model MODEL       program (the default: the simulator's own model, 1 ms\n"
      "                      steps) or book (the textbook's model as published: double\n"
      "                      precision, steps of 0.25 ms, each type's own rules; every\n"
      "                      sweep starts at v = vr, u = 0)\n"
      "  --type TYPE         neuron type: RS, IB, CH, FS, LTS, LS, TC or RTN (any case);\n"
      "                      with --model book also MSN (neostriatal spiny projection\n"
      "                      neuron); there LS is the book's two-compartment cell: its\n"
      "                      soma and a dendrite (g_dend 1.2 pA/mV, a_dend 0.01 /ms),\n"
      "                      0 pA and the set-point (140 pA) from 500 to 1000 ms, T\n"
      "                      1100 ms; its rows carry the dendrite's potential in a\n"
      "                      column vd_mV right after u_pA\n"
      "  --feature SLUG      one of the twenty neuro-computational features, run once\n"
      "                      as published (its model, parameters, stimulus, step tau\n"
      "                      and duration T: rows t = 0, tau, ..., T), e.g.\n"
      "                      tonic-spiking, rebound-burst, accommodation\n"
      "  --params FILE       the settings of a parameter file (.spikarium) as the\n"
      "                      window saves them: its model and type (--model and --type\n"
      "                      may be left out or must name the same), then its time\n"
      "                      base, window, current, parameters and stimulus protocol;\n"
      "                      the options below override them. A feature's file runs\n"
      "                      as --feature does, with its changes\n"
      "  --protocol FILE     the stimulus: a protocol file (.spikarium-protocol) or a\n"
      "                      parameter file whose protocol is taken; overrides the\n"
      "                      protocol of --params. Without one, the current is the\n"
      "                      set-point strictly inside the window and 1 pA elsewhere.\n"
      "                      sweep n of the run is sweep n mod N of a family of N\n"
      "                      sweeps. The rows' I_pA is the protocol's current\n"
      "  --current PA        current set-point in pA; a value beyond the type's range is\n"
      "                      clamped to it (a warning says so), then snapped to the\n"
      "                      current slider's grid of 500 steps\n"
      "  --time-base MS      sweep length T in ms, a whole number from 100 to 3000; a new\n"
      "                      T puts the current-on window back to [11, T-10]\n"
      "  --window MIN:MAX    current-on window in ms of sweep time, 1 <= MIN <= MAX <= T;\n"
      "                      the current is on strictly between MIN and MAX\n"
      "  --set NAME=VALUE    a parameter as its scroll bar sets it (repeatable): Cap\n"
      "                      1..200, Vr -120..-1, Vt -80..-1, k 0.01..2 and a 0.01..0.3\n"
      "                      in steps of 0.01, b -10..10, c -100..-1, d 1..200. The\n"
      "                      program's model does not use k, which the window only\n"
      "                      shows (a warning says so). With --model book: Cap, Vr, Vt,\n"
      "                      k, a, b, c, d, vpeak or dt (LS also g_dend and a_dend),\n"
      "                      any value from -1e6 to 1e6 (Cap > 0; dt 1/n ms), k\n"
      "                      included; with --feature: a, b, c, d, e, f, V0, u0 or dt.\n"
      "                      Every value a parameter file holds, --set takes\n"
      "  --ticks N           run N model steps\n"
      "  --sweeps N          run until the N-th sweep has ended (default: 1 sweep)\n"
      "  --fi FROM:TO:COUNT  instead of the steps, one row per current of an f-I curve:\n"
      "                      COUNT currents from FROM to TO, each run as --current would\n"
      "                      run it (one sweep unless --ticks or --sweeps say otherwise);\n"
      "                      with --protocol, one that follows the current slider\n"
      "  --spikes            add a last column spike: 1 where the step reached the\n"
      "                      peak and reset, else 0\n"
      "  --compare FILE      instead of the steps, compare the model with a recording\n"
      "                      (ABF, ATF, NWB, CSV t_ms,v_mV[,I_pA] and the formats\n"
      "                      libbiosig reads), sweep by sweep, each driven by the\n"
      "                      recording's stimulus (or by --protocol) from the model's\n"
      "                      start state: one row per sweep,\n"
      "                      sweep,spikes_recorded,spikes_model,gamma,rmse_sub_mV\n"
      "  --features          instead of the rows above, one row per sweep and feature of\n"
      "                      an electrophysiologist's measures over one step epoch:\n"
      "                      sweep,feature,unit,value for the model alone (the sweeps of\n"
      "                      its --protocol family, or --sweeps N), with --compare\n"
      "                      sweep,feature,unit,recorded,model; then the cell's\n"
      "                      features with sweep \"cell\". Sweep features: spike_count,\n"
      "                      mean_rate, latency, first_isi, mean_isi, isi_cv,\n"
      "                      adaptation_index, v_base, v_steady, v_min, sag_ratio,\n"
      "                      input_resistance, tau_m, ap_threshold, ap_amplitude,\n"
      "                      ap_half_width, ahp (the last four of a recorded spike\n"
      "                      only); the cell's: rheobase, fi_slope, input_resistance,\n"
      "                      sag_ratio, tau_m. Units Hz, ms, mV, MOhm, pA, Hz/pA, empty\n"
      "                      for a count or a ratio; a value that is not defined is\n"
      "                      empty. The epoch: the first step whose level changes from\n"
      "                      sweep to sweep, else the first step\n"
      "  --features-epoch N  measure epoch N of the stimulus instead (from 1; a step),\n"
      "                      also for --fit-objective features and both\n"
      "  --fit FILE          fit the model to a recording (read as --compare reads it)\n"
      "                      with CMA-ES on all cores: minimises the sum over the\n"
      "                      fitted sweeps of (1 - gamma) + lambda * rmse_sub_mV / 10,\n"
      "                      starting from --model, --type, --params and --set. Writes\n"
      "                      the best parameter file to --output (required) and prints\n"
      "                      the rows of --compare with the fitted parameters for\n"
      "                      every sweep of the recording on standard output, with a\n"
      "                      last column fitted (1 for a sweep fitted on, 0 for one\n"
      "                      held out). The file holds every value of the run and an\n"
      "                      object \"fit\" (recording, sweeps, ranges, seed,\n"
      "                      evaluations, gamma fitted and held out). A value that\n"
      "                      ends on its range's bound is named in a warning; on a\n"
      "                      terminal the fit shows its progress on standard error\n"
      "  --fit-params LIST   the parameters to fit, comma-separated: any of C, k, vr,\n"
      "                      vt, vpeak, a, b, c, d (C the capacitance, c the reset),\n"
      "                      and the book's LS g_dend and a_dend: any key of the\n"
      "                      type's table that --set takes but the step dt, each\n"
      "                      within the range of its scroll bar (the book's model:\n"
      "                      a range covering all its types). The program's model keeps\n"
      "                      its parameters on its bars' grid and has no k or vpeak\n"
      "  --fit-sweeps LIST   the sweeps fitted on, by the recording's sweep numbers,\n"
      "                      comma-separated (default: all); the others are held out\n"
      "  --seed N            the fit's seed, 0..4294967295 (default 1): the same seed\n"
      "                      gives the same result\n"
      "  --fit-evaluations N the fit's budget of evaluations, 1..100000000 (default\n"
      "                      20000)\n"
      "  --fit-lambda L      the weight of the subthreshold error in the objective, a\n"
      "                      number from 0 to 100 (default 0.5)\n"
      "  --fit-objective O   what the fit minimises: gamma (the sum above, the\n"
      "                      default), features (the mean over the fitted sweeps and\n"
      "                      the features the recorded sweep has, spike shape left out,\n"
      "                      of |model - recorded| / sigma, sigma = max(10 % of\n"
      "                      |recorded|, the feature's floor), 250 for a feature the\n"
      "                      model lacks; the cell's features count once) or both\n"
      "                      (the sum above + mu * that mean)\n"
      "  --fit-mu MU         the weight of the features in both, 0 to 100 (default 0.1)\n"
      "  --output FILE       write to FILE instead of standard output ('-' is standard\n"
      "                      output). A regular file is replaced as a whole, atomically:\n"
      "                      its mode and a symbolic link to it are kept, another hard\n"
      "                      link to it keeps the old contents; a read-only file is\n"
      "                      refused, and so is a file the run reads (the recording,\n"
      "                      --params, --protocol); devices and FIFOs are written\n"
      "                      directly\n"
      "  --help              show this text\n"
      "  --version           show the version\n"
      "\n"
      "Options apply in this order, whatever their order here: --model, --type, --params,\n"
      "--time-base, --window, --current, each --set, then --protocol.\n"
      "\n"
      "Each row is one model step. The program's model: tau = 1 ms, a sweep of T ms has\n"
      "T + 2 steps. The book's model: 0.25 ms, T / 0.25 steps at t = 0 .. T - 0.25. A\n"
      "feature: its tau, T / tau + 1 steps. t_ms is then the shortest decimal that reads\n"
      "back exactly (0.25, 12.5), and the values are printed in double precision.\n"
      "CSV columns: tick,t_ms,I_pA,v_mV,u_pA (step from 0, sweep time, injected current,\n"
      "membrane potential and recovery variable after the step); a feature's current\n"
      "and recovery variable are in its model's units: tick,t_ms,I,v_mV,u. With --fi:\n"
      "I_pA,spikes,on_ms,rate_hz,first_spike_ms,first_isi_ms,last_isi_ms (the current\n"
      "run and its spikes while the current is on; empty where a value does not exist).\n"
      "\n"
      "Exit status: 0 done; 2 bad arguments or output not writable (nothing written),\n"
      "or no display for the window; 3 the model diverged (rows up to the last finite\n"
      "step are written); 128+N when ended by signal N (no temporary file is left\n"
      "behind).\n";

namespace {

// User input in a message: quoted, bounded, control characters escaped.
std::string Quoted(std::string_view text)
{
    return QuoteForMessage(text, 80);
}

// std::from_chars accepts a leading minus but no plus, so one plus is dropped here before either
// number parser runs. A second one stays in the text and makes the parse fail: "+5" reads as 5,
// "++5" is refused. The result is a view into the caller's text, not a copy.
std::string_view WithoutPlus(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return text;
}

// A decimal number, the whole text (from_chars ignores the locale). A value too small for a
// double reads as zero and one too large as an infinity of its sign, as the text means: both
// then meet the range check of their option. "inf" and "nan" written out are refused.
std::optional<double> ParseNumber(std::string_view text)
{
    text = WithoutPlus(text);
    double value = 0;
    // The general format takes both fixed and exponent notation, so "1000" and "1e3" read alike.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value,
                                        std::chars_format::general);
    // The parse must have used the whole text, so "12ms" is refused although from_chars reads 12
    // from it. The test stands before the out-of-range case so that trailing characters after a
    // huge number are refused too.
    if (text.empty() || result.ptr != text.data() + text.size())
        return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves value alone here; strtod tells underflow (0) from overflow (inf).
        // The program never changes the C locale in batch mode, so '.' is the separator.
        value = std::strtod(std::string(text).c_str(), nullptr);
        // The value returned here can be an infinity. A caller therefore has to check a range,
        // clamp, or test for finiteness itself before it stores or converts the number.
        return value;
    }
    // from_chars parses "inf" and "nan" without an error, so it is the finiteness test that
    // refuses them. A number that merely overflowed has already been returned above and does not
    // reach this line.
    if (result.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads a whole decimal number and must use the entire text, so "5.0" and "1e3" are refused here
// although ParseNumber takes them. A number too large for long long gives an empty result instead
// of wrapping. Negative numbers pass, so each caller checks its own lower bound.
std::optional<long long> ParseInteger(std::string_view text)
{
    text = WithoutPlus(text);
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "a,b,c" as its items, blanks around them dropped; an empty item makes the list empty (invalid).
std::vector<std::string> SplitList(std::string_view text)
{
    std::vector<std::string> items;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        // Without a further comma the length is npos and the item runs to the end of the text. For
        // "a, b" the first comma is at 1, giving "a"; the next item starts at 2 as " b" and is
        // trimmed to "b". Only spaces are trimmed, not tabs.
        std::string_view item
            = text.substr(from, comma == std::string_view::npos ? comma : comma - from);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        // Items collected so far are thrown away, so callers need only test for an empty list. A
        // trailing comma ends up here too: for "a," the second search starts at the end of the
        // text and finds an empty item. Duplicates are kept.
        if (item.empty())
            return {};
        items.emplace_back(item);
        if (comma == std::string_view::npos)
            return items;
        from = comma + 1;
    }
}

// Shared by --ticks and --sweeps, which is why the option's name is passed in for the message.
// Zero is refused along with negative numbers; the only upper limit applied here is that of long
// long.
long long ParseCount(std::string_view option, std::string_view text)
{
    const std::optional<long long> value = ParseInteger(text);
    if (!value || *value <= 0)
        throw UsageError(std::string(option) + " " + Quoted(text)
                         + ": expected a whole number of at least 1");
    return *value;
}

// Reads the text as a double and then insists on a whole value, so "1e3" and "1000.0" are accepted
// as 1000 while "1000.5" is refused. The limits come from the bar itself, which keeps the message
// and the check in agreement with it.
int ParseTimeBase(std::string_view text)
{
    const ParameterBar &bar = BarFor(BarId::T);
    const std::optional<double> value = ParseNumber(text);
    if (!value || !(*value >= bar.Min && *value <= bar.Max) || std::floor(*value) != *value)
        throw UsageError("--time-base " + Quoted(text) + ": the time base takes whole values from "
                         + std::to_string(bar.Min) + " to " + std::to_string(bar.Max)
                         + " ms in steps of 1");
    // The conversion loses nothing: the value is whole and lies between the bar's ends by now, and
    // an infinity from ParseNumber has failed the range test.
    return int(*value);
}

// A current beyond float's range is beyond every type's range: the run's clamp then takes the
// range's end, as it does for any current too large for the type.
double WithinFloat(double current)
{
    // Converting a double outside float's range to float is undefined behaviour, so the clamp has
    // to come before the cast in ParseCurrent. An input such as 1e40, or an infinity from
    // ParseNumber, becomes FLT_MAX with its sign kept.
    return std::clamp(current, -double(FLT_MAX), double(FLT_MAX));
}

// A current in pA: any number; the run clamps it into the type's range.
float ParseCurrent(std::string_view option, std::string_view text)
{
    const std::optional<double> value = ParseNumber(text);
    if (!value)
        throw UsageError(std::string(option) + " " + Quoted(text) + ": not a finite number of pA");
    // The number is not checked against the neuron type's range here, because --type or the
    // parameter file that names the type may not have been read yet.
    return static_cast<float>(WithinFloat(*value));
}

// NAME=VALUE as a bar position; the value must be one the bar can stand for.
std::pair<BarId, int> ParseSetting(std::string_view text)
{
    const std::size_t equals = text.find('=');
    const ParameterBar *bar
        = equals == std::string_view::npos ? nullptr : FindBar(text.substr(0, equals));
    // The null test comes first because a text without '=' or with an unknown name leaves no bar
    // to look at. T is a bar as well, but the sweep length is set through --time-base, so it is
    // refused here like an unknown name.
    if (!bar || bar->id == BarId::T)
        throw UsageError("--set " + Quoted(text)
                         + ": expected NAME=VALUE with NAME one of Cap, Vr, Vt, k, a, b, c, d");

    const BarId id = bar->id;
    // A bar was found, so '=' is known to be present and the offset is valid. "Cap=" leaves an
    // empty value text, which ParseNumber refuses.
    const std::string_view valueText = text.substr(equals + 1);
    const std::optional<double> value = ParseNumber(valueText);
    if (!value)
        throw UsageError("--set " + Quoted(text) + ": " + Quoted(valueText)
                         + " is not a finite number");

    // Converts the parameter into the bar's own integer scale. The bars of k and a count
    // hundredths, and those of Vr, Vt and c hold the value with its sign turned round. So a=0.03
    // becomes 3 and Vr=-60 becomes 60, while Cap, b and d are taken as they are.
    double scaled = *value;
    if (id == BarId::K || id == BarId::A)
        scaled = *value * 100;
    else if (id == BarId::Vr || id == BarId::Vt || id == BarId::C)
        scaled = -*value;
    // Rounding absorbs the error of the multiplication by 100: 0.29 * 100 comes out just below 29
    // in double and must still mean position 29. Whether the user's number really lay on the grid
    // is decided by the comparison that follows.
    const double rounded = std::nearbyint(scaled);
    const bool inRange = rounded >= bar->Min && rounded <= bar->Max;
    // On the grid: the parameter the bar would write is the very float asked for.
    if (!inRange || BarValue(id, int(rounded)) != float(*value)) {
        // On a negated bar the largest position stands for the lowest parameter value, so the two
        // ends change places in the message. Without the swap the range for Vr would be printed
        // from high to low.
        const bool negated = id == BarId::Vr || id == BarId::Vt || id == BarId::C;
        const std::string low = BarNumberText(id, negated ? bar->Max : bar->Min);
        const std::string high = BarNumberText(id, negated ? bar->Min : bar->Max);
        const char *step = (id == BarId::K || id == BarId::A) ? "0.01" : "1";
        throw UsageError("--set " + Quoted(text) + ": " + bar->name + " takes values from " + low
                         + " to " + high + " in steps of " + step);
    }
    // The second member is the bar's position, not the parameter's value: a=0.03 returns 3, and
    // Vr=-60 returns 60.
    return {id, int(rounded)};
}

// NAME=VALUE for a model in double (the book's, a feature's): a key of the type's table, any
// case, with a value the model takes (finite, within the table's range; Cap above 0; dt 1 / n).
std::pair<std::string, double> ParsePreciseSetting(std::string_view text, const Model &model)
{
    // Only chooses the wording of the message for an unknown name. The checks themselves come from
    // the table of the model passed in, so they are the same for the book's types and for a
    // feature.
    const bool book = model.Name() == std::string_view("book");
    const std::size_t equals = text.find('=');
    const ModelParameter *found
        = equals == std::string_view::npos ? nullptr : model.Find(text.substr(0, equals));
    if (!found) {
        // The list is built from the table of this very type, so a name that exists for one type
        // only is offered just where --set would take it.
        std::string names;
        for (const ModelParameter &tableRow : model.Table())
            names += (names.empty() ? "" : ", ") + std::string(tableRow.key);
        throw UsageError("--set " + Quoted(text) + ": expected NAME=VALUE with NAME one of " + names
                         + (book ? " (the book's model)" : " (a feature)"));
    }
    const std::string_view valueText = text.substr(equals + 1);
    // ParseNumber can return an infinity for a number too large for a double, which is why
    // finiteness is tested again here.
    const std::optional<double> value = ParseNumber(valueText);
    if (!value || !std::isfinite(*value))
        throw UsageError("--set " + Quoted(text) + ": " + Quoted(valueText)
                         + " is not a finite number");
    // Tested apart from the table's range so that the message can state a strict lower bound: zero
    // is refused, while any value above it goes on to the range check below.
    if (std::string_view(found->key) == "Cap" && !(*value > 0))
        throw UsageError("--set " + Quoted(text) + ": Cap must be greater than 0");
    // SetValue is tried on a temporary clone, so asking whether a value is acceptable leaves the
    // caller's model unchanged. dt gets its own attempt because a step can lie inside a plain
    // minimum and maximum and still not be 1/n, and a message quoting only a range would mislead.
    if (std::string_view(found->key) == "dt" && !model.Clone()->SetValue(found->key, *value))
        throw UsageError(
            "--set " + Quoted(text)
            + ": dt takes 1/n ms for a whole n in 1..1000 (1, 0.5, 0.25, 0.2, 0.1 ...)");
    // The model itself decides whether it takes the value; the minimum and maximum from the table
    // serve only to word the refusal.
    if (!model.Clone()->SetValue(found->key, *value))
        throw UsageError("--set " + Quoted(text) + ": " + found->key + " takes values from "
                         + PreciseNumberText(found->min) + " to " + PreciseNumberText(found->max));
    // Returns the table's spelling of the key, not the user's, so later steps see one form of the
    // name whatever case was typed.
    return {found->key, *value};
}

// The models --model chooses, in the order a parameter or type of another model is looked up.
const char *const ModelOptionNames[] = {"book", "program"};

// --set of a parameter that only another model has (vpeak, or k and the others for a feature):
// one line naming the model that has it, rather than a list of names.
void RefuseOtherModelsSetting(std::string_view text, const ModelEntry &inForceEntry,
                              const Model &inForce)
{
    // Without '=' the whole text is taken as the name, so "vpeak" typed alone can still be traced
    // to the model that has it.
    const std::string_view name = text.substr(0, text.find('='));
    // A name the current model knows is left to the setting parser that the caller runs next,
    // which judges its value.
    if (inForce.Find(name))
        return;
    for (const char *other : ModelOptionNames) {
        const ModelEntry *entry = FindModel(other);
        // Registry entries are told apart by address, so inForceEntry must be a reference to the
        // registry's own entry and not to a copy. With a copy, the current model would be searched
        // as if it were another one.
        if (!entry || entry == &inForceEntry)
            continue;
        // Goes through each type because tables can differ between types of one model, as with
        // parameters that only one cell type has. A model is built just to read its parameter
        // names and is dropped again.
        for (const CellTypeInfo &type : entry->catalogue()) {
            const std::unique_ptr<Model> table = entry->make(type.code);
            // The first hit ends the search, so a name found in both models is reported as the
            // book's, which comes first in ModelOptionNames. If nothing matches, the function
            // returns normally and the caller's parser answers with the list of valid names.
            if (table && table->Find(name))
                throw UsageError("--set " + Quoted(text) + ": " + Quoted(name)
                                 + " is a parameter of " + entry->described + " (--model "
                                 + entry->name + "), not of " + inForceEntry.described);
        }
    }
}

// The model whose catalogue has a cell type of a feature's slug: a type of its own duration.
const ModelEntry *FeatureModelOf(std::string_view slug)
{
    // Both conditions are needed: an ordinary neuron type can also be found by its code, but it
    // has no duration of its own. That is what keeps --feature RS from being accepted. The result
    // is null if no model has such a type.
    for (const ModelEntry &entry : Models()) {
        const CellTypeInfo *type = FindCellType(entry, slug);
        if (type && type->ownDuration)
            return &entry;
    }
    return nullptr;
}

// Lists the codes of one model only, so the message for an unknown --type offers just the types
// that the chosen model can run.
std::string TypeCodeList(const ModelEntry &entry)
{
    std::string list;
    for (const CellTypeInfo &type : entry.catalogue())
        list += (list.empty() ? "" : ", ") + std::string(type.code);
    return list;
}

// Lists every feature regardless of the model that runs it, since the user names a feature without
// choosing a model.
std::string FeatureSlugList()
{
    std::string list;
    for (const Feature &feature : Features())
        list += (list.empty() ? "" : ", ") + std::string(feature.slug);
    return list;
}

// FROM:TO:COUNT of --fi.
FiRequest ParseFi(std::string_view text)
{
    // Builds the error but does not throw it, so that each exit reads as a visible throw at the
    // place where the check fails. It captures the text by reference and is used only within this
    // call.
    const auto fail = [&] {
        return UsageError("--fi " + Quoted(text)
                          + ": expected FROM:TO:COUNT, two currents in pA and a whole number "
                            "of currents from 1 to "
                          + std::to_string(FiMaxCount));
    };
    const std::size_t first = text.find(':');
    // If the first colon is missing, the second search is skipped and the result stays npos, so a
    // single test covers both missing separators. That test also refuses a third colon.
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos)
        throw fail();
    const std::optional<double> from = ParseNumber(text.substr(0, first));
    // For "0:100:11" the colons are at 1 and 4 + 1 = 5, so the length is 5 - 1 - 1 = 3 and the
    // middle text is "100".
    const std::optional<double> to = ParseNumber(text.substr(first + 1, second - first - 1));
    const std::optional<long long> count = ParseInteger(text.substr(second + 1));
    // Only the form of the numbers and the count are checked. FROM may be larger than TO or equal
    // to it.
    if (!from || !to || !count || *count < 1 || *count > FiMaxCount)
        throw fail();
    // The two ends stay in double but are held within float's range, so a current taken from them
    // can be converted to float just as ParseCurrent does. The count fits an int because
    // FiMaxCount bounds it.
    return {WithinFloat(*from), WithinFloat(*to), int(*count)};
}

// The program's own options; each takes a value except --help and --version.
const char *const OwnOptions[]
    = {"--type",     "--current",         "--time-base",  "--window",        "--set",
       "--ticks",    "--sweeps",          "--fi",         "--output",        "--help",
       "--version",  "--params",          "--protocol",   "--compare",       "--model",
       "--feature",  "--spikes",          "--fit",        "--fit-params",    "--fit-sweeps",
       "--seed",     "--fit-evaluations", "--fit-lambda", "--fit-objective", "--fit-mu",
       "--features", "--features-epoch"};

// Compares only the part before '=', so "--type=RS" counts as well as "--type". Names must match
// completely: an abbreviation such as "--typ" is not recognised. ChooseMode relies on this list,
// so a new option missing from OwnOptions would not by itself select batch mode.
bool IsOwnOption(std::string_view arg)
{
    if (arg == "-h")
        return true;
    const std::string_view name = arg.substr(0, arg.find('='));
    for (const char *option : OwnOptions) {
        if (name == option)
            return true;
    }
    return false;
}

// Qt's own command-line options (QGuiApplication, QApplication and the xcb platform), which Qt
// also accepts with two dashes. Those in the first list take a value, as the next argument or,
// for some, after '='.
const char *const QtOptionsWithValue[] = {"platform",
                                          "platformpluginpath",
                                          "platformtheme",
                                          "plugin",
                                          "qwindowgeometry",
                                          "qwindowicon",
                                          "qwindowtitle",
                                          "style",
                                          "stylesheet",
                                          "session",
                                          "geometry",
                                          "title",
                                          "display",
                                          "name",
                                          "visual",
                                          "qmljsdebugger",
                                          "dialogs",
                                          "fn",
                                          "font",
                                          "bg",
                                          "background",
                                          "fg",
                                          "foreground",
                                          "btn",
                                          "button",
                                          "im",
                                          "inputstyle",
                                          "ncols",
                                          "cmap"};
const char *const QtFlags[]
    = {"reverse", "widgetcount", "sync", "nograb", "dograb", "testability", "nocrashhandler"};

// 0: not a Qt option; 1: a Qt option complete in itself; 2: a Qt option whose value follows.
int QtOptionArity(std::string_view arg)
{
    // A lone "-" is shorter than any option and is treated as an ordinary argument.
    if (arg.size() < 2 || arg[0] != '-')
        return 0;
    // Drops one dash or two, so "-style" and "--style" compare alike from here on. A bare "--"
    // leaves an empty name, which matches nothing and gives 0.
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    for (const char *option : QtOptionsWithValue) {
        // With '=' the value is already part of the argument. So "-platform offscreen" gives 2 and
        // the caller must skip the next argument, while "-platform=offscreen" gives 1.
        if (name == option)
            return equals == std::string_view::npos ? 2 : 1;
    }
    for (const char *flag : QtFlags) {
        // Compares the whole remaining text and not just the name, so a flag with a value
        // attached, such as "-reverse=1", does not count as a Qt option.
        if (arg == flag)
            return 1;
    }
    return 0;
}

// The arguments that are not Qt's own options or their values.
std::vector<std::string> NonQtArguments(const std::vector<std::string> &args)
{
    std::vector<std::string> rest;
    // The index moves by two for an option whose value follows, so that value is not mistaken for
    // a file name. If the option is the last argument, the extra step only ends the loop.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const int arity = QtOptionArity(args[i]);
        if (arity == 0)
            rest.push_back(args[i]);
        else if (arity == 2)
            ++i; // its value, whatever it looks like
    }
    return rest;
}

// --params: the file, read before the model's options, which follow the file's model.
ParameterSet ReadParams(const std::string &path)
{
    ParameterFileResult file = ReadParameterFile(path);
    if (!file.parameters)
        throw UsageError("--params " + file.error.toStdString());
    return std::move(*file.parameters);
}

// --params: the file's settings under the command line's own.
void FoldParameterFile(Options &options, const ParameterSet &file)
{
    // Requires options.params to be set. ParseArguments calls this only after it has read that
    // file, and after --type and every --set have been stored in options.setup.
    const std::string &path = *options.params;
    RunSetup fromFile = SetupFromParameters(file);
    const char *fileCode = SetupTypeCode(fromFile);
    // A type given on the command line is allowed only as a repetition of the file's. A null code
    // means that side names no type, and then there is nothing to compare.
    const char *givenCode = SetupTypeCode(options.setup);
    if (givenCode && fileCode && std::string_view(givenCode) != fileCode)
        throw UsageError(std::string("--type ") + givenCode + " and the type " + fileCode + " of "
                         + Quoted(path) + " differ (leave out --type to run the file's)");
    // --fi sets the current of each row.
    if (options.fi)
        fromFile.current.reset();
    // Works on a copy with its type cleared, because the type has been compared above and the
    // file's one is to stand. All other settings of the command line are kept as the upper layer.
    RunSetup commandLine = options.setup;
    commandLine.type = nullptr;
    commandLine.bookType = nullptr;
    // The order of the arguments matters: the file's settings come first and the command line's
    // follow, so that the latter prevail.
    options.setup = SetupFollowedBy(fromFile, commandLine);
    // Records how many bar settings the file contributed, which afterwards cannot be told from the
    // merged setup alone. The count is therefore taken from the file's own setup.
    options.parameterFileBars = fromFile.bars.size();
}

} // namespace

// A single option of the program's own, at any position and even among Qt options, is enough for
// batch mode. Without one, the window opens for no remaining argument or for exactly one usable
// file. Anything else, such as two file names or an unknown option, goes to batch mode, where
// ParseArguments answers it with a usage error.
ProgramMode ChooseMode(const std::vector<std::string> &args)
{
    for (const std::string &arg : args) {
        if (IsOwnOption(arg))
            return ProgramMode::Batch;
    }
    const std::vector<std::string> rest = NonQtArguments(args);
    return rest.empty() || WindowFileArgument(args) ? ProgramMode::Window : ProgramMode::Batch;
}

// Gives the one file the window should open, or nothing. A name ending in .spikarium counts even
// if there is no such file, so a mistyped parameter file still reaches the window; any other name,
// such as a recording's, counts only if it exists and is not a directory.
std::optional<std::string> WindowFileArgument(const std::vector<std::string> &args)
{
    const std::vector<std::string> rest = NonQtArguments(args);
    // Two names are not narrowed down to the first one, and an argument starting with a dash is
    // not taken for a file even if a file of that name exists.
    if (rest.size() != 1 || rest.front().empty() || rest.front().front() == '-')
        return std::nullopt;
    const std::string &arg = rest.front();
    const std::string suffix = ".spikarium";
    // Compares the last characters from the back. The length test protects that comparison from
    // running past the start of a short argument, and being strict it also keeps a bare
    // ".spikarium" from counting by its name alone.
    const bool named = arg.size() > suffix.size()
        && std::equal(suffix.rbegin(), suffix.rend(), arg.rbegin(), [](char a, char b) {
                           // Only the argument's character is lowered, since the suffix is already
                           // in lower case; "CELL.SPIKARIUM" therefore matches. The cast is needed
                           // because std::tolower is undefined for a negative char, which bytes of
                           // a UTF-8 name can be.
                           return a == std::tolower(static_cast<unsigned char>(b));
                       });
    std::error_code error;
    // The overload with an error code is used so that an unreadable path means "no file" and does
    // not throw. It follows symbolic links, so a link to a recording is judged by its target.
    const auto status = std::filesystem::status(arg, error);
    const bool existingFile
        = !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
    if (named || existingFile)
        return arg;
    return std::nullopt;
}

// Runs in stages: read every argument, check which options exclude or require one another, settle
// the model or feature, then read what depends on the type and merge the files. The order of
// options on the command line does not affect the result. The first problem throws UsageError, and
// options may be partly filled by then.
Request ParseArguments(const std::vector<std::string> &args, Options &options)
{
    // One flag for both --ticks and --sweeps, so that either of them excludes the other as well as
    // a repetition of itself.
    bool tickOptionSeen = false;
    // Kept as text until the loop is over, because which types exist depends on --model, which may
    // stand later on the line or come from the parameter file.
    std::optional<std::string> typeText;
    std::optional<std::string> modelText;
    // --set's texts: how they read depends on the model, which may come later.
    std::vector<std::string> settings;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Returns at once, so mistakes further along the line are not reported, while one met
        // earlier has already thrown.
        if (arg == "--help" || arg == "-h")
            return Request::Help;
        if (arg == "--version")
            return Request::Version;
        // Without this check such an argument would fall through to the lookup below and be called
        // an unknown option, although the name itself is right.
        if (arg.rfind("--help=", 0) == 0 || arg.rfind("--version=", 0) == 0
            || arg.rfind("--spikes=", 0) == 0 || arg.rfind("--features=", 0) == 0)
            throw UsageError("option " + arg.substr(0, arg.find('=')) + " takes no value");
        // The two plain flags are dealt with before the code that fetches a value; otherwise they
        // would swallow the next argument.
        if (arg == "--spikes") {
            if (options.spikes)
                throw UsageError("option --spikes given more than once");
            options.spikes = true;
            continue;
        }
        if (arg == "--features") {
            if (options.features)
                throw UsageError("option --features given more than once");
            options.features = true;
            continue;
        }
        // Also catches single-dash arguments other than -h. Qt's options are not skipped in this
        // loop, so "-platform" next to --type is refused here.
        if (arg.compare(0, 2, "--") != 0)
            throw UsageError("unexpected argument " + Quoted(arg) + " (see --help)");

        // "--name value" or "--name=value".
        std::string name = arg;
        // An optional tells "--output=", which gives an empty value, from "--output", which takes
        // the next argument. In the first case the next argument must not be consumed.
        std::optional<std::string> inlineValue;
        // Splits at the first '=' only, so "--set=Cap=100" gives the name "--set" and the value
        // "Cap=100".
        const std::size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }
        // Holds the options that take a value; those without one have been handled above. A new
        // option needs an entry here, an entry in OwnOptions and a branch in the chain below.
        // Without the branch its value would be read and then ignored.
        static const char *const known[] = {"--type",
                                            "--current",
                                            "--time-base",
                                            "--window",
                                            "--set",
                                            "--ticks",
                                            "--sweeps",
                                            "--output",
                                            "--fi",
                                            "--params",
                                            "--protocol",
                                            "--compare",
                                            "--model",
                                            "--feature",
                                            "--fit",
                                            "--fit-params",
                                            "--fit-sweeps",
                                            "--seed",
                                            "--fit-evaluations",
                                            "--fit-lambda",
                                            "--fit-objective",
                                            "--fit-mu",
                                            "--features-epoch"};
        bool isKnown = false;
        for (const char *option : known)
            isKnown = isKnown || name == option;
        // Comes before the value is fetched, so a misspelt option at the end of the line is
        // reported as unknown and not as lacking a value.
        if (!isKnown)
            throw UsageError("unknown option " + Quoted(name) + " (see --help)");

        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else {
            if (i + 1 >= args.size())
                throw UsageError("option " + name + " needs a value (see --help)");
            // Takes the next argument whatever it looks like, which is what lets "--current -5"
            // work. It also means that in "--type --help" the second word is the type's text and
            // not a request for help.
            value = args[++i];
        }

        // Must be called before the branch stores its value, since a field that is already filled
        // is the only sign of an earlier use.
        const auto once = [&](bool alreadySet) {
            if (alreadySet)
                throw UsageError("option " + name + " given more than once");
        };
        if (name == "--type") {
            once(typeText.has_value());
            typeText = value;
        } else if (name == "--model") {
            once(modelText.has_value());
            modelText = value;
        } else if (name == "--feature") {
            once(options.setup.feature != nullptr);
            // Unlike --type, a feature can be resolved on the spot: its slug determines the model,
            // so nothing later on the line is needed.
            const ModelEntry *features = FeatureModelOf(value);
            if (!features || !SetSetupType(options.setup, *features, value))
                throw UsageError("unknown feature " + Quoted(value) + ": use one of "
                                 + FeatureSlugList());
        } else if (name == "--current") {
            once(options.setup.current.has_value());
            options.setup.current = ParseCurrent(name, value);
        } else if (name == "--time-base") {
            once(options.setup.timeBase.has_value());
            options.setup.timeBase = ParseTimeBase(value);
        } else if (name == "--window") {
            once(options.setup.window.has_value());
            const std::size_t colon = value.find(':');
            // Without a colon both ends stay empty and share the error below. Computing colon + 1
            // from npos would wrap to 0 and read the whole text as the upper end.
            const std::optional<long long> low = colon == std::string::npos
                ? std::nullopt
                : ParseInteger(std::string_view(value).substr(0, colon));
            const std::optional<long long> high = colon == std::string::npos
                ? std::nullopt
                : ParseInteger(std::string_view(value).substr(colon + 1));
            if (!low || !high)
                throw UsageError("--window " + Quoted(value)
                                 + ": expected MIN:MAX, two whole numbers of ms");
            // Bounds against T are checked once the time base is known.
            const auto clampToInt
                = [](long long x) { return int(x < -1 ? -1 : (x > 1000000 ? 1000000 : x)); };
            // The clamp makes the numbers fit an int without turning a bad one into a good one: -1
            // stays below the lowest valid start of 1, and 1000000 stays above any sweep length.
            // So 9999999999 becomes 1000000 and still fails the later check against T.
            options.setup.window = std::make_pair(clampToInt(*low), clampToInt(*high));
            // Keeps the text as it was typed for later messages, because the clamped numbers may
            // no longer show what the user wrote.
            options.windowText = Quoted(value);
        } else if (name == "--set") {
            // No check for repetition: each --set adds one text, and they are applied in the order
            // given.
            settings.push_back(value);
        } else if (name == "--ticks" || name == "--sweeps") {
            if (tickOptionSeen)
                throw UsageError("--ticks and --sweeps given together or more than once");
            tickOptionSeen = true;
            (name == "--ticks" ? options.ticks : options.sweeps) = ParseCount(name, value);
        } else if (name == "--fi") {
            once(options.fi.has_value());
            options.fi = ParseFi(value);
        } else if (name == "--output") {
            once(options.output.has_value());
            if (value.empty())
                throw UsageError("--output needs a file name");
            options.output = value;
        } else if (name == "--params") {
            once(options.params.has_value());
            if (value.empty())
                throw UsageError("--params needs a file name");
            options.params = value;
        } else if (name == "--protocol") {
            once(options.protocol.has_value());
            if (value.empty())
                throw UsageError("--protocol needs a file name");
            options.protocol = value;
        } else if (name == "--compare") {
            once(options.compare.has_value());
            if (value.empty())
                throw UsageError("--compare needs a recording's file name");
            options.compare = value;
        } else if (name == "--fit") {
            once(options.fit.has_value());
            if (value.empty())
                throw UsageError("--fit needs a recording's file name");
            options.fit = value;
        } else if (name == "--fit-params") {
            // An empty list can serve as the "not yet given" mark because a use that yields an
            // empty list throws just below and never reaches a second use.
            once(!options.fitParams.empty());
            options.fitParams = SplitList(value);
            if (options.fitParams.empty())
                throw UsageError("--fit-params needs a list such as a,b,c,d");
        } else if (name == "--fit-sweeps") {
            once(!options.fitSweeps.empty());
            // SplitList returns nothing for a malformed list such as "0,,2", so the loop does not
            // run and the check after it reports the error.
            for (const std::string &item : SplitList(value)) {
                const std::optional<long long> n = ParseInteger(item);
                // Zero is allowed, as sweep numbers may start there, and the upper bound makes the
                // conversion to int below exact. Whether the recording has such a sweep is not
                // checked at this point.
                if (!n || *n < 0 || *n > 999999)
                    throw UsageError("--fit-sweeps " + Quoted(value)
                                     + ": expected sweep numbers such as 0,2,4");
                options.fitSweeps.push_back(int(*n));
            }
            if (options.fitSweeps.empty())
                throw UsageError("--fit-sweeps needs a list such as 0,2,4");
        } else if (name == "--seed") {
            once(options.seed.has_value());
            const std::optional<long long> n = ParseInteger(value);
            // The limit is the largest 32-bit unsigned value, so the cast that follows keeps the
            // seed unchanged. Parsing as long long is what makes numbers above it and negative
            // ones detectable.
            if (!n || *n < 0 || *n > 4294967295LL)
                throw UsageError("--seed " + Quoted(value)
                                 + ": expected a whole number from 0 to 4294967295");
            options.seed = unsigned(*n);
        } else if (name == "--fit-evaluations") {
            once(options.fitEvaluations.has_value());
            const std::optional<long long> n = ParseInteger(value);
            if (!n || *n < 1 || *n > FitMaxEvaluations)
                throw UsageError("--fit-evaluations " + Quoted(value)
                                 + ": expected a whole number from 1 to "
                                 + std::to_string(FitMaxEvaluations));
            options.fitEvaluations = *n;
        } else if (name == "--fit-lambda") {
            once(options.fitLambda.has_value());
            const std::optional<double> lambda = ParseNumber(value);
            // An overflowing number arrives as an infinity and fails the upper bound, so no
            // separate finiteness test is needed.
            if (!lambda || !(*lambda >= 0 && *lambda <= 100))
                throw UsageError("--fit-lambda " + Quoted(value)
                                 + ": expected a number from 0 to 100");
            options.fitLambda = *lambda;
        } else if (name == "--fit-objective") {
            once(options.fitObjective.has_value());
            options.fitObjective = FindFitObjective(value);
            if (!options.fitObjective)
                throw UsageError("--fit-objective " + Quoted(value)
                                 + ": use gamma, features or both");
        } else if (name == "--fit-mu") {
            once(options.fitMu.has_value());
            const std::optional<double> mu = ParseNumber(value);
            if (!mu || !(*mu >= 0 && *mu <= 100))
                throw UsageError("--fit-mu " + Quoted(value) + ": expected a number from 0 to 100");
            options.fitMu = *mu;
        } else if (name == "--features-epoch") {
            once(options.featuresEpoch.has_value());
            const std::optional<long long> n = ParseInteger(value);
            // The bound is the most epochs a protocol can have, not the number in this run's
            // stimulus, which is not known while the arguments are being read.
            if (!n || *n < 1 || *n > ProtocolMaxEpochs)
                throw UsageError("--features-epoch " + Quoted(value)
                                 + ": expected an epoch's number, from 1 to "
                                 + std::to_string(ProtocolMaxEpochs));
            options.featuresEpoch = int(*n);
        }
    }
    // The checks from here on run after the loop because they compare options that may come in any
    // order.
    if (options.featuresEpoch && !options.features && !options.fit)
        throw UsageError("--features-epoch belongs to --features or --fit");
    if (!options.fit && (options.fitObjective || options.fitMu))
        throw UsageError("--fit-objective and --fit-mu belong to --fit");
    // An empty optional compares unequal to Both, so --fit-mu without any --fit-objective is
    // refused as well; the default objective has no use for that weight.
    if (options.fitMu && options.fitObjective != FitObjectiveKind::Both)
        throw UsageError("--fit-mu weighs the features in --fit-objective both");
    // Tests options.ticks and not tickOptionSeen, because --sweeps is allowed with --features: it
    // gives a number of whole sweeps, whereas --ticks may stop in the middle of one.
    if (options.features && (options.fi || options.ticks || options.spikes || options.fit))
        throw UsageError("--features measures whole sweeps: it takes neither --fi nor --ticks "
                         "nor --spikes nor --fit");
    if (!options.fit
        && (!options.fitParams.empty() || !options.fitSweeps.empty() || options.seed
            || options.fitEvaluations || options.fitLambda))
        throw UsageError("--fit-params, --fit-sweeps, --fit-evaluations, --fit-lambda and --seed "
                         "belong to --fit");
    if (options.fit) {
        if (options.fitParams.empty())
            throw UsageError("--fit needs --fit-params, e.g. --fit-params a,b,c,d");
        // Leaving out --output and giving "-" both mean standard output, which the comparison rows
        // occupy during a fit, so a real file name is required for the parameter file.
        if (!options.output || *options.output == "-")
            throw UsageError("--fit needs --output FILE for the fitted parameter file (the rows "
                             "go to standard output)");
        // Here tickOptionSeen is the right test, since the recording fixes the number of sweeps
        // and both --ticks and --sweeps are excluded. The combination with --features has already
        // been refused above.
        if (options.compare || options.fi || tickOptionSeen || options.spikes)
            throw UsageError("--fit runs one sweep per recorded sweep: it takes neither "
                             "--compare nor --fi nor --ticks nor --sweeps nor --spikes");
    }
    if (options.compare && (options.fi || tickOptionSeen))
        throw UsageError("--compare runs one sweep per recorded sweep: it takes neither --fi nor "
                         "--ticks nor --sweeps");
    if (modelText) {
        if (EqualsIgnoringCase(*modelText, "program"))
            options.setup.model = ModelKind::Program;
        else if (EqualsIgnoringCase(*modelText, "book"))
            options.setup.model = ModelKind::Book;
        else
            throw UsageError("--model " + Quoted(*modelText) + ": use program or book");
    }
    // A parameter file names its model; the options for the model follow it.
    std::optional<ParameterSet> paramsFile;
    // With --feature on the line the file is not opened, because the two together are refused
    // further down. paramsFile staying empty is also how that later check recognises the conflict.
    if (options.params && !options.setup.feature) {
        paramsFile = ReadParams(*options.params);
        // Has to precede the assignment below, which overwrites the model chosen by --model and
        // would hide the difference.
        if (modelText && options.setup.model != paramsFile->model)
            throw UsageError("--model " + Quoted(*modelText) + " and the model "
                             + ModelKindName(paramsFile->model) + " of " + Quoted(*options.params)
                             + " differ (leave out --model to run the file's)");
        options.setup.model = paramsFile->model;
        if (paramsFile->feature) {
            // The file runs a feature as --feature does, with its changes.
            options.setup.feature = paramsFile->feature;
            // The file's model was just found equal to the one --model named, so repeating it does
            // no harm. Clearing the text keeps the next block from treating it as a conflict with
            // --feature.
            modelText.reset();
        }
    }
    if (options.setup.feature) {
        // A feature is a whole run of its own: its model, type, stimulus and duration.
        if (modelText)
            throw UsageError("--feature and --model given together: a feature runs the model of "
                             "its figure");
        // The first pair that applies, in this order, is the one reported. --set, --ticks,
        // --sweeps and --spikes are not listed and so can be combined with a feature. The --params
        // entry applies only if --feature itself was given, since a feature's own file has filled
        // paramsFile.
        for (const auto &[given, option] : {std::pair {typeText.has_value(), "--type"},
                                            {options.params && !paramsFile, "--params"},
                                            {options.setup.current.has_value(), "--current"},
                                            {options.setup.window.has_value(), "--window"},
                                            {options.setup.timeBase.has_value(), "--time-base"},
                                            {options.fi.has_value(), "--fi"},
                                            {options.protocol.has_value(), "--protocol"},
                                            {options.compare.has_value(), "--compare"},
                                            {options.fit.has_value(), "--fit"}}) {
            if (given)
                throw UsageError((paramsFile ? "--params of a feature's file" : "--feature")
                                 + std::string(" and ") + option
                                 + " given together: the feature sets its own type, stimulus "
                                   "and duration");
        }
        // Replaces the whole setup and therefore must come before the --set values are appended
        // below. No command-line setting is lost by it, because the loop above has refused the
        // options that would have stored one.
        if (paramsFile)
            options.setup = SetupFromParameters(*paramsFile);
        const ModelEntry &entry = EntryFor(options.setup.model);
        const std::unique_ptr<Model> table = entry.make(options.setup.feature->slug);
        for (const std::string &text : settings) {
            // Called ahead of the parser because its message is the more helpful one: it names the
            // model that has the parameter, where ParsePreciseSetting would only list the names of
            // this table.
            RefuseOtherModelsSetting(text, entry, *table);
            options.setup.values.push_back(ParsePreciseSetting(text, *table));
        }
        // Leaves before the part for ordinary types, which looks up --type, merges the parameter
        // file and finally insists on a type.
        return Request::Run;
    }
    const ModelEntry &entry = EntryFor(options.setup.model);
    if (typeText && !SetSetupType(options.setup, entry, *typeText)) {
        // Before calling the type unknown, looks whether another model has it. For MSN under the
        // program's model the message then says to add --model book.
        for (const char *other : ModelOptionNames) {
            const ModelEntry *owner = FindModel(other);
            if (owner && owner != &entry && FindCellType(*owner, *typeText))
                throw UsageError("--type " + Quoted(*typeText) + ": a type of " + owner->described
                                 + " only (add --model " + owner->name + ")");
        }
        throw UsageError("unknown neuron type " + Quoted(*typeText) + ": use one of "
                         + TypeCodeList(entry));
    }
    // The type may come from the parameter file; without one --type is required below. A model
    // in double takes the values of its type's table, the program's the positions of its bars.
    const char *code = SetupTypeCode(options.setup);
    // Without --type the file's type decides which parameter table the --set texts are read
    // against, although the file itself is merged only later.
    if (!code && paramsFile)
        code = SetupTypeCode(SetupFromParameters(*paramsFile));
    // If no type is known yet, the first one of the catalogue takes its place, so that there is a
    // model to ask whether it works in double.
    const std::unique_ptr<Model> table = entry.make(code ? code : entry.catalogue().front().code);
    const bool exact = table->InDouble();
    for (const std::string &text : settings) {
        // Tables of a model in double depend on the type, so without one the --set texts cannot be
        // judged. Leaving the loop lets the missing type be reported at the end, instead of
        // complaints about names checked against an arbitrary table.
        if (exact && !code)
            break;
        RefuseOtherModelsSetting(text, entry, *table);
        // Each kind of model has its own list: exact values go into values under the table's key,
        // bar positions into bars. Both keep the order of the command line.
        if (exact)
            options.setup.values.push_back(ParsePreciseSetting(text, *table));
        else
            options.setup.bars.push_back(ParseSetting(text));
    }
    if (options.fi && options.setup.current)
        throw UsageError("--fi and --current given together: --fi sets the current of each row");
    // Must follow the --type and --set handling, because whatever options.setup holds at this
    // moment is taken as the command line's layer over the file.
    if (paramsFile)
        FoldParameterFile(options, *paramsFile);
    if (options.protocol) {
        // Read after the parameter file has been merged, so that this assignment replaces a
        // protocol that came from --params.
        const ProtocolFileResult file = ReadProtocolFile(*options.protocol);
        if (!file.protocol)
            throw UsageError("--protocol " + file.error.toStdString());
        options.setup.protocol = file.protocol;
    }
    // Each point of an f-I curve sets the current slider: a stimulus that does not follow it
    // would give the same row at every current.
    if (options.fi && options.setup.protocol && !options.setup.protocol->BindsSlider())
        throw UsageError("--fi needs a protocol that follows the current slider (a field "
                         "\"slider\"); this one does not, so every current would run alike");
    // Checked last because the type can come from --type or from the merged parameter file. Either
    // pointer is enough, as the program's types and the book's are kept in separate fields.
    if (!options.setup.type && !options.setup.bookType)
        throw UsageError("--type is required unless --params or --feature names the run (see "
                         "--help)");
    return Request::Run;
}
