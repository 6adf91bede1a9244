// SPDX-License-Identifier: GPL-3.0-or-later
// When the spike click sounds, decided apart from any audio device.
#include "SpikeClicker.h"

#include <QtTest>

namespace {

class CountingPlayer : public ClickPlayer
{
public:
    void Play() override { ++plays; }
    int plays = 0;
};

} // namespace

using Potentials = QVector<float>;
using Counts = QVector<int>;
Q_DECLARE_METATYPE(Potentials)
Q_DECLARE_METATYPE(Counts)

class tst_SpikeClicker : public QObject
{
    Q_OBJECT
private slots:
    void ticks_data();
    void ticks();
    void uncheckedChangesNothing_data();
    void uncheckedChangesNothing();
};

// Feeds one potential per tick (mV) and checks the running number of clicks after each tick.
void tst_SpikeClicker::ticks_data()
{
    QTest::addColumn<float>("Vt");
    QTest::addColumn<float>("c");
    QTest::addColumn<Potentials>("V");
    QTest::addColumn<Counts>("clicks");
    QTest::addColumn<bool>("firedAtEnd");

    QTest::newRow("spike, reset to c, fall below c, spike")
        << -40.f << -50.f << Potentials {-60, 35, -50, -51, 35} << Counts {0, 1, 1, 1, 2} << true;
    QTest::newRow("equal to Vt plays nothing")
        << -40.f << -50.f << Potentials {-60, -40, -40, -39.99f} << Counts {0, 0, 0, 1} << true;
    QTest::newRow("equal to c does not re-arm")
        << -40.f << -50.f << Potentials {35, -50, -50, 35, -50.01f, 35} << Counts {1, 1, 1, 1, 1, 2}
        << true;
    QTest::newRow("burst staying at or above c clicks once")
        << -40.f << -50.f << Potentials {35, -50, -30, 35, -45, 35, -50, -65}
        << Counts {1, 1, 1, 1, 1, 1, 1, 1} << false;
    QTest::newRow("c above Vt clicks every tick between them")
        << -50.f << -40.f << Potentials {-45, -45, -45, -42} << Counts {1, 2, 3, 4} << false;
    QTest::newRow("c above Vt, above c stays fired")
        << -50.f << -40.f << Potentials {-45, -30, -30, -45} << Counts {1, 2, 2, 2} << false;
    // At a sweep's end the potential is set to 0 mV: an armed click sounds at the sweep start,
    // the spike that follows within a few steps does not click again.
    QTest::newRow("sweep start clicks once")
        << -40.f << -65.f << Potentials {-70, 0, -20, 30, -65, -66} << Counts {0, 1, 1, 1, 1, 1}
        << false;
}

void tst_SpikeClicker::ticks()
{
    QFETCH(float, Vt);
    QFETCH(float, c);
    QFETCH(Potentials, V);
    QFETCH(Counts, clicks);
    QFETCH(bool, firedAtEnd);
    CountingPlayer player;
    SpikeClicker clicker(player);
    QVERIFY(!clicker.ClickFired);
    for (int i = 0; i < V.size(); ++i) {
        clicker.SpikeClick(true, V[i], Vt, c);
        QCOMPARE(player.plays, clicks[i]);
    }
    QCOMPARE(clicker.ClickFired, firedAtEnd);
}

void tst_SpikeClicker::uncheckedChangesNothing_data()
{
    QTest::addColumn<bool>("fired");
    QTest::newRow("armed") << false;
    QTest::newRow("fired") << true;
}

void tst_SpikeClicker::uncheckedChangesNothing()
{
    QFETCH(bool, fired);
    CountingPlayer player;
    SpikeClicker clicker(player);
    clicker.ClickFired = fired;
    for (float V : {-70.f, 35.f, -50.f, -80.f, 0.f}) {
        clicker.SpikeClick(false, V, -40, -50);
        QCOMPARE(clicker.ClickFired, fired);
    }
    QCOMPARE(player.plays, 0);

    // Checking the sound while the potential is above Vt and nothing has fired clicks at the
    // next tick.
    clicker.SpikeClick(true, 30, -40, -50);
    QCOMPARE(player.plays, fired ? 0 : 1);
    QVERIFY(clicker.ClickFired);
}

QTEST_APPLESS_MAIN(tst_SpikeClicker)
#include "tst_spikeclicker.moc"
