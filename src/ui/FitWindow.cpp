// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitWindow.h"

#include "FitRecord.h"
#include "ParameterSetup.h"
#include "PlotInteraction.h"
#include "RecordingFeatures.h"
#include "RunEngine.h"
#include "RunHost.h"
#include "UserFiles.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// Runs a fit of a neuron model's parameters to a recording from a window and puts the outcome to
// use. RequestFromControls turns the widgets into a request, and Start hands a copy of it, with a
// shared recording, to a worker thread. The worker touches no widget: it queues calls to
// ShowProgress and Finished, which run on the GUI thread. Finished scores the sweeps left out of
// the fit and stores the result that DrawBest, ApplyResult and SaveResult read. These methods lean
// on the request, recording and drive of the same fit, so the three are replaced only once the
// worker has ended and its last call has been delivered.
QString Number(double value)
{
    return QLocale().toString(value, 'g', 6);
}

// What a row of a parameter is called in object names: its fit name, the capacitance "Cap" (the
// reset is "c").
QString ObjectSuffix(const std::string &key)
{
    const std::string name = FitParameterName(key);
    return QString::fromStdString(name == "C" ? std::string("Cap") : name);
}

// The simple model's nine, in the panel's order, offered whatever the model: a row the model
// refuses says why.
const std::vector<std::string> &SimpleKeys()
{
    static const std::vector<std::string> keys {"Cap", "k", "Vr", "Vt", "vpeak",
                                                "a",   "b", "c",  "d"};
    return keys;
}

// The set-up whose table the window offers: the engine's, or its model's start-up state.
RunSetup OfferedSetup(const RunEngine &engine)
{
    // Without a set-up from the engine, the model alone is enough to fill the table with ranges
    // and refusals. Such a table cannot start a fit, because RequestFromControls asks SetupOf
    // again and refuses when it is empty.
    if (std::optional<RunSetup> setup = SetupOf(engine))
        return *setup;
    RunSetup none;
    none.model = engine.Model();
    return none;
}

} // namespace

FitWindow::FitWindow(const RunHost &host, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , host(host)
{
    setObjectName(QStringLiteral("frmFit"));
    setWindowTitle(QStringLiteral("Spikarium: Fit to Recording"));
    // The widgets must exist before ResetChoices fills them and before UpdateButtons reads the
    // rows and the buttons.
    BuildWindow();
    ResetChoices();
    UpdateButtons();
    WindowPlacement::Manage(this, QSize(1000, 680));
}

FitWindow::~FitWindow()
{
    // The fit holds the recording and this window's request: it ends before they go.
    cancel = true;
    // Destroying a std::thread that is still joinable terminates the program. Calls the worker
    // queued but that were not yet delivered are discarded with the window, so Finished does not
    // run during destruction.
    if (worker.joinable())
        worker.join();
}

void FitWindow::BuildWindow()
{
    auto *layout = new QHBoxLayout(WindowPlacement::ScrolledContent(this));
    auto *left = new QVBoxLayout;
    layout->addLayout(left);

    auto *parameters = new QGroupBox(tr("Parameters and their ranges"), this);
    grpParameters = parameters;
    gridParameters = new QGridLayout(parameters);
    gridParameters->addWidget(new QLabel(tr("Fit"), parameters), 0, 0);
    gridParameters->addWidget(new QLabel(tr("Low"), parameters), 0, 1);
    gridParameters->addWidget(new QLabel(tr("High"), parameters), 0, 2);
    // Rows for the simple model are made here so that the grid has its shape at once;
    // ResetParameters later sets their ranges and may add rows for further parameters.
    OfferParameters(SimpleKeys());
    left->addWidget(parameters);

    auto *sweeps = new QGroupBox(tr("Sweeps to fit on (the others are held out)"), this);
    auto *sweepsLayout = new QVBoxLayout(sweeps);
    lstSweeps = new QListWidget(sweeps);
    lstSweeps->setObjectName(QStringLiteral("lstFitSweeps"));
    // Room for eight sweeps at least, measured on a row as the list draws it.
    {
        auto *probe = new QListWidgetItem(tr("Sweep %1").arg(000), lstSweeps);
        probe->setFlags(probe->flags() | Qt::ItemIsUserCheckable);
        probe->setCheckState(Qt::Checked);
        // The row hint can be smaller than the text or negative when the view has none, so the
        // font height serves as a floor. With rows of 20 pixels and a frame of 1, the minimum
        // height becomes 8 * 20 + 2 * 1 + 2 = 164.
        const int row = std::max(lstSweeps->sizeHintForRow(0), fontMetrics().height());
        lstSweeps->clear();
        lstSweeps->setMinimumHeight(8 * row + 2 * lstSweeps->frameWidth() + 2);
    }
    sweepsLayout->addWidget(lstSweeps);
    auto *choose = new QHBoxLayout;
    // The state argument maps an item's present check to its new one, so the three buttons share
    // one loop. The click handler outlives this method and therefore captures state by value,
    // while the outer lambda may capture locals by reference because it is called only in here.
    const auto chooseButton = [&](const QString &text, const char *name, auto state) {
        auto *b = new QPushButton(text, sweeps);
        b->setObjectName(QLatin1String(name));
        choose->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, state] {
            for (int i = 0; i < lstSweeps->count(); ++i) {
                QListWidgetItem *item = lstSweeps->item(i);
                item->setCheckState(state(item->checkState() == Qt::Checked) ? Qt::Checked
                                                                             : Qt::Unchecked);
            }
        });
        return b;
    };
    btnSweepsAll = chooseButton(tr("All"), "btnFitSweepsAll", [](bool) { return true; });
    btnSweepsNone = chooseButton(tr("None"), "btnFitSweepsNone", [](bool) { return false; });
    btnSweepsInvert
        = chooseButton(tr("Invert"), "btnFitSweepsInvert", [](bool checked) { return !checked; });
    choose->addStretch(1);
    sweepsLayout->addLayout(choose);
    left->addWidget(sweeps);

    auto *settings = new QGridLayout;
    // One setting a row, each caption beside its field: side by side the four made the left
    // pane too wide for the window, the plot and its buttons cut off at a laptop screen's edge.
    const auto caption = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setWordWrap(true);
        return label;
    };
    settings->addWidget(caption(tr("λ (weight of the subthreshold error):")), 0, 0);
    spnLambda = new QDoubleSpinBox(this);
    spnLambda->setObjectName(QStringLiteral("spnLambda"));
    spnLambda->setRange(0, 100);
    spnLambda->setDecimals(3);
    spnLambda->setSingleStep(0.1);
    spnLambda->setValue(0.5);
    settings->addWidget(spnLambda, 0, 1);
    // Beside λ: what the fit minimises (RecordingFit.h), and the features' weight in "both".
    settings->addWidget(caption(tr("Objective:")), 1, 0);
    cmbFitObjective = new QComboBox(this);
    cmbFitObjective->setObjectName(QStringLiteral("cmbFitObjective"));
    cmbFitObjective->addItem(tr("Γ (spike times)"), int(FitObjectiveKind::Gamma));
    cmbFitObjective->addItem(tr("features"), int(FitObjectiveKind::Features));
    cmbFitObjective->addItem(tr("both"), int(FitObjectiveKind::Both));
    cmbFitObjective->setToolTip(
        tr("Γ: the spike times and the subthreshold error; features: the mean distance of the "
           "model's features from the recording's, in units of σ; both: Γ's sum + μ × that "
           "mean"));
    settings->addWidget(cmbFitObjective, 1, 1);
    settings->addWidget(caption(tr("μ (weight of the features):")), 2, 0);
    spnMu = new QDoubleSpinBox(this);
    spnMu->setObjectName(QStringLiteral("spnMu"));
    spnMu->setRange(0, 100);
    spnMu->setDecimals(3);
    spnMu->setSingleStep(0.05);
    spnMu->setValue(0.1);
    // The first entry of the objective list became current before the handler below was connected,
    // so the starting state of this field has to be set by hand.
    spnMu->setEnabled(false);
    settings->addWidget(spnMu, 2, 1);
    connect(cmbFitObjective, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        spnMu->setEnabled(cmbFitObjective->currentData().toInt() == int(FitObjectiveKind::Both));
    });
    settings->addWidget(caption(tr("Seed:")), 3, 0);
    spnSeed = new QSpinBox(this);
    spnSeed->setObjectName(QStringLiteral("spnSeed"));
    // The range stays within a non-negative int, so the conversion to unsigned in
    // RequestFromControls keeps the number as shown.
    spnSeed->setRange(0, 2147483647);
    spnSeed->setValue(1);
    settings->addWidget(spnSeed, 3, 1);
    settings->addWidget(caption(tr("Evaluations at most:")), 4, 0);
    spnBudget = new QSpinBox(this);
    spnBudget->setObjectName(QStringLiteral("spnBudget"));
    spnBudget->setRange(10, 1000000);
    spnBudget->setSingleStep(500);
    spnBudget->setValue(3000);
    settings->addWidget(spnBudget, 4, 1);
    left->addLayout(settings);

    auto *right = new QVBoxLayout;
    layout->addLayout(right, 1);
    auto *shown = new QHBoxLayout;
    shown->addWidget(new QLabel(tr("Sweep shown:"), this));
    cmbShownSweep = new QComboBox(this);
    cmbShownSweep->setObjectName(QStringLiteral("cmbShownSweep"));
    shown->addWidget(cmbShownSweep, 1);
    right->addLayout(shown);
    plotBest = new QCustomPlot(this);
    plotBest->setObjectName(QStringLiteral("plotFit"));
    plotBest->setMinimumSize(320, 240);
    plotBest->addGraph();
    plotBest->graph(0)->setName(tr("recorded"));
    plotBest->graph(0)->setPen(QPen(Qt::black));
    plotBest->addGraph();
    plotBest->graph(1)->setName(tr("best model"));
    // The model as a thin line under the recording, so that the recorded cell stays in sight
    // where the model fires densely.
    plotBest->graph(1)->setPen(QPen(QColor(200, 30, 30, 170), 0.8));
    // Within one layer QCustomPlot draws later graphs over earlier ones, which would put the model
    // on top. A layer of its own above "main" lifts graph 0 over graph 1.
    plotBest->addLayer(QStringLiteral("recorded"), plotBest->layer(QStringLiteral("main")),
                       QCustomPlot::limAbove);
    plotBest->graph(0)->setLayer(QStringLiteral("recorded"));
    plotBest->xAxis->setLabel(tr("t (ms)"));
    plotBest->yAxis->setLabel(tr("v (mV)"));
    plotBest->legend->setVisible(true);
    PlotInteraction::LegendAbove(plotBest);
    PlotInteraction::ZoomAndPan(plotBest);
    right->addWidget(plotBest, 1);
    // Until a fit has finished there are no values to run the model with, and the chosen sweep is
    // drawn as recorded only. The signal also fires while ResetChoices empties and refills the
    // list, so DrawBest has to cope with an index of -1.
    connect(cmbShownSweep, &QComboBox::currentIndexChanged, this, [this] {
        if (result)
            DrawBest(result->values);
        else
            DrawBest({});
    });

    prgFit = new QProgressBar(this);
    prgFit->setObjectName(QStringLiteral("prgFit"));
    prgFit->setRange(0, 1000);
    prgFit->setValue(0);
    right->addWidget(prgFit);
    lblGamma = new QLabel(this);
    lblGamma->setObjectName(QStringLiteral("lblFitGamma"));
    right->addWidget(lblGamma);
    lblValues = new QLabel(this);
    lblValues->setObjectName(QStringLiteral("lblFitValues"));
    lblValues->setWordWrap(true);
    right->addWidget(lblValues);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblFitMessage"));
    lblMessage->setWordWrap(true);
    right->addWidget(lblMessage);

    auto *buttons = new QHBoxLayout;
    const auto button = [&](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    btnStart = button(tr("Start"), "btnFitStart");
    btnCancel = button(tr("Cancel"), "btnFitCancel");
    btnApply = button(tr("Apply"), "btnFitApply");
    btnUndo = button(tr("Undo"), "btnFitUndo");
    btnSave = button(tr("Save…"), "btnFitSave");
    right->addLayout(buttons);
    connect(btnStart, &QPushButton::clicked, this, [this] { Start(); });
    connect(btnCancel, &QPushButton::clicked, this, &FitWindow::Cancel);
    connect(btnApply, &QPushButton::clicked, this, [this] { ApplyResult(); });
    connect(btnUndo, &QPushButton::clicked, this, [this] { UndoApply(); });
    connect(btnSave, &QPushButton::clicked, this, &FitWindow::SaveClicked);
    auto *undo = new QShortcut(QKeySequence::Undo, this);
    // The shortcut works wherever the focus is within this window. It bypasses the enabled state
    // of the Undo button, so UndoApply itself checks that there is something to undo.
    undo->setContext(Qt::WindowShortcut);
    connect(undo, &QShortcut::activated, this, [this] { UndoApply(); });
}

// Rebuilds the rows from the first key that differs and leaves the ones before it alone, with
// their checks and ranges. Going from the nine simple keys to the same nine plus two others gives
// same = 9, so nothing is deleted and two rows are added.
void FitWindow::OfferParameters(const std::vector<std::string> &keys)
{
    std::size_t same = 0;
    while (same < rows.size() && same < keys.size() && rows[same].key == keys[same])
        ++same;
    for (std::size_t i = same; i < rows.size(); ++i) {
        // Deleting a widget also takes it out of the grid layout, which frees the cells for the
        // rows built below.
        delete rows[i].use;
        delete rows[i].low;
        delete rows[i].high;
    }
    // Drops the entries whose widgets were just deleted, before anything can follow their
    // pointers.
    rows.resize(same);
    for (std::size_t i = same; i < keys.size(); ++i) {
        const QString name = QString::fromStdString(FitParameterName(keys[i]));
        const QString suffix = ObjectSuffix(keys[i]);
        ParameterRow row;
        row.key = keys[i];
        row.use = new QCheckBox(name, grpParameters);
        row.use->setObjectName(QStringLiteral("chkFit_") + suffix);
        row.low = new QDoubleSpinBox(grpParameters);
        row.high = new QDoubleSpinBox(grpParameters);
        row.low->setObjectName(QStringLiteral("spnLow_") + suffix);
        row.high->setObjectName(QStringLiteral("spnHigh_") + suffix);
        for (QDoubleSpinBox *box : {row.low, row.high}) {
            box->setDecimals(4);
            // A spin box clamps values to its range and rounds them to its decimals, so both are
            // set before ResetParameters enters any value. With four decimals 0.02346 is held as
            // 0.0235, and the fit receives that rounded bound.
            box->setRange(-10000, 10000);
            box->setAccelerated(true);
        }
        // Grid row 0 holds the headings, so the key at index 0 goes to row 1.
        const int at = int(i) + 1;
        gridParameters->addWidget(row.use, at, 0);
        gridParameters->addWidget(row.low, at, 1);
        gridParameters->addWidget(row.high, at, 2);
        // Start needs at least one checked parameter, so each toggle works out the buttons again.
        connect(row.use, &QCheckBox::toggled, this, [this] { UpdateButtons(); });
        rows.push_back(row);
    }
}

// Replaces the recording and forgets the previous fit, ending one that still runs. The engine is
// not touched, and an earlier Apply can still be undone.
void FitWindow::SetRecording(const Recording &r, const QString &name)
{
    recordingName = name;
    if (Running()) {
        // The old fit must be finished before the recording changes: WaitForFit delivers its
        // Finished call, which still indexes the old recording, request and drive.
        Cancel();
        WaitForFit();
    }
    // The window keeps its own copy, so the caller's recording need not live on. Sharing it as
    // const lets the worker hold the same data without another copy.
    recording = std::make_shared<const Recording>(r);
    // Cleared before ResetChoices, whose refilling of the sweep list triggers drawing: values of
    // the old fit must not be run against the new recording.
    result.reset();
    running.reset();
    drive.reset();
    ResetChoices();
    UpdateButtons();
}

// Fills the table with the default ranges and refusals of the model in force. Unless forced, it
// leaves the table alone while the model's name and type code are unchanged, so ranges the user
// has edited survive a mere return to the window.
void FitWindow::ResetParameters(bool force)
{
    const Model &inForce = host.engine.InForce();
    const std::string tag = std::string(inForce.Name()) + "/" + inForce.TypeCode();
    if (!force && tag == parametersFor)
        return;
    parametersFor = tag;
    const RunSetup setup = OfferedSetup(host.engine);
    std::vector<std::string> offered = SimpleKeys();
    for (const std::string &key : FittedParameters(setup)) {
        // Only keys not yet offered are appended, which keeps the simple nine in front and lets
        // OfferParameters reuse their rows.
        if (std::find(offered.begin(), offered.end(), key) == offered.end())
            offered.push_back(key);
    }
    OfferParameters(offered);
    for (ParameterRow &row : rows) {
        const QString why = QString::fromStdString(FitRefusal(setup, row.key));
        const FitRange range = DefaultFitRange(setup, row.key);
        row.low->setValue(range.low);
        row.high->setValue(range.high);
        const bool usable = why.isEmpty();
        row.use->setEnabled(usable);
        // The tooltip doubles as the row's state: UpdateButtons takes an empty one to mean that
        // the parameter may be fitted. Setting another tooltip on a usable row would disable its
        // box.
        row.use->setToolTip(why);
        // RequestFromControls looks at the check and not at whether the box is enabled, so a
        // refused row must not stay checked from an earlier model.
        if (!usable)
            row.use->setChecked(false);
        row.low->setEnabled(usable);
        row.high->setEnabled(usable);
    }
}

// Returns the parameter table, the sweep lists and the result display to their starting state,
// with every sweep checked. Without a recording both sweep lists stay empty.
void FitWindow::ResetChoices()
{
    ResetParameters(true);
    lstSweeps->clear();
    cmbShownSweep->clear();
    if (recording) {
        for (const RecordedSweep &sweep : recording->sweeps) {
            // List rows and combo entries are added in the order of the recording's sweeps, so a
            // row number is an index into them. The number in the label is the sweep's own and may
            // differ from that index.
            auto *item = new QListWidgetItem(tr("Sweep %1").arg(sweep.number), lstSweeps);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
            cmbShownSweep->addItem(tr("Sweep %1").arg(sweep.number));
        }
    }
    prgFit->setValue(0);
    lblGamma->setText(recording ? tr("Best Γ: –") : tr("No recording: open one first."));
    lblValues->clear();
    DrawBest({});
}

// Builds a request from the widgets without changing the window. On refusal it returns nothing and
// writes the reason to error, which must not be null; the first failing check decides the text.
std::optional<FitRequest> FitWindow::RequestFromControls(QString *error) const
{
    const std::optional<RunSetup> setup = SetupOf(host.engine);
    if (!setup) {
        *error = tr("No neuron type is loaded.");
        return std::nullopt;
    }
    if (!recording) {
        *error = tr("No recording to fit: open one first.");
        return std::nullopt;
    }
    FitRequest request;
    request.start = *setup;
    for (const ParameterRow &row : rows) {
        if (row.use->isChecked())
            request.parameters.push_back({row.key, row.low->value(), row.high->value()});
    }
    for (int s = 0; s < lstSweeps->count(); ++s) {
        // Stores the index into the recording's sweeps, not the number on the label. With the
        // first and third rows checked the list becomes {0, 2}.
        if (lstSweeps->item(s)->checkState() == Qt::Checked)
            request.sweeps.push_back(std::size_t(s));
    }
    // An empty list must not get through: SaveResult reads it as every sweep having been fitted,
    // while Finished would count every sweep as held out.
    if (request.sweeps.empty()) {
        *error = tr("Check at least one sweep to fit on.");
        return std::nullopt;
    }
    request.lambda = spnLambda->value();
    request.objective = FitObjectiveKind(cmbFitObjective->currentData().toInt());
    // Taken over whatever the objective, even when the field is disabled; SaveResult records it
    // only for the combined one.
    request.mu = spnMu->value();
    request.seed = unsigned(spnSeed->value());
    request.maxEvaluations = spnBudget->value();
    const std::string problem = CheckFitRequest(*recording, request);
    if (!problem.empty()) {
        *error = QString::fromStdString(problem);
        return std::nullopt;
    }
    return request;
}

// Returns an empty string once the worker is launched, otherwise the reason it was not. Reasons
// found while building the request or the drive are also shown in the window.
QString FitWindow::Start()
{
    if (Running())
        return tr("A fit is running.");
    QString error;
    std::optional<FitRequest> request = RequestFromControls(&error);
    if (!request) {
        SetMessage(error, true);
        return error;
    }
    std::string why;
    // The drive holds what is needed to run the model on each recorded sweep. It is kept as a
    // member because DrawBest and Finished run single sweeps from it on the GUI thread.
    drive = DriveRecording(request->start, *recording, false, &why);
    if (!drive) {
        error = QString::fromStdString(why);
        SetMessage(error, true);
        return error;
    }
    // Assigning to a std::thread that is still joinable terminates the program, so a finished but
    // unjoined worker is joined first.
    if (worker.joinable())
        worker.join();
    running = std::move(request);
    // The record says how its values are kept: the model's, asked when the fit starts.
    runningInFloats = !host.engine.InForce().InDouble();
    result.reset();
    // The flag stays set after Cancel, and closing the window sets it even when no fit runs. It
    // has to be cleared before the worker starts, or the new fit would begin already cancelled.
    cancel = false;
    finishedDelivered = false;
    prgFit->setValue(0);
    lblGamma->setText(tr("Best Γ: –"));
    SetMessage(tr("Fitting…"), false);
    // The worker reads only its own copies; what it finds comes back queued to this window.
    worker = std::thread([this, data = recording, request = *running] {
        FitResult fit = FitRecording(
            *data, request,
            [this](const FitProgress &p) {
                // This callback runs on the worker thread, where widgets must not be touched. The
                // progress is captured by value because the reference may be gone by the time the
                // GUI thread handles the call.
                QMetaObject::invokeMethod(
                    this, [this, p] { ShowProgress(p); }, Qt::QueuedConnection);
            },
            &cancel);
        // Posted as the worker's last act, after the progress calls, so Finished is delivered
        // behind them and its join has next to nothing to wait for.
        QMetaObject::invokeMethod(
            this, [this, fit] { Finished(fit); }, Qt::QueuedConnection);
    });
    UpdateButtons();
    return {};
}

// Only raises the flag whose address the fit was given; it does not wait. The fit still ends
// through Finished, which keeps the best values found so far as a normal result.
void FitWindow::Cancel()
{
    cancel = true;
}

// Blocks the GUI thread until the worker has ended, then delivers its queued calls at once, so
// that Finished has run when this returns. The worker cannot be stuck waiting for the GUI, since
// its calls are queued and not blocking. Without a preceding Cancel the wait lasts for the rest of
// the fit.
void FitWindow::WaitForFit()
{
    if (worker.joinable())
        worker.join();
    QCoreApplication::sendPostedEvents(this);
}

void FitWindow::ShowProgress(const FitProgress &p)
{
    if (finishedDelivered)
        return;
    // Scales to the bar's range of 0 to 1000: 750 of 3000 evaluations gives 250. The floor of 1
    // prevents a division by zero.
    prgFit->setValue(int(1000.0 * double(p.evaluations) / double(std::max(1LL, p.maxEvaluations))));
    lblGamma->setText(tr("Best Γ so far: %1 (objective %2, %3 evaluations)")
                          .arg(Number(p.bestGamma), Number(p.bestObjective))
                          .arg(p.evaluations));
    // Redrawn only when the best changed: reports come many times a second.
    if (p.bestValues != drawnValues) {
        drawnValues = p.bestValues;
        DrawBest(p.bestValues);
    }
}

// Takes over the outcome on the GUI thread. An error leaves result empty, as Start cleared it, so
// Apply and Save stay disabled; a cancelled fit counts as a result.
void FitWindow::Finished(const FitResult &fit)
{
    finishedDelivered = true;
    if (worker.joinable())
        worker.join();
    if (!fit.error.empty()) {
        SetMessage(QString::fromStdString(fit.error), true);
        UpdateButtons();
        return;
    }
    result = fit;
    prgFit->setValue(prgFit->maximum());

    // The sweeps left out of the fit, run with its result.
    std::vector<SweepComparison> held;
    // NaN stands for no held-out value, which is what remains when every sweep was fitted or every
    // held-out run diverged. The label then shows a dash.
    heldOutGamma = std::nan("");
    for (std::size_t s = 0; s < recording->sweeps.size(); ++s) {
        if (std::find(running->sweeps.begin(), running->sweeps.end(), s) != running->sweeps.end())
            continue;
        // The held-out sweeps are run here on the GUI thread, one after another. With five sweeps
        // and {0, 1, 3} fitted, these are 2 and 4.
        const ModelSweep model = RunDrivenSweep(drive->sweeps[s], &fit.changes);
        // A diverged run is left out of the pool, so the held-out figure may rest on fewer sweeps
        // than were held out.
        if (!model.diverged)
            held.push_back(CompareDrivenSweep(recording->sweeps[s], model, drive->stepMs));
    }
    // The comparisons are pooled first and give one coincidence factor together, not an average of
    // one factor per sweep.
    if (!held.empty())
        heldOutGamma = PoolComparisons(held).coincidence.gamma;
    // The features of the held-out sweeps, where the fit aimed at them.
    heldOutFeatures.reset();
    if (running->objective != FitObjectiveKind::Gamma) {
        std::vector<std::size_t> out;
        for (std::size_t s = 0; s < recording->sweeps.size(); ++s) {
            if (std::find(running->sweeps.begin(), running->sweeps.end(), s)
                == running->sweeps.end())
                out.push_back(s);
        }
        if (const std::optional<FeatureReport> report
            = RecordingFeatures(running->start, *recording, running->protocolGiven,
                                running->featuresEpoch, nullptr, &fit.changes))
            heldOutFeatures = ReportScore(*report, out, running->features);
    }
    lblGamma->setText(
        tr("Γ fitted: %1   Γ held out: %2")
            .arg(Number(fit.gamma), std::isfinite(heldOutGamma) ? Number(heldOutGamma) : tr("–")));
    if (running->objective != FitObjectiveKind::Gamma)
        lblGamma->setText(
            lblGamma->text()
            + tr("   features fitted: %1 σ, held out: %2")
                  .arg(Number(fit.featureScore),
                       heldOutFeatures ? tr("%1 σ").arg(Number(*heldOutFeatures)) : tr("–")));
    // A value on a bound of its range may have wanted to go beyond it: marked so.
    QStringList values;
    // The fitted values stand in the order of the request's parameters, so the same index gives
    // the range each came from. The ranges are those of the request, since the fields may have
    // been edited since.
    for (std::size_t i = 0; i < fit.values.size(); ++i) {
        const FitRange &range = running->parameters[i];
        const int bound = FitBound(running->start.model, range, fit.values[i]);
        QString text = QStringLiteral("%1 = %2").arg(
            QString::fromStdString(FitParameterName(range.key)), Number(fit.values[i]));
        if (bound != 0)
            text += bound < 0 ? tr(" (on its low bound)") : tr(" (on its high bound)");
        values << text;
    }
    lblValues->setText(values.join(QStringLiteral(", ")));
    DrawBest(fit.values);
    SetMessage(
        fit.cancelled
            ? tr("Cancelled after %1 evaluations: the best found so far.").arg(fit.evaluations)
            : tr("Done: %1 evaluations.").arg(fit.evaluations),
        false);
    UpdateButtons();
}

// Draws the chosen sweep and, when values are given, the model run with them. Empty values, no
// recording or no chosen sweep simply leave the curves concerned empty, which also clears what was
// drawn before.
void FitWindow::DrawBest(const std::vector<double> &values)
{
    const int shown = cmbShownSweep->currentIndex();
    QVector<double> t, v, mt, mv;
    if (recording && shown >= 0 && std::size_t(shown) < recording->sweeps.size()) {
        const RecordedSweep &sweep = recording->sweeps[std::size_t(shown)];
        for (std::size_t i = 0; i < sweep.voltageMv.size(); ++i) {
            // Times follow from the sample index: at an interval of 0.1 ms, sample 50 lies at 5
            // ms. The model's curve uses the drive's step instead, so the two may differ in length
            // and spacing.
            t << double(i) * sweep.intervalMs;
            v << double(sweep.voltageMv[i]);
        }
        if (running && drive && !values.empty()) {
            // The values are paired with the running request's parameters, so they must come from
            // that fit and be in its order.
            const RunSetup changes = FitChanges(running->start.model, running->parameters, values);
            const ModelSweep model = RunDrivenSweep(drive->sweeps[std::size_t(shown)], &changes);
            for (std::size_t i = 0; i < model.v.size(); ++i) {
                mt << double(i) * drive->stepMs;
                mv << double(model.v[i]);
            }
        }
    }
    // The last argument tells QCustomPlot that the keys are already sorted, which holds because
    // the times grow with the index.
    plotBest->graph(0)->setData(t, v, true);
    plotBest->graph(1)->setData(mt, mv, true);
    plotBest->rescaleAxes();
    // A queued replot merges several requests into one at the next pass of the event loop, which
    // matters when the sweep list is refilled or reports arrive in quick succession.
    plotBest->replot(QCustomPlot::rpQueuedReplot);
}

// Puts the fitted values into the engine and restarts the run. Returns an empty string on success,
// otherwise the reason nothing was changed.
QString FitWindow::ApplyResult()
{
    if (!result || !running)
        return tr("No result to apply.");
    RunEngine &engine = host.engine;
    std::optional<RunSetup> before = SetupOf(engine);
    if (!before)
        return tr("No neuron type is loaded.");
    // Undo brings back the stimulus in force too, the program's own included.
    if (!before->protocol)
        before->protocol = engine.ActiveProtocol();
    engine.StopRun();
    ApplyRunChanges(engine, result->changes);
    engine.StartRun();
    // Only one earlier set-up is kept. Applying twice makes Undo return to the state just before
    // the second Apply, which already has the first one's values unless they were changed in
    // between.
    beforeApply = std::move(before);
    host.Status(tr("Fitted parameters applied"));
    SetMessage(tr("Applied; Undo takes it back."), false);
    UpdateButtons();
    return {};
}

QString FitWindow::UndoApply()
{
    if (!beforeApply)
        return tr("Nothing to undo.");
    RunEngine &engine = host.engine;
    engine.StopRun();
    ApplyRunChanges(engine, *beforeApply);
    engine.StartRun();
    // Undo is a single step: the stored set-up is used up, which also disables the button, and
    // there is no redo.
    beforeApply.reset();
    host.Status(tr("Fitted parameters undone"));
    SetMessage(tr("Undone: the set-up from before Apply runs again."), false);
    UpdateButtons();
    return {};
}

// Writes the fitted parameters and the record of the fit to path. Returns an empty string on
// success; a failed write is returned and also shown in the window.
QString FitWindow::SaveResult(const QString &path)
{
    if (!result || !running)
        return tr("No result to save.");
    // What the fit did goes with its values, as the batch mode's --fit writes it.
    FitRecord record;
    record.recording = QFile::encodeName(recordingName).toStdString();
    for (std::size_t s = 0; recording && s < recording->sweeps.size(); ++s) {
        const bool fitted = running->sweeps.empty()
            || std::find(running->sweeps.begin(), running->sweeps.end(), s)
                != running->sweeps.end();
        (fitted ? record.sweeps : record.heldOut).push_back(recording->sweeps[s].number);
    }
    for (std::size_t i = 0; i < running->parameters.size() && i < result->values.size(); ++i) {
        const FitRange &range = running->parameters[i];
        record.parameters.push_back({FitParameterName(range.key), range.low, range.high,
                                     result->values[i],
                                     FitBound(running->start.model, range, result->values[i])});
    }
    // Uses the precision noted at Start, because the engine may have another model in force by the
    // time the result is saved.
    record.floats = runningInFloats;
    record.lambda = running->lambda;
    record.seed = running->seed;
    record.evaluations = running->maxEvaluations;
    record.evaluationsRun = result->evaluations;
    record.objectiveValue = result->objective;
    record.gammaFitted = result->gamma;
    record.gammaHeldOut = heldOutGamma;
    record.objective = FitObjectiveName(running->objective);
    if (running->objective == FitObjectiveKind::Both)
        record.mu = running->mu;
    if (running->objective != FitObjectiveKind::Gamma) {
        record.featuresFitted = result->featureScore;
        record.featuresHeldOut = heldOutFeatures;
    }
    // The saved set-up is the one the fit started from with the fitted changes laid over it, not
    // the engine's present state. Changes made to the engine since Start are therefore not in the
    // file.
    const QString error = UserFiles::WriteWhole(
        path,
        FormatFitParameters(ParametersFromSetup(WithFitChanges(running->start, result->changes)),
                            record));
    if (!error.isEmpty()) {
        SetMessage(error, true);
        return error;
    }
    SetMessage(tr("Saved to %1").arg(QDir::toNativeSeparators(path)), false);
    return {};
}

void FitWindow::SaveClicked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Fitted Parameters"), QString(),
                                                      tr("Spikarium parameters (*.spikarium)"));
    // The dialog returns an empty path when it is dismissed, and nothing is written then.
    if (!path.isEmpty())
        SaveResult(path);
}

QString FitWindow::Message() const
{
    return lblMessage->text();
}

void FitWindow::SetMessage(const QString &text, bool error)
{
    lblMessage->setText(text);
    lblMessage->setStyleSheet(error ? QStringLiteral("color: #b00020") : QString());
}

// Derives the enabled state of the controls from the fit, the result and the checks, so it has to
// be called after any of these changes.
void FitWindow::UpdateButtons()
{
    const bool fitting = Running();
    bool any = false;
    for (const ParameterRow &row : rows)
        any = any || row.use->isChecked();
    btnStart->setEnabled(!fitting && recording && any);
    btnCancel->setEnabled(fitting);
    btnApply->setEnabled(!fitting && result.has_value());
    btnSave->setEnabled(!fitting && result.has_value());
    // Not tied to the fit: undoing changes the engine, while the worker goes on with its own copy
    // of the request.
    btnUndo->setEnabled(beforeApply.has_value());
    for (ParameterRow &row : rows)
        row.use->setEnabled(!fitting && row.use->toolTip().isEmpty());
    lstSweeps->setEnabled(!fitting);
    for (QPushButton *b : {btnSweepsAll, btnSweepsNone, btnSweepsInvert})
        b->setEnabled(!fitting && lstSweeps->count() > 0);
}

bool FitWindow::event(QEvent *event)
{
    // The model in force may have changed while another window was active, so the table is
    // compared with it on return. During a fit it is left alone, as ResetParameters would enable
    // boxes that UpdateButtons has locked.
    if (event->type() == QEvent::WindowActivate && !Running()) {
        ResetParameters(false);
        UpdateButtons();
    }
    return QWidget::event(event);
}

void FitWindow::closeEvent(QCloseEvent *event)
{
    // Closing ends a running fit and waits for it, so its partial result has been delivered and is
    // still there if the window is shown again.
    Cancel();
    WaitForFit();
    QWidget::closeEvent(event);
}
