// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RunSetup.h"
#include "Sample.h"

#include <QObject>
#include <QPointF>
#include <QRgb>
#include <QString>

#include <deque>
#include <vector>

class LayerChart;
class QTimer;
class RunEngine;

// The sweeps that stay on the chart's membrane layer: while a family runs, each of its finished
// sweeps, in its own colour of one sequential palette, until the family starts over (its sweep 0
// begins again); and up to MaxKept sweeps the user kept, in grey, each labelled with what differs
// between its settings and the present ones. The chart's legend names them.
//
// A listener of the run: a tick costs it one point added to the sweep in progress. The chart's
// backdrop is replaced only when what it shows changes (a family sweep ended, a sweep was kept or
// cleared, the present settings changed a kept sweep's label), never by a tick; with a protocol
// of one sweep and nothing kept it never touches the chart. While sweeps are kept, a 4 Hz timer
// compares their labels with the present settings, so a change of type or bar shows in the legend
// within a quarter second rather than at the sweep's end.
class SweepOverlay : public QObject, public SampleListener
{
    Q_OBJECT

public:
    static constexpr int MaxKept = 10;
    static constexpr int Layer = 1; // the membrane potential's

    SweepOverlay(RunEngine &engine, LayerChart &chart, QObject *parent = nullptr);

    void OnRunStart() override;
    void OnSample(const Sample &sample) override;

    // Pins the last complete sweep; false when no sweep has ended yet. The eleventh pushes out the
    // oldest.
    bool KeepSweep();
    void ClearKeptSweeps();
    int KeptCount() const { return static_cast<int>(kept.size()); }
    int FamilyCount() const { return static_cast<int>(family.size()); }
    // The family sweeps shown, in the order they ran.
    std::vector<int> FamilySweeps() const;

    // A recording's sweeps (in the membrane layer's world: sweep time in ms, mV) drawn over the
    // rest in black, with label as their legend entry. Sweep `shown` is on show; with
    // followFamily the sweep on show follows the family sweep the run starts (sweep n of the
    // family shows recorded sweep n, where there is one). An empty list removes it.
    void SetRecording(const QString &label, std::vector<std::vector<QPointF>> sweeps, int shown,
                      bool followFamily);
    void ClearRecording();
    // Which recorded sweep is on show: one (it no longer follows the family), all of them at
    // once (AllRecordingSweeps, drawn over each other), or the family's again (FollowFamily).
    static constexpr int AllRecordingSweeps = -1;
    static constexpr int FollowFamily = -2;
    void ShowRecordingSweep(int sweep);
    bool RecordingShowsAll() const { return recordingAll; }
    bool HasRecording() const { return !recordingSweeps.empty(); }
    int RecordingSweepShown() const { return recordingShown; }
    static constexpr QRgb RecordingColor = 0xff000000; // black

    // Colour n of a palette of count colours, dark violet through blue and green toward yellow.
    static QRgb FamilyColor(int n, int count);
    static QRgb KeptColor(int age); // 0 the newest (darkest)

private:
    struct Recorded
    {
        std::vector<QPointF> points;
        int sweep = 0;
        QString label; // family sweeps: the legend's text
        RunSetup setup; // kept sweeps: the settings the sweep ran with
    };

    // Hands the chart its new backdrop; with onlyIfLabelsChanged, only when a kept sweep's label
    // is not what the chart shows.
    void Publish(bool onlyIfLabelsChanged = false);

    RunEngine &engine;
    LayerChart &chart;
    std::vector<QPointF> progress; // the sweep in progress
    QString progressLabel;
    int familySize = 1; // of the protocol the sweep in progress runs
    bool sweepStarting = true;
    bool haveComplete = false;
    Recorded complete; // the last complete sweep
    std::vector<Recorded> family;
    std::deque<Recorded> kept; // oldest first
    std::vector<QString> keptLabels; // as last published
    bool published = false; // the chart shows a backdrop of ours
    std::vector<std::vector<QPointF>> recordingSweeps;
    QString recordingLabel;
    int recordingShown = 0;
    bool recordingFollowsFamily = false;
    bool recordingAll = false;
    QTimer *tmrLabels = nullptr;
};
