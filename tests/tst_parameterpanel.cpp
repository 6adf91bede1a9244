// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter panel on its own, over an engine: it shows any model's table on the nine bars
// and vpeak's, a moved bar sets the engine's value by its key, and a load that reaches the engine
// from elsewhere (a parameter file, a type by code) reaches the bars with nobody else asked.

#include "ParameterFile.h"
#include "ParameterPanel.h"
#include "ParameterSetup.h"
#include "ParameterWindow.h"
#include "RunEngine.h"
#include "RunSetup.h"
#include "tst_simulation_fakes.h"

#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

namespace {

// What a host of the panel does: hand the engine's notifications on.
class PanelHost : public EngineView
{
public:
    void BarMoved(BarId id, int position) override { panel->ShowBarPosition(id, position); }
    void TimeBaseApplied(int T) override { panel->ShowTimeBase(T); }
    void ModelLoaded(ModelKind) override
    {
        panel->ShowModel();
        if (window)
            window->ShowModel();
    }
    void PreciseValueChanged() override
    {
        panel->ShowValues();
        if (window)
            window->ShowModel();
    }

    ParameterPanel *panel = nullptr;
    ParameterWindow *window = nullptr;
};

} // namespace

class tst_ParameterPanel : public QObject
{
    Q_OBJECT

private:
    QString Text(const char *label) const { return panel->findChild<QLabel *>(label)->text(); }
    QScrollBar *Bar(const char *name) const { return panel->findChild<QScrollBar *>(name); }
    // The vpeak label's text while it is shown, "" while hidden.
    QString Vpeak() const
    {
        auto *label = panel->findChild<QLabel *>("lblVpeak");
        return label->isHidden() ? QString() : label->text();
    }

    CallLog log;
    FakeView control {log};
    PanelHost host;
    std::unique_ptr<RunEngine> engine;
    std::unique_ptr<ParameterPanel> panel;

private slots:
    // The window keeps its geometry in the settings: those of a test, not the user's.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QLocale::setDefault(QLocale::c());
        engine = std::make_unique<RunEngine>(control, &host);
        panel = std::make_unique<ParameterPanel>(*engine);
        panel->BuildBars();
        host.panel = panel.get();
        engine->StartUp();
    }
    void cleanup()
    {
        panel.reset();
        engine.reset();
        QLocale::setDefault(QLocale::c());
    }

    void showsTheTableAndSetsByKey_data();
    void showsTheTableAndSetsByKey();
    void loadsFromElsewhereReachTheBars();
    void windowReachesTheRowsWithoutABar();
};

void tst_ParameterPanel::showsTheTableAndSetsByKey_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("labels"); // lblCap, lblK, lbla, lbld, lblVpeak ("" hidden)
    QTest::addColumn<bool>("capEnabled");
    QTest::addColumn<bool>("timeBase"); // the T bar enabled
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::newRow("program RS") << "program"
                                << "RS"
                                << "C"
                                << QStringList {"Cap: 100", "k: 0.7", "a: 0.03", "d: 100", ""}
                                << true << true << "sbD" << 150 << "d" << 150.0 << "lbld"
                                << "d: 150";
    QTest::newRow("book RS") << "book"
                             << "RS"
                             << "C"
                             << QStringList {"Cap: 100", "k: 0.7", "a: 0.03", "d: 100", "vpeak: 35"}
                             << true << true << "sbK" << 123 << "k" << 1.23 << "lblK"
                             << "k: 1.23";
    QTest::newRow("book RS, comma")
        << "book"
        << "RS"
        << "de_DE" << QStringList {"Cap: 100", "k: 0,7", "a: 0,03", "d: 100", "vpeak: 35"} << true
        << true << "sbA" << 15 << "a" << 0.015 << "lbla"
        << "a: 0,015";
    QTest::newRow("book LS") << "book"
                             << "LS"
                             << "C"
                             << QStringList {"Cap: 20", "k: 0.3", "a: 0.17", "d: 100", "vpeak: 30"}
                             << true << true << "sbVpeak" << 40 << "vpeak" << 40.0 << "lblVpeak"
                             << "vpeak: 40";
    QTest::newRow("feature") << "features"
                             << "tonic-spiking"
                             << "C" << QStringList {"Cap:", "k:", "a: 0.02", "d: 6", ""} << false
                             << false << "sbA" << -26 << "a" << -0.026 << "lbla"
                             << "a: -0.026";
}

void tst_ParameterPanel::showsTheTableAndSetsByKey()
{
    QFETCH(QString, model);
    QFETCH(QString, code);
    QFETCH(QString, locale);
    QFETCH(QStringList, labels);
    QFETCH(bool, capEnabled);
    QFETCH(bool, timeBase);
    QFETCH(QString, bar);
    QFETCH(int, position);
    QFETCH(QString, key);
    QFETCH(double, value);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    QLocale::setDefault(QLocale(locale));
    QVERIFY(engine->LoadType(model.toStdString(), code.toStdString()));

    QCOMPARE((QStringList {Text("lblCap"), Text("lblK"), Text("lbla"), Text("lbld"), Vpeak()}),
             labels);
    QCOMPARE(Bar("sbCap")->isEnabled(), capEnabled);
    QCOMPARE(Bar("sbT")->isEnabled(), timeBase);
    QCOMPARE(Text("lblT"), QStringLiteral("T:%1").arg(engine->SweepLength()));
    // Every row with a bar stands on it: the panel's ranges hold every published value.
    const ::Model &inForce = engine->InForce();
    for (const ModelParameter &row : inForce.Table()) {
        if (!row.panelBar)
            continue;
        QScrollBar *shown = panel->Bar(*row.panelBar);
        QVERIFY2(shown->isEnabled(), row.key);
        QVERIFY2(shown->value() > shown->minimum() && shown->value() < shown->maximum(), row.key);
    }

    // A bar moved by the user sets the value of its key; its label follows.
    Bar(bar.toLatin1().constData())->setValue(position);
    QCOMPARE(*engine->Value(key.toStdString()), value);
    QCOMPARE(Text(label.toLatin1().constData()), shown);
}

void tst_ParameterPanel::loadsFromElsewhereReachTheBars()
{
    QVERIFY(engine->LoadType("program", "RS"));
    const int programK = Bar("sbK")->value();

    // A parameter file of the book's LS with a k of its own.
    const ParameterFileResult file = ParseParameters(
        R"({"format": "spikarium-parameters", "version": 3, "model": "book", "type": "LS", "k": 0.5, "vpeak": 25})");
    QVERIFY2(file.parameters, qPrintable(file.error));
    QVERIFY(ApplyRunChanges(*engine, SetupFromParameters(*file.parameters)));
    QCOMPARE(Text("lblK"), QStringLiteral("k: 0.5"));
    QCOMPARE(Bar("sbK")->value(), 50);
    QCOMPARE(Vpeak(), QStringLiteral("vpeak: 25"));
    QCOMPARE(Text("lblCap"), QStringLiteral("Cap: 20"));
    QCOMPARE(Text("lblT"), QStringLiteral("T:1100"));

    // A value set by key from elsewhere (another window), between two positions.
    QVERIFY(engine->SetValue("a", 0.1234));
    QCOMPARE(Text("lbla"), QStringLiteral("a: 0.1234"));
    QCOMPARE(Bar("sbA")->value(), 123);

    // A feature and back to the program's model: its bars exactly as they were.
    QVERIFY(engine->LoadType("features", "phasic-bursting"));
    QVERIFY(!Bar("sbK")->isEnabled());
    QVERIFY(Vpeak().isEmpty());
    QVERIFY(engine->LoadType("program", "RS"));
    QVERIFY(Bar("sbK")->isEnabled());
    QCOMPARE(Bar("sbK")->value(), programK);
    QCOMPARE(Text("lblK"), QStringLiteral("k: 0.7"));
    QCOMPARE(Bar("sbK")->maximum(), BarFor(BarId::K).Max);
    QCOMPARE(Text("lblT"), QStringLiteral("T:1000"));
}

void tst_ParameterPanel::windowReachesTheRowsWithoutABar()
{
    QVERIFY(engine->LoadType("book", "LS"));
    ParameterWindow window(*engine);
    host.window = &window;
    auto *table = window.findChild<QTableWidget *>("tblParameters");
    QVERIFY(table);
    auto row = [&](const QString &key) {
        for (int i = 0; i < table->rowCount(); ++i) {
            if (table->item(i, 0)->text() == key)
                return i;
        }
        return -1;
    };
    QCOMPARE(table->rowCount(), int(engine->InForce().Table().size()));
    const int gDend = row(QStringLiteral("g_dend"));
    QVERIFY(gDend >= 0 && row(QStringLiteral("a_dend")) >= 0);
    QCOMPARE(table->item(gDend, 1)->text(), QStringLiteral("1.2"));
    QCOMPARE(table->item(gDend, 2)->text(), QStringLiteral("pA/mV"));

    // Typed values set the engine's by key; one the model refuses, or no number, puts the value
    // in force back.
    table->item(gDend, 1)->setText(QStringLiteral("2.5"));
    QCOMPARE(*engine->Value("g_dend"), 2.5);
    const int dt = row(QStringLiteral("dt"));
    table->item(dt, 1)->setText(QStringLiteral("0.3"));
    QCOMPARE(*engine->Value("dt"), 0.25);
    QCOMPARE(table->item(dt, 1)->text(), QStringLiteral("0.25"));
    table->item(gDend, 1)->setText(QStringLiteral("much"));
    QCOMPARE(table->item(gDend, 1)->text(), QStringLiteral("2.5"));
    // A bar's change shows in the window as well.
    Bar("sbK")->setValue(50);
    QCOMPARE(table->item(row(QStringLiteral("k")), 1)->text(), QStringLiteral("0.5"));

    // Another model's table replaces the rows.
    QVERIFY(engine->LoadType("features", "tonic-spiking"));
    QVERIFY(row(QStringLiteral("g_dend")) < 0);
    QCOMPARE(table->item(row(QStringLiteral("e")), 1)->text(), QStringLiteral("5"));
    host.window = nullptr;
}

QTEST_MAIN(tst_ParameterPanel)
#include "tst_parameterpanel.moc"
