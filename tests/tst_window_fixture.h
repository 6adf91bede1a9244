// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window as the window tests drive it: created fresh for every test function, with the
// C locale, and ticked by the test itself. The cycle timer keeps its enabled flag (that flag is
// part of the run state under test) but gets an interval no test run reaches.

#include "RecordingChooser.h"
#include "uModels.h"

#include <QDeadlineTimer>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <memory>

// A step that follows neither control.
inline Protocol FixedStep()
{
    Protocol p;
    Epoch e;
    e.shape = EpochShape::Step;
    e[EpochField::Start].value = 100;
    e[EpochField::Duration].value = 200;
    e[EpochField::Level].value = 50;
    p.epochs.push_back(e);
    return p;
}

class WindowFixture
{
protected:
    void CreateWindow()
    {
        QLocale::setDefault(QLocale::c());
        window = std::make_unique<TfrmModels>();
        window->findChild<QTimer *>(QStringLiteral("tmrCycle"))->setInterval(24 * 3600 * 1000);
    }
    void DestroyWindow() { window.reset(); }

    template<class T> T *child(const char *name) const
    {
        T *w = window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }

    // The chooser a recording opened in the window shows once its read (on a thread of its own,
    // the event loop going on) is done; nullptr when none comes within 20 s.
    RecordingChooser *AwaitChooser() const
    {
        RecordingChooser *chooser = nullptr;
        QDeadlineTimer deadline(20000);
        while (!(chooser = window->findChild<RecordingChooser *>(QStringLiteral("dlgRecording")))
               && !deadline.hasExpired())
            QTest::qWait(10);
        return chooser;
    }

    std::unique_ptr<TfrmModels> window;
};
