// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisWindow.h"

#include "CellFeaturesSection.h"
#include "PhaseGuides.h"
#include "PhasePlane.h"
#include "PlotInteraction.h"
#include "ProtocolFamily.h"
#include "RecordingSection.h"
#include "RunEngine.h"
#include "RunHost.h"
#include "TableExport.h"
#include "WindowPlacement.h"

#include <qcustomplot.h>

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Stands for a figure that does not exist, in the optional Fixed below, in fresh table cells and
// in the "last sweep" column before a sweep has been completed. It is display text only: the CSV
// methods do not use it.
const QString None = QStringLiteral("—");

// Formats for the screen with the default locale, so 12.5 may read "12,5" there. The CSV methods
// go through TableExport::Number and QString::number instead, where a decimal comma would be taken
// for a column separator.
QString Fixed(double value, int decimals)
{
    return QLocale().toString(value, 'f', decimals);
}

// A missing value becomes the dash, while a measured zero still prints as a number. The two must
// stay distinct: no first spike is not the same as a spike at 0 ms.
QString Fixed(const std::optional<double> &value, int decimals)
{
    return value ? Fixed(*value, decimals) : None;
}

// Colours of the f–I curves beside the palette's own highlight; both read on light and dark
// backgrounds.
const QColor FirstIsiColour(230, 120, 0);
const QColor LastIsiColour(0, 160, 160);

// Builds a read-only table and fills each cell with the dash, so that SetCell finds an item to
// change in tables with a fixed number of rows. With rows = 0 no items are made; RefreshFamily and
// RefreshPhase create theirs when they know how many rows they need. The table has no parent until
// the caller adds it to a layout.
QTableWidget *NewTable(const char *name, int rows, const QStringList &columns)
{
    auto *table = new QTableWidget(rows, int(columns.size()));
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(columns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < int(columns.size()); ++c) {
            auto *item = new QTableWidgetItem(None);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r, c, item);
        }
    return table;
}

// Writes only when the text differs, because the refresh timer passes the same figures again and
// again. A cell without an item is skipped, not created.
void SetCell(QTableWidget *table, int row, int column, const QString &text)
{
    QTableWidgetItem *item = table->item(row, column);
    if (item && item->text() != text)
        item->setText(text);
}

} // namespace

namespace {

// Whether a run's stimulus follows the current slider, so that an f–I curve can vary it. The
// set-ups here are the engine's (SetupOf), which carry every stimulus but the default; a cell
// type's own stimulus (a feature's) binds no control.
bool FollowsSlider(const RunSetup &setup)
{
    return setup.protocol.value_or(DefaultProtocol()).BindsSlider();
}

// The intervals of a protocol's sweep 0 where an epoch is active, within the sweep [0, T].
std::vector<EpochInterval> OnIntervals(const Protocol &protocol, const ProtocolControls &controls,
                                       double T)
{
    // Each span is clipped to the sweep first, and one that lies wholly outside it or has no
    // length is dropped. With T = 1000, spans of -50 to 20, 100 to 300, 250 to 400 and 900 to 1200
    // ms come out as 0 to 20, 100 to 400 and 900 to 1000.
    std::vector<EpochInterval> spans;
    for (const Epoch &e : protocol.epochs) {
        EpochInterval span = EpochSpan(e, 0, controls);
        span.start = std::max(span.start, 0.0);
        span.end = std::min(span.end, T);
        if (span.start < span.end)
            spans.push_back(span);
    }
    // The merge below compares a span only with the last merged one, which is enough only when the
    // spans come in order of their start.
    std::sort(spans.begin(), spans.end(),
              [](const EpochInterval &a, const EpochInterval &b) { return a.start < b.start; });
    std::vector<EpochInterval> merged;
    // Touching spans join as well as overlapping ones (100 to 200 and 200 to 300 give 100 to 300),
    // so a current carried on by the next epoch reads as one on-time. The max keeps the longer end
    // when a span lies inside the one before it.
    for (const EpochInterval &span : spans) {
        if (!merged.empty() && span.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, span.end);
        else
            merged.push_back(span);
    }
    return merged;
}

// Words the on-times for the status line. At most three spans are written out, and a fourth or
// later one is shown by an ellipsis, so that a long pulse train does not flood the label. Format
// 'g' with six digits drops trailing zeros: 100 ms reads "100", 12.5 ms keeps its decimal.
QString OnTimesText(const std::vector<EpochInterval> &on)
{
    const auto ms = [](double t) { return QLocale().toString(t, 'g', 6); };
    if (on.empty())
        return QObject::tr("no current on");
    if (on.size() == 1)
        return QObject::tr("current on from %1 to %2 ms").arg(ms(on[0].start), ms(on[0].end));
    QStringList parts;
    for (std::size_t i = 0; i < on.size() && i < 3; ++i)
        parts << ms(on[i].start) + QStringLiteral("–") + ms(on[i].end);
    if (on.size() > 3)
        parts << QStringLiteral("…");
    return QObject::tr("current on at %1 ms").arg(parts.join(QStringLiteral(", ")));
}

} // namespace

// Decides whether a curve still belongs to the present settings. PresentFiSettings clears the
// setup's current before the comparison, so the slider's position takes no part. For a stimulus
// that ignores the slider it also leaves range and count at their defaults, so that they compare
// equal.
bool TfrmAnalysis::FiSettings::operator==(const FiSettings &other) const
{
    return SameRun(setup, other.setup) && minCurrent == other.minCurrent
        && maxCurrent == other.maxCurrent && count == other.count && slider == other.slider;
}

// Builds the whole window but starts nothing: the refresh timer and the engine listener wait for
// showEvent. The order matters. The File menu and its second separator must exist before the Build
// methods, which hand them to TableExport, and every plot must exist before ApplyPalette. The
// engine is used up to the destructor, so it has to outlive the window.
TfrmAnalysis::TfrmAnalysis(const RunHost &host, QAction *showNullclines, QWidget *parent)
    : QMainWindow(parent)
    , host(host)
    , actShowNullclines(showNullclines)
    , engine(host.engine)
    , live(host.engine)
{
    setObjectName(QStringLiteral("frmAnalysis"));
    setWindowTitle(QStringLiteral("Spikarium: Analysis"));
    // Its own window on the desktop, although the main window owns it.
    setWindowFlag(Qt::Window);
    // Qt quits when the last visible window with this attribute is closed. Without it, an analysis
    // window left open does not keep the program running after the main window has gone.
    setAttribute(Qt::WA_QuitOnClose, false);

    mnuAnalysisFile = menuBar()->addMenu(tr("&File"));
    mnuAnalysisFile->setObjectName(QStringLiteral("mnuAnalysisFile"));
    // The sections' "Save … as CSV" go between these two.
    mnuAnalysisFile->addSeparator();
    sepTables = mnuAnalysisFile->addSeparator();
    QAction *close = mnuAnalysisFile->addAction(tr("&Close"), this, &QWidget::close);
    close->setObjectName(QStringLiteral("actAnalysisClose"));
    close->setShortcut(QKeySequence::Close);

    auto *central = new QWidget(this);
    auto *grid = new QGridLayout(central);
    grid->addWidget(BuildSpikes(), 0, 0);
    grid->addWidget(BuildFi(), 0, 1);
    grid->addWidget(BuildPhase(), 1, 0, 1, 2);
    grid->addWidget(BuildFamily(), 2, 0, 1, 2);
    gbRecording = new RecordingSection(*host.recordings, central);
    gbRecording->AddSaveTo(mnuAnalysisFile, sepTables);
    grid->addWidget(gbRecording, 3, 0, 1, 2);
    gbFeatures = new CellFeaturesSection(host.engine, *host.recordings, central);
    grid->addWidget(gbFeatures, 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 5);
    grid->setRowStretch(1, 2);
    setCentralWidget(WindowPlacement::Scrolled(central));
    // Needs plotRate, plotFi and fiMarker, hence its place after the Build calls. Through ShowFi
    // it also gives the rheobase and status labels their first text, before any curve has been
    // computed.
    ApplyPalette();

    tmrRefresh = new QTimer(this);
    tmrRefresh->setObjectName(QStringLiteral("tmrAnalysisRefresh"));
    tmrRefresh->setInterval(RefreshMs);
    connect(tmrRefresh, &QTimer::timeout, this, &TfrmAnalysis::Refresh);

    tmrFiDebounce = new QTimer(this);
    tmrFiDebounce->setObjectName(QStringLiteral("tmrFiDebounce"));
    // Single shot, and restarted by RefreshFi at every change, so StartFi runs once the settings
    // have rested for FiDebounceMs instead of at each step of a dragged slider.
    tmrFiDebounce->setSingleShot(true);
    tmrFiDebounce->setInterval(FiDebounceMs);
    connect(tmrFiDebounce, &QTimer::timeout, this, &TfrmAnalysis::StartFi);

    WindowPlacement::Manage(this, QSize(1000, 720));
}

// Stops listening first, so that the engine keeps no pointer to live. Both workers capture this,
// and Qt does not allow a running QThread to be destroyed, so each is told to cancel and then
// waited for. The wait lasts until the computation notices its flag. Results already queued for
// the window are dropped by Qt together with it.
TfrmAnalysis::~TfrmAnalysis()
{
    if (listening)
        engine.RemoveListener(&live);
    if (fiThread) {
        fiCancel->store(true);
        fiThread->wait();
    }
    if (familyThread) {
        familyCancel->store(true);
        familyThread->wait();
    }
}

// ---------------------------------------------------------------------------------------------
// Building

QCustomPlot *TfrmAnalysis::NewPlot(const char *name, const QString &xLabel, const QString &yLabel)
{
    auto *plot = new QCustomPlot;
    plot->setObjectName(QLatin1String(name));
    plot->setMinimumSize(300, 200);
    // Cleared before ZoomAndPan is called, so that whatever that sets up is left standing.
    plot->setInteractions(QCP::Interactions());
    plot->xAxis->setLabel(xLabel);
    plot->yAxis->setLabel(yLabel);
    plot->legend->setVisible(true);
    PlotInteraction::LegendAbove(plot);
    PlotInteraction::ZoomAndPan(plot);
    return plot;
}

// The row headers come from StatNames and the figures from StatTexts, matched only by position.
// Graph 0 of plotRate is the single curve, which RefreshSpikes fills and ApplyPalette colours.
QGroupBox *TfrmAnalysis::BuildSpikes()
{
    auto *box = new QGroupBox(tr("Spikes"));
    box->setObjectName(QStringLiteral("gbSpikes"));
    auto *layout = new QVBoxLayout(box);
    tblSpikes
        = NewTable("tblSpikes", int(StatNames().size()), {tr("last sweep"), tr("in progress")});
    tblSpikes->setVerticalHeaderLabels(StatNames());
    tblSpikes->setMinimumHeight(250);
    tblSpikes->setToolTip(tr("Spikes on on-ticks of the last complete sweep and of the sweep in "
                             "progress; \"partial\": the window opened during that sweep."));
    layout->addWidget(tblSpikes, 3);

    plotRate = NewPlot("plotRate", tr("t (ms)"), tr("1000/ISI (Hz)"));
    QCPGraph *rate = plotRate->addGraph();
    rate->setName(tr("instantaneous rate, last complete sweep"));
    rate->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
    layout->addWidget(plotRate, 2);
    TableExport::AddCopyAndSave(box, mnuAnalysisFile, sepTables, tr("Spikes Table"),
                                [this] { return SpikesCsv(); });
    return box;
}

// The order of the addGraph calls is a contract: the other methods address the graphs by index. 0
// is the mean rate, 1 the first ISI, 2 the last ISI (all filled by ShowFi) and 3 the family's
// sweeps (filled by RefreshFamily). A new graph belongs after them.
QGroupBox *TfrmAnalysis::BuildFi()
{
    auto *box = new QGroupBox(tr("f–I curve"));
    box->setObjectName(QStringLiteral("gbFi"));
    auto *layout = new QVBoxLayout(box);
    plotFi = NewPlot("plotFi", tr("I (pA)"), tr("rate (Hz)"));
    plotFi->addGraph()->setName(tr("mean rate (spikes / on-time)"));
    plotFi->addGraph()->setName(tr("1000 / first ISI"));
    plotFi->addGraph()->setName(tr("1000 / last ISI"));
    plotFi->graph(0)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 4));
    // A step family's sweeps: its rate at each level, among the curve's points.
    QCPGraph *family = plotFi->addGraph();
    family->setName(tr("family sweeps"));
    family->setLineStyle(QCPGraph::lsNone);
    family->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCrossSquare, 9));
    family->setPen(QPen(QColor(68, 1, 84), 1.5));
    // The legend entry comes and goes with the data: RefreshFamily adds it when there are sweeps
    // to mark and takes it away when there are none.
    family->removeFromLegend();
    fiMarker = new QCPItemStraightLine(plotFi);
    fiMarker->setObjectName(QStringLiteral("fiMarker"));
    layout->addWidget(plotFi, 1);

    lblFiStatus = new QLabel;
    lblFiStatus->setObjectName(QStringLiteral("lblFiStatus"));
    lblFiStatus->setWordWrap(true);
    layout->addWidget(lblFiStatus);
    lblRheobase = new QLabel;
    lblRheobase->setObjectName(QStringLiteral("lblRheobase"));
    lblRheobase->setWordWrap(true);
    layout->addWidget(lblRheobase);
    TableExport::AddCopyAndSave(box, mnuAnalysisFile, sepTables, tr("f–I Curve"),
                                [this] { return FiCsv(); });
    return box;
}

QGroupBox *TfrmAnalysis::BuildPhase()
{
    auto *box = new QGroupBox(tr("Phase plane"));
    box->setObjectName(QStringLiteral("gbPhase"));
    auto *layout = new QGridLayout(box);
    tblFixedPoints = NewTable("tblFixedPoints", 0, {tr("v (mV)"), tr("u (pA)"), tr("kind")});
    tblFixedPoints->verticalHeader()->setVisible(false);
    tblFixedPoints->setMinimumHeight(90);
    // Its three columns stay readable beside the captions, which wrap instead.
    tblFixedPoints->setMinimumWidth(tblFixedPoints->fontMetrics().horizontalAdvance(
                                        QStringLiteral("-000.00 -000.00 unstable focus"))
                                    + 48);
    layout->addWidget(tblFixedPoints, 0, 0, 4, 1);

    lblRestLoss = new QLabel;
    lblRestLoss->setObjectName(QStringLiteral("lblRestLoss"));
    lblRestLoss->setWordWrap(true);
    layout->addWidget(lblRestLoss, 0, 1);
    lblPhaseRheobase = new QLabel;
    lblPhaseRheobase->setObjectName(QStringLiteral("lblPhaseRheobase"));
    lblPhaseRheobase->setWordWrap(true);
    layout->addWidget(lblPhaseRheobase, 1, 1);
    auto *note = new QLabel(
        tr("The two can differ: the bifurcation is where the rest point of the step's map is "
           "lost for good, the rheobase the lowest current of the grid that fires within a sweep. "
           "A resonator (LTS, TC) can fire a transient spike below the bifurcation; "
           "an integrator may need a sweep longer than T to reach its first spike just above it."));
    note->setObjectName(QStringLiteral("lblPhaseNote"));
    note->setWordWrap(true);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    note->setFont(small);
    layout->addWidget(note, 2, 1);

    // A check box that is the context menu's action in another form: each follows the other.
    QAction *show = actShowNullclines;
    chkShowNullclines = new QCheckBox(show->text());
    chkShowNullclines->setObjectName(QStringLiteral("chkShowNullclines"));
    chkShowNullclines->setToolTip(show->toolTip());
    // The state is copied before the two are connected, so building the box does not switch the
    // action. The two connections do not chase each other, because toggled is emitted only when
    // the state really changes.
    chkShowNullclines->setChecked(show->isChecked());
    connect(chkShowNullclines, &QCheckBox::toggled, show, &QAction::setChecked);
    connect(show, &QAction::toggled, chkShowNullclines, &QCheckBox::setChecked);
    auto *key = new QLabel(tr("On the phase portrait: v-nullcline solid (current on) and dashed "
                              "(off, 1 pA), u-nullcline, reset line v = c dashed, peak line "
                              "v = vpeak dotted; fixed points by kind (legend)."));
    key->setObjectName(QStringLiteral("lblNullclineKey"));
    key->setWordWrap(true);
    key->setFont(small);
    auto *row = new QHBoxLayout;
    row->addWidget(chkShowNullclines);
    row->addWidget(key, 1);
    layout->addLayout(row, 3, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    return box;
}

void TfrmAnalysis::ApplyPalette()
{
    // The plots take their colours from the palette, so they fit light and dark desktops.
    const QPalette pal = palette();
    const QColor text = pal.color(QPalette::WindowText);
    const QColor base = pal.color(QPalette::Base);
    const QColor mid = pal.color(QPalette::Mid);
    for (QCustomPlot *plot : {plotRate, plotFi}) {
        plot->setBackground(pal.brush(QPalette::Window));
        plot->axisRect()->setBackground(base);
        for (QCPAxis *axis : {plot->xAxis, plot->yAxis}) {
            const QPen pen(text, 1);
            axis->setBasePen(pen);
            axis->setTickPen(pen);
            axis->setSubTickPen(pen);
            axis->setTickLabelColor(text);
            axis->setLabelColor(text);
            axis->grid()->setPen(QPen(mid, 0, Qt::DotLine));
        }
        plot->legend->setBrush(base);
        plot->legend->setBorderPen(QPen(mid));
        plot->legend->setTextColor(text);
    }
    plotRate->graph(0)->setPen(QPen(pal.color(QPalette::Highlight), 1.5));
    fiMarker->setPen(QPen(text, 1, Qt::DashLine));
    ShowFi();
    plotRate->replot();
}

// ---------------------------------------------------------------------------------------------
// Showing and hiding

void TfrmAnalysis::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!listening) {
        // The old figures are cleared before the listener is added, so the first tick received
        // already counts for the new measurement. The pair of -1 equals no real run and sweep
        // count, which makes RefreshSpikes redraw the rate plot.
        live.stats.Reset();
        live.family.Clear();
        plotted = {-1, -1};
        // A data count other than 0 means the sweep is already under way, so its first part will
        // be missing from the statistics. RefreshSpikes marks the figures as partial from this
        // flag.
        live.joinedMidSweep = engine.DataCnt != 0;
        live.familyJoining = live.joinedMidSweep;
        engine.AddListener(&live);
        listening = true;
    }
    tmrRefresh->start();
    // Called directly as well, so that the window does not show old contents until the first
    // timeout.
    Refresh();
}

// A hidden window costs the engine nothing per tick, since live is taken off its listeners. The
// sweeps run meanwhile are not counted, and the next showEvent starts from zero. A computation
// already running in a worker is left to finish, and its result is still taken over.
void TfrmAnalysis::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    tmrRefresh->stop();
    tmrFiDebounce->stop();
    if (listening) {
        engine.RemoveListener(&live);
        listening = false;
    }
}

// A palette change can arrive while the constructor is still building, before there is a plot to
// colour; plotFi tells the two cases apart.
void TfrmAnalysis::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && plotFi)
        ApplyPalette();
}

// The window polls: at every timeout each of the four methods here compares the engine's present
// state with what it last used or drew, and redraws its plot or rebuilds its rows only on a
// difference. No change of a setting has to be announced to the window. Runs on the GUI thread,
// like the FiDone and FamilyDone calls that bring in the results.
void TfrmAnalysis::Refresh()
{
    RefreshSpikes();
    RefreshFi();
    RefreshPhase();
    RefreshFamily();
    gbRecording->Refresh();
    gbFeatures->Refresh();
}

// ---------------------------------------------------------------------------------------------
// Family

QGroupBox *TfrmAnalysis::BuildFamily()
{
    gbFamily = new QGroupBox(tr("Family"));
    gbFamily->setObjectName(QStringLiteral("gbFamily"));
    auto *layout = new QVBoxLayout(gbFamily);
    tblFamily = NewTable("tblFamily", 0, FamilyColumns());
    tblFamily->setToolTip(tr("Every sweep of the family in force, each run at once from the "
                             "present settings as the live run runs it: spikes on on-ticks, their "
                             "rate and the first one's latency"));
    tblFamily->setMinimumHeight(120);
    layout->addWidget(tblFamily);
    lblFamilyStatus = new QLabel;
    lblFamilyStatus->setObjectName(QStringLiteral("lblFamilyStatus"));
    lblFamilyStatus->setWordWrap(true);
    layout->addWidget(lblFamilyStatus);
    // Hidden until a stimulus with more than one sweep is in force; RefreshFamily switches it.
    gbFamily->setVisible(false);
    TableExport::AddCopyAndSave(gbFamily, mnuAnalysisFile, sepTables, tr("Family Table"),
                                [this] { return FamilyCsv(); });
    return gbFamily;
}

// The order is that of the columns 0 to 4 which RefreshFamily writes by number.
QStringList TfrmAnalysis::FamilyColumns()
{
    return {tr("sweep"), tr("value"), tr("spikes"), tr("rate (Hz)"), tr("first spike (ms)")};
}

std::optional<RunSetup> TfrmAnalysis::PresentFamilySettings() const
{
    std::optional<RunSetup> setup = SetupOf(engine);
    if (!setup)
        return std::nullopt;
    const bool family = setup->protocol && setup->protocol->sweeps > 1;
    if (!family && FollowsSlider(*setup))
        return std::nullopt;
    return setup;
}

// False while either side is missing, so both optionals may be dereferenced once this has returned
// true.
bool TfrmAnalysis::FamilyUpToDate() const
{
    return familyShownSettings && familyWanted && SameRun(*familyShownSettings, *familyWanted);
}

// Starts the worker for familyWanted, one at a time. If a worker is busy with other settings it is
// only told to cancel, and FamilyThreadFinished calls this method again with whatever is wanted by
// then. Settings that change several times during one computation therefore cost one restart, not
// a queue of them.
void TfrmAnalysis::StartFamily()
{
    if (!familyWanted || FamilyUpToDate())
        return;
    if (familyThread) {
        if (familyRunning && !SameRun(*familyRunning, *familyWanted))
            familyCancel->store(true);
        return;
    }
    familyRunning = familyWanted;
    // A new flag for each run, shared with the worker through its own pointer copy. Resetting one
    // common flag could revive a computation that had just been cancelled.
    familyCancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = ++familyGeneration;
    const RunSetup setup = *familyRunning;
    const std::shared_ptr<std::atomic<bool>> cancel = familyCancel;
    // The worker gets copies of the setup and the flag and touches no member of the window. The
    // results travel back as a queued call, which Qt runs on the GUI thread, so the window's
    // members need no lock.
    familyThread = QThread::create([this, setup, cancel, generation] {
#ifdef Q_OS_LINUX
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
#endif
        std::vector<FamilySweepResult> results = ComputeFamilySweeps(setup, 0, cancel.get());
        // Results of a cancelled run are thrown away here, since they may be incomplete.
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, generation, results = std::move(results)]() mutable {
                FamilyDone(generation, std::move(results));
            },
            Qt::QueuedConnection);
    });
    familyThread->setParent(this);
    familyThread->setObjectName(QStringLiteral("FamilyThread"));
    // The signal is emitted on the worker and so reaches the window as a queued call, behind the
    // FamilyDone call posted earlier. Qt delivers them in that order, which is why familyRunning
    // is still set when FamilyDone needs it.
    connect(familyThread, &QThread::finished, this, &TfrmAnalysis::FamilyThreadFinished);
    familyThread->start();
}

// Takes over a finished computation on the GUI thread. The generation check drops a result that
// does not come from the latest start. If the wish changed after the worker's last look at its
// flag, the result is still accepted, but under the settings it was computed for, so it shows as
// out of date until the next one arrives.
void TfrmAnalysis::FamilyDone(quint64 generation, std::vector<FamilySweepResult> results)
{
    if (generation != familyGeneration || !familyRunning)
        return;
    familyShown = std::move(results);
    familyShownSettings = familyRunning;
    // Forgets what the table was drawn from, so that the RefreshFamily call below rebuilds the
    // rows.
    familyKey.clear();
    if (!FollowsSlider(*familyShownSettings)) {
        // Each sweep at its mean current while on: the curve of a stimulus that ignores the
        // slider.
        std::vector<FiPoint> points;
        for (const FamilySweepResult &r : familyShown) {
            // A sweep without current has no place on the current axis. The remaining points keep
            // the order of the sweeps, and FiCsv depends on that to find their numbers again.
            if (!r.meanOnCurrent)
                continue;
            FiPoint p;
            p.requested = p.current = float(*r.meanOnCurrent);
            p.stats = r.stats;
            p.diverged = r.diverged;
            points.push_back(p);
        }
        // Must come out exactly as PresentFiSettings builds it for such a stimulus: current
        // cleared, slider false, range and count untouched. Otherwise FiUpToDate would never
        // become true and the curve would stay grey.
        FiSettings settings;
        settings.setup = *familyShownSettings;
        settings.setup.current.reset();
        settings.slider = false;
        fiShown = std::move(points);
        fiShownSettings = settings;
        emit FiCurveShown();
    }
    RefreshFamily();
    // The f–I points of a stimulus that ignores the slider are these sweeps.
    ShowFi();
    emit FamilySweepsShown();
}

// Clears the slot and starts again if the result on show is not the one wanted. This also covers
// settings that changed and changed back while the worker ran: it was cancelled on the first
// change and delivered nothing, although its settings match again.
void TfrmAnalysis::FamilyThreadFinished()
{
    // Deleted by the event loop, not at once, because the thread object is the sender of the
    // signal being handled.
    familyThread->deleteLater();
    familyThread = nullptr;
    familyRunning.reset();
    if (familyWanted && !FamilyUpToDate())
        StartFamily();
}

void TfrmAnalysis::RefreshFamily()
{
    const std::optional<RunSetup> present = PresentFamilySettings();
    const bool family = present && present->protocol && present->protocol->sweeps > 1;
    if (present && !(familyWanted && SameRun(*familyWanted, *present))) {
        familyWanted = present;
        if (familyRunning && !SameRun(*familyRunning, *present) && familyCancel)
            familyCancel->store(true);
        StartFamily();
    }
    // With nothing to compute, the wish is dropped as well, so that FamilyUpToDate turns false and
    // the same settings count as new when they return.
    if (!present)
        familyWanted.reset();
    const bool upToDate = FamilyUpToDate();
    const QString status = !family ? QString()
        : upToDate                 ? tr("Each sweep run at once from the present settings.")
        : familyShownSettings      ? tr("Recomputing… (the rows belong to the previous settings)")
                                   : tr("Computing…");
    if (lblFamilyStatus->text() != status)
        lblFamilyStatus->setText(status);

    // The rows of the sweeps on show, with the protocol they were computed for.
    const Protocol protocol = familyShownSettings && familyShownSettings->protocol
        ? *familyShownSettings->protocol
        : engine.ActiveProtocol();
    const ProtocolControls controls = engine.Controls();
    // Everything that calls for a redraw goes into one string: the number of the computation, a
    // "+" when it is up to date, and the last sweep's value as text. Computation 7 reads "7"
    // followed by the value while it runs and "7+" when its rows are valid. The value is there
    // because the controls can change the labels.
    QString key = QString::number(familyGeneration) + (upToDate ? QStringLiteral("+") : QString());
    if (family)
        key += QLatin1Char('|')
            + QString::fromStdString(FamilyValueText(protocol, protocol.sweeps - 1, controls));
    if (key == familyKey && gbFamily->isVisible() == family)
        return;
    familyKey = key;
    gbFamily->setVisible(family);
    const std::vector<FamilySweepResult> &rows = familyShown;
    const int count = family ? static_cast<int>(rows.size()) : 0;
    tblFamily->setRowCount(count);
    QVector<double> levels;
    QVector<double> rates;
    const std::optional<FamilyField> changing = ChangingField(protocol);
    const bool steps = changing && changing->field == EpochField::Level
        && protocol.epochs[changing->epoch].shape == EpochShape::Step;
    const QColor text = upToDate ? palette().color(QPalette::Text)
                                 : palette().color(QPalette::Disabled, QPalette::Text);
    // Rows come and go with the family, so their cells are made here as needed.
    auto set = [this, &text](int row, int column, const QString &value) {
        QTableWidgetItem *item = tblFamily->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            tblFamily->setItem(row, column, item);
        }
        if (item->text() != value)
            item->setText(value);
        item->setForeground(text);
    };
    for (int i = 0; i < count; ++i) {
        const FamilySweepResult &r = rows[static_cast<std::size_t>(i)];
        set(i, 0, QString::number(r.sweep));
        set(i, 1, QString::fromStdString(FamilyValueText(protocol, r.sweep, controls)));
        set(i, 2, QLocale().toString(qlonglong(r.stats.spikes)));
        set(i, 3, Fixed(r.stats.rate_hz, 2));
        set(i, 4, Fixed(r.stats.first_spike_ms, 0));
        if (steps) {
            levels.push_back(FieldValue(protocol.epochs[changing->epoch][EpochField::Level],
                                        r.sweep, controls, EpochField::Level));
            rates.push_back(r.stats.rate_hz);
        }
    }
    // Beside a slider's curve, the family's own sweeps; without one they are the curve.
    if (!FiFollowsSlider()) {
        levels.clear();
        rates.clear();
    }
    QCPGraph *graph = plotFi->graph(3);
    graph->setData(levels, rates, true);
    if (levels.isEmpty())
        graph->removeFromLegend();
    else
        graph->addToLegend();
    plotFi->replot();
}

// Gives an empty string while the section is hidden or has no rows. The value column is free text
// and goes through TableExport::Field; the other columns are plain numbers. on_ms appears here
// although the table on screen has no such column.
QString TfrmAnalysis::FamilyCsv() const
{
    if (!gbFamily->isVisible() || familyShown.empty())
        return {};
    const Protocol protocol = familyShownSettings && familyShownSettings->protocol
        ? *familyShownSettings->protocol
        : engine.ActiveProtocol();
    const ProtocolControls controls = engine.Controls();
    QString csv = QStringLiteral("sweep,value,spikes,on_ms,rate_hz,first_spike_ms\n");
    for (const FamilySweepResult &r : familyShown)
        csv += QString::number(r.sweep) + QLatin1Char(',')
            + TableExport::Field(
                   QString::fromStdString(FamilyValueText(protocol, r.sweep, controls)))
            + QLatin1Char(',') + QString::number(r.stats.spikes) + QLatin1Char(',')
            + TableExport::Number(r.stats.on_ms) + QLatin1Char(',')
            + TableExport::Number(r.stats.rate_hz) + QLatin1Char(',')
            + TableExport::Number(r.stats.first_spike_ms) + QLatin1Char('\n');
    return csv;
}

// ---------------------------------------------------------------------------------------------
// Spikes

QStringList TfrmAnalysis::StatNames()
{
    return {tr("spikes"),           tr("on-time (ms)"),   tr("rate (Hz)"),
            tr("first spike (ms)"), tr("first ISI (ms)"), tr("last ISI (ms)"),
            tr("mean ISI (ms)"),    tr("CV of ISIs"),     tr("adaptation (last / first ISI)")};
}

QStringList TfrmAnalysis::StatTexts(const SpikeStats &s)
{
    return {QLocale().toString(qlonglong(s.spikes)),
            Fixed(s.on_ms, 0),
            Fixed(s.rate_hz, 2),
            Fixed(s.first_spike_ms, 0),
            Fixed(s.first_isi_ms, 0),
            Fixed(s.last_isi_ms, 0),
            Fixed(s.mean_isi_ms, 1),
            Fixed(s.cv_isi, 3),
            Fixed(s.adaptation, 3)};
}

// The figures are brought up to date at every refresh, the rate plot only when another sweep has
// been completed or another run has begun, as it shows nothing of the sweep in progress.
void TfrmAnalysis::RefreshSpikes()
{
    const RunStatistics &stats = live.stats;
    const SweepStatistics *last = stats.LastCompleteSweep();
    const QStringList lastTexts = last ? StatTexts(last->Result()) : QStringList();
    const QStringList nowTexts = StatTexts(stats.SweepInProgress().Result());
    for (int row = 0; row < int(nowTexts.size()); ++row) {
        SetCell(tblSpikes, row, 0, last ? lastTexts[row] : None);
        SetCell(tblSpikes, row, 1, nowTexts[row]);
    }
    // A sweep the window joined half-way is measured from there on; say so.
    const bool partialLast = live.joinedMidSweep && stats.CompletedSweeps() == 1;
    const bool partialNow = live.joinedMidSweep && stats.CompletedSweeps() == 0;
    const QString lastHeader = partialLast ? tr("last sweep (partial)") : tr("last sweep");
    const QString nowHeader = partialNow ? tr("in progress (partial)") : tr("in progress");
    if (tblSpikes->horizontalHeaderItem(0)->text() != lastHeader)
        tblSpikes->horizontalHeaderItem(0)->setText(lastHeader);
    if (tblSpikes->horizontalHeaderItem(1)->text() != nowHeader)
        tblSpikes->horizontalHeaderItem(1)->setText(nowHeader);

    // The run number is part of the pair because a new run can reach the same count of completed
    // sweeps as the one before, and its curve must still replace the old.
    const std::pair<std::int64_t, std::int64_t> now {live.runs, stats.CompletedSweeps()};
    if (now == plotted)
        return;
    plotted = now;
    QVector<double> t;
    QVector<double> rate;
    if (last)
        for (const auto &[time, hz] : last->InstantaneousRate()) {
            t.push_back(time);
            rate.push_back(hz);
        }
    plotRate->graph(0)->setData(t, rate, true);
    // At least 1 ms wide, because an axis range of no width cannot be drawn.
    plotRate->xAxis->setRange(0, std::max(1, engine.SweepLength()));
    // With no interval to show, 10 Hz stands in for the peak and the axis ends at 12. A peak of 50
    // Hz gives 56, so the highest point keeps clear of the frame.
    const double top = rate.isEmpty() ? 10 : *std::max_element(rate.begin(), rate.end());
    plotRate->yAxis->setRange(0, top * 1.1 + 1);
    plotRate->replot();
}

// ---------------------------------------------------------------------------------------------
// f–I curve

std::optional<TfrmAnalysis::FiSettings> TfrmAnalysis::PresentFiSettings() const
{
    std::optional<RunSetup> setup = SetupOf(engine);
    if (!setup)
        return std::nullopt;
    FiSettings s;
    setup->current.reset();
    s.setup = *setup;
    s.slider = FollowsSlider(*setup);
    // The sweeps of a stimulus that ignores the slider do not depend on its range.
    if (s.slider) {
        s.minCurrent = engine.MinCurrent();
        s.maxCurrent = engine.MaxCurrent();
        s.count = fiCount;
    }
    return s;
}

// Without a setup the answer is true, which lets RefreshFamily keep the family's marks in the
// plot.
bool TfrmAnalysis::FiFollowsSlider() const
{
    const std::optional<RunSetup> setup = SetupOf(engine);
    return !setup || FollowsSlider(*setup);
}

bool TfrmAnalysis::ModelUnits() const
{
    return !engine.InForce().CurrentInPicoamperes();
}

bool TfrmAnalysis::FiUpToDate() const
{
    return fiShownSettings && fiWanted && *fiShownSettings == *fiWanted;
}

// Looks at every point instead of stopping at the first that fires, because the points may be a
// stimulus's own sweeps, which need not come in order of current. Points at 0, 50, 60 and 70 pA
// with 0, 0, 3 and 5 spikes give 60. No spike anywhere gives no value.
std::optional<float> TfrmAnalysis::Rheobase(const std::vector<FiPoint> &curve)
{
    std::optional<float> lowest;
    for (const FiPoint &p : curve)
        if (p.stats.spikes > 0 && (!lowest || p.current < *lowest))
            lowest = p.current;
    return lowest;
}

// Records new settings in fiWanted, makes a running computation stop if it no longer fits, and
// redraws so that the old curve turns grey at once. The marker of the slider's current is handled
// apart from this, since moving it needs no new curve.
void TfrmAnalysis::RefreshFi()
{
    const std::optional<FiSettings> present = PresentFiSettings();
    if (present && !(fiWanted && *fiWanted == *present)) {
        fiWanted = present;
        // A computation for other settings is of no use any more.
        if (fiRunning && !(*fiRunning == *present) && fiCancel)
            fiCancel->store(true);
        // The first curve comes at once; later ones wait until the settings rest. Without the
        // slider the curve is the family's sweeps, which RefreshFamily computes.
        if (!present->slider)
            tmrFiDebounce->stop();
        else if (!fiShownSettings && !fiThread)
            StartFi();
        else
            tmrFiDebounce->start();
        ShowFi();
    }
    const float current = engine.current.Value;
    if (current != markerCurrent) {
        markerCurrent = current;
        // A straight line item runs on beyond its two points, so two points with the same current
        // and different heights give a vertical line over the whole plot, whatever the range of
        // the rate axis.
        fiMarker->point1->setCoords(current, 0);
        fiMarker->point2->setCoords(current, 1);
        plotFi->replot();
    }
}

// Runs the curve in a worker with the same hand-over as StartFamily: one thread, one cancel flag
// for each run, a generation number, and FiThreadFinished to start what has been waiting. A
// stimulus that ignores the slider is turned away here; its points come from FamilyDone.
void TfrmAnalysis::StartFi()
{
    if (!fiWanted || FiUpToDate() || !fiWanted->slider)
        return;
    if (fiThread) {
        // One computation at a time: the running one is cancelled if stale, and the newest
        // settings start when it has finished.
        if (fiRunning && !(*fiRunning == *fiWanted))
            fiCancel->store(true);
        return;
    }
    fiRunning = fiWanted;
    fiCancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = ++fiGeneration;
    const RunSetup setup = fiRunning->setup;
    // The grid is worked out before the thread starts and captured by value, so a later change of
    // the slider's range cannot reach a running computation.
    const std::vector<float> currents
        = FiCurrents(fiRunning->minCurrent, fiRunning->maxCurrent, fiRunning->count);
    const std::shared_ptr<std::atomic<bool>> cancel = fiCancel;
    fiThread = QThread::create([this, setup, currents, cancel, generation] {
#ifdef Q_OS_LINUX
        // Niced below the GUI thread, so that the run's ticks keep their pace on a busy machine;
        // on Linux the nice value is the thread's own, and the point threads inherit it.
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
#endif
        std::vector<FiPoint> points = ComputeFiCurve(setup, currents, RunLength(), 0, cancel.get());
        if (cancel->load())
            return;
        // Handed back to the GUI thread; dropped if the window is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, generation, points = std::move(points)]() mutable {
                FiDone(generation, std::move(points));
            },
            Qt::QueuedConnection);
    });
    fiThread->setParent(this);
    fiThread->setObjectName(QStringLiteral("FiCurveThread"));
    connect(fiThread, &QThread::finished, this, &TfrmAnalysis::FiThreadFinished);
    fiThread->start();
    ShowFiStatus();
}

// Accepts only the latest computation. The curve is stored together with the settings it was
// computed for, not those wanted now, and FiUpToDate compares the two to choose between coloured
// and grey.
void TfrmAnalysis::FiDone(quint64 generation, std::vector<FiPoint> points)
{
    if (generation != fiGeneration || !fiRunning)
        return;
    fiShown = std::move(points);
    fiShownSettings = fiRunning;
    ShowFi();
    emit FiCurveShown();
}

// If the waiting time is still running, the timer will call StartFi itself; starting here as well
// would compute settings that are still changing. A cancelled run leaves fiShown as it was, so the
// old curve stays on show until the next result.
void TfrmAnalysis::FiThreadFinished()
{
    fiThread->deleteLater();
    fiThread = nullptr;
    fiRunning.reset();
    // Settings that changed while it ran (and whose wait is over) start now.
    if (fiWanted && !FiUpToDate() && !tmrFiDebounce->isActive())
        StartFi();
    ShowFiStatus();
}

// Draws fiShown, whether it came from the slider's grid or from the stimulus's own sweeps, and
// words both rheobase labels. Can be called at any time after construction, also with no curve:
// the graphs are then empty and the text shows a dash.
void TfrmAnalysis::ShowFi()
{
    if (!plotFi)
        return;
    const bool upToDate = FiUpToDate();
    const QPalette pal = palette();
    // A stale curve stays visible for orientation, but grey, never in the colours of a result.
    const QColor grey = pal.color(QPalette::Disabled, QPalette::WindowText);
    const QColor colours[3] = {upToDate ? pal.color(QPalette::Highlight) : grey,
                               upToDate ? FirstIsiColour : grey, upToDate ? LastIsiColour : grey};
    QVector<double> x, rate, first, last;
    // The rate axis covers at least 10 Hz, so a curve without spikes still has a usable axis; a
    // highest value of 100 Hz makes it end at 108.
    double top = 10;
    for (const FiPoint &p : fiShown) {
        x.push_back(p.current);
        rate.push_back(p.stats.rate_hz);
        // An interval of 25 ms becomes 40 Hz. A point with no interval becomes NaN, which
        // QCustomPlot leaves as a gap instead of drawing a false 0 Hz; the isfinite test keeps it
        // out of the axis range.
        first.push_back(p.stats.first_isi_ms ? 1000.0 / *p.stats.first_isi_ms : qQNaN());
        last.push_back(p.stats.last_isi_ms ? 1000.0 / *p.stats.last_isi_ms : qQNaN());
        for (double hz : {rate.back(), first.back(), last.back()})
            if (std::isfinite(hz))
                top = std::max(top, hz);
    }
    plotFi->graph(0)->setData(x, rate, true);
    plotFi->graph(1)->setData(x, first, true);
    plotFi->graph(2)->setData(x, last, true);
    for (int i = 0; i < 3; ++i) {
        plotFi->graph(i)->setPen(
            QPen(colours[i], i == 0 ? 2.0 : 1.2, i == 0 ? Qt::SolidLine : Qt::DashLine));
        // The style is copied, recoloured and put back, so that the shape and size chosen in
        // BuildFi survive, as does the absence of a symbol on the two ISI curves.
        QCPScatterStyle style = plotFi->graph(i)->scatterStyle();
        style.setPen(QPen(colours[i]));
        style.setBrush(colours[i]);
        plotFi->graph(i)->setScatterStyle(style);
    }
    const bool slider = fiWanted ? fiWanted->slider : true;
    const QString unit = ModelUnits() ? tr("model units") : tr("pA");
    plotFi->xAxis->setLabel(tr("I (%1)").arg(unit));
    // The axis follows the curve on show while there is one, even a stale one, so that old points
    // are not squeezed into or cut off by a range they were not computed for.
    const FiSettings *range = fiShownSettings ? &*fiShownSettings : fiWanted ? &*fiWanted : nullptr;
    if (range && range->slider && range->maxCurrent > range->minCurrent) {
        plotFi->xAxis->setRange(range->minCurrent, range->maxCurrent);
    } else if (range && !range->slider && !x.isEmpty()) {
        // The sweeps' own currents, with a margin.
        const auto [low, high] = std::minmax_element(x.begin(), x.end());
        // 8 % of the spread, but at least 1. Sweeps from 0 to 200 get 16 on each side; a single
        // sweep at 50 gets 49 to 51, where 8 % of nothing would leave an axis without width.
        const double margin = std::max(1.0, (*high - *low) * 0.08);
        plotFi->xAxis->setRange(*low - margin, *high + margin);
    }
    // Separate sweeps are not samples of one function of the slider, so their mean rates are not
    // joined by a line and the slider's marker is hidden.
    plotFi->graph(0)->setLineStyle(slider ? QCPGraph::lsLine : QCPGraph::lsNone);
    fiMarker->setVisible(slider);
    plotFi->yAxis->setRange(0, top * 1.08);
    plotFi->replot();

    const std::optional<float> rheobase = Rheobase(fiShown);
    const auto current = [&unit](double value) {
        return QLocale().toString(value, 'f', 1) + QLatin1Char(' ') + unit;
    };
    QString text;
    if (!slider)
        text = tr("The current slider does not drive this stimulus: the points are its own "
                  "sweeps, each its mean current while on against its rate. ");
    if (!fiShownSettings)
        text += tr("Rheobase: —");
    else if (!fiShownSettings->slider)
        text += rheobase ? tr("Lowest sweep with a spike: %1").arg(current(*rheobase))
                         : tr("No sweep fires.");
    else if (rheobase)
        text
            += tr("Rheobase (lowest current of the grid with a spike): %1").arg(current(*rheobase));
    else
        text += tr("Rheobase: no spike up to %1").arg(current(fiShownSettings->maxCurrent));
    if (!upToDate && fiShownSettings)
        text += tr(" (of the previous settings)");
    lblRheobase->setText(text);
    lblPhaseRheobase->setText(text);
    ShowFiStatus();
}

// Four cases in a fixed order: valid points from the stimulus's own sweeps, a valid curve from the
// grid, an outdated curve, and none yet. The first two may dereference fiShownSettings because
// FiUpToDate is true only when it is set.
void TfrmAnalysis::ShowFiStatus()
{
    if (!lblFiStatus)
        return;
    QString text;
    if (FiUpToDate() && !fiShownSettings->slider) {
        // The stimulus's own on-times, in the sweep of the model in use.
        const RunSetup &s = fiShownSettings->setup;
        const int T = engine.SweepLength();
        // A protocol in the setup comes first, then that of a cell type's feature; with neither,
        // the default stimulus is the one that ran.
        const Protocol protocol = s.protocol ? *s.protocol
            : s.feature                      ? s.feature->protocol
                                             : DefaultProtocol();
        text = tr("%n sweep(s) of the stimulus in force, T = %1 ms, %2", nullptr,
                  int(familyShown.size()))
                   .arg(T)
                   .arg(OnTimesText(OnIntervals(protocol, engine.Controls(), T)));
    } else if (FiUpToDate()) {
        const RunSetup &s = fiShownSettings->setup;
        text = tr("%1 currents, T = %2 ms, current on from %3 to %4 ms; one sweep each")
                   .arg(fiShownSettings->count)
                   .arg(s.timeBase.value_or(0))
                   .arg(s.window ? s.window->first : 0)
                   .arg(s.window ? s.window->second : 0);
    } else if (fiShownSettings) {
        text = tr("Recomputing… (the grey curve belongs to the previous settings)");
    } else {
        text = tr("Computing…");
    }
    if (lblFiStatus->text() != text)
        lblFiStatus->setText(text);
}

// ---------------------------------------------------------------------------------------------
// Phase plane

void TfrmAnalysis::RefreshPhase()
{
    // The plane of the model in force, through its primitives. A feature's stimulus has no
    // set-point: its fixed points are those of the current it gets now.
    const bool feature = engine.LoadedFeature() != nullptr;
    // The current in force: the slider's where the program's own stimulus runs (its step), else
    // what the stimulus gives at the present step, which the slider may not drive at all.
    const bool stepOfSlider = !feature && engine.ActiveProtocol() == DefaultProtocol();
    // The chart's phase portrait marks the fixed points of the same current.
    const double current = PhaseGuides::FixedPointCurrent(engine, live.lastCurrent);
    const QString which = stepOfSlider ? tr("the current slider's step")
        : engine.ActiveProtocol().sweeps > 1
        ? tr("the stimulus at t = %1 ms of family sweep %2")
              .arg(Fixed(live.lastTime, 0))
              .arg(live.lastSweep)
        : tr("the stimulus at t = %1 ms").arg(Fixed(live.lastTime, 0));
    const PhasePlane plane(engine.InForce());
    const std::vector<FixedPoint> points = plane.FixedPoints(current);
    const std::optional<RestBifurcation> loss = plane.RestLoss();

    // A flat list of three texts for each point, read back below as row * 3 + column: the kind of
    // the second point (row 1, column 2) is entry 5.
    QStringList cells;
    for (const FixedPoint &p : points)
        cells << Fixed(p.v, 2) << Fixed(p.u, 2) << QString::fromUtf8(FixedPointKindName(p.kind));
    QString lossText;
    if (loss)
        lossText = tr("Rest point lost at I = %1 pA (%2), at v = %3 mV")
                       .arg(Fixed(loss->current, 1),
                            QString::fromUtf8(BifurcationKindName(loss->kind)), Fixed(loss->v, 2));
    else if (!plane.StatesRestLoss())
        lossText = tr("Rest point's loss: computed for the program's model only");
    else
        lossText = tr("Rest point: not lost within the model's range");
    const QString title = tr("Fixed points at I = %1 %2 (%3): %4")
                              .arg(Fixed(current, feature ? 2 : 1))
                              .arg(feature ? tr("model units") : tr("pA"))
                              .arg(which)
                              .arg(points.empty() ? tr("none (the neuron fires tonically)")
                                                  : QString::number(points.size()));
    const QString uHeader = feature ? tr("u (model units)") : tr("u (pA)");
    if (tblFixedPoints->horizontalHeaderItem(1)->text() != uHeader)
        tblFixedPoints->horizontalHeaderItem(1)->setText(uHeader);
    // Cells, loss and title together are all that the table and the label show, apart from the
    // header set above, so an equal key means there is nothing to redraw.
    const QString key = cells.join(QLatin1Char('|')) + lossText + title;
    if (key == phaseKey)
        return;
    phaseKey = key;

    tblFixedPoints->setRowCount(int(points.size()));
    for (int row = 0; row < int(points.size()); ++row) {
        for (int column = 0; column < 3; ++column) {
            auto *item = new QTableWidgetItem(cells[row * 3 + column]);
            item->setTextAlignment(column < 2 ? Qt::AlignRight | Qt::AlignVCenter
                                              : Qt::AlignLeft | Qt::AlignVCenter);
            if (column == 2) {
                // The chart's marker of this kind, as a small swatch.
                const ChartGuide marker = PhaseGuides::KindMarker(points[std::size_t(row)].kind);
                item->setForeground(marker.markerColor);
            }
            // The table takes ownership of the new item and deletes the one it replaces.
            tblFixedPoints->setItem(row, column, item);
        }
    }
    tblFixedPoints->setToolTip(title);
    lblRestLoss->setText(title + QStringLiteral("\n") + lossText);
}

// ---------------------------------------------------------------------------------------------
// Copy and save

QString TfrmAnalysis::FiCsv() const
{
    if (fiShown.empty())
        return {};
    const bool sweeps = fiShownSettings && !fiShownSettings->slider;
    const QString current = ModelUnits() ? QStringLiteral("I") : QStringLiteral("I_pA");
    QString csv = (sweeps ? QStringLiteral("sweep,") : QString()) + current
        + QStringLiteral(",spikes,on_ms,rate_hz,first_spike_ms,first_isi_ms,last_isi_ms\n");
    // Walks through familyShown alongside the points, relying on FamilyDone having filled both
    // from the same results. With three sweeps of which sweep 1 has no current, there are two
    // points, and the second skips row 1 and takes the number of row 2.
    std::size_t row = 0;
    for (const FiPoint &p : fiShown) {
        if (sweeps) {
            // The sweeps without an on-step have no point; the rest keep their number.
            while (row < familyShown.size() && !familyShown[row].meanOnCurrent)
                ++row;
            csv += QString::number(row < familyShown.size() ? familyShown[row].sweep : 0)
                + QLatin1Char(',');
            ++row;
        }
        const SpikeStats &st = p.stats;
        csv += TableExport::Number(p.current) + QLatin1Char(',') + QString::number(st.spikes)
            + QLatin1Char(',') + TableExport::Number(st.on_ms) + QLatin1Char(',')
            + TableExport::Number(st.rate_hz) + QLatin1Char(',')
            + TableExport::Number(st.first_spike_ms) + QLatin1Char(',')
            + TableExport::Number(st.first_isi_ms) + QLatin1Char(',')
            + TableExport::Number(st.last_isi_ms) + QLatin1Char('\n');
    }
    return csv;
}

// Always has the header and the sweep in progress; the "last" row is left out until a sweep has
// been completed. The partial mark of the table's headers is not carried over.
QString TfrmAnalysis::SpikesCsv() const
{
    QString csv = QStringLiteral("sweep,spikes,on_ms,rate_hz,first_spike_ms,first_isi_ms,"
                                 "last_isi_ms,mean_isi_ms,cv_isi,adaptation\n");
    const auto row = [&csv](const QString &name, const SpikeStats &st) {
        csv += name + QLatin1Char(',') + QString::number(st.spikes) + QLatin1Char(',')
            + TableExport::Number(st.on_ms) + QLatin1Char(',') + TableExport::Number(st.rate_hz)
            + QLatin1Char(',') + TableExport::Number(st.first_spike_ms) + QLatin1Char(',')
            + TableExport::Number(st.first_isi_ms) + QLatin1Char(',')
            + TableExport::Number(st.last_isi_ms) + QLatin1Char(',')
            + TableExport::Number(st.mean_isi_ms) + QLatin1Char(',')
            + TableExport::Number(st.cv_isi) + QLatin1Char(',') + TableExport::Number(st.adaptation)
            + QLatin1Char('\n');
    };
    if (const SweepStatistics *last = live.stats.LastCompleteSweep())
        row(QStringLiteral("last"), last->Result());
    row(QStringLiteral("in progress"), live.stats.SweepInProgress().Result());
    return csv;
}
