// SPDX-License-Identifier: GPL-3.0-or-later
// The main window without a mouse: the Tab order, the menu bar as a stop, the keys of each kind of
// control, the focus frames, and the window's place when the status panel rolls out. Offscreen,
// on one screen of 1600 x 900 pixels (see main below).

#include "AnalogSlider.h"
#include "LayerChart.h"
#include "MkRangeSlider.h"
#include "NumberLabel.h"
#include "RollOutPanel.h"
#include "tst_window_fixture.h"
#include "uModels.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

namespace {

const QStringList ReadingOrder = {
    "mnuMain",    "Chart",      "slidCurrentIn", "rngInput",   "btnStart", "btnStop", "btnResume",
    "rollStatus", "nlMembrain", "nlCurrentIn",   "nlRecovery", "nlPhase",  "sbCap",   "sbVr",
    "sbVt",       "sbK",        "sbA",           "sbB",        "sbc",      "sbD",     "sbT",
};

// The name a stop is known by: the roll-out's button counts as the roll-out.
QString StopName(const QWidget *w)
{
    if (!w)
        return QStringLiteral("(none)");
    if (qobject_cast<const RollOutPanel *>(w->parentWidget()))
        return w->parentWidget()->objectName();
    return w->objectName();
}

// Pixels that differ between two pictures of the same size.
int Differing(const QImage &a, const QImage &b, const QRect &within)
{
    int n = 0;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

class tst_Keyboard : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();
    void menuBarStop();
    void labelTogglesFromKeyboard_data();
    void labelTogglesFromKeyboard();
    void keysMoveControls_data();
    void keysMoveControls();
    void chartProbeFeedsMouseReadouts();
    void focusFrameIsPainted_data();
    void focusFrameIsPainted();
    void controlsAreNamedAfterWhatTheyShow();
    void rollingOutKeepsWindowOnScreen_data();
    void rollingOutKeepsWindowOnScreen();

private:
    void ShowAndActivate()
    {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);
    }
    QMenuBar *menuBar() const { return child<QMenuBar>("mnuMain"); }
    void RollOut() { child<RollOutPanel>("rollStatus")->SetCollapsed(false); }
    // Gives w the focus as Tab would, so that the style shows focus frames.
    void TabTo(QWidget *w)
    {
        for (int i = 0; i < 40 && QApplication::focusWidget() != w; ++i)
            Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w);
    }
};

void tst_Keyboard::init()
{
    CreateWindow();
}

void tst_Keyboard::cleanup()
{
    DestroyWindow();
}

void tst_Keyboard::tabFollowsReadingOrder_data()
{
    QTest::addColumn<bool>("rolledOut");
    QTest::addColumn<bool>("backwards");
    QTest::newRow("rolled in") << false << false;
    QTest::newRow("rolled out") << true << false;
    QTest::newRow("rolled out, Shift+Tab") << true << true;
}

void tst_Keyboard::tabFollowsReadingOrder()
{
    QFETCH(bool, rolledOut);
    QFETCH(bool, backwards);
    ShowAndActivate();
    if (rolledOut)
        RollOut();
    // Disabled buttons are passed over: which ones depends on the run state, so make it one in
    // which each run button is enabled once across two runs of the chain.
    QStringList expected;
    for (const QString &name : ReadingOrder) {
        QWidget *w = window->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        if (auto *roll = qobject_cast<RollOutPanel *>(w))
            w = roll->Button();
        if (w->isVisible() && w->isEnabled())
            expected << name;
    }
    if (!rolledOut)
        QCOMPARE(expected.size(), 7); // menu bar, chart, two sliders, Stop, Pause, roll-out
    if (backwards)
        std::reverse(expected.begin() + 1, expected.end());

    menuBar()->setFocus(Qt::TabFocusReason);
    QStringList chain {StopName(QApplication::focusWidget())};
    for (int i = 0; i < 2 * ReadingOrder.size(); ++i) {
        Key(backwards ? Qt::Key_Backtab : Qt::Key_Tab,
            backwards ? Qt::ShiftModifier : Qt::NoModifier);
        if (QApplication::focusWidget() == menuBar())
            break;
        chain << StopName(QApplication::focusWidget());
    }
    QCOMPARE(chain, expected);
    QCOMPARE(QApplication::focusWidget(), menuBar()); // and round again

    // The other run state enables the Start button, which then follows the range slider.
    window->btnStopClick();
    QVERIFY(child<QPushButton>("btnStart")->isEnabled());
    child<TmkRangeSlider>("rngInput")->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Tab);
    QCOMPARE(StopName(QApplication::focusWidget()), QStringLiteral("btnStart"));
}

void tst_Keyboard::menuBarStop()
{
    ShowAndActivate();
    QMenuBar *bar = menuBar();
    auto *chart = child<LayerChart>("Chart");
    // The window opens with the focus on the chart, nothing highlighted in the menu bar.
    QCOMPARE(QApplication::focusWidget(), chart);
    QVERIFY(!bar->activeAction());

    // Shift+Tab from the chart: the menu bar, its first menu highlighted, none open.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), bar);
    QCOMPARE(bar->activeAction(), child<QMenu>("mnuFile")->menuAction());
    QVERIFY(!QApplication::activePopupWidget());
    // Right walks the menus, Down opens one, Escape closes it again.
    Key(Qt::Key_Right);
    QCOMPARE(bar->activeAction(), child<QMenu>("mnuOptions")->menuAction());
    Key(Qt::Key_Down);
    QTRY_COMPARE(QApplication::activePopupWidget(), child<QMenu>("mnuOptions"));
    QTest::keyClick(child<QMenu>("mnuOptions"), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(QApplication::focusWidget(), bar);
    // Tab leaves for the chart, and the highlight goes.
    Key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), chart);
    QVERIFY(!bar->activeAction());
}

void tst_Keyboard::labelTogglesFromKeyboard_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("layer");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("offText");
    QTest::addColumn<QString>("onText");
    QTest::newRow("Membrain, Space") << "nlMembrain" << 1 << int(Qt::Key_Space) << "OFF"
                                     << "mV";
    QTest::newRow("Current In, Return") << "nlCurrentIn" << 2 << int(Qt::Key_Return) << "OFF"
                                        << "pA";
    QTest::newRow("Recovery, Enter") << "nlRecovery" << 3 << int(Qt::Key_Enter) << "OFF"
                                     << "pA";
    QTest::newRow("Phase, Space") << "nlPhase" << 4 << int(Qt::Key_Space) << "OFF"
                                  << "pA";
}

void tst_Keyboard::labelTogglesFromKeyboard()
{
    QFETCH(QString, label);
    QFETCH(int, layer);
    QFETCH(int, key);
    QFETCH(QString, offText);
    QFETCH(QString, onText);
    ShowAndActivate();
    RollOut();
    auto *nl = window->findChild<NumberLabel *>(label);
    auto *chart = child<LayerChart>("Chart");
    TabTo(nl);
    const bool before = chart->LayerVisible(layer);
    Key(key);
    QCOMPARE(chart->LayerVisible(layer), !before);
    QCOMPARE(nl->RightText(), before ? offText : onText);
    // A held key switches once: its repeats do nothing.
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(nl, &repeat);
    QCOMPARE(chart->LayerVisible(layer), !before);
    Key(key);
    QCOMPARE(chart->LayerVisible(layer), before);
    QCOMPARE(nl->RightText(), before ? onText : offText);

    // The mouse readouts switch nothing and are no stops.
    QCOMPARE(child<NumberLabel>("nlMouseMembrain")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(child<NumberLabel>("nlMouseCurrent")->focusPolicy(), Qt::NoFocus);
}

void tst_Keyboard::keysMoveControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("property");
    QTest::addColumn<double>("change");
    QTest::newRow("bar Cap, Right") << "sbCap" << int(Qt::Key_Right) << 0 << "value" << 1.0;
    QTest::newRow("bar T, Left") << "sbT" << int(Qt::Key_Left) << 0 << "value" << -1.0;
    QTest::newRow("bar Vt, Down") << "sbVt" << int(Qt::Key_Down) << 0 << "value" << 1.0;
    QTest::newRow("bar b, Up") << "sbB" << int(Qt::Key_Up) << 0 << "value" << -1.0;
    QTest::newRow("range, Right moves Min")
        << "rngInput" << int(Qt::Key_Right) << 0 << "MinPosition" << 1.0;
    QTest::newRow("range, Ctrl+Left moves Max")
        << "rngInput" << int(Qt::Key_Left) << int(Qt::ControlModifier) << "MaxPosition" << -1.0;
    QTest::newRow("current slider, Up")
        << "slidCurrentIn" << int(Qt::Key_Up) << 0 << "Value" << 1.0; // one step of its grid
}

void tst_Keyboard::keysMoveControls()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, property);
    QFETCH(double, change);
    ShowAndActivate();
    RollOut();
    QWidget *w = window->findChild<QWidget *>(control);
    TabTo(w);
    if (auto *slider = qobject_cast<AnalogSlider *>(w))
        change *= (double(slider->ValueTo()) - slider->ValueFrom()) / 500;
    if (auto *bar = qobject_cast<QScrollBar *>(w))
        change *= bar->singleStep();
    const double before = w->property(qPrintable(property)).toDouble();
    Key(key, Qt::KeyboardModifiers(modifiers));
    QVERIFY(qAbs(w->property(qPrintable(property)).toDouble() - before - change) < 1e-3);
    QCOMPARE(QApplication::focusWidget(), w); // arrows never move the focus away
}

void tst_Keyboard::chartProbeFeedsMouseReadouts()
{
    ShowAndActivate();
    RollOut();
    auto *chart = child<LayerChart>("Chart");
    auto *membrain = child<NumberLabel>("nlMouseMembrain");
    TabTo(chart);
    QSignalSpy moves(chart, &LayerChart::OnMouseMoveInChart);
    // The first press puts the probe in the middle of the plotting area: the middle of -70 to
    // 40 mV, give or take a pixel's worth.
    Key(Qt::Key_Up);
    QCOMPARE(moves.count(), 1);
    QCOMPARE(chart->Probe(), chart->PlotRect().center());
    QVERIFY(qAbs(membrain->Value() - (-15.0)) < 1.0);
    const double middle = membrain->Value();
    // Ten pixels up with Shift: higher potential; the probe stays inside the plotting area.
    Key(Qt::Key_Up, Qt::ShiftModifier);
    QVERIFY(membrain->Value() > middle);
    for (int i = 0; i < 40; ++i)
        Key(Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(chart->Probe().y(), chart->PlotRect().top());
    QVERIFY(qAbs(membrain->Value() - 40.0) < 1.0);
    const QList<QVariant> last = moves.last();
    QCOMPARE(last.at(0).toBool(), true); // inside the plotting area
    QCOMPARE(last.at(2).value<Qt::MouseButtons>(), Qt::MouseButtons());
}

void tst_Keyboard::focusFrameIsPainted_data()
{
    QTest::addColumn<QString>("control");
    for (const char *name : {"mnuMain", "Chart", "slidCurrentIn", "rngInput", "btnStop",
                             "rollStatus", "nlMembrain", "nlPhase", "sbCap", "sbT"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_Keyboard::focusFrameIsPainted()
{
    QFETCH(QString, control);
    ShowAndActivate();
    RollOut();
    QWidget *w = window->findChild<QWidget *>(control);
    if (auto *roll = qobject_cast<RollOutPanel *>(w))
        w = roll->Button();
    child<QWidget>(control == QLatin1String("mnuMain") ? "Chart" : "mnuMain")
        ->setFocus(Qt::TabFocusReason);
    QVERIFY(!w->hasFocus());
    const QImage without = w->grab().toImage();
    TabTo(w);
    const QImage with = w->grab().toImage();
    QCOMPARE(with.size(), without.size());
    // The frame runs along the control's edges: something there must change.
    const QRect all = with.rect();
    const int edge = 4;
    const int ring = Differing(with, without, all)
        - Differing(with, without, all.adjusted(edge, edge, -edge, -edge));
    QVERIFY2(ring > 0, "no focus frame along the edges");
    // And it goes again with the focus.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(!w->hasFocus());
    QCOMPARE(Differing(w->grab().toImage(), without, all), 0);
}

void tst_Keyboard::controlsAreNamedAfterWhatTheyShow()
{
    // The readouts by their left text and the current slider by its name, not by the short hint
    // ("Vm", "Ic"); the hint's long part describes them.
    const struct
    {
        const char *control, *name, *description;
    } rows[] = {
        {"nlMembrain", "Membrain", "Membrain voltage - Charge on cell membrain"},
        {"nlCurrentIn", "Current In", "Current In to cell body (pico Amp)"},
        {"nlRecovery", "Recovery", "Click - to show Recovery Variable"},
        {"nlPhase", "Phase", "Click - To show phase"},
        {"nlMouseMembrain", "Membrain", "Cell voltage at mouse"},
        {"nlMouseCurrent", "Current", "Cell current at mouse"},
        {"slidCurrentIn", "Input Current", "Input Current Set"},
    };
    for (const auto &row : rows) {
        QAccessibleInterface *iface
            = QAccessible::queryAccessibleInterface(child<QWidget>(row.control));
        QCOMPARE(iface->text(QAccessible::Name), QLatin1String(row.name));
        QCOMPARE(iface->text(QAccessible::Description), QLatin1String(row.description));
    }
    auto *recovery = QAccessible::queryAccessibleInterface(child<QWidget>("nlRecovery"));
    QVERIFY(recovery->text(QAccessible::Value).endsWith(QLatin1String(" OFF")));
}

void tst_Keyboard::rollingOutKeepsWindowOnScreen_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("expectedLeft"); // -1: wherever it stays on screen
    QTest::newRow("declared place") << -1 << -1;
    QTest::newRow("room enough") << 100 << 100;
    QTest::newRow("at the right edge") << 1600 - 700 << -1;
}

void tst_Keyboard::rollingOutKeepsWindowOnScreen()
{
    QFETCH(int, left);
    QFETCH(int, expectedLeft);
    ShowAndActivate();
    const QRect screen = window->screen()->availableGeometry();
    if (screen.width() != 1600)
        QSKIP("needs the offscreen platform's screen of 1600 pixels (see main)");
    if (left >= 0) {
        window->move(left, window->frameGeometry().top());
        QTRY_COMPARE(window->frameGeometry().left(), left);
    }
    const QRect before = window->frameGeometry();
    if (left >= 0)
        QVERIFY(screen.contains(before));

    child<RollOutPanel>("rollStatus")->Button()->click();
    QVERIFY(!child<RollOutPanel>("rollStatus")->Collapsed());
    QTRY_COMPARE(window->frameGeometry().width(), before.width() + 212);
    QTRY_VERIFY2(screen.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("window at %1,%2 %3 wide")
                                .arg(window->frameGeometry().left())
                                .arg(window->frameGeometry().top())
                                .arg(window->frameGeometry().width())));
    QCOMPARE(window->frameGeometry().top(), before.top());
    if (expectedLeft >= 0)
        QCOMPARE(window->frameGeometry().left(), expectedLeft);
    else
        QCOMPARE(window->frameGeometry().right(), screen.right()); // moved just as far as needed

    // Rolling in again narrows it where it now stands.
    const int movedLeft = window->frameGeometry().left();
    child<RollOutPanel>("rollStatus")->Button()->click();
    QTRY_COMPARE(window->frameGeometry().width(), before.width());
    QCOMPARE(window->frameGeometry().left(), movedLeft);
}

// One screen of 1600 x 900 pixels: wide enough for the window, too narrow for it rolled out at
// its declared place. The offscreen platform takes its screens from a configuration file.
int main(int argc, char **argv)
{
    QTemporaryFile config;
    if (qgetenv("QT_QPA_PLATFORM").startsWith("offscreen") && config.open()) {
        config.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1600,
                     "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        config.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    }
    QApplication app(argc, argv);
    tst_Keyboard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyboard.moc"
