// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessViews.h"
#include "ModelRegistry.h"
#include "ParameterFile.h"
#include "ParameterSetup.h"
#include "PreciseBars.h"
#include "RunEngine.h"
#include "RunSetup.h"
#include "tst_batch_support.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

// What every registered model promises through the model interface: its table is the one list
// of its parameters (the engine, a parameter file and --set take the same keys and give the same
// values), and the phase plane it states beside its step is the step's (the v-nullcline is where
// a step leaves v unchanged, a fixed point stays put under the step, the Jacobian is the step's
// derivative).

namespace {

struct Headless
{
    Headless() { engine.StartUp(); }
    TimerOnlyView control;
    RunEngine engine {control};
};

bool Same(double x, double y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// A value of the row's range that differs from the type's own and lies on its grid: a third of
// the way through the default fit range, or the range (dt: half a millisecond).
double Probe(const ModelParameter &tableRow)
{
    if (std::strcmp(tableRow.key, "dt") == 0)
        return 0.5;
    // A parameter no fit searches (the program's k) has only its range.
    const bool fitted = tableRow.fitLow < tableRow.fitHigh;
    const double low = fitted ? tableRow.fitLow : tableRow.min,
                 high = fitted ? tableRow.fitHigh : tableRow.max;
    double value = low + (high - low) / 3;
    if (tableRow.grid > 0)
        value
            = tableRow.min + tableRow.grid * std::nearbyint((value - tableRow.min) / tableRow.grid);
    return value;
}

QStringList TypeArguments(const ModelEntry &entry, const char *code)
{
    if (entry.kind == ModelKind::Features)
        return {QStringLiteral("--feature"), QString::fromLatin1(code)};
    return {QStringLiteral("--model"), QString::fromLatin1(entry.name), QStringLiteral("--type"),
            QString::fromLatin1(code)};
}

} // namespace

class tst_ModelContract : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void table_data();
    void table();
    void phasePlane_data();
    void phasePlane();
    void everyKeyOfAFileIsAKeyOfSet();
    void dendriteInTheRows();
};

void tst_ModelContract::table_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("code");
    // One type per model, and the types whose table differs from their model's first.
    QTest::newRow("program RS") << "program"
                                << "RS";
    QTest::newRow("book RS") << "book"
                             << "RS";
    QTest::newRow("book LS, soma and dendrite") << "book"
                                                << "LS";
    QTest::newRow("features tonic-spiking") << "features"
                                            << "tonic-spiking";
}

void tst_ModelContract::table()
{
    QFETCH(QString, model);
    QFETCH(QString, code);
    const ModelEntry *entry = FindModel(model.toStdString());
    QVERIFY(entry);
    const std::string type = code.toStdString();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    Headless fresh;
    QVERIFY(fresh.engine.LoadType(entry->name, type));
    const std::vector<ModelParameter> table = fresh.engine.InForce().Table();
    QVERIFY(!table.empty());
    for (const ModelParameter &tableRow : table) {
        const QString key = QString::fromLatin1(tableRow.key);
        const double probe = Probe(tableRow);

        // The engine: set by key, in any case, and read back on the model's grid.
        Headless set;
        QVERIFY(set.engine.LoadType(entry->name, type));
        QVERIFY2(set.engine.SetValue(key.toUpper().toStdString(), probe), tableRow.key);
        const double inForce = *set.engine.Value(tableRow.key);
        QVERIFY2(std::fabs(inForce - probe) <= tableRow.grid / 2 + 1e-6, tableRow.key);
        QVERIFY2(!set.engine.SetValue(tableRow.key, NAN), tableRow.key);
        QVERIFY2(!set.engine.SetValue(tableRow.key,
                                      tableRow.max + std::max(1.0, std::fabs(tableRow.max))),
                 tableRow.key);
        QVERIFY(Same(*set.engine.Value(tableRow.key), inForce));

        // A parameter file of that engine gives it back exactly.
        const QByteArray document = FormatParameters(ParametersFromSetup(*SetupOf(set.engine)));
        QVERIFY2(document.contains("\"" + QByteArray(tableRow.key) + "\": "), document.constData());
        const ParameterFileResult read = ParseParameters(document);
        QVERIFY2(read.parameters, qPrintable(read.error));
        Headless loaded;
        QVERIFY(ApplyRunSetup(loaded.engine, SetupFromParameters(*read.parameters)));
        QVERIFY2(Same(*loaded.engine.Value(tableRow.key), inForce), tableRow.key);

        // --set with the same value runs as that file does, row for row.
        const QString path = dir.filePath(key + QStringLiteral(".spikarium"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(document);
        file.close();
        const QString text = key + QLatin1Char('=') + QString::number(inForce, 'g', 17);
        const QStringList ticks {QStringLiteral("--ticks"), QStringLiteral("400")};
        const BatchResult bySet = Batch(TypeArguments(*entry, type.c_str())
                                        + QStringList {QStringLiteral("--set"), text} + ticks);
        QVERIFY2(bySet.code == 0, bySet.err.c_str());
        const BatchResult byFile = Batch(QStringList {QStringLiteral("--params"), path} + ticks);
        QVERIFY2(byFile.code == 0, byFile.err.c_str());
        QVERIFY2(bySet.out == byFile.out, tableRow.key);
    }
    // A key of no table is refused by all three.
    Headless other;
    QVERIFY(other.engine.LoadType(entry->name, type));
    QVERIFY(!other.engine.SetValue("nonsense", 1));
    QCOMPARE(Batch(TypeArguments(*entry, type.c_str())
                   + QStringList {QStringLiteral("--set"), QStringLiteral("nonsense=1")})
                 .code,
             2);
}

void tst_ModelContract::everyKeyOfAFileIsAKeyOfSet()
{
    // The tonic-spiking feature with e = 4 from --set and from a file with "e": 4.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("e.spikarium"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"format\": \"spikarium-parameters\", \"version\": 3, \"model\": \"features\", "
               "\"feature\": \"tonic-spiking\", \"e\": 4}\n");
    file.close();
    const BatchResult bySet = Batch({QStringLiteral("--feature"), QStringLiteral("tonic-spiking"),
                                     QStringLiteral("--set"), QStringLiteral("e=4")});
    QVERIFY2(bySet.code == 0, bySet.err.c_str());
    const BatchResult byFile = Batch({QStringLiteral("--params"), path});
    QVERIFY2(byFile.code == 0, byFile.err.c_str());
    QCOMPARE(bySet.out, byFile.out);
    QVERIFY(bySet.out != Batch({QStringLiteral("--feature"), QStringLiteral("tonic-spiking")}).out);
}

void tst_ModelContract::phasePlane_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("code");
    // Every rule of every model: the program's gains, each book rule, the features' two u rules.
    QTest::newRow("program RS") << "program"
                                << "RS";
    QTest::newRow("program FS") << "program"
                                << "FS";
    for (const char *code : {"RS", "FS", "LTS", "LS", "TC", "RTN"})
        QTest::newRow(qPrintable(QStringLiteral("book ") + QLatin1String(code)))
            << "book" << QString::fromLatin1(code);
    QTest::newRow("features resonator") << "features"
                                        << "resonator";
    QTest::newRow("features accommodation") << "features"
                                            << "accommodation";
}

void tst_ModelContract::phasePlane()
{
    QFETCH(QString, model);
    QFETCH(QString, code);
    const ModelEntry *entry = FindModel(model.toStdString());
    QVERIFY(entry);
    const CellTypeInfo *info = FindCellType(*entry, code.toStdString());
    QVERIFY(info);
    std::unique_ptr<Model> m = entry->make(info->code);
    QVERIFY(m);
    // The program's model steps in float: its results carry float rounding of v (~1e-5 mV).
    const double tolerance = m->InDouble() ? 1e-9 : 2e-3;
    // A dendrite away from the soma, so that its coupling shows.
    const double vd = m->Start().vd - 3 * double(m->HasDendrite());
    const double I = info->defaultCurrent != 0 ? info->defaultCurrent : 1;
    const PlanePoint reset = m->ResetAt(0);
    const PlanePoint peak = m->PeakAt(0);

    int onNullcline = 0;
    for (int i = 1; i < 10; ++i) {
        const double V = reset.v - 15 + (peak.v - reset.v + 10) * i / 10;
        m->SetState({V, 0, vd});
        const double U = m->VNullcline(V, I);
        if (!m->BelowPeak(V, U))
            continue;
        m->SetState({V, U, vd});
        PreciseStep step;
        QVERIFY(m->Step(I, step));
        if (step.spike)
            continue;
        QVERIFY2(std::fabs(step.next.v - V) <= tolerance * std::max(1.0, std::fabs(V)),
                 qPrintable(QStringLiteral("v %1 stepped to %2").arg(V).arg(step.next.v)));
        ++onNullcline;

        // The Jacobian is the step's derivative, away from a switch; the trace and determinant
        // the kinds follow from are the Jacobian's. The program's float step is differenced over
        // a wider span, which its quadratic v update and linear u update take exactly.
        const std::array<double, 4> J = m->Jacobian(V, U);
        const std::array<double, 2> td = m->TraceAndDeterminant(V, U);
        QVERIFY(std::fabs(td[0] - (J[0] + J[3])) <= 1e-12 * std::max(1.0, std::fabs(td[0])));
        QVERIFY(std::fabs(td[1] - (J[0] * J[3] - J[1] * J[2]))
                <= 1e-9 * std::max(1.0, std::fabs(td[1])));
        const double h = m->InDouble() ? 1e-5 : 0.5;
        auto stepFrom = [&](double v, double u) {
            m->SetState({v, u, vd});
            PreciseStep s;
            m->Step(I, s);
            return s.next;
        };
        const PreciseState dv1 = stepFrom(V + h, U), dv0 = stepFrom(V - h, U);
        const PreciseState du1 = stepFrom(V, U + h), du0 = stepFrom(V, U - h);
        bool nearSwitch = false;
        for (const PlanePoint &s : m->UNullclineSwitches())
            nearSwitch |= std::fabs(s.v - V) < 1e-3;
        if (nearSwitch)
            continue;
        // The float step rounds v and u to 2^-24 of their size.
        const double scale = m->InDouble()
            ? 1e-5
            : 1e-4 + 4 * std::max(std::fabs(V), std::fabs(U)) * std::ldexp(1.0, -24) / (2 * h);
        QVERIFY(std::fabs((dv1.v - dv0.v) / (2 * h) - J[0]) < scale);
        QVERIFY(std::fabs((du1.v - du0.v) / (2 * h) - J[1]) < scale);
        QVERIFY(std::fabs((dv1.u - dv0.u) / (2 * h) - J[2]) < scale);
        QVERIFY(std::fabs((du1.u - du0.u) / (2 * h) - J[3]) < scale);
    }

    QVERIFY(onNullcline >= 3);

    // Every fixed point below the peak stays where it is under the step.
    int fixed = 0;
    for (const double current : {0.0, I}) {
        m->SetState({m->Start().v, m->Start().u, vd});
        for (const double V : m->FixedPointVoltages(current)) {
            const double U = m->VerticalUNullcline() ? m->VNullcline(V, current) : m->UNullcline(V);
            if (!m->BelowPeak(V, U))
                continue;
            m->SetState({V, U, vd});
            PreciseStep step;
            QVERIFY(m->Step(current, step));
            QVERIFY(!step.spike);
            QVERIFY2(std::fabs(step.next.v - V) <= tolerance * std::max(1.0, std::fabs(V))
                         && std::fabs(step.next.u - U) <= tolerance * std::max(1.0, std::fabs(U)),
                     qPrintable(QStringLiteral("(%1, %2) stepped to (%3, %4)")
                                    .arg(V)
                                    .arg(U)
                                    .arg(step.next.v)
                                    .arg(step.next.u)));
            ++fixed;
        }
    }
    QVERIFY(fixed > 0);
}

void tst_ModelContract::dendriteInTheRows()
{
    // LS of the book: soma and dendrite from vr, the figure's stimulus (0 pA, the set-point from
    // 500 to 1000 ms) over 1100 ms, and the dendrite's potential right after u.
    const BatchResult ls
        = Batch({QStringLiteral("--model"), QStringLiteral("book"), QStringLiteral("--type"),
                 QStringLiteral("LS"), QStringLiteral("--spikes")});
    QVERIFY2(ls.code == 0, ls.err.c_str());
    const QStringList rows
        = QString::fromStdString(ls.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.front(), QStringLiteral("tick,t_ms,I_pA,v_mV,u_pA,vd_mV,spike"));
    QCOMPARE(rows.at(1), QStringLiteral("0,0,0,-66,0,-66,0"));
    QCOMPARE(rows.size() - 1, 1100 * 4);
    int firstSpike = -1;
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList f = rows.at(i).split(QLatin1Char(','));
        const double t = f.at(1).toDouble();
        QCOMPARE(f.at(2).toDouble(), t > 500 && t < 1000 ? 140.0 : 0.0);
        if (f.at(6) == QLatin1String("1") && firstSpike < 0)
            firstSpike = int(t);
    }
    // Nothing fires before the step.
    QVERIFY2(firstSpike > 500, qPrintable(QString::number(firstSpike)));
    // A cell without a dendrite has no such column.
    const BatchResult rs
        = Batch({QStringLiteral("--model"), QStringLiteral("book"), QStringLiteral("--type"),
                 QStringLiteral("RS"), QStringLiteral("--ticks"), QStringLiteral("1")});
    QCOMPARE(QString::fromStdString(rs.out).section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("tick,t_ms,I_pA,v_mV,u_pA"));
}

QTEST_GUILESS_MAIN(tst_ModelContract)
#include "tst_modelcontract.moc"
