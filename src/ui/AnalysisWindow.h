// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FamilyRun.h"
#include "FamilyStatistics.h"
#include "FiCurve.h"
#include "RunEngine.h"
#include "RunSetup.h"
#include "RunStatistics.h"

#include <QMainWindow>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QCPItemStraightLine;
class QCustomPlot;
class QGroupBox;
class QLabel;
class QMenu;
class QTableWidget;
class QThread;
class QTimer;
class CellFeaturesSection;
class RecordingSection;
class QAction;
class RunEngine;
struct RunHost;

// The Analysis window: what the running neuron does, measured. A separate, non-modal window of
// the main window, made on first request and kept (hidden when closed) for the program's life.
//
// Spikes: the statistics of the last complete sweep and of the sweep in progress, and the
// instantaneous rate (1000 / ISI) of the last complete sweep. They come from a RunStatistics that
// listens to the main window's run engine while this window is shown (O(1) per tick) and are
// read out by a 4 Hz timer, so the run's tick pays nothing for the tables and plots.
//
// f–I curve: under a stimulus that follows the current slider, the batch run of each of
// FiPointCount() currents over the type's current range, with the present settings, computed on
// all cores off the GUI thread. Under one that does not (a family of fixed steps, a recording's
// stimulus, a feature's), the slider does not drive the run and the window says so: the curve is
// then the stimulus's own sweeps, each its mean current while on against its rate (FamilyRun). The
// 4 Hz timer compares the settings (all but the current) with those of the curve; a change marks
// the curve stale at once (greyed, "Recomputing…") and starts a new computation 300 ms after the
// last change; a computation whose settings went stale is cancelled. The present current is a
// marker that moves without recomputing.
//
// Phase plane: the fixed points of the step's map for the present current and the current at
// which the rest point is lost, beside the f–I curve's rheobase; and the "Show Nullclines" action
// of the chart's context menu.
//
// Family: every sweep of the family in force, computed at once on headless engines (FamilyRun),
// each the live run's sweep of the same number, while the chart goes on live.
//
// Every table and the f–I curve can be copied (Ctrl+C where it has the focus, or its context
// menu) as tab-separated text and saved as CSV (the context menu, the File menu).
//
// The window stops listening while hidden; shown again it starts its statistics afresh.
class TfrmAnalysis : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int DefaultFiPoints = 50;
    static constexpr int RefreshMs = 250; // the read-out timer: 4 Hz
    static constexpr int FiDebounceMs = 300;

    // showNullclines: the chart menu's "Show Nullclines", which the window shows too.
    TfrmAnalysis(const RunHost &host, QAction *showNullclines, QWidget *parent = nullptr);
    ~TfrmAnalysis() override;

    QMenu *FileMenu() const { return mnuAnalysisFile; }

    // What the window shows, for tests and tools.
    const RunStatistics &LiveStatistics() const { return live.stats; }
    // The sweeps of the running family that ended while the window was shown.
    const FamilyStatistics &FamilySweepStatistics() const { return live.family; }
    static QStringList FamilyColumns();
    // The texts of one column of the statistics table, row by row, as shown for stats.
    static QStringList StatTexts(const SpikeStats &stats);
    static QStringList StatNames();
    // The f–I curve on show and whether it belongs to the present settings (false while one is
    // being computed or none exists yet).
    const std::vector<FiPoint> &FiCurve() const { return fiShown; }
    bool FiUpToDate() const;
    int FiPointCount() const { return fiCount; }
    // The lowest current of the curve's grid with a spike (pA); none without a spike.
    static std::optional<float> Rheobase(const std::vector<FiPoint> &curve);
    // Whether the curve varies the current slider (else it shows the stimulus's own sweeps).
    bool FiFollowsSlider() const;
    // Every sweep of the family in force, computed at once; whether they belong to the present
    // settings.
    const std::vector<FamilySweepResult> &FamilySweeps() const { return familyShown; }
    bool FamilyUpToDate() const;

    // What the window shows, as CSV: the f–I points (the columns of the batch mode's --fi), the
    // spike statistics of both sweeps, the family's table. Empty where there is nothing.
    QString FiCsv() const;
    QString SpikesCsv() const;
    QString FamilyCsv() const;

public slots:
    // What the 4 Hz timer does: reads the statistics out, checks the f–I settings, moves the
    // current marker, updates the fixed points.
    void Refresh();

signals:
    // A computed f–I curve was put on show.
    void FiCurveShown();
    // The family's sweeps, computed for the present settings, were put on show.
    void FamilySweepsShown();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct FiSettings
    {
        RunSetup setup; // the current left out
        float minCurrent = 0;
        float maxCurrent = 0;
        int count = 0;
        bool slider = true; // the stimulus follows the current slider
        bool operator==(const FiSettings &other) const;
    };

    QGroupBox *BuildSpikes();
    QGroupBox *BuildFi();
    QGroupBox *BuildPhase();
    QGroupBox *BuildFamily();
    QCustomPlot *NewPlot(const char *name, const QString &xLabel, const QString &yLabel);
    void ApplyPalette();

    void RefreshSpikes();
    void RefreshFi();
    void RefreshPhase();
    void RefreshFamily();

    std::optional<FiSettings> PresentFiSettings() const;
    void StartFi();
    void FiDone(quint64 generation, std::vector<FiPoint> points);
    void FiThreadFinished();
    void ShowFi();
    void ShowFiStatus();
    // The present settings of the family's headless run (the current included); none without a
    // family.
    std::optional<RunSetup> PresentFamilySettings() const;
    void StartFamily();
    void FamilyDone(quint64 generation, std::vector<FamilySweepResult> results);
    void FamilyThreadFinished();
    // Whether the model in use has no units of current (the features').
    bool ModelUnits() const;

    const RunHost &host;
    QAction *actShowNullclines;
    RunEngine &engine;
    QMenu *mnuAnalysisFile = nullptr;
    QAction *sepTables = nullptr;
    QTimer *tmrRefresh = nullptr;

    // Spikes
    // The run's samples into the statistics; also tells the window when a new run starts.
    struct LiveFeed : SampleListener
    {
        explicit LiveFeed(const RunEngine &engine)
            : engine(engine)
            , step(engine.StepLength())
            , stats(step)
            , family(step)
        { }
        void OnRunStart() override
        {
            // On-times and rates count steps of the model in use: a new run may step another.
            if (engine.StepLength() != step) {
                step = engine.StepLength();
                stats = RunStatistics(step);
                family = FamilyStatistics(step);
            }
            stats.OnRunStart();
            family.OnRunStart();
            lastCurrent.reset();
            lastTime = 0;
            lastSweep = engine.FamilySweep();
            familyJoining = false;
            joinedMidSweep = false;
            ++runs;
        }
        void OnSample(const Sample &raw) override
        {
            // A feature's answer counts wherever it comes in its sweep.
            const Sample sample = CountedSample(raw, CountsWholeSweep(engine));
            stats.OnSample(sample);
            lastCurrent = sample.precise ? sample.IPrecise : double(sample.I);
            lastTime = sample.t;
            lastSweep = sample.sweep;
            // A family sweep the window joined half-way gets no row.
            if (!familyJoining)
                family.OnSample(sample);
            else if (sample.sweepEnd)
                familyJoining = false;
        }

        const RunEngine &engine;
        double step; // ms
        RunStatistics stats;
        FamilyStatistics family;
        std::optional<double> lastCurrent; // the stimulus of the last sample, none before one
        double lastTime = 0; // its sweep time, ms
        int lastSweep = 0; // its family sweep
        bool familyJoining = false;
        bool joinedMidSweep = false; // the first sweep seen started before the window listened
        std::int64_t runs = 0;
    };
    LiveFeed live;
    bool listening = false;
    std::pair<std::int64_t, std::int64_t> plotted {-1, -1}; // runs, completed sweeps
    QTableWidget *tblSpikes = nullptr;
    QCustomPlot *plotRate = nullptr;

    // f–I curve
    int fiCount = DefaultFiPoints;
    std::optional<FiSettings> fiWanted; // the present settings, as last seen
    std::optional<FiSettings> fiRunning; // those of the computation under way
    std::optional<FiSettings> fiShownSettings; // those of the curve on show
    std::vector<FiPoint> fiShown;
    std::shared_ptr<std::atomic<bool>> fiCancel;
    quint64 fiGeneration = 0;
    QThread *fiThread = nullptr;
    QTimer *tmrFiDebounce = nullptr;
    float markerCurrent = 0;
    QCustomPlot *plotFi = nullptr;
    QCPItemStraightLine *fiMarker = nullptr;
    QLabel *lblFiStatus = nullptr;
    QLabel *lblRheobase = nullptr;

    // Phase plane
    QTableWidget *tblFixedPoints = nullptr;
    QLabel *lblRestLoss = nullptr;
    QLabel *lblPhaseRheobase = nullptr;
    QCheckBox *chkShowNullclines = nullptr;
    QString phaseKey; // what the fixed-point table shows, to skip unchanged updates

    // Family: one row per sweep of the running family, and a step family's rate against its
    // level on the f–I plot.
    QGroupBox *gbFamily = nullptr;
    QTableWidget *tblFamily = nullptr;
    QLabel *lblFamilyStatus = nullptr;
    QString familyKey; // what the table shows, to skip unchanged updates
    std::optional<RunSetup> familyWanted; // the present settings, as last seen
    std::optional<RunSetup> familyRunning;
    std::optional<RunSetup> familyShownSettings;
    std::vector<FamilySweepResult> familyShown;
    std::shared_ptr<std::atomic<bool>> familyCancel;
    quint64 familyGeneration = 0;
    QThread *familyThread = nullptr;

    // Recording: the open recording against the model (RecordingSection).
    RecordingSection *gbRecording = nullptr;
    // Features: the electrophysiologist's measures, recorded and modelled (CellFeaturesSection).
    CellFeaturesSection *gbFeatures = nullptr;
};
