// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's small shared services, which its other files call and which call none of
// them back: the status message, whether a placeholder is shown, the run speed, the nullclines'
// redraw request and the recording open. Keeping them here lets the window's files depend on one
// another one way only (layout, then the run, then the features, the book's models, the feature
// run, the axes, and this).
#include "uModels.h"

#include "ChartMenu.h"
#include "Presets.h"
#include "RecordingView.h"

#include <QAction>
#include <QLabel>
#include <QTimer>

bool TfrmModels::PlaceholderShown() const
{
    // Every load sets the caption of what it loaded, so a placeholder's caption is one chosen
    // since.
    const QString title = windowTitle();
    for (const PlaceholderType &type : PlaceholderTypes()) {
        if (title == QString::fromUtf8(type.caption))
            return true;
    }
    return false;
}

void TfrmModels::ShowStatusMessage(const QString &text)
{
    sbStatusPanel1->setText(text);
}

void TfrmModels::SetRunSpeed(RunSpeed speed)
{
    runSpeed = speed;
    // The declared 10 ms, unless the run goes as fast as drawing allows: then the next batch of
    // ticks comes as soon as the chart has been painted.
    tmrCycle->setInterval(speed == RunSpeed::AsFastAsDrawing ? 0 : 10);
    if (QAction *action = chartMenu->RunSpeedAction(speed))
        action->setChecked(true);
}

void TfrmModels::NullclinesMayHaveChanged()
{
    // After the handler: a type's load moves many bars and sets the rest state last.
    if (chartMenu && chartMenu->ShowNullclines()->isChecked())
        tmrNullclines->start();
}

const Recording *TfrmModels::CurrentRecording() const
{
    return recordingView ? recordingView->Current() : nullptr;
}
