// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>

// Builds the chart's context menu and turns each choice into a signal, so that the receiver does
// the work. The constructor creates the menu first, since the Add methods append to it, and their
// order of calls is the order of the entries. The actions hold the state: their check marks tell
// the model and run speed in force in the menu, and their enabled flags tell whether a recording
// is open. MarkModel and SetRecordingOpen let outside code update that state without sending a
// request back.
ChartMenu::ChartMenu(QWidget *window)
    : QObject(window)
    , window(window)
{
    setObjectName(QStringLiteral("ChartMenu"));
    menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("mnuChart"));

    actStimulus = AddAction("actStimulus", tr("Stimulus…"), QKeySequence());
    actStimulus->setToolTip(tr("The stimulus protocol: steps, families, ramps, pulses, sines, "
                               "chirps, noise, waveforms"));
    connect(actStimulus, &QAction::triggered, this, &ChartMenu::StimulusRequested);

    actFeatures = AddAction("actFeatures", tr("Features…"), QKeySequence());
    actFeatures->setToolTip(tr("The twenty neuro-computational features: click one to run it"));
    connect(actFeatures, &QAction::triggered, this, &ChartMenu::FeaturesRequested);

    actAnalysis = AddAction("actAnalysis", tr("Analysis…"), QKeySequence(tr("Ctrl+Shift+A")));
    connect(actAnalysis, &QAction::triggered, this, &ChartMenu::AnalysisRequested);

    actShowNullclines = AddAction("actShowNullclines", tr("Show Nullclines"), QKeySequence());
    actShowNullclines->setCheckable(true);
    actShowNullclines->setChecked(false);
    actShowNullclines->setToolTip(tr("Nullclines, reset and peak lines and fixed points on the "
                                     "phase portrait"));
    // toggled, unlike triggered, also fires when code or another widget changes the check mark, so
    // the receiver hears of each change wherever it was made.
    connect(actShowNullclines, &QAction::toggled, this, &ChartMenu::NullclinesToggled);

    AddSweepActions();
    AddRecordingActions();
    AddModelMenu();
    AddRunSpeedMenu();

    // Last, so that the keyboard reaches it from the menu's top with one Up.
    menu->addSeparator();
    mnuResults = menu->addMenu(tr("Results"));
    mnuResults->setObjectName(QStringLiteral("mnuResults"));
}

void ChartMenu::AddSweepActions()
{
    menu->addSeparator();
    actKeepSweep = AddAction("actKeepSweep", tr("Keep Sweep"), QKeySequence());
    actKeepSweep->setToolTip(tr("Pins the last complete sweep in grey"));
    connect(actKeepSweep, &QAction::triggered, this, &ChartMenu::KeepSweepRequested);
    actClearKeptSweeps = AddAction("actClearKeptSweeps", tr("Clear Kept Sweeps"), QKeySequence());
    connect(actClearKeptSweeps, &QAction::triggered, this, &ChartMenu::ClearKeptSweepsRequested);
}

void ChartMenu::AddRecordingActions()
{
    menu->addSeparator();
    actOpenRecording = AddAction("actOpenRecording", tr("Open Recording…"), QKeySequence());
    actOpenRecording->setToolTip(tr("A recorded cell over the model: ABF, ATF, NWB, CSV and the "
                                    "other formats of electrophysiology"));
    // The file dialog runs here, so the signal carries a chosen path; a cancelled dialog gives an
    // empty one and emits nothing.
    connect(actOpenRecording, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            window, tr("Open Recording"), QString(),
            tr("Recordings (*.abf *.atf *.nwb *.csv *.gdf *.edf *.dat *.cfs *.smr *.h5);;"
               "All files (*)"));
        if (!path.isEmpty())
            emit OpenRecordingRequested(path);
    });
    actCloseRecording = AddAction("actCloseRecording", tr("Close Recording"), QKeySequence());
    // Disabled until SetRecordingOpen(true), as is the fit below: both need a recording to work
    // on.
    actCloseRecording->setEnabled(false);
    connect(actCloseRecording, &QAction::triggered, this, &ChartMenu::CloseRecordingRequested);
    actFitRecording = AddAction("actFitRecording", tr("Fit to Recording…"), QKeySequence());
    actFitRecording->setEnabled(false);
    actFitRecording->setToolTip(tr("Finds the parameters that make the model fire like the "
                                   "recorded cell"));
    connect(actFitRecording, &QAction::triggered, this, &ChartMenu::FitRequested);
}

void ChartMenu::AddModelMenu()
{
    menu->addSeparator();
    mnuModel = menu->addMenu(tr("Model"));
    mnuModel->setObjectName(QStringLiteral("mnuModel"));
    auto *group = new QActionGroup(mnuModel);
    // Checking one model unchecks the other without further code, and the user cannot uncheck the
    // marked one by clicking it.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    // Captures by reference are fine for this helper, which is called only within this method. The
    // handler it connects runs later and therefore copies kind.
    auto add = [&](const char *name, const QString &text, const QString &tip, ModelKind kind) {
        QAction *action = mnuModel->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        action->setToolTip(tip);
        // MarkedModel, MarkModel and ListsModel read the kind back from here, so an action without
        // this data would be taken for the kind with value 0.
        action->setData(int(kind));
        group->addAction(action);
        // triggered follows the user's choice and not setChecked, so MarkModel can move the mark
        // without asking for another load. Choosing the model already marked still emits, which
        // allows a reload.
        connect(action, &QAction::triggered, this, [this, kind] { emit ModelChosen(kind); });
        return action;
    };
    actModelProgram
        = add("actModelProgram", tr("Program's model"),
              tr("The simulator's own model: gain 7 or 0.7, 1 ms steps"), ModelKind::Program);
    actModelBook = add("actModelBook", tr("Book (2007)"),
                       tr("The textbook's model: its k, 0.25 ms steps, each type's own rules; "
                          "Basal Ganglia loads MSN"),
                       ModelKind::Book);
    actModelProgram->setChecked(true);

    mnuModel->addSeparator();
    // Added to the submenu directly, because AddAction would put it at the menu's top level. It
    // stays out of the group, so choosing it leaves the model's mark alone.
    actParameters = mnuModel->addAction(tr("Parameters…"));
    actParameters->setObjectName(QStringLiteral("actParameters"));
    actParameters->setToolTip(tr("Every parameter of the model in force, those without a bar "
                                 "too (the book's LS: g_dend, a_dend)"));
    connect(actParameters, &QAction::triggered, this, &ChartMenu::ParametersRequested);
}

ModelKind ChartMenu::MarkedModel() const
{
    for (const QAction *action : {actModelProgram, actModelBook}) {
        if (action->isChecked())
            return ModelKind(action->data().toInt());
    }
    // Reached only if neither action is checked; the program's model is then the answer.
    return ModelKind(actModelProgram->data().toInt());
}

// A kind that matches neither action changes nothing, so the earlier mark stays.
void ChartMenu::MarkModel(ModelKind kind)
{
    for (QAction *action : {actModelProgram, actModelBook}) {
        if (ModelKind(action->data().toInt()) == kind)
            action->setChecked(true);
    }
}

bool ChartMenu::ListsModel(ModelKind kind) const
{
    for (const QAction *action : {actModelProgram, actModelBook}) {
        if (ModelKind(action->data().toInt()) == kind)
            return true;
    }
    return false;
}

void ChartMenu::AddRunSpeedMenu()
{
    mnuRunSpeed = menu->addMenu(tr("Run Speed"));
    mnuRunSpeed->setObjectName(QStringLiteral("mnuRunSpeed"));
    auto *group = new QActionGroup(mnuRunSpeed);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    // The order must be that of the RunSpeed enumerators, because the loop casts the index: entry
    // 1, "10× faster", becomes RunSpeed(1), which is TenTimes. A further speed needs a new
    // enumerator, an entry here, a larger loop bound and a larger actRunSpeed.
    const struct
    {
        const char *name;
        QString text;
        QString tip;
    } speeds[] = {
        {"actRunSpeedRealTime", tr("Real time"), tr("One millisecond of the model every 10 ms")},
        {"actRunSpeedTenTimes", tr("10× faster"), tr("Ten milliseconds of the model every 10 ms")},
        {"actRunSpeedFastest", tr("As fast as drawing allows"),
         tr("As many milliseconds of the model as fit between two paintings of the chart")},
    };
    for (int i = 0; i < 3; ++i) {
        QAction *action = mnuRunSpeed->addAction(speeds[i].text);
        action->setObjectName(QLatin1String(speeds[i].name));
        action->setToolTip(speeds[i].tip);
        action->setCheckable(true);
        group->addAction(action);
        // A constant of its own for each turn of the loop, copied into the handler; capturing i by
        // reference would leave it dangling.
        const auto speed = RunSpeed(i);
        connect(action, &QAction::triggered, this, [this, speed] { emit RunSpeedChosen(speed); });
        actRunSpeed[i] = action;
    }
    // Done in code, so it emits no RunSpeedChosen: the receiver has to start at real time by
    // itself.
    actRunSpeed[0]->setChecked(true);
}

QAction *ChartMenu::RunSpeedAction(RunSpeed speed) const
{
    // The index is not checked, so speed must be one of the three enumerators.
    return actRunSpeed[int(speed)];
}

// Appends to the top-level menu, which must exist by now. An empty shortcut skips the registration
// with the window, so such an action is reached through the menu alone.
QAction *ChartMenu::AddAction(const char *name, const QString &text, const QKeySequence &shortcut)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        // Held by the main window as well, so the shortcut works without the menu open.
        window->addAction(action);
    }
    return action;
}

void ChartMenu::SetRecordingOpen(bool open)
{
    actCloseRecording->setEnabled(open);
    actFitRecording->setEnabled(open);
}

void ChartMenu::Popup(const QPoint &chartPosition)
{
    // The chart is looked up by object name at each call, at any depth below the window; if none
    // is found, no menu opens. mapToGlobal is needed because popup takes screen coordinates: with
    // the chart's corner at (100, 200), the point (30, 40) becomes (130, 240).
    if (QWidget *chart = window->findChild<QWidget *>(QStringLiteral("Chart")))
        menu->popup(chart->mapToGlobal(chartPosition));
}
