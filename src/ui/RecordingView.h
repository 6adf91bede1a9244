// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Protocol.h"
#include "Recording.h"
#include "RecordingComparison.h"
#include "RunSetup.h"
#include "Sample.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QProgressDialog;
class QThread;
class RecordingChooser;
struct RunHost;
class SweepOverlay;

// The recording open in the window, from the file to the chart.
//
// Open reads the file off the GUI thread (a progress dialog appears when it takes a while, with
// Cancel), then shows the chooser (RecordingChooser, non-blocking); its OK shows the recording:
// the recorded stimulus becomes the protocol (RecordedProtocol: a step family, else the first
// chosen sweep's waveform), the time base follows the sweep's duration, the run starts again, and
// the recorded potential goes on the chart's potential layer through the sweep overlay. A file
// that cannot be read gives one message naming it and what is wrong, and changes nothing.
// A recording is held against a model whose current is in pA: shown while the features' model
// (which counts in units of its own) is in force, it loads the book's model first. Close brings
// back the stimulus that was in force before, unless another one has been set meanwhile.
//
// As a listener of the run it keeps the model's potential of every sweep it sees whole while the
// recording's protocol is in force: exactly the trace the chart draws (a spike drawn at the
// peak), one per recorded sweep (the family sweep n of a step family is recorded sweep n; a
// waveform drives the sweep on show). Compare holds them against the recording.
class RecordingView : public QObject, public SampleListener
{
    Q_OBJECT

public:
    RecordingView(const RunHost &host, SweepOverlay &overlay, QObject *parent = nullptr);
    ~RecordingView() override;

    // Whether the window should open path as a recording rather than as a parameter file
    // (".spikarium*" files and JSON text are parameter files; everything else is a recording).
    static bool IsRecordingPath(const QString &path);

    // Starts reading; a read under way is cancelled first.
    void Open(const QString &path);
    bool Reading() const { return readThread != nullptr; }
    // Shows a recording read and chosen already (what the chooser's OK does). False, with
    // nothing changed, when it holds no sweep or its stimulus cannot drive the model (the
    // message says why).
    bool Show(const QString &name, Recording recording);
    void Close();

    const Recording *Current() const { return recording ? &*recording : nullptr; }
    QString Name() const { return name; }
    // The recorded sweep on the chart (an index into Current()->sweeps).
    int ShownSweep() const;
    // Chooses the recorded sweep drawn over the model: an index, SweepOverlay::AllRecordingSweeps
    // (all of them over each other) or SweepOverlay::FollowFamily (the family's sweep on show,
    // as a recording opens). A recording whose sweeps each drive the model with their own
    // current (no step family) runs the sweep chosen.
    void ChooseSweep(int sweep);
    // Whether the recorded stimulus drives the model (otherwise the user sets the protocol).
    bool DrivesModel() const { return drive.has_value(); }
    bool StepFamily() const { return stepFamily; }

    // The model's trace of recorded sweep i as last run (from t = 0, ModelStepMs apart), empty
    // before the run reached its end.
    const std::vector<float> &ModelTrace(std::size_t i) const;
    double ModelStepMs() const { return modelStep; }

    struct Comparison
    {
        // One per recorded sweep; nullopt where the model has not run it yet.
        std::vector<std::optional<SweepComparison>> sweeps;
        std::optional<SweepComparison> pooled; // over the sweeps compared
    };
    Comparison Compare() const;

    // What a comparison with every sweep at once runs, as --compare runs it: the run's set-up and
    // whether its stimulus is the user's (the recording's own otherwise). None without a
    // recording or a loaded type.
    struct HeadlessSettings
    {
        RunSetup setup;
        bool protocolGiven = false;
    };
    std::optional<HeadlessSettings> Headless() const;
    // Every sweep run on a headless engine and compared (RecordingRun), on the calling thread;
    // a sweep after one that diverged, or not reached before cancel was set, is nullopt. error
    // says why nothing could run.
    static Comparison CompareHeadless(const Recording &recording, const HeadlessSettings &settings,
                                      QString *error = nullptr,
                                      const std::atomic<bool> *cancel = nullptr);

    // Where messages go: a dialog unless a test sets this (title, text).
    static std::function<void(const QString &, const QString &)> MessageHook;

    void OnRunStart() override;
    void OnSample(const Sample &sample) override;

signals:
    // A recording was shown or closed.
    void RecordingChanged();
    // The model finished a sweep of the recording.
    void ModelSweepEnded();

private:
    struct ReadJob;
    void ReadFinished(const std::shared_ptr<ReadJob> &job);
    void Chosen(RecordingChooser *chooser);
    void Message(const QString &text);
    void CancelRead();

    const RunHost &host;
    SweepOverlay &overlay;
    std::optional<Recording> recording;
    QString name;
    std::optional<Protocol> drive; // the protocol the recording drives the model with
    std::optional<Protocol> before; // the one in force before drive was set
    bool stepFamily = false;
    int shown = 0;

    // The model's traces
    std::vector<std::vector<float>> modelTraces;
    std::vector<float> trace; // the sweep in progress
    bool sweepWhole = false; // the sweep in progress was seen from its start
    bool sweepOwn = false; // and runs the recording's stimulus
    std::size_t sweepIndex = 0; // the recorded sweep it runs
    double modelStep = 1;
    float peak = 30;

    // Reading
    QThread *readThread = nullptr;
    std::shared_ptr<ReadJob> readJob;
    QProgressDialog *progress = nullptr;
};
