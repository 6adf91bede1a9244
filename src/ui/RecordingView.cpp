// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingView.h"

#include "BookModel.h"
#include "FeatureModel.h"
#include "RecordedProtocol.h"
#include "RecordingChooser.h"
#include "RecordingReader.h"
#include "RecordingRun.h"
#include "RunEngine.h"
#include "RunHost.h"
#include "RunSetup.h"
#include "SweepOverlay.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointF>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

std::function<void(const QString &, const QString &)> RecordingView::MessageHook;

namespace {

// More points than this in one recorded sweep are drawn as each stretch's lowest and highest
// value (in their order): the chart is never wider than a few thousand pixels, and spikes keep
// their peaks.
constexpr std::size_t MaxOverlayPoints = 20000;

std::vector<QPointF> OverlayPoints(const RecordedSweep &sweep)
{
    std::vector<QPointF> points;
    const std::size_t n = sweep.voltageMv.size();
    const auto at = [&](std::size_t i) {
        return QPointF(double(i) * sweep.intervalMs, double(sweep.voltageMv[i]));
    };
    if (n <= MaxOverlayPoints) {
        points.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            points.push_back(at(i));
        return points;
    }
    const std::size_t buckets = MaxOverlayPoints / 2;
    points.reserve(MaxOverlayPoints);
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t from = n * b / buckets, to = n * (b + 1) / buckets;
        if (from >= to)
            continue;
        std::size_t lo = from, hi = from;
        for (std::size_t i = from; i < to; ++i) {
            if (sweep.voltageMv[i] < sweep.voltageMv[lo])
                lo = i;
            if (sweep.voltageMv[i] > sweep.voltageMv[hi])
                hi = i;
        }
        points.push_back(at(std::min(lo, hi)));
        if (lo != hi)
            points.push_back(at(std::max(lo, hi)));
    }
    return points;
}

} // namespace

struct RecordingView::ReadJob
{
    QString path;
    std::atomic<bool> cancel {false};
    std::atomic<int> permille {0};
    RecordingReadResult result;
};

RecordingView::RecordingView(const RunHost &host, SweepOverlay &overlay, QObject *parent)
    : QObject(parent)
    , host(host)
    , overlay(overlay)
{
    setObjectName(QStringLiteral("RecordingView"));
}

RecordingView::~RecordingView()
{
    CancelRead();
}

bool RecordingView::IsRecordingPath(const QString &path)
{
    if (QFileInfo(path).suffix().startsWith(QStringLiteral("spikarium"), Qt::CaseInsensitive))
        return false;
    // A parameter file under another name is JSON: its first visible character is '{'. No
    // recording format starts so (ABF, HDF5, ATF and libbiosig's formats have signatures; a CSV
    // recording starts with its header).
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // the reader names the problem
    QByteArray head = file.read(256);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    return !head.trimmed().startsWith('{');
}

void RecordingView::Open(const QString &path)
{
    CancelRead();
    auto job = std::make_shared<ReadJob>();
    job->path = path;
    readJob = job;
    readThread = QThread::create([job] {
        job->result
            = ReadRecording(QFile::encodeName(job->path).toStdString(), [job](double fraction) {
                  job->permille = int(std::clamp(fraction, 0.0, 1.0) * 1000);
                  return !job->cancel.load();
              });
    });
    readThread->setObjectName(QStringLiteral("thrRecordingRead"));

    // Shown only when the read takes longer than a moment; the window goes on running and
    // repainting behind it.
    progress = new QProgressDialog(tr("Reading %1…").arg(QFileInfo(path).fileName()), tr("Cancel"),
                                   0, 1000, host.window);
    progress->setObjectName(QStringLiteral("dlgRecordingProgress"));
    progress->setWindowTitle(tr("Spikarium: Open Recording"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(400);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, [job] { job->cancel = true; });
    auto *poll = new QTimer(progress);
    poll->setInterval(100);
    connect(poll, &QTimer::timeout, progress, [this, job] {
        if (!progress)
            return;
        // Cancel by the button (the signal) or by the dialog's own cancel (Escape).
        if (progress->wasCanceled())
            job->cancel = true;
        if (!job->cancel)
            progress->setValue(std::min(999, job->permille.load()));
    });
    poll->start();

    connect(readThread, &QThread::finished, this, [this, job] {
        if (job != readJob)
            return; // cancelled and replaced; CancelRead cleaned it up
        ReadFinished(job);
    });
    readThread->start();
}

void RecordingView::CancelRead()
{
    if (!readThread)
        return;
    readJob->cancel = true;
    readThread->wait();
    delete readThread;
    readThread = nullptr;
    readJob.reset();
    delete progress;
    progress = nullptr;
}

void RecordingView::ReadFinished(const std::shared_ptr<ReadJob> &job)
{
    readThread->deleteLater();
    readThread = nullptr;
    readJob.reset();
    delete progress;
    progress = nullptr;

    if (job->cancel) {
        host.Status(tr("Reading %1 cancelled").arg(QFileInfo(job->path).fileName()));
        return;
    }
    if (!job->result.file) {
        Message(QString::fromStdString(job->result.error));
        return;
    }
    auto *chooser = new RecordingChooser(QFileInfo(job->path).fileName(),
                                         std::move(*job->result.file), host.window);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QDialog::accepted, this, [this, chooser] { Chosen(chooser); });
    chooser->open();
}

void RecordingView::Chosen(RecordingChooser *chooser)
{
    if (std::optional<Recording> recording = chooser->TakeSelected())
        Show(chooser->FileName(), std::move(*recording));
}

void RecordingView::Message(const QString &text)
{
    const QString title = tr("Spikarium: Open Recording");
    if (MessageHook) {
        MessageHook(title, text);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, host.window);
    box->setObjectName(QStringLiteral("msgRecording"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool RecordingView::Show(const QString &newName, Recording newRecording)
{
    if (newRecording.sweeps.empty()) {
        Message(tr("'%1': no sweep chosen").arg(newName));
        return false;
    }
    RunEngine &engine = host.engine;
    // A model that does not count its current in pA (the features') gives way to the book's,
    // loaded below once the recording is known to be shown.
    const bool toBook = !engine.InForce().CurrentInPicoamperes();
    const double step = toBook ? BookDt : engine.StepLength();

    // What drives the model: the step family of all the chosen sweeps, else the first chosen
    // sweep's waveform; without a stimulus the protocol stays as it is.
    std::optional<Protocol> protocol;
    bool family = false;
    QString status;
    if (!newRecording.stimulusChannel.empty()) {
        if (std::optional<Protocol> p = StepFamilyProtocol(newRecording)) {
            protocol = std::move(p);
            family = true;
        } else {
            std::string error;
            protocol = WaveformProtocol(newRecording.sweeps.front(), step, &error);
            if (!protocol) {
                Message(tr("'%1': the recorded stimulus cannot drive the model: %2")
                            .arg(newName, QString::fromStdString(error)));
                return false;
            }
        }
    }

    QString modelNote;
    if (toBook) {
        host.ChooseKind(ModelKind::Book);
        // A placeholder in the caption defers the menu's load; the recording cannot wait.
        if (!engine.InForce().CurrentInPicoamperes())
            engine.LoadBookType(*FindBookType("RS"));
        const BookType *type = engine.LoadedBookType();
        modelNote = tr(" (the book's model, %1: the features' model does not count in pA)")
                        .arg(QString::fromUtf8(type ? type->code : "RS"));
    }
    // The stimulus to bring back on Close: the one in force now, unless that is the drive of the
    // recording this one replaces.
    if (!recording || !drive || engine.NextProtocol() != *drive)
        before = engine.NextProtocol();

    recording = std::move(newRecording);
    name = newName;
    drive = protocol;
    stepFamily = family;
    shown = 0;
    modelTraces.assign(recording->sweeps.size(), {});
    trace.clear();
    sweepWhole = false;

    // The time base follows the sweep (the longest of a family), in whole ms within the bar's
    // range; the protocol is applied at once and the run starts over, from family sweep 0.
    double longest = 0;
    for (const RecordedSweep &sweep : recording->sweeps)
        longest = std::max(longest, sweep.DurationMs());
    RunSetup setup;
    setup.timeBase = std::clamp(int(std::ceil(longest - 1e-9)), 100, 3000);
    setup.protocol = drive;
    ApplyRunChanges(engine, setup);
    if (drive && engine.ActiveProtocol() != *drive)
        engine.SetProtocol(*drive); // the bar's rules refused part of the set-up

    std::vector<std::vector<QPointF>> sweeps;
    sweeps.reserve(recording->sweeps.size());
    for (const RecordedSweep &sweep : recording->sweeps)
        sweeps.push_back(OverlayPoints(sweep));
    overlay.SetRecording(name, std::move(sweeps), 0, stepFamily);
    engine.StartRun();

    if (!drive)
        status = tr("%1: no recorded stimulus; set the protocol by hand (Stimulus…)").arg(name);
    else if (stepFamily)
        status = tr("%1: its step family drives the model, %2 sweeps")
                     .arg(name)
                     .arg(recording->sweeps.size());
    else
        status = tr("%1: sweep %2's recorded current drives the model")
                     .arg(name)
                     .arg(recording->sweeps.front().number);
    status += modelNote;
    if (longest > 3000.0 + 1e-9)
        status += tr(" (longer than the longest time base, 3000 ms: its end is not shown)");
    host.Status(status);
    emit RecordingChanged();
    return true;
}

void RecordingView::Close()
{
    if (!recording)
        return;
    RunEngine &engine = host.engine;
    std::optional<Protocol> restore;
    if (drive && before && engine.NextProtocol() == *drive)
        restore = std::move(before);
    recording.reset();
    name.clear();
    drive.reset();
    before.reset();
    stepFamily = false;
    modelTraces.clear();
    trace.clear();
    overlay.ClearRecording();
    if (restore)
        engine.SetProtocol(*restore); // the controls follow it again
    host.Status(tr("Recording closed"));
    emit RecordingChanged();
}

int RecordingView::ShownSweep() const
{
    return recording ? overlay.RecordingSweepShown() : -1;
}

void RecordingView::ChooseSweep(int sweep)
{
    if (!recording)
        return;
    overlay.ShowRecordingSweep(sweep);
    if (stepFamily || !drive || sweep < 0 || std::size_t(sweep) >= recording->sweeps.size()
        || sweep == shown)
        return;
    std::string error;
    RunEngine &engine = host.engine;
    std::optional<Protocol> waveform
        = WaveformProtocol(recording->sweeps[std::size_t(sweep)], engine.StepLength(), &error);
    if (!waveform) {
        Message(tr("'%1': sweep %2's recorded current cannot drive the model: %3")
                    .arg(name)
                    .arg(recording->sweeps[std::size_t(sweep)].number)
                    .arg(QString::fromStdString(error)));
        return;
    }
    shown = sweep;
    drive = std::move(waveform);
    engine.SetProtocol(*drive);
    engine.StartRun();
    host.Status(tr("%1: sweep %2's recorded current drives the model")
                    .arg(name)
                    .arg(recording->sweeps[std::size_t(sweep)].number));
}

const std::vector<float> &RecordingView::ModelTrace(std::size_t i) const
{
    static const std::vector<float> none;
    return i < modelTraces.size() ? modelTraces[i] : none;
}

void RecordingView::OnRunStart()
{
    trace.clear();
    sweepWhole = true;
}

void RecordingView::OnSample(const Sample &s)
{
    if (!recording || !drive)
        return;
    const RunEngine &engine = host.engine;
    if (trace.empty()) {
        // A sweep starts: the model's step and peak as the batch comparison takes them, and
        // whether the recording's own stimulus drives it (the protocol in force at a sweep's
        // first sample is the sweep's).
        modelStep = engine.StepLength();
        peak = std::max(0.0f, engine.SpikePeak());
        sweepOwn = engine.ActiveProtocol() == *drive;
        sweepIndex = stepFamily ? std::size_t(s.sweep) : std::size_t(shown);
    }
    trace.push_back(s.spike ? std::max(peak, s.v) : s.v);
    if (!s.sweepEnd)
        return;
    if (sweepWhole && sweepOwn && sweepIndex < modelTraces.size()) {
        modelTraces[sweepIndex].swap(trace);
        emit ModelSweepEnded();
    }
    trace.clear();
    sweepWhole = true;
}

std::optional<RecordingView::HeadlessSettings> RecordingView::Headless() const
{
    if (!recording)
        return std::nullopt;
    const RunEngine &engine = host.engine;
    std::optional<RunSetup> setup = SetupOf(engine);
    if (!setup)
        return std::nullopt;
    HeadlessSettings settings;
    // The recording's own stimulus unless the user put another in force.
    settings.protocolGiven = !(drive && engine.NextProtocol() == *drive);
    if (settings.protocolGiven && !setup->protocol)
        setup->protocol = engine.NextProtocol();
    settings.setup = std::move(*setup);
    return settings;
}

RecordingView::Comparison RecordingView::CompareHeadless(const Recording &recording,
                                                         const HeadlessSettings &settings,
                                                         QString *error,
                                                         const std::atomic<bool> *cancel)
{
    Comparison result;
    std::string why;
    const std::optional<RecordingDrive> drive
        = DriveRecording(settings.setup, recording, settings.protocolGiven, &why);
    result.sweeps.resize(recording.sweeps.size());
    if (!drive) {
        if (error)
            *error = QString::fromStdString(why);
        return result;
    }
    std::vector<SweepComparison> compared;
    for (std::size_t s = 0; s < recording.sweeps.size() && s < drive->sweeps.size(); ++s) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        const ModelSweep model = RunDrivenSweep(drive->sweeps[s]);
        if (model.diverged) {
            if (error)
                *error = tr("the model diverged in sweep %1 at %2 ms")
                             .arg(recording.sweeps[s].number)
                             .arg(model.divergedAtMs);
            break;
        }
        result.sweeps[s] = CompareDrivenSweep(recording.sweeps[s], model, drive->stepMs);
        compared.push_back(*result.sweeps[s]);
    }
    if (!compared.empty())
        result.pooled = PoolComparisons(compared);
    return result;
}

RecordingView::Comparison RecordingView::Compare() const
{
    Comparison result;
    if (!recording)
        return result;
    std::vector<SweepComparison> compared;
    for (std::size_t i = 0; i < recording->sweeps.size(); ++i) {
        const std::vector<float> &model = ModelTrace(i);
        if (model.empty()) {
            result.sweeps.emplace_back();
            continue;
        }
        const RecordedSweep &sweep = recording->sweeps[i];
        const TraceView recorded {0, sweep.intervalMs, sweep.voltageMv.data(),
                                  sweep.voltageMv.size()};
        const TraceView run {0, modelStep, model.data(), model.size()};
        result.sweeps.push_back(CompareSweep(recorded, run));
        compared.push_back(*result.sweeps.back());
    }
    if (!compared.empty())
        result.pooled = PoolComparisons(compared);
    return result;
}
