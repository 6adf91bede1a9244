// SPDX-License-Identifier: GPL-3.0-or-later
#include "Batch.h"

#include "CommandLine.h"
#include "CsvWriter.h"
#include "FiCurve.h"
#include "FitRecord.h"
#include "HeadlessViews.h"
#include "MessageText.h"
#include "OutputFile.h"
#include "ParameterFile.h"
#include "ParameterSetup.h"
#include "RecordedProtocol.h"
#include "RecordingComparison.h"
#include "RecordingFeatures.h"
#include "RecordingFit.h"
#include "RecordingReader.h"
#include "RecordingRun.h"
#include "RunEngine.h"
#include "RunSetup.h"
#include "StreamSink.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#ifndef SPIKARIUM_VERSION
// Applies only when the build defines no version; --version then prints "spikarium unknown".
#define SPIKARIUM_VERSION "unknown"
#endif

namespace {

// Hands the exit code back, so a caller can report an error and return in one statement.
int Fail(std::ostream &err, int code, const std::string &message)
{
    err << "spikarium: " << message << '\n';
    err.flush();
    return code;
}

void Warn(std::ostream &err, const std::string &message)
{
    err << "spikarium: warning: " << message << '\n';
    err.flush();
}

std::string Number(double value)
{
    // Without a precision, to_chars writes the shortest text that reads back as the same value,
    // and it ignores the locale, so the decimal sign in the CSV stays a point. 48 characters are
    // more than the longest such text needs.
    char text[48];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The float version is needed for short output: 0.1f prints as 0.1 here, but as
// 0.10000000149011612 once widened to double.
std::string Number(float value)
{
    char text[48];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Where the rows go: the named output, or the caller's stream. Nothing is created before every
// argument has been accepted; a failure on the way leaves no file and no temporary file.
class Output
{
public:
    Output(const Options &options, std::ostream &out)
        : stream(out)
        , name(options.output)
    {
        // The program's own standard output is written as "-" is, through its descriptor, so a
        // failure tells its reason (a full disk, a closed pipe) rather than a stream's bad bit.
        if (!name && &out == &std::cout)
            name = "-";
    }

    // The caller's stream needs no opening, so without a name this succeeds at once.
    bool Open(std::string &message) { return !name || file.Open(*name, message); }
    // Both sinks exist as members; name alone picks one, here as in Open() and Finish().
    ByteSink &Sink() { return name ? static_cast<ByteSink &>(file) : stream; }

    // Completes the output after the writer's last flush; a remembered write error fails it.
    bool Finish(int writeError, std::string &message)
    {
        if (!name) {
            // The flush is tried only when every earlier write succeeded. Otherwise the remembered
            // error is kept, so the first cause is the one reported.
            if (writeError == 0 && stream.Flush())
                return true;
            writeError = writeError != 0 ? writeError : stream.Error();
        } else if (writeError == 0) {
            if (file.Commit(message))
                return true;
            // For a named file, message stays as Commit() left it. For standard output the text is
            // built below from the error number, with EIO where none is known.
            if (*name != "-")
                return false;
            writeError = file.Error() != 0 ? file.Error() : EIO;
        } else {
            // After a failed write the file is incomplete, so it is discarded and never committed.
            file.Discard();
        }
        const std::string target
            = !name || *name == "-" ? std::string("to standard output") : QuoteForMessage(*name);
        message = "cannot write " + target + ": " + std::strerror(writeError);
        return false;
    }

private:
    StreamSink stream;
    OutputFile file;
    std::optional<std::string> name;
};

// The type's code as the messages name it.
std::string TypeCode(const RunSetup &setup)
{
    // The book's type is looked at first; with neither type set the code is empty.
    if (setup.bookType)
        return setup.bookType->code;
    return setup.type ? setup.type->code : "";
}

// The current range of the run's type in its model's catalogue, pA.
std::pair<double, double> TypeRange(const RunSetup &setup)
{
    const char *code = SetupTypeCode(setup);
    const CellTypeInfo *type = code ? FindCellType(EntryFor(setup.model), code) : nullptr;
    if (!type)
        return {0, 0};
    return {type->minCurrent, type->maxCurrent};
}

// Warnings about options that the run takes differently from how they read.
void WarnAboutSettings(const Options &options, const RunEngine &engine, std::ostream &err)
{
    if (options.setup.current) {
        // The engine must already be set up: its limits and its current value are read as the
        // set-up left them.
        const float asked = *options.setup.current;
        const float low = engine.MinCurrent();
        const float high = engine.MaxCurrent();
        if (asked < low || asked > high)
            Warn(err,
                 "--current " + Number(asked) + " pA is beyond the range of "
                     + TypeCode(options.setup) + ", " + Number(low) + " to " + Number(high)
                     + " pA; the run uses " + Number(engine.current.Value) + " pA");
    }
    // Only the command line's own --set: a parameter file always holds k. The book's model
    // reads k (its --set goes to setup.values).
    for (std::size_t i = options.parameterFileBars; i < options.setup.bars.size(); ++i) {
        if (options.setup.bars[i].first == BarId::K) {
            Warn(err,
                 "--set k: the model does not use k (the window only shows it); the run is the "
                 "same without it");
            // One warning is enough, however often k was set.
            break;
        }
    }
}

int Diverged(std::ostream &err, long long rows, double at)
{
    char when[64];
    // The sweep time is rounded to whole ms for the message.
    std::snprintf(when, sizeof when, "%.0f", at);
    return Fail(err, BatchExitDiverged,
                "the model diverged at tick " + std::to_string(rows) + " (sweep time " + when
                    + " ms): a value left the range of single precision; the "
                    + std::to_string(rows) + " rows before it were written");
}

int RunSamples(const Options &options, RunEngine &engine, Output &output, std::ostream &err)
{
    bool diverged = false;
    double divergedAt = 0;
    engine.OnDiverged = [&](double dataCnt) {
        diverged = true;
        divergedAt = dataCnt;
    };

    CsvWriter writer(output.Sink());
    // The features' current and recovery variable are in the model's own units, not pA.
    const bool dendrite = engine.InForce().HasDendrite();
    writer.Header(
        CsvColumns {false, options.spikes, !engine.InForce().CurrentInPicoamperes(), dendrite});

    engine.StartRun();
    const bool bySweeps = !options.ticks;
    const long long limit = bySweeps ? options.sweeps.value_or(1) : *options.ticks;
    // Step by step, so that --ticks counts steps for every model (the book's model makes four
    // steps a tick); the samples, with no listener in between, in runs of up to Batch steps (a
    // run ends with a sweep), each run then written as rows at once: the model in force and the
    // columns are decided once a run, not once a row.
    constexpr long long Batch = 64;
    Sample samples[Batch];
    long long sweepsEnded = 0;
    bool failed = false;
    while (!failed && writer.Ok() && (bySweeps ? sweepsEnded < limit : engine.TickCount < limit)) {
        const long long count = bySweeps ? Batch : std::min(Batch, limit - engine.TickCount);
        const std::size_t made = engine.StepsInto(samples, std::size_t(count), failed);
        writer.Rows(samples, made, options.spikes, dendrite);
        sweepsEnded += made > 0 && samples[made - 1].sweepEnd;
    }

    writer.Flush();
    std::string message;
    if (!output.Finish(writer.Error(), message))
        return Fail(err, BatchExitUsage, message);
    if (diverged)
        return Diverged(err, engine.TickCount, divergedAt);
    return BatchExitOk;
}

// One row per current of the f-I curve, each the run --current would make.
int RunFiCurve(const Options &options, Output &output, std::ostream &err)
{
    // The length is chosen as in RunSamples() and applies to each point's own run, not to the
    // curve as a whole.
    RunLength length;
    if (options.ticks)
        length = {RunLength::Unit::Ticks, *options.ticks};
    else
        length = {RunLength::Unit::Sweeps, options.sweeps.value_or(1)};
    const std::vector<float> currents
        = FiCurrents(options.fi->from, options.fi->to, options.fi->count);
    // The points are computed from the setup alone; the engine that Run() prepared is not used.
    const std::vector<FiPoint> points = ComputeFiCurve(options.setup, currents, length);

    std::string text = "I_pA,spikes,on_ms,rate_hz,first_spike_ms,first_isi_ms,last_isi_ms\n";
    // A statistic that does not exist leaves its field empty, which keeps it apart from a measured
    // 0.
    const auto optional
        = [](const std::optional<double> &value) { return value ? Number(*value) : std::string(); };
    bool clamped = false;
    const std::pair<double, double> range = TypeRange(options.setup);
    const FiPoint *divergedPoint = nullptr;
    for (const FiPoint &point : points) {
        const SpikeStats &s = point.stats;
        text += Number(point.current) + "," + std::to_string(s.spikes) + "," + Number(s.on_ms) + ","
            + Number(s.rate_hz) + "," + optional(s.first_spike_ms) + "," + optional(s.first_isi_ms)
            + "," + optional(s.last_isi_ms) + "\n";
        // The requested current is tested, because point.current is the one the run used and may
        // already have been moved to the range's end. One flag gives one warning for all rows.
        clamped = clamped || point.requested < range.first || point.requested > range.second;
        // Keeps the first diverged point in row order. The pointer stays valid because points is
        // not changed after this.
        if (point.diverged && !divergedPoint)
            divergedPoint = &point;
    }
    if (clamped)
        Warn(err,
             "--fi reaches beyond the range of " + TypeCode(options.setup) + ", "
                 + Number(range.first) + " to " + Number(range.second)
                 + " pA; those rows use the range's end, as I_pA shows");

    ByteSink &sink = output.Sink();
    // The table is built in memory and written in one call, so only the sink's error has to be
    // checked.
    sink.Write(text.data(), text.size());
    std::string message;
    if (!output.Finish(sink.Error(), message))
        return Fail(err, BatchExitUsage, message);
    // The rows are out by now, the diverged one included; the exit code and the message tell which
    // row to doubt.
    if (divergedPoint)
        return Fail(err, BatchExitDiverged,
                    "the model diverged at " + Number(divergedPoint->current)
                        + " pA: a value left the range of single precision; that row counts "
                          "the steps before it");
    return BatchExitOk;
}

// The model against each sweep of a recording, with the fitted parameters in extra for --fit.
RecordingRunResult CompareSweeps(const Options &options, const Recording &recording,
                                 const RunSetup *extra, const char *option)
{
    std::string error;
    const std::optional<RecordingDrive> drive
        = DriveRecording(options.setup, recording, options.protocol.has_value(), &error);
    if (!drive)
        throw UsageError(std::string(option) + ": " + error + " (--protocol gives the model one)");
    return CompareRecording(*drive, recording, extra);
}

// The rows of --compare; those of --fit have a last column, fitted: 1 for a sweep fitted on.
int WriteComparison(const Recording &recording, const RecordingRunResult &run,
                    const std::vector<bool> *fitted, Output &output, std::ostream &err)
{
    std::string text = "sweep,spikes_recorded,spikes_model,gamma,rmse_sub_mV";
    text += fitted ? ",fitted\n" : "\n";
    const auto number = [](double x) { return std::isfinite(x) ? Number(x) : std::string(); };
    for (std::size_t s = 0; s < run.sweeps.size(); ++s) {
        const SweepComparison &c = run.sweeps[s];
        text += std::to_string(recording.sweeps[s].number) + ","
            + std::to_string(c.coincidence.recorded) + "," + std::to_string(c.coincidence.model)
            + "," + number(c.coincidence.gamma) + "," + number(c.rmseSubMv);
        if (fitted)
            text += (*fitted)[s] ? ",1" : ",0";
        text += "\n";
    }
    ByteSink &sink = output.Sink();
    sink.Write(text.data(), text.size());
    std::string message;
    if (!output.Finish(sink.Error(), message))
        return Fail(err, BatchExitUsage, message);
    if (run.divergedSweep < recording.sweeps.size())
        return Fail(err, BatchExitDiverged,
                    "the model diverged in sweep "
                        + std::to_string(recording.sweeps[run.divergedSweep].number) + " at "
                        + Number(run.divergedAtMs)
                        + " ms: a value left the range of single precision; "
                        + "the rows before it were written");
    return BatchExitOk;
}

// --features: one row per sweep and feature, the cell's features last.
int WriteFeatures(const Options &options, const Recording *recording, Output &output,
                  std::ostream &err)
{
    std::string error;
    const int epoch = options.featuresEpoch.value_or(0);
    const std::optional<FeatureReport> report = recording
        ? RecordingFeatures(options.setup, *recording, options.protocol.has_value(), epoch, &error)
        : ModelFeatures(options.setup, int(options.sweeps.value_or(0)), epoch, &error);
    if (!report)
        return Fail(err, BatchExitUsage, "--features: " + error);
    const bool pA = report->currentInPicoamperes;
    const auto field = [pA](const FeatureInfo &info, const std::optional<double> &x) {
        return x ? Number(FeatureValue(info, *x, pA)) : std::string();
    };
    std::string text
        = report->recorded ? "sweep,feature,unit,recorded,model\n" : "sweep,feature,unit,value\n";
    for (std::size_t s = 0; s < report->model.sweeps.size(); ++s) {
        for (int f = 0; f < SweepFeatureCount; ++f) {
            const FeatureInfo &info = FeatureInfoOf(SweepFeature(f));
            text += std::to_string(report->sweepNumbers[s]) + "," + info.key + ","
                + FeatureUnit(info, pA);
            if (report->recorded)
                text += "," + field(info, report->recorded->sweeps[s][std::size_t(f)]);
            text += "," + field(info, report->model.sweeps[s][std::size_t(f)]) + "\n";
        }
    }
    for (int f = 0; f < CellFeatureCount; ++f) {
        const FeatureInfo &info = FeatureInfoOf(CellFeature(f));
        text += std::string("cell,") + info.key + "," + FeatureUnit(info, pA);
        if (report->recorded)
            text += "," + field(info, report->recorded->cell[std::size_t(f)]);
        text += "," + field(info, report->model.cell[std::size_t(f)]) + "\n";
    }
    ByteSink &sink = output.Sink();
    sink.Write(text.data(), text.size());
    std::string message;
    if (!output.Finish(sink.Error(), message))
        return Fail(err, BatchExitUsage, message);
    if (report->divergedSweep < report->model.sweeps.size())
        return Fail(err, BatchExitDiverged,
                    "the model diverged in sweep "
                        + std::to_string(report->sweepNumbers[report->divergedSweep]) + " at "
                        + Number(report->divergedAtMs)
                        + " ms: a value left the range of single precision; its model values "
                          "are empty");
    return BatchExitOk;
}

// The recording --compare or --fit names, its first potential and first current channel, all
// sweeps.
Recording ReadComparedRecording(const std::string &path, const std::string &option)
{
    const RecordingReadResult read = ReadRecording(path);
    // Thrown rather than returned, so that RunBatch() reports it like a bad argument, before any
    // output is opened.
    if (!read.file)
        throw UsageError(option + " " + read.error);
    std::string error;
    std::optional<Recording> recording
        = SelectRecording(*read.file, DefaultChoice(*read.file), &error);
    if (!recording)
        throw UsageError(option + " " + QuoteForMessage(path) + ": " + error);
    for (const RecordedSweep &sweep : recording->sweeps) {
        // Checked here because DriveRecording() makes the longest sweep the time base of all. A
        // sweep of exactly 3000 ms passes.
        if (sweep.DurationMs() > 3000)
            throw UsageError(option + " " + QuoteForMessage(path) + ": sweep "
                             + std::to_string(sweep.number) + " lasts " + Number(sweep.DurationMs())
                             + " ms; the model's sweeps last at most 3000 ms");
    }
    // Moving out of the optional avoids copying every sweep's samples.
    return std::move(*recording);
}

// What --fit asks for, checked in full before anything runs or is written.
FitRequest FitRequestOf(const Options &options, const Recording &recording)
{
    FitRequest request;
    request.start = options.setup;
    request.protocolGiven = options.protocol.has_value();
    request.seed = options.seed.value_or(1);
    if (options.fitEvaluations)
        request.maxEvaluations = *options.fitEvaluations;
    if (options.fitLambda)
        request.lambda = *options.fitLambda;
    request.objective = options.fitObjective.value_or(FitObjectiveKind::Gamma);
    if (options.fitMu)
        request.mu = *options.fitMu;
    request.featuresEpoch = options.featuresEpoch.value_or(0);
    for (const std::string &name : options.fitParams) {
        const std::optional<std::string> key = FindFitParameter(options.setup, name);
        if (!key)
            throw UsageError("--fit-params: unknown parameter " + QuoteForMessage(name) + ": use "
                             + FitParameterNames(options.setup));
        const std::string why = FitRefusal(options.setup, *key);
        if (!why.empty())
            throw UsageError("--fit-params " + name + ": " + why);
        request.parameters.push_back(DefaultFitRange(options.setup, *key));
    }
    for (int number : options.fitSweeps) {
        std::size_t index = 0;
        while (index < recording.sweeps.size() && recording.sweeps[index].number != number)
            ++index;
        if (index == recording.sweeps.size())
            throw UsageError("--fit-sweeps: the recording has no sweep " + std::to_string(number));
        request.sweeps.push_back(index);
    }
    const std::string problem = CheckFitRequest(recording, request);
    if (!problem.empty())
        throw UsageError("--fit: " + problem);
    std::string error;
    if (!DriveRecording(request.start, recording, request.protocolGiven, &error))
        throw UsageError("--fit: " + error + " (--protocol gives the model one)");
    return request;
}

// A long fit's progress, on one line of standard error that it rewrites, when that is a
// terminal: in a pipe or a log file the lines would only pile up.
class FitProgressLine
{
public:
    explicit FitProgressLine(std::ostream &err)
        : err(err)
        , shown(&err == &std::cerr && isatty(STDERR_FILENO) == 1)
    { }
    ~FitProgressLine() { Clear(); }
    FitProgressLine(const FitProgressLine &) = delete;
    FitProgressLine &operator=(const FitProgressLine &) = delete;

    std::function<void(const FitProgress &)> Callback()
    {
        if (!shown)
            return {};
        return [this](const FitProgress &p) {
            const auto now = std::chrono::steady_clock::now();
            if (written && now - last < std::chrono::milliseconds(250))
                return;
            last = now;
            written = true;
            char gamma[32];
            std::snprintf(gamma, sizeof gamma, "%.3f", p.bestGamma);
            err << "\rspikarium: fitting: " << p.evaluations << " of " << p.maxEvaluations
                << " evaluations, best gamma " << gamma << "\x1b[K";
            err.flush();
        };
    }

    // Takes the line away, so that what follows starts on a clean one.
    void Clear()
    {
        if (written)
            err << "\r\x1b[K" << std::flush;
        written = false;
    }

private:
    std::ostream &err;
    bool shown;
    bool written = false;
    std::chrono::steady_clock::time_point last;
};

// The fitted values that ended on a bound of their range, as one warning line.
void WarnAboutBounds(const FitRecord &record, std::ostream &err)
{
    const auto number
        = [&record](double x) { return record.floats ? Number(float(x)) : Number(x); };
    std::string list;
    for (const FitRecordParameter &p : record.parameters) {
        if (p.bound == 0)
            continue;
        list += (list.empty() ? "" : ", ") + p.name + " = " + number(p.value) + " ("
            + (p.bound < 0 ? "low" : "high") + " end of " + number(p.low) + " to " + number(p.high)
            + ")";
    }
    if (!list.empty())
        Warn(err, "--fit: on the bound of their range, the best may lie beyond it: " + list);
}

// --fit: the fitted parameter file to --output, then the rows of --compare with the fitted
// parameters to standard output. The output is opened before the fit, so that one it cannot
// write is reported at once rather than after the fit's minutes.
int RunFit(const Options &options, const RunEngine &engine, const Recording &recording,
           const FitRequest &request, std::ostream &out, std::ostream &err)
{
    OutputFile file;
    std::string message;
    if (!file.Open(*options.output, message))
        return Fail(err, BatchExitUsage, message);

    FitProgressLine progress(err);
    const FitResult fit = FitRecording(recording, request, progress.Callback());
    progress.Clear();
    if (!fit.error.empty())
        return Fail(err, 1, "--fit: " + fit.error);
    const RecordingRunResult run = CompareSweeps(options, recording, &fit.changes, "--fit");

    std::vector<bool> fitted(recording.sweeps.size(), request.sweeps.empty());
    for (std::size_t s : request.sweeps)
        fitted[s] = true;
    FitRecord record;
    record.recording = *options.fit;
    std::vector<SweepComparison> heldOut;
    for (std::size_t s = 0; s < recording.sweeps.size(); ++s) {
        (fitted[s] ? record.sweeps : record.heldOut).push_back(recording.sweeps[s].number);
        if (!fitted[s] && s < run.sweeps.size())
            heldOut.push_back(run.sweeps[s]);
    }
    for (std::size_t i = 0; i < request.parameters.size(); ++i) {
        const FitRange &range = request.parameters[i];
        record.parameters.push_back({FitParameterName(range.key), range.low, range.high,
                                     fit.values[i],
                                     FitBound(request.start.model, range, fit.values[i])});
    }
    // A model that keeps float values (the program's) writes its ranges and values as floats.
    record.floats = !engine.InForce().InDouble();
    record.lambda = request.lambda;
    record.objective = FitObjectiveName(request.objective);
    if (request.objective == FitObjectiveKind::Both)
        record.mu = request.mu;
    if (request.objective != FitObjectiveKind::Gamma) {
        // The features of every sweep with the fitted values, scored apart for the fitted and
        // the held-out sweeps, each set with its own cell.
        std::string error;
        if (const std::optional<FeatureReport> features
            = RecordingFeatures(options.setup, recording, options.protocol.has_value(),
                                request.featuresEpoch, &error, &fit.changes)) {
            std::vector<std::size_t> fittedSweeps, heldOutSweeps;
            for (std::size_t s = 0; s < recording.sweeps.size(); ++s)
                (fitted[s] ? fittedSweeps : heldOutSweeps).push_back(s);
            record.featuresFitted = ReportScore(*features, fittedSweeps, request.features);
            record.featuresHeldOut = ReportScore(*features, heldOutSweeps, request.features);
            if (!record.featuresFitted)
                record.featuresFitted = fit.featureScore;
        }
    }
    record.seed = request.seed;
    record.evaluations = request.maxEvaluations;
    record.evaluationsRun = fit.evaluations;
    record.objectiveValue = fit.objective;
    record.gammaFitted = fit.gamma;
    record.gammaHeldOut
        = heldOut.empty() ? std::nan("") : PoolComparisons(heldOut).coincidence.gamma;
    WarnAboutBounds(record, err);

    // Every value of the run, as the window saves it: the engine was set up with the options.
    const std::optional<RunSetup> whole = SetupOf(engine);
    const QByteArray document = FormatFitParameters(
        ParametersFromSetup(WithFitChanges(whole ? *whole : options.setup, fit.changes)), record);
    if (!file.Write(document.constData(), std::size_t(document.size()))) {
        const int error = file.Error() != 0 ? file.Error() : EIO;
        file.Discard();
        return Fail(err, BatchExitUsage,
                    "cannot write " + QuoteForMessage(*options.output) + ": "
                        + std::strerror(error));
    }
    if (!file.Commit(message))
        return Fail(err, BatchExitUsage, message);

    Options rowsOptions = options;
    rowsOptions.output.reset();
    Output rows(rowsOptions, out);
    if (!rows.Open(message))
        return Fail(err, BatchExitUsage, message);
    return WriteComparison(recording, run, &fitted, rows, err);
}

// An --output that names a file the run reads (the same file, by any name or link) would
// replace its own input: refused before anything runs.
void RefuseOutputOverInput(const Options &options)
{
    if (!options.output || *options.output == "-")
        return;
    struct stat target = {};
    if (stat(options.output->c_str(), &target) != 0 || !S_ISREG(target.st_mode))
        return;
    const std::pair<const std::optional<std::string> *, const char *> inputs[]
        = {{&options.compare, "--compare"},
           {&options.fit, "--fit"},
           {&options.params, "--params"},
           {&options.protocol, "--protocol"}};
    for (const auto &[name, option] : inputs) {
        struct stat input = {};
        if (*name && stat((*name)->c_str(), &input) == 0 && input.st_dev == target.st_dev
            && input.st_ino == target.st_ino)
            throw UsageError("--output " + QuoteForMessage(*options.output) + " is the file "
                             + option + " reads: write to another file");
    }
}

int Run(const Options &options, std::ostream &out, std::ostream &err)
{
    RefuseOutputOverInput(options);
    TimerOnlyView control;
    RunEngine engine(control);
    // Set up as the window sets itself up: its creation, then the type as its menu item loads
    // it, then the options.
    if (!ApplyRunSetup(engine, options.setup))
        throw UsageError("--window " + options.windowText + ": expected MIN:MAX with 1 <= MIN "
                         + "<= MAX <= " + std::to_string(engine.window.Max) + " (the time base)");
    if (!options.fi)
        WarnAboutSettings(options, engine, err);
    const std::optional<Recording> recording = options.compare
        ? std::optional<Recording>(ReadComparedRecording(*options.compare, "--compare"))
        : std::nullopt;
    if (options.fit) {
        const Recording fitted = ReadComparedRecording(*options.fit, "--fit");
        const FitRequest request = FitRequestOf(options, fitted);
        return RunFit(options, engine, fitted, request, out, err);
    }

    // Only now, with every argument accepted, is the output opened.
    Output output(options, out);
    std::string message;
    if (!output.Open(message))
        return Fail(err, BatchExitUsage, message);
    if (options.features)
        return WriteFeatures(options, recording ? &*recording : nullptr, output, err);
    if (recording)
        return WriteComparison(*recording, CompareSweeps(options, *recording, nullptr, "--compare"),
                               nullptr, output, err);
    return options.fi ? RunFiCurve(options, output, err) : RunSamples(options, engine, output, err);
}

} // namespace

int RunBatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    try {
        Options options;
        switch (ParseArguments(args, options)) {
        case Request::Help:
            out << HelpText;
            // flush() returns the stream, which tests false once a write has failed, so lost help
            // text does not end in BatchExitOk.
            return out.flush() ? BatchExitOk : BatchExitUsage;
        case Request::Version:
            // The literals are joined at compile time, so the macro must expand to a string
            // literal.
            out << "spikarium " SPIKARIUM_VERSION "\n";
            return out.flush() ? BatchExitOk : BatchExitUsage;
        case Request::Run:
            break;
        }
        return Run(options, out, err);
    } catch (const UsageError &error) {
        // Handlers are tried in order; this one stands before the general one so that usage errors
        // keep their own exit code.
        return Fail(err, BatchExitUsage, error.what());
    } catch (const std::exception &error) {
        // Other standard exceptions, such as std::bad_alloc, end as one error line and exit code
        // 1.
        return Fail(err, 1, error.what());
    }
}
