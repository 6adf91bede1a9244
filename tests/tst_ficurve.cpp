// SPDX-License-Identifier: GPL-3.0-or-later
// The f–I curve follows the model in use: a point of the book's model measures the run the golden
// file holds (checked by an independent replay), with its 0.25 ms steps as the unit of on-time.

#include "BookModel.h"
#include "FiCurve.h"
#include "Presets.h"

#include <QFile>
#include <QtTest>

#include <optional>
#include <vector>

class tst_FiCurve : public QObject
{
    Q_OBJECT

private slots:
    void bookPointIsTheGoldenRun_data();
    void bookPointIsTheGoldenRun();
};

void tst_FiCurve::bookPointIsTheGoldenRun_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<float>("current");
    QTest::addColumn<int>("timeBase");
    QTest::newRow("RS 100 pA") << "book_RS_I100_T300.csv"
                               << "RS" << 100.0f << 300;
    QTest::newRow("FS 400 pA") << "book_FS_I400_T300.csv"
                               << "FS" << 400.0f << 300;
    QTest::newRow("MSN 450 pA") << "book_MSN_I450_T500.csv"
                                << "MSN" << 450.0f << 500;
}

void tst_FiCurve::bookPointIsTheGoldenRun()
{
    QFETCH(QString, file);
    QFETCH(QString, type);
    QFETCH(float, current);
    QFETCH(int, timeBase);

    // The statistics of the golden sweep, by their definitions (SpikeStats.h): on-ticks are the
    // steps that got the set-point, spikes count on them only.
    QFile golden(QStringLiteral(SPIKARIUM_GOLDEN_DIR "/") + file);
    QVERIFY(golden.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(golden.readLine().trimmed(), QByteArray("tick,t_ms,I_pA,v_mV,u_pA,spike"));
    int onSteps = 0;
    std::optional<double> firstOn;
    std::vector<double> spikes;
    while (!golden.atEnd()) {
        const QList<QByteArray> cells = golden.readLine().trimmed().split(',');
        QCOMPARE(cells.size(), 6);
        if (cells[2].toDouble() != double(current))
            continue;
        ++onSteps;
        const double t = cells[1].toDouble();
        if (!firstOn)
            firstOn = t;
        if (cells[5] == "1")
            spikes.push_back(t);
    }
    QVERIFY(spikes.size() >= 2);

    const BookType *book = FindBookType(type.toStdString());
    QVERIFY(book);
    RunSetup setup;
    setup.model = ModelKind::Book;
    setup.bookType = book;
    setup.type = FindPreset(book->code);
    setup.timeBase = timeBase;
    const FiPoint point = ComputeFiPoint(setup, current);
    QVERIFY(!point.diverged);
    QCOMPARE(point.current, current);
    QCOMPARE(point.stats.spikes, std::int64_t(spikes.size()));
    QCOMPARE(point.stats.on_ms, onSteps * BookDt);
    QCOMPARE(point.stats.rate_hz, double(spikes.size()) * 1000 / (onSteps * BookDt));
    QVERIFY(point.stats.first_spike_ms);
    QCOMPARE(*point.stats.first_spike_ms, spikes.front() - *firstOn);
    QCOMPARE(*point.stats.first_isi_ms, spikes[1] - spikes[0]);
    QCOMPARE(*point.stats.last_isi_ms, spikes.back() - spikes[spikes.size() - 2]);
}

QTEST_APPLESS_MAIN(tst_FiCurve)
#include "tst_ficurve.moc"
