// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartMenu.h"

#include "SweepOverlay.h"
#include "uModels.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

ChartMenu::ChartMenu(TfrmModels *window)
    : QObject(window)
    , window(window)
{
    setObjectName(QStringLiteral("ChartMenu"));
    menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("mnuChart"));

    actStimulus = AddAction("actStimulus", tr("Stimulus…"), QKeySequence());
    actStimulus->setToolTip(tr("The stimulus protocol: steps, families, ramps, pulses, sines, "
                               "chirps, noise, waveforms"));
    connect(actStimulus, &QAction::triggered, window, &TfrmModels::ShowStimulus);

    actFeatures = AddAction("actFeatures", tr("Features…"), QKeySequence());
    actFeatures->setToolTip(tr("The twenty neuro-computational features: click one to run it"));
    connect(actFeatures, &QAction::triggered, window, &TfrmModels::ShowFeatures);

    actAnalysis = AddAction("actAnalysis", tr("Analysis…"), QKeySequence(tr("Ctrl+Shift+A")));
    connect(actAnalysis, &QAction::triggered, window, &TfrmModels::ShowAnalysis);

    actShowNullclines = AddAction("actShowNullclines", tr("Show Nullclines"), QKeySequence());
    actShowNullclines->setCheckable(true);
    actShowNullclines->setChecked(false);
    actShowNullclines->setToolTip(tr("Nullclines, reset and peak lines and fixed points on the "
                                     "phase portrait"));
    connect(actShowNullclines, &QAction::toggled, window, &TfrmModels::UpdateNullclines);

    AddSweepActions();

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
    connect(actKeepSweep, &QAction::triggered, this, [this] { window->Overlay()->KeepSweep(); });
    actClearKeptSweeps = AddAction("actClearKeptSweeps", tr("Clear Kept Sweeps"), QKeySequence());
    connect(actClearKeptSweeps, &QAction::triggered, this,
            [this] { window->Overlay()->ClearKeptSweeps(); });
}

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

void ChartMenu::Popup(const QPoint &chartPosition)
{
    if (QWidget *chart = window->findChild<QWidget *>(QStringLiteral("Chart")))
        menu->popup(chart->mapToGlobal(chartPosition));
}
