// SPDX-License-Identifier: GPL-3.0-or-later
// Display modes, chart readouts, hints and the roll-out of the main window.

#include "HintController.h"
#include "LayerChart.h"
#include "MkRangeSlider.h"
#include "NumberLabel.h"
#include "RollOutPanel.h"
#include "tst_window_fixture.h"
#include "uModels.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

// Drives the application's main window through its own controls and compares what it then shows:
// chart layers and scales, cross-hairs, number labels, status line, tooltips and width. Each test
// gets a new window from WindowFixture and finds controls by object name, so renaming a control
// breaks the test that looks it up. Table-driven tests take their rows from the matching _data
// slot, while the rest run one scenario in a fixed order. Simulation steps are made by calling the
// window's timer slot directly, so no test waits for real time to pass.
class tst_DisplayModes : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void displayStates_data();
    void displayStates();
    void crossHairsFollowThePositions();
    void mouseReadout_data();
    void mouseReadout();
    void mouseReadoutFollowsRealMoves();
    void hints_data();
    void hints();
    void menuHints();
    void hintsItemSwitchesTooltipsOnly();
    void rollOutChangesTheWindowWidth();
    void divergenceIsReportedAndRestartWorks();

private:
    LayerChart *chart() const { return child<LayerChart>("Chart"); }
    // activateWindow() only asks the window system for activation, so the wait is what makes sure
    // the window is active before hints or mouse moves are tried.
    void activate()
    {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
};

// Qt Test runs this before every test function and every data row. The rows of displayStates
// depend on it: their clicks are toggles, so state left by an earlier row would turn the expected
// results round.
void tst_DisplayModes::init()
{
    CreateWindow();
}

void tst_DisplayModes::cleanup()
{
    DestroyWindow();
}

void tst_DisplayModes::displayStates_data()
{
    // clicks: M nlMembrain, C nlCurrentIn, R nlRecovery, P nlPhase.
    // layers: visibility of layers 1-4; scales: 1X 1Y 2X 2Y 3X 3Y 4X 4Y;
    // texts: right texts of nlMembrain, nlCurrentIn, nlRecovery, nlPhase.
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QString>("layers");
    QTest::addColumn<QString>("scales");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("showRecovery");
    QTest::addColumn<bool>("showPhase");

    const QString time = QStringLiteral("Time[mSec]");
    const QString phase = QStringLiteral("membrane potential,v[mVolt]");
    const QStringList startTexts {"mV", "pA", "OFF", "OFF"};

    QTest::newRow("start-up") << ""
                              << "1100"
                              << "11110000" << time << startTexts << false << false;
    // Recovery brings its own Y scale but no X scale: characters 5 and 6 of the scales are 0 and
    // 1, since the trace shares the time axis already shown.
    QTest::newRow("recovery on") << "R"
                                 << "1110"
                                 << "11110100" << time << QStringList {"mV", "pA", "pA", "OFF"}
                                 << true << false;
    QTest::newRow("recovery on and off") << "RR"
                                         << "1100"
                                         << "11110000" << time << startTexts << false << false;
    QTest::newRow("phase portrait")
        << "P"
        << "0001"
        << "00000011" << phase << QStringList {"mV", "pA", "OFF", "pA"} << false << true;
    // The portrait switches the recovery trace off and sets its text back to OFF, so the result
    // equals that of a single P.
    QTest::newRow("phase hides recovery")
        << "RP"
        << "0001"
        << "00000011" << phase << QStringList {"mV", "pA", "OFF", "pA"} << false << true;
    // Recovery is on after the second P though R was never clicked: leaving the portrait does not
    // simply restore the start-up state.
    QTest::newRow("leaving phase shows recovery")
        << "PP"
        << "1110"
        << "11110100" << time << QStringList {"mV", "pA", "pA", "OFF"} << true << false;
    QTest::newRow("recovery over the portrait")
        << "PR"
        << "0011"
        << "00000111" << phase << QStringList {"mV", "pA", "pA", "pA"} << true << true;
    // M hides the membrane and writes OFF; the two P clicks bring layer 1 back without rewriting
    // the text. So layer 1 is visible here while its label still reads OFF, and this row pins that
    // down.
    QTest::newRow("membrane off survives the portrait as a stale OFF")
        << "MPP"
        << "1110"
        << "11110100" << time << QStringList {"OFF", "pA", "pA", "OFF"} << true << false;
    // The fourth click goes by the layer's visibility, not by the label: layer 1 is visible, so it
    // is hidden, and the text OFF agrees with it again.
    QTest::newRow("membrane click after the portrait hides it again")
        << "MPPM"
        << "0110"
        << "10110100" << time << QStringList {"OFF", "pA", "pA", "OFF"} << true << false;
    // The portrait had hidden layer 1, so this M shows it. Only its Y scale returns, because the X
    // axis in view belongs to the portrait.
    QTest::newRow("membrane over the portrait")
        << "PM"
        << "1001"
        << "01000011" << phase << QStringList {"mV", "pA", "OFF", "pA"} << false << true;
    // Hiding a trace takes away its Y scale only: 2X stays 1 while 2Y becomes 0. The membrane
    // behaves the same way in the MPPM row, with 1X at 1 and 1Y at 0.
    QTest::newRow("current off") << "C"
                                 << "1000"
                                 << "11100000" << time << QStringList {"mV", "OFF", "OFF", "OFF"}
                                 << false << false;
}

void tst_DisplayModes::displayStates()
{
    QFETCH(QString, clicks);
    QFETCH(QString, layers);
    QFETCH(QString, scales);
    QFETCH(QString, caption);
    QFETCH(QStringList, texts);
    QFETCH(bool, showRecovery);
    QFETCH(bool, showPhase);

    NumberLabel *labels[] = {child<NumberLabel>("nlMembrain"), child<NumberLabel>("nlCurrentIn"),
                             child<NumberLabel>("nlRecovery"), child<NumberLabel>("nlPhase")};
    for (QChar c : clicks) {
        // The letters stand in the same order as labels[] and the texts column, so one index
        // serves all three. An unknown letter gives -1, which the check below stops before it can
        // index the array.
        const int i = QStringLiteral("MCRP").indexOf(c);
        QVERIFY(i >= 0);
        // A real click on the label, as the user gives it.
        QTest::mouseClick(labels[i], Qt::LeftButton);
    }

    LayerChart *ch = chart();
    for (int layer = 1; layer <= 4; ++layer)
        QCOMPARE(ch->LayerVisible(layer), layers[layer - 1] == QLatin1Char('1'));
    for (int layer = 1; layer <= 4; ++layer) {
        // Layers count from 1 and the string from 0, with an X and Y pair for each layer: layer 3
        // reads characters 4 and 5.
        QCOMPARE(ch->ScaleX(layer).Visible(), scales[2 * (layer - 1)] == QLatin1Char('1'));
        QCOMPARE(ch->ScaleY(layer).Visible(), scales[2 * (layer - 1) + 1] == QLatin1Char('1'));
    }
    QCOMPARE(ch->Caption(), caption);
    // The current-on window's lines are times: the phase portrait has no place for them, unless
    // the membrane's trace against time is drawn over it.
    const bool timeShown = layers[0] == QLatin1Char('1') || scales[0] == QLatin1Char('1');
    // Either condition is enough. PM has the layer without its X scale and MPPM the X scale
    // without the layer, and both show the lines; P alone has neither, so they are hidden.
    QCOMPARE(ch->CrossHairShown(1), timeShown);
    QCOMPARE(ch->CrossHairShown(2), timeShown);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(labels[i]->RightText(), texts[i]);
    QCOMPARE(window->GetShowRecovery(), showRecovery);
    QCOMPARE(window->GetShowPhase(), showPhase);
}

void tst_DisplayModes::crossHairsFollowThePositions()
{
    auto *rng = child<TmkRangeSlider>("rngInput");
    LayerChart *ch = chart();
    QCOMPARE(ch->CrossHairPosX(1), 11.0);
    QCOMPARE(ch->CrossHairPosX(2), 990.0);

    rng->setFocus();
    rng->DoKeyDown(Qt::Key_Right, Qt::NoModifier);
    QCOMPARE(ch->CrossHairPosX(1), 12.0);
    // With Ctrl the arrow key moves the upper end of the window, from 990 to 989; without it the
    // lower end moved, from 11 to 12.
    rng->DoKeyDown(Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(ch->CrossHairPosX(2), 989.0);

    // Setting a position to its present value raises nothing, so the cross-hair stays.
    ch->SetCrossHairPosX(1, 500);
    // 12 is where the Right key left the position. The cross-hair was put at 500 first, so that an
    // event raised here would show as a jump back to 12.
    rng->SetMinPosition(12);
    QCOMPARE(ch->CrossHairPosX(1), 500.0);

    // A range change that clamps the positions raises no position event either.
    rng->SetMax(300);
    // The position itself is clamped from 989 to 300, yet the cross-hair keeps 989: the two may
    // differ until a position event is raised.
    QCOMPARE(rng->MaxPosition(), 300);
    QCOMPARE(ch->CrossHairPosX(2), 989.0);
}

void tst_DisplayModes::mouseReadout_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("membrain");
    QTest::addColumn<double>("current");

    // The height on the membrane scale, -70 to 40, is carried over to the current scale as a
    // fraction. Here (-15 + 70) / 110 is one half, and half of 100 is 50.
    QTest::newRow("RS, -15 mV") << "mnuRS" << -15.0 << -15.0 << 50.0;
    QTest::newRow("RS, bottom of the scale") << "mnuRS" << -70.0 << -70.0 << 0.0;
    QTest::newRow("RS, top of the scale") << "mnuRS" << 40.0 << 40.0 << 100.0;
    // The same half height reads 150, which is what a current scale from 0 to 300 gives; a lower
    // end other than 0 would shift it.
    QTest::newRow("LS ignores MinCurrent") << "mnuLS" << -15.0 << -15.0 << 150.0;
    // Nothing is clamped at the scale's end: (-81 + 70) * 100 / 110 = -10.
    QTest::newRow("below the scale reads negative") << "mnuRS" << -81.0 << -81.0 << -10.0;
}

void tst_DisplayModes::mouseReadout()
{
    QFETCH(QString, preset);
    QFETCH(double, y);
    QFETCH(double, membrain);
    QFETCH(double, current);

    window->findChild<QAction *>(preset)->trigger();
    // The signal is emitted directly, so y is exact and no pixel rounding enters. The x of 123 has
    // no part in the expected values.
    emit chart()->OnMouseMoveInChart(true, Qt::NoModifier, Qt::NoButton, 123.0, y);
    QCOMPARE(child<NumberLabel>("nlMouseMembrain")->Value(), membrain);
    QCOMPARE(child<NumberLabel>("nlMouseCurrent")->Value(), current);
}

void tst_DisplayModes::mouseReadoutFollowsRealMoves()
{
    activate();
    LayerChart *ch = chart();
    // Inside the plotting area, and in the bottom margin below it: both labels follow.
    const QRect plot = ch->PlotRect();
    const QPoint points[] = {plot.center(), QPoint(plot.center().x(), plot.bottom() + 15)};
    for (const QPoint &pt : points) {
        QTest::mouseMove(ch, pt);
        // The expected value comes from the same whole pixel the mouse was sent to, converted on
        // layer 1's axes, so rounding to pixels cannot make the two differ.
        const double y = ch->PixelToWorld(1, QPointF(pt)).y();
        QCOMPARE(child<NumberLabel>("nlMouseMembrain")->Value(), y);
        QCOMPARE(child<NumberLabel>("nlMouseCurrent")->Value(), (y + 70.0) * 100.0 / 110.0);
    }
}

void tst_DisplayModes::hints_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("tooltip");

    QTest::newRow("resume button") << "btnResume"
                                   << "Resume Update"
                                   << "Resume Update";
    QTest::newRow("chart has no hint") << "Chart"
                                       << ""
                                       << "";
    QTest::newRow("constants label") << "lblCap"
                                     << "Initial Conditions"
                                     << "Initial Conditions";
    QTest::newRow("status group") << "gbStatus"
                                  << "Press to rollout Status"
                                  << "Status";
    QTest::newRow("mouse group") << "gbMouse"
                                 << "Press to rollout Status"
                                 << "Status";
    // Status and tooltip are separate texts: this bar has a tooltip but must leave the status line
    // empty.
    QTest::newRow("a bar") << "sbA"
                           << ""
                           << "a";
    QTest::newRow("capacitance") << "sbCap"
                                 << " Membrane capacitance"
                                 << "Capacitance";
    QTest::newRow("input window") << "rngInput"
                                  << "Set Current On/Off period"
                                  << "Ic On/Off";
}

void tst_DisplayModes::hints()
{
    QFETCH(QString, control);
    QFETCH(QString, status);
    QFETCH(QString, tooltip);

    activate();
    HintController *h = window->Hints();
    // Start from a known hint so that every row is a change.
    h->UpdateFromWidget(child<QWidget>("slidCurrentIn"));
    // Makes sure the starting text really arrived. Without it, the rows that expect an empty
    // status could pass although nothing was updated.
    QCOMPARE(window->StatusText(1), QStringLiteral("Input Current Set"));

    QWidget *w = window->findChild<QWidget *>(control);
    QVERIFY(w);
    h->UpdateFromWidget(w);
    QCOMPARE(window->StatusText(1), status);
    QCOMPARE(h->TooltipFor(w), tooltip);
}

void tst_DisplayModes::menuHints()
{
    activate();
    HintController *h = window->Hints();
    auto *file = child<QMenu>("mnuFile");
    // A submenu is represented by its menuAction(), so the hint for the File menu is asked for
    // through that action.
    h->UpdateFromAction(file->menuAction());
    QCOMPARE(window->StatusText(1), QStringLiteral(" File actions TBD"));
    h->UpdateFromAction(child<QAction>("mnuRS"));
    QCOMPARE(window->StatusText(1),
             QStringLiteral("Fires tonic spikes with decreasing frequency para 8.2.1"));
    // This item has an empty hint and must come after one with text, to show that the old text is
    // cleared and not left standing.
    h->UpdateFromAction(child<QAction>("mnuSound"));
    QCOMPARE(window->StatusText(1), QString());
}

void tst_DisplayModes::hintsItemSwitchesTooltipsOnly()
{
    activate();
    HintController *h = window->Hints();
    QAction *hintsItem = child<QAction>("mnuHints");
    QWidget *stop = child<QWidget>("btnStop");

    hintsItem->trigger(); // unchecks: the window's tooltips go off
    QVERIFY(!hintsItem->isChecked());
    QCOMPARE(h->TooltipFor(stop), QString());
    QVERIFY(h->ShowHint()); // the application switch is left alone
    // The status line still follows the widget while the tooltips are off.
    h->UpdateFromWidget(stop);
    QCOMPARE(window->StatusText(1), QStringLiteral("Stop update"));

    hintsItem->trigger();
    QVERIFY(hintsItem->isChecked());
    QCOMPARE(h->TooltipFor(stop), QStringLiteral("Stop"));
}

void tst_DisplayModes::rollOutChangesTheWindowWidth()
{
    auto *roll = child<RollOutPanel>("rollStatus");
    const int collapsed = window->FormWidth();
    // Rolled up, the window is 685 wide. It grows by 212 but the panel by 210, from 22 to 232, so
    // neither width can be worked out from the other's change.
    QCOMPARE(collapsed, 897 - 212);
    roll->SetCollapsed(false);
    QCOMPARE(window->FormWidth(), 897);
    QCOMPARE(roll->width(), 232);
    roll->SetCollapsed(true);
    QCOMPARE(window->FormWidth(), collapsed);
    QCOMPARE(roll->width(), 22);
}

void tst_DisplayModes::divergenceIsReportedAndRestartWorks()
{
    // Cap 1 with b = -10 runs away within a few hundred steps.
    child<QScrollBar>("sbCap")->setValue(1);
    child<QScrollBar>("sbB")->setValue(-10);
    auto *timer = window->findChild<QTimer *>(QStringLiteral("tmrCycle"));
    // The stopped timer is the sign of divergence; the limit of 5000 ends the loop if the model
    // never runs away.
    for (int i = 0; i < 5000 && timer->isActive(); ++i)
        window->tmrCycleTimer();
    QVERIFY(!timer->isActive());
    // Also catches a timer that was never running: the loop would then end at once and the check
    // above would pass. Only the start of the message is compared, so the time of the stop may
    // vary.
    QVERIFY(window->StatusText(1).startsWith(QStringLiteral("Simulation stopped at t = ")));
    // The stop must not leave an infinity or NaN behind as the last potential.
    QVERIFY(std::isfinite(window->Model().LastV));
    QVERIFY(child<QPushButton>("btnStart")->isEnabled());
    QCOMPARE(child<QPushButton>("btnResume")->text(), QStringLiteral("Paused"));

    // Sane parameters again, and ReStart runs on.
    child<QScrollBar>("sbCap")->setValue(100);
    child<QScrollBar>("sbB")->setValue(-2);
    QTest::mouseClick(child<QPushButton>("btnStart"), Qt::LeftButton);
    QVERIFY(timer->isActive());
    for (int i = 0; i < 50; ++i)
        window->tmrCycleTimer();
    // A second divergence would have stopped the timer during these 50 steps, so it must still be
    // active.
    QVERIFY(timer->isActive());
    QVERIFY(std::isfinite(window->Model().LastV));
}

QTEST_MAIN(tst_DisplayModes)
#include "tst_displaymodes.moc"
