// SPDX-License-Identifier: GPL-3.0-or-later
// Windows on a laptop's screen: every window opens wholly inside the available area, its minimum
// size fits 1280 x 720, it comes back where the user left it, and assistive technology hears of
// it as a window. On one screen of 1280 x 800 pixels (see main below); the settings live in a
// temporary folder.

#include "ChartMenu.h"
#include "RecordingChooser.h"
#include "WindowPlacement.h"
#include "tst_window_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <fstream>

namespace {

const QRect Screen(0, 0, 1280, 800);

// Two sweeps of a cell that fires once every 100 ms, with a step of 100 and 150 pA.
void WriteRecording(const QString &path)
{
    std::ofstream out(path.toStdString());
    out << "sweep,t_ms,v_mV,I_pA\n";
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 1200; ++i) {
            const double t = i * 0.5;
            out << s << ',' << t << ',' << (i % 200 == 199 ? 25 : -65 - s) << ','
                << (t >= 100 && t < 400 ? 100 + 50 * s : 0) << '\n';
        }
}

} // namespace

class tst_WindowPlacement : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fitInto_data();
    void fitInto();
    void remembersPlaceAndSize_data();
    void remembersPlaceAndSize();
    void mainWindowMovedJustEnough();
    void chartMenuWindowsFitAndAreWindows();
    void openingSizeNeedsNoSidewaysScroll_data();
    void openingSizeNeedsNoSidewaysScroll();

private:
    bool OpenRecording(const QString &cell);
    QTemporaryDir settings;
};

void tst_WindowPlacement::initTestCase()
{
    QVERIFY(settings.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    if (QGuiApplication::primaryScreen()->availableGeometry() != Screen)
        QSKIP("needs the offscreen platform's screen of 1280 x 800 pixels (see main)");
}

void tst_WindowPlacement::cleanup()
{
    DestroyWindow();
}

void tst_WindowPlacement::fitInto_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    const QRect panelled(0, 28, 1280, 772); // a panel along the top
    QTest::newRow("inside: kept") << QRect(980, 357, 300, 443) << Screen
                                  << QRect(980, 357, 300, 443);
    QTest::newRow("past the right and bottom: moved just enough")
        << QRect(980, 457, 686, 435) << Screen << QRect(594, 365, 686, 435);
    QTest::newRow("past the left and top")
        << QRect(-40, -10, 400, 300) << panelled << QRect(0, 28, 400, 300);
    QTest::newRow("taller than the area: shrunk, its title bar on screen")
        << QRect(100, 95, 1000, 1028) << panelled << QRect(100, 28, 1000, 772);
    QTest::newRow("larger both ways") << QRect(-5, 900, 2000, 2000) << panelled << panelled;
    QTest::newRow("a second screen's area")
        << QRect(1200, 100, 300, 200) << QRect(1280, 0, 1920, 1080) << QRect(1280, 100, 300, 200);
}

void tst_WindowPlacement::fitInto()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(WindowPlacement::FitInto(frame, available), expected);
}

void tst_WindowPlacement::remembersPlaceAndSize_data()
{
    QTest::addColumn<QRect>("left"); // where the user leaves the window, its client area
    QTest::addColumn<bool>("onScreen");
    QTest::newRow("on the screen") << QRect(40, 60, 700, 500) << true;
    // Left on a larger screen or a second one that is gone now: back in the corner nearest it.
    QTest::newRow("off the screen") << QRect(1500, 900, 900, 600) << false;
}

void tst_WindowPlacement::remembersPlaceAndSize()
{
    QFETCH(QRect, left);
    QFETCH(bool, onScreen);
    QSettings(QStringLiteral("Spikarium"), QStringLiteral("Spikarium")).clear();
    {
        QWidget window;
        window.setObjectName(QStringLiteral("frmProbe"));
        WindowPlacement::Manage(&window, QSize(1000, 1100));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first opening: its preferred size, shrunk to the screen, all of it on the screen.
        QVERIFY(Screen.contains(window.frameGeometry()));
        QCOMPARE(window.width(), 1000);
        window.setGeometry(left);
        window.close();
    }
    QWidget window;
    window.setObjectName(QStringLiteral("frmProbe"));
    WindowPlacement::Manage(&window, QSize(1000, 1100));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), left.size());
    QVERIFY(Screen.contains(window.frameGeometry()));
    if (onScreen)
        QCOMPARE(window.geometry(), left);
    else
        QCOMPARE(window.frameGeometry().bottomRight(), Screen.bottomRight());

    QWidget other; // another window keeps its own
    other.setObjectName(QStringLiteral("frmOther"));
    WindowPlacement::Manage(&other, QSize(600, 400));
    other.show();
    QCOMPARE(other.size(), QSize(600, 400));
}

bool tst_WindowPlacement::OpenRecording(const QString &cell)
{
    WriteRecording(cell);
    window->OpenFile(cell);
    RecordingChooser *chooser = AwaitChooser();
    if (!chooser || !Screen.contains(chooser->frameGeometry()))
        return false;
    chooser->accept();
    return window->CurrentRecording() != nullptr;
}

void tst_WindowPlacement::mainWindowMovedJustEnough()
{
    CreateWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Its declared place (980, 457) would cut off its right-hand side and its status bar.
    const QRect frame = window->frameGeometry();
    QCOMPARE(frame.bottomRight(), Screen.bottomRight());
}

void tst_WindowPlacement::chartMenuWindowsFitAndAreWindows()
{
    CreateWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTemporaryDir dir;
    QVERIFY(OpenRecording(dir.filePath(QStringLiteral("cell.csv"))));

    ChartMenu *menu = window->ChartContextMenu();
    const std::pair<QAction *, const char *> windows[] = {
        {menu->Analysis(), "frmAnalysis"},       {menu->Stimulus(), "frmStimulus"},
        {menu->FeaturesAction(), "frmFeatures"}, {menu->FitRecording(), "frmFit"},
        {menu->Parameters(), "frmParameters"},
    };
    for (const auto &[action, name] : windows) {
        action->trigger();
        auto *w = window->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(w && w->isVisible() && w->isWindow(), name);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY2(Screen.contains(w->frameGeometry()), name);
        QVERIFY2(w->minimumSize().width() <= 1280 && w->minimumSize().height() <= 720, name);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(a, name);
        QVERIFY2(a->role() == QAccessible::Window || a->role() == QAccessible::Dialog, name);
        QCOMPARE(a->text(QAccessible::Name), w->windowTitle());
        // Made as small as it may be, it still shows all it holds, by scrolling.
        QVERIFY2(w->findChild<QScrollArea *>(QStringLiteral("scrollWindow")), name);
    }
}

void tst_WindowPlacement::openingSizeNeedsNoSidewaysScroll_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("analysis") << QStringLiteral("frmAnalysis");
    QTest::newRow("fit") << QStringLiteral("frmFit");
}

// With a recording open, at the size it first opens with, a window's contents are as wide as
// the window: its tables and captions give way, only the height may need scrolling.
void tst_WindowPlacement::openingSizeNeedsNoSidewaysScroll()
{
    QFETCH(QString, name);
    QSettings(QStringLiteral("Spikarium"), QStringLiteral("Spikarium")).clear();
    CreateWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTemporaryDir dir;
    // A long file name, as a recording's often is: its caption must wrap, not widen the window.
    QVERIFY(OpenRecording(dir.filePath(
        QStringLiteral("2026_12_31_cell_0042_current_clamp_step_family_long_name.csv"))));
    ChartMenu *menu = window->ChartContextMenu();
    (name == QLatin1String("frmFit") ? menu->FitRecording() : menu->Analysis())->trigger();
    auto *w = window->findChild<QWidget *>(name);
    QVERIFY(w && w->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::qWait(300); // its tables filled from the recording
    QCOMPARE(w->width(), 1000);
    auto *area = w->findChild<QScrollArea *>(QStringLiteral("scrollWindow"));
    QVERIFY(area);
    const int needed = area->widget()->minimumSizeHint().width();
    if (needed > area->viewport()->width()) {
        for (QWidget *child : area->widget()->findChildren<QWidget *>())
            if (child->isVisible() && child->minimumSizeHint().width() > 250)
                qInfo() << child->metaObject()->className() << child->objectName()
                        << child->minimumSizeHint().width();
    }
    QVERIFY2(
        needed <= area->viewport()->width(),
        qPrintable(QStringLiteral("needs %1 of %2").arg(needed).arg(area->viewport()->width())));
    QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
}

// One screen of 1280 x 800 pixels, a laptop's. The offscreen platform takes its screens from a
// configuration file.
int main(int argc, char **argv)
{
    QTemporaryFile config;
    if (qgetenv("QT_QPA_PLATFORM").startsWith("offscreen") && config.open()) {
        config.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280,
                     "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        config.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    }
    QApplication app(argc, argv);
    tst_WindowPlacement test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplacement.moc"
