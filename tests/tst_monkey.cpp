// SPDX-License-Identifier: GPL-3.0-or-later
// Thousands of random user actions on the real main window, with timer ticks in between: menus,
// run buttons, parameter bars (divergent settings included), the current slider, the range
// slider's keys and drags, the roll-out, the display switches, the time base and the mouse over
// the chart. After every action the window must still make sense: no non-finite number drawn or
// shown, the run in one of its five states, and a divergence reported and recoverable.
//
// Deterministic for a given seed: the event loop is never spun (timers do not fire on their own;
// posted events such as repaints are delivered with sendPostedEvents), so the ticks are exactly
// the ones the monkey asks for. Set SPIKARIUM_MONKEY_SEED to replay a failure, and
// SPIKARIUM_MONKEY_STEPS to run longer.

#include "AnalogSlider.h"
#include "LayerChart.h"
#include "MkRangeSlider.h"
#include "NumberLabel.h"
#include "RollOutPanel.h"
#include "uAbout.h"
#include "uModels.h"

#include <QAbstractButton>
#include <QAction>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <array>
#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr quint32 DefaultSeed = 20261215;
constexpr int DefaultSteps = 15000;

quint32 EnvNumber(const char *name, quint32 fallback)
{
    bool ok = false;
    const quint32 v = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? v : fallback;
}

// The offscreen platform says on every window resize (each roll-out click) that it cannot pass
// size hints on, and on every About that it cannot raise a window; that says nothing about the
// program, so it is dropped before it floods the log.
QtMessageHandler previousHandler = nullptr;
void DropSizeHintNotice(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QLatin1String("propagateSizeHints"))
        || text.contains(QLatin1String("does not support raise()")))
        return;
    previousHandler(type, context, text);
}

} // namespace

class tst_Monkey : public QObject
{
    Q_OBJECT

private slots:
    void randomUserActions();

private:
    template<class T> T *child(const char *name) const
    {
        T *w = window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }

    void Act();
    bool Tick(int n);
    void Recover();
    bool Check();
    bool Fail(const QString &why);
    void Log(const QString &action);
    int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool Chance(int percent) { return Rand(1, 100) <= percent; }

    std::unique_ptr<TfrmModels> window;
    std::unique_ptr<TfrmAbout> about;
    std::mt19937 rng;
    quint32 seed = DefaultSeed;
    int step = 0;
    QStringList recent; // the last actions, for the failure report
    QString failure;
    std::array<std::size_t, 5> checkedElements {}; // per layer, already found finite
    int divergences = 0;
    int recoveries = 0;

    QTimer *tmrCycle = nullptr;
    QPushButton *btnStart = nullptr, *btnStop = nullptr, *btnResume = nullptr;
    LayerChart *Chart = nullptr;
    TmkRangeSlider *rngInput = nullptr;
    AnalogSlider *slidCurrentIn = nullptr;
    RollOutPanel *rollStatus = nullptr;
    QList<NumberLabel *> labels;
    QList<QScrollBar *> bars; // Cap, Vr, Vt, k, a, b, c, d, T
    QList<QAction *> presets, placeholders;
};

void tst_Monkey::randomUserActions()
{
    seed = EnvNumber("SPIKARIUM_MONKEY_SEED", DefaultSeed);
    const int steps = int(EnvNumber("SPIKARIUM_MONKEY_STEPS", DefaultSteps));
    rng.seed(seed);
    previousHandler = qInstallMessageHandler(DropSizeHintNotice);
    qInfo("monkey seed %u, %d steps (SPIKARIUM_MONKEY_SEED replays)", seed, steps);

    window = std::make_unique<TfrmModels>();
    about = std::make_unique<TfrmAbout>();
    window->SetAboutBox(about.get());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    tmrCycle = child<QTimer>("tmrCycle");
    btnStart = child<QPushButton>("btnStart");
    btnStop = child<QPushButton>("btnStop");
    btnResume = child<QPushButton>("btnResume");
    Chart = child<LayerChart>("Chart");
    rngInput = child<TmkRangeSlider>("rngInput");
    slidCurrentIn = child<AnalogSlider>("slidCurrentIn");
    rollStatus = child<RollOutPanel>("rollStatus");
    for (const char *name : {"nlMembrain", "nlCurrentIn", "nlRecovery", "nlPhase",
                             "nlMouseMembrain", "nlMouseCurrent"})
        labels << child<NumberLabel>(name);
    for (const char *name : {"sbCap", "sbVr", "sbVt", "sbK", "sbA", "sbB", "sbc", "sbD", "sbT"})
        bars << child<QScrollBar>(name);
    for (const char *name : {"mnuRS", "mnuIB", "mnuCH", "mnuFS", "mnuLTS", "mnuLS",
                             "mnuThalamocortical", "mnuReticularThalamic"})
        presets << child<QAction>(name);
    for (const char *name :
         {"mnuHippocampal", "mnuBasalGanglia", "mnuBrainstem", "mnuEntorhinalCortex",
          "mnuOlfactoryBulb", "None1", "mnuHints", "mnuSound", "mnuAbout"})
        placeholders << child<QAction>(name);

    QVERIFY2(Check(), qPrintable(failure));
    for (step = 1; step <= steps; ++step) {
        Act();
        if (!failure.isEmpty() || !Check())
            QFAIL(qPrintable(failure));
    }
    qInfo("%d divergences, %d recoveries", divergences, recoveries);
    // The monkey must have met the path it is meant to guard.
    QVERIFY2(divergences > 0, "no divergence in the whole run: the divergent actions are too rare");
    QVERIFY2(recoveries > 0, "no recovery after a divergence was exercised");
    window.reset();
    about.reset();
}

void tst_Monkey::Log(const QString &action)
{
    recent << QStringLiteral("%1: %2").arg(step).arg(action);
    if (recent.size() > 25)
        recent.removeFirst();
}

bool tst_Monkey::Fail(const QString &why)
{
    if (failure.isEmpty())
        failure = QStringLiteral("step %1, seed %2 (SPIKARIUM_MONKEY_SEED=%2 replays): %3\n"
                                 "last actions:\n  %4")
                      .arg(step)
                      .arg(seed)
                      .arg(why, recent.join(QStringLiteral("\n  ")));
    return false;
}

// n ticks, as the timer would deliver them: only while it runs. Returns false on a failed check.
bool tst_Monkey::Tick(int n)
{
    for (int i = 0; i < n && tmrCycle->isActive(); ++i) {
        window->tmrCycleTimer();
        if (!tmrCycle->isActive()) {
            // Only a divergence stops the timer from inside a tick.
            ++divergences;
            Log(QStringLiteral("tick diverged"));
            const QString status = window->StatusText(1);
            if (!status.startsWith(QStringLiteral("Simulation stopped at t = ")))
                return Fail(QStringLiteral("divergence not reported; status bar: ") + status);
            if (btnStart->isEnabled() != true || btnStop->isEnabled() != false
                || btnResume->text() != QStringLiteral("Paused"))
                return Fail(QStringLiteral("a divergence did not leave the run Stopped"));
            if (!std::isfinite(window->Model().LastV) || !std::isfinite(window->Model().LastU))
                return Fail(QStringLiteral("a divergence left a non-finite running state"));
            return true;
        }
    }
    return true;
}

// Right after a divergence: sane parameters again (a preset), then Stop and ReStart; the run must
// go on. (A run resumed with the runaway parameters instead may carry a huge but finite state
// into the next run, which then stops at its first tick; that is the model, not a fault.)
void tst_Monkey::Recover()
{
    QAction *preset = presets[Rand(0, int(presets.size()) - 1)];
    Log(QStringLiteral("recover with ") + preset->objectName() + QStringLiteral(", ReStart"));
    preset->trigger();
    QTest::mouseClick(btnStop, Qt::LeftButton);
    QTest::mouseClick(btnStart, Qt::LeftButton);
    if (!tmrCycle->isActive()) {
        Fail(QStringLiteral("ReStart did not start the run after a divergence"));
        return;
    }
    const int before = divergences;
    if (!Tick(30))
        return;
    if (divergences != before || !tmrCycle->isActive()) {
        Fail(QStringLiteral("the run diverged again with the sane parameters of ")
             + preset->objectName());
        return;
    }
    ++recoveries;
}

void tst_Monkey::Act()
{
    const int kind = Rand(0, 99);
    if (kind < 40) {
        const int n = Chance(10) ? Rand(100, 400) : Rand(1, 20);
        Log(QStringLiteral("%1 ticks").arg(n));
        const int before = divergences;
        if (Tick(n) && divergences != before && Chance(50))
            Recover();
    } else if (kind < 46) {
        QAction *a = Chance(70) ? presets[Rand(0, int(presets.size()) - 1)]
                                : placeholders[Rand(0, int(placeholders.size()) - 1)];
        Log(QStringLiteral("menu ") + a->objectName());
        a->trigger();
    } else if (kind < 56) {
        QPushButton *b = QList<QPushButton *> {btnStart, btnStop, btnResume}[Rand(0, 2)];
        Log(QStringLiteral("click ") + b->objectName()
            + (b->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        QTest::mouseClick(b, Qt::LeftButton);
    } else if (kind < 66) {
        QScrollBar *bar = bars[Rand(0, int(bars.size()) - 1)];
        if (Chance(50)) {
            const int v = Rand(bar->minimum(), bar->maximum());
            Log(QStringLiteral("%1 to %2").arg(bar->objectName()).arg(v));
            bar->setValue(v);
        } else {
            const QAbstractSlider::SliderAction actions[]
                = {QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderSingleStepSub,
                   QAbstractSlider::SliderPageStepAdd,   QAbstractSlider::SliderPageStepSub,
                   QAbstractSlider::SliderToMinimum,     QAbstractSlider::SliderToMaximum};
            const int a = Rand(0, 5);
            Log(QStringLiteral("%1 action %2").arg(bar->objectName()).arg(int(actions[a])));
            bar->triggerAction(actions[a]);
        }
    } else if (kind < 70) {
        // The settings that run away: the smallest capacitance with the strongest recovery
        // coupling, either sign.
        const int b = Chance(50) ? -10 : 10;
        Log(QStringLiteral("divergent: Cap 1, b %1").arg(b));
        bars[0]->setValue(1);
        bars[5]->setValue(b);
        if (Chance(50)) {
            bars[3]->setValue(bars[3]->maximum()); // k
            slidCurrentIn->SetValue(slidCurrentIn->ValueTo());
        }
    } else if (kind < 76) {
        static const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
        static const Qt::KeyboardModifiers mods[]
            = {Qt::NoModifier, Qt::ControlModifier, Qt::ShiftModifier};
        const int key = keys[Rand(0, 3)];
        const Qt::KeyboardModifiers mod = mods[Rand(0, 2)];
        const int repeat = Rand(1, 30);
        Log(QStringLiteral("rngInput key %1 mod %2 x%3").arg(key).arg(int(mod)).arg(repeat));
        for (int i = 0; i < repeat; ++i)
            QTest::keyClick(rngInput, Qt::Key(key), mod);
    } else if (kind < 80) {
        const int y = rngInput->height() / 2;
        const QPoint from(Rand(-5, rngInput->width() + 5), Rand(0, rngInput->height() - 1));
        const QPoint to(Rand(-50, rngInput->width() + 50), y + Rand(-20, 20));
        Log(QStringLiteral("rngInput drag (%1,%2) to (%3,%4)")
                .arg(from.x())
                .arg(from.y())
                .arg(to.x())
                .arg(to.y()));
        QTest::mousePress(rngInput, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(rngInput, (from + to) / 2);
        QTest::mouseMove(rngInput, to);
        QTest::mouseRelease(rngInput, Qt::LeftButton, Qt::NoModifier, to);
    } else if (kind < 84) {
        if (Chance(50)) {
            static const int keys[] = {Qt::Key_Up,       Qt::Key_Down, Qt::Key_PageUp,
                                       Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
            const int key = keys[Rand(0, 5)];
            Log(QStringLiteral("slidCurrentIn key %1").arg(key));
            QTest::keyClick(slidCurrentIn, Qt::Key(key));
        } else {
            const float v = float(Rand(-500, 1000));
            Log(QStringLiteral("slidCurrentIn to %1").arg(double(v)));
            slidCurrentIn->SetValue(v);
        }
    } else if (kind < 87) {
        Log(QStringLiteral("roll-out button"));
        QTest::mouseClick(rollStatus->Button(), Qt::LeftButton);
    } else if (kind < 93) {
        NumberLabel *l = labels[Rand(0, 3)];
        Log(QStringLiteral("click ") + l->objectName());
        QTest::mouseClick(l, Qt::LeftButton, Qt::NoModifier, QPoint(l->width() / 2, 10));
    } else if (kind < 97) {
        const QPoint p(Rand(0, Chart->width() - 1), Rand(0, Chart->height() - 1));
        Log(QStringLiteral("mouse over chart (%1,%2)").arg(p.x()).arg(p.y()));
        QTest::mouseMove(Chart, p);
    } else {
        // Let the window paint what it has, as the event loop would between ticks.
        Log(QStringLiteral("paint"));
        QCoreApplication::sendPostedEvents();
        if (Chance(20))
            window->grab();
    }
}

bool tst_Monkey::Check()
{
    // The five run states: (timer, btnStart enabled, btnStop enabled, btnResume caption).
    const bool timer = tmrCycle->isActive();
    const bool start = btnStart->isEnabled();
    const bool stop = btnStop->isEnabled();
    const QString resume = btnResume->text();
    const bool known = (timer && !start && stop && resume == QStringLiteral("Pause")) // Running
        || (!timer && !start && stop && resume == QStringLiteral("Resume")) // Paused
        || (!timer && start && !stop && resume == QStringLiteral("Paused")) // Stopped
        || (timer && start && stop && resume == QStringLiteral("Pause")) // Running after stop
        || (!timer && start && stop && resume == QStringLiteral("Resume")); // Paused after stop
    if (!known || !btnResume->isEnabled() || btnStart->text() != QStringLiteral("ReStart"))
        return Fail(QStringLiteral("no run state: timer %1, btnStart %2 '%3', btnStop %4, "
                                   "btnResume %5 '%6'")
                        .arg(timer)
                        .arg(start)
                        .arg(btnStart->text())
                        .arg(stop)
                        .arg(btnResume->isEnabled())
                        .arg(resume));

    for (NumberLabel *l : labels) {
        if (!std::isfinite(l->Value()))
            return Fail(l->objectName() + QStringLiteral(" shows ") + QString::number(l->Value()));
    }

    // Only the elements added since the last check; a cleared list starts again.
    for (int layer = 1; layer <= 4; ++layer) {
        const auto &elements = Chart->Elements(layer);
        std::size_t &from = checkedElements[std::size_t(layer)];
        if (elements.size() < from)
            from = 0;
        for (std::size_t i = from; i < elements.size(); ++i) {
            if (!std::isfinite(elements[i].x) || !std::isfinite(elements[i].y))
                return Fail(QStringLiteral("layer %1 element %2 is (%3, %4)")
                                .arg(layer)
                                .arg(i)
                                .arg(elements[i].x)
                                .arg(elements[i].y));
        }
        from = elements.size();
    }

    const int expectedWidth = rollStatus->Collapsed() ? 685 : 897;
    if (window->FormWidth() != expectedWidth)
        return Fail(QStringLiteral("window width %1 with the roll-out %2")
                        .arg(window->FormWidth())
                        .arg(rollStatus->Collapsed() ? "collapsed" : "expanded"));
    return true;
}

QTEST_MAIN(tst_Monkey)
#include "tst_monkey.moc"
