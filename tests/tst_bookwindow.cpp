// SPDX-License-Identifier: GPL-3.0-or-later
// The book's and the features' models in the main window: the chart menu's Model submenu, the
// menus' types under the book's model (MSN included), the bars editing the book's values and
// following the engine's model wherever the load came from, and the current slider's grid.

#include "AnalogSlider.h"
#include "BookModel.h"
#include "ChartMenu.h"
#include "FeatureModel.h"
#include "HintController.h"
#include "LayerChart.h"
#include "Model.h"
#include "PreciseBars.h"
#include "Presets.h"
#include "RunSetup.h"
#include "tst_window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

namespace {

const char *const BarNames[] = {"sbCap", "sbVr", "sbVt", "sbK", "sbA", "sbB", "sbc", "sbD"};
const char *const LabelNames[]
    = {"lblCap", "lblVr", "lblVt", "lblK", "lbla", "lblb", "lblc", "lbld"};

// Everything of the eight parameter bars that the program's model shows.
struct BarsState
{
    QStringList items;
    bool operator==(const BarsState &o) const { return items == o.items; }
};

} // namespace

class tst_BookWindow : public QObject, private WindowFixture
{
    Q_OBJECT

private:
    BarsState Bars() const
    {
        BarsState s;
        for (int i = 0; i < 8; ++i) {
            auto *bar = child<QScrollBar>(BarNames[i]);
            s.items << QStringLiteral("%1 %2..%3 @%4 step %5/%6 %7 [%8] %9")
                           .arg(BarNames[i])
                           .arg(bar->minimum())
                           .arg(bar->maximum())
                           .arg(bar->value())
                           .arg(bar->singleStep())
                           .arg(bar->pageStep())
                           .arg(bar->isEnabled())
                           .arg(HintController::Hint(bar))
                           .arg(child<QLabel>(LabelNames[i])->text());
        }
        s.items << QString::number(!child<QLabel>("lblVpeak")->isHidden());
        return s;
    }
    void ChooseModel(bool book)
    {
        ChartMenu *menu = window->ChartContextMenu();
        (book ? menu->ModelBook() : menu->ModelProgram())->trigger();
    }
    QString Label(const char *name) const { return child<QLabel>(name)->text(); }

private slots:
    void init() { CreateWindow(); }
    void cleanup() { DestroyWindow(); }

    void everyPublishedValueIsOnItsBar();
    void modelMenuStartsWithTheProgramsModel();
    void switchingReloadsTheTypeInTheOtherModel_data();
    void switchingReloadsTheTypeInTheOtherModel();
    void basalGangliaLoadsMsnInTheBooksModelOnly();
    void barsEditTheBooksValues();
    void featureLoadDisablesTheBarsItDoesNotUse();
    void barsFollowALoadFromElsewhere();
    void choosingAfterAFeatureLoadsTheLastType();
    void sliderGridFollowsTheModel();
    void thalamicTypesGetTheirRebound();
};

void tst_BookWindow::everyPublishedValueIsOnItsBar()
{
    // Each value of the book's table and of the features' table is a position of its bar, and
    // the position gives back exactly that value: a bar moved away and back restores it.
    auto check = [](const Model &model, ModelKind kind, const char *what) {
        for (std::optional<BarId> id : std::initializer_list<std::optional<BarId>> {
                 BarId::Cap, BarId::Vr, BarId::Vt, BarId::K, BarId::A, BarId::B, BarId::C, BarId::D,
                 std::nullopt}) {
            const std::optional<PreciseBar> bar = PreciseBarFor(kind, id);
            if (!bar)
                continue;
            const double value = PreciseValueOf(model, *bar);
            const int position = PreciseBarPosition(*bar, value);
            QVERIFY2(position > bar->Min && position < bar->Max,
                     qPrintable(QStringLiteral("%1 %2").arg(what, bar->name)));
            QVERIFY2(PreciseBarValue(*bar, position) == value,
                     qPrintable(QStringLiteral("%1 %2").arg(what, bar->name)));
        }
    };
    for (const BookType &type : BookTypes())
        check(BookModel(type), ModelKind::Book, type.code);
    for (const Feature &feature : Features())
        check(FeatureModel(feature), ModelKind::Features, feature.slug);
    QCOMPARE(PreciseNumberText(0.015), std::string("0.015"));
    QCOMPARE(PreciseNumberText(-0.026, ","), std::string("-0,026"));
}

void tst_BookWindow::modelMenuStartsWithTheProgramsModel()
{
    ChartMenu *menu = window->ChartContextMenu();
    QCOMPARE(menu->ModelMenu()->objectName(), QStringLiteral("mnuModel"));
    QCOMPARE(menu->ModelMenu()->title(), QStringLiteral("Model"));
    QCOMPARE(menu->ModelProgram()->objectName(), QStringLiteral("actModelProgram"));
    QCOMPARE(menu->ModelProgram()->text(), QStringLiteral("Program's model"));
    QCOMPARE(menu->ModelBook()->objectName(), QStringLiteral("actModelBook"));
    QCOMPARE(menu->ModelBook()->text(), QStringLiteral("Book (2007)"));
    QVERIFY(menu->ModelProgram()->isChecked());
    QVERIFY(!menu->ModelBook()->isChecked());
    QVERIFY(window->Engine().LoadedPreset());
    QCOMPARE(window->Engine().Model(), ModelKind::Program);
    QVERIFY(child<QLabel>("lblVpeak")->isHidden());
    QVERIFY(!child<QAction>("mnuBasalGanglia")->isCheckable());
}

void tst_BookWindow::switchingReloadsTheTypeInTheOtherModel_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("k");
    QTest::newRow("RS") << "mnuRS"
                        << "RS"
                        << "k: 0.7";
    QTest::newRow("LS, its soma") << "mnuLS"
                                  << "LS"
                                  << "k: 0.3";
    QTest::newRow("TC") << "mnuThalamocortical"
                        << "TC"
                        << "k: 1.6";
    QTest::newRow("RTN") << "mnuReticularThalamic"
                         << "RTN"
                         << "k: 0.25";
}

void tst_BookWindow::switchingReloadsTheTypeInTheOtherModel()
{
    QFETCH(QString, item);
    QFETCH(QString, code);
    QFETCH(QString, k);
    RunEngine &engine = window->Engine();
    child<QAction>(item.toLatin1().constData())->trigger();
    const QString caption = window->windowTitle();
    const BarsState program = Bars();

    ChooseModel(true);
    QCOMPARE(engine.Model(), ModelKind::Book);
    QVERIFY(engine.LoadedBookType());
    QCOMPARE(QString::fromLatin1(engine.LoadedBookType()->code), code);
    QVERIFY(window->ChartContextMenu()->ModelBook()->isChecked());
    QVERIFY(!window->ChartContextMenu()->ModelProgram()->isChecked());
    // The same caption as the program's type; the book's values on the bars.
    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(Label("lblK"), k);
    const BookParameters &p = engine.LoadedBookType()->parameters;
    QCOMPARE(Label("lblCap"), QStringLiteral("Cap: %1").arg(p.C));
    QCOMPARE(Label("lblVr"), QStringLiteral("vr:%1").arg(p.vr));
    QCOMPARE(Label("lblVpeak"), QStringLiteral("vpeak: %1").arg(p.vpeak));
    QVERIFY(!child<QLabel>("lblVpeak")->isHidden());
    QCOMPARE(child<QScrollBar>("sbK")->value(), qRound(p.k * 100));
    QCOMPARE(child<QScrollBar>("sbCap")->value(), qRound(p.C));
    QCOMPARE(double(engine.current.Value), engine.LoadedBookType()->defaultCurrent);
    // The phase portrait spans the type's rest, reset and peak.
    QVERIFY(window->RunChart()->ScaleX(4).RangeLow() < std::min(p.vr, p.c));
    QVERIFY(window->RunChart()->ScaleX(4).RangeHigh() > p.vpeak);
    // A menu item loads the book's type now.
    child<QAction>(item.toLatin1().constData())->trigger();
    QCOMPARE(engine.Model(), ModelKind::Book);

    // Back: the program's type, its bars exactly as they were.
    ChooseModel(false);
    QCOMPARE(engine.Model(), ModelKind::Program);
    QCOMPARE(QString::fromLatin1(engine.LoadedPreset()->code), code);
    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(Bars().items, program.items);
    QCOMPARE(child<AnalogSlider>("slidCurrentIn")->GridSteps(), 500);
}

void tst_BookWindow::basalGangliaLoadsMsnInTheBooksModelOnly()
{
    RunEngine &engine = window->Engine();
    auto *basal = child<QAction>("mnuBasalGanglia");
    basal->trigger();
    QCOMPARE(window->windowTitle(), QStringLiteral("Spikarium: - Basal Ganglia is TBD"));
    QCOMPARE(engine.Model(), ModelKind::Program);
    QVERIFY(!basal->isChecked());

    // A placeholder stays as it is when the model changes; the next choice loads the book's.
    ChooseModel(true);
    QCOMPARE(window->windowTitle(), QStringLiteral("Spikarium: - Basal Ganglia is TBD"));
    QCOMPARE(engine.Model(), ModelKind::Program);
    basal->trigger();
    QCOMPARE(window->windowTitle(),
             QStringLiteral("Spikarium:  MSN - Neostriatal spiny projection neuron"));
    QCOMPARE(engine.Model(), ModelKind::Book);
    QCOMPARE(QString::fromLatin1(engine.LoadedBookType()->code), QStringLiteral("MSN"));
    QCOMPARE(engine.current.Value, 450.0f);
    QVERIFY(basal->isChecked());
    QVERIFY(!child<QAction>("mnuRS")->isChecked());
    QCOMPARE(Label("lblVr"), QStringLiteral("vr:-80"));
    // Its rest at -80 mV is on the membrane axis.
    QVERIFY(window->RunChart()->ScaleY(1).RangeLow() <= -80);
    QVERIFY(window->RunChart()->ScaleY(3).RangeLow() <= -200);
    QCOMPARE(Label("lblb"), QStringLiteral("b: -20"));

    // The four other groups stay placeholders in the book's model.
    child<QAction>("mnuHippocampal")->trigger();
    QCOMPARE(window->windowTitle(), QStringLiteral("Spikarium: - Hippocampal is TBD"));
    QCOMPARE(QString::fromLatin1(engine.LoadedBookType()->code), QStringLiteral("MSN"));

    // A Cortex type takes the mark; MSN back to the program's model gives its RS.
    basal->trigger();
    child<QAction>("mnuRS")->trigger();
    QVERIFY(!basal->isChecked());
    basal->trigger();
    ChooseModel(false);
    QCOMPARE(engine.Model(), ModelKind::Program);
    QCOMPARE(QString::fromLatin1(engine.LoadedPreset()->code), QStringLiteral("RS"));
    QVERIFY(!basal->isCheckable());
    QVERIFY(!basal->isChecked());
    QCOMPARE(window->RunChart()->ScaleY(1).RangeLow(), -70.0);
    QCOMPARE(window->RunChart()->ScaleY(1).RangeHigh(), 40.0);
    QCOMPARE(window->RunChart()->ScaleY(3).RangeLow(), -40.0);
    QCOMPARE(window->RunChart()->ScaleY(3).RangeHigh(), 80.0);
    basal->trigger();
    QCOMPARE(window->windowTitle(), QStringLiteral("Spikarium: - Basal Ganglia is TBD"));
}

void tst_BookWindow::barsEditTheBooksValues()
{
    RunEngine &engine = window->Engine();
    ChooseModel(true);
    const std::array<int, 9> programPositions = [&] {
        std::array<int, 9> p {};
        for (int i = 0; i < 9; ++i)
            p[std::size_t(i)] = engine.BarPosition(BarId(i));
        return p;
    }();

    // k matters now, and the bars reach beyond the program's ranges.
    child<QScrollBar>("sbK")->setValue(123);
    QCOMPARE(*engine.Value("k"), 1.23);
    QCOMPARE(Label("lblK"), QStringLiteral("k: 1.23"));
    child<QScrollBar>("sbCap")->setValue(450);
    QCOMPARE(*engine.Value("Cap"), 450.0);
    child<QScrollBar>("sbA")->setValue(15);
    QCOMPARE(*engine.Value("a"), 0.015);
    QCOMPARE(Label("lbla"), QStringLiteral("a: 0.015"));
    child<QScrollBar>("sbB")->setValue(-200);
    QCOMPARE(*engine.Value("b"), -20.0);
    child<QScrollBar>("sbVpeak")->setValue(50);
    QCOMPARE(*engine.Value("vpeak"), 50.0);
    QCOMPARE(Label("lblVpeak"), QStringLiteral("vpeak: 50"));
    // A value between positions (as a parameter file may bring) is shown exactly.
    QVERIFY(engine.SetPreciseValue("k", 0.705));
    QCOMPARE(Label("lblK"), QStringLiteral("k: 0.705"));
    QCOMPARE(child<QScrollBar>("sbK")->value(), 70);
    // None of it touched the program's bars.
    for (int i = 0; i < 9; ++i)
        QCOMPARE(engine.BarPosition(BarId(i)), programPositions[std::size_t(i)]);
}

void tst_BookWindow::featureLoadDisablesTheBarsItDoesNotUse()
{
    RunEngine &engine = window->Engine();
    const BarsState program = Bars();
    // As the Features window loads one: straight into the engine.
    engine.LoadFeature(*FindFeature("phasic-bursting"));
    for (const char *name : {"sbCap", "sbVr", "sbVt", "sbK"}) {
        auto *bar = child<QScrollBar>(name);
        QVERIFY2(!bar->isEnabled(), name);
        QVERIFY2(HintController::Hint(bar).contains(QStringLiteral("features' model")), name);
    }
    QVERIFY(child<QScrollBar>("sbA")->isEnabled());
    QCOMPARE(Label("lbla"), QStringLiteral("a: 0.02"));
    QCOMPARE(Label("lbld"), QStringLiteral("d: 0.05"));
    QVERIFY(child<QLabel>("lblVpeak")->isHidden());
    QVERIFY(!child<QScrollBar>("sbT")->isEnabled());
    QCOMPARE(Label("lblT"), QStringLiteral("T:200"));
    child<QScrollBar>("sbD")->setValue(100);
    QCOMPARE(*engine.Value("d"), 1.0);
    child<QScrollBar>("sbA")->setValue(-26);
    QCOMPARE(*engine.Value("a"), -0.026);

    // The program's model again, from the menus: the bars exactly as they were.
    child<QAction>("mnuRS")->trigger();
    QCOMPARE(engine.Model(), ModelKind::Program);
    QCOMPARE(Bars().items, program.items);
    QVERIFY(child<QScrollBar>("sbT")->isEnabled());
    QCOMPARE(Label("lblT"), QStringLiteral("T:1000"));
    QCOMPARE(window->RunChart()->ScaleX(1).RangeHigh(), 1000.0);
    // A program bar moves the program's model as before.
    child<QScrollBar>("sbD")->setValue(150);
    QCOMPARE(engine.model.d, 150.0f);
}

void tst_BookWindow::barsFollowALoadFromElsewhere()
{
    // As a parameter file's set-up reaches the engine: the book's FS with a k of its own, the
    // program's bar positions alongside.
    RunEngine &engine = window->Engine();
    std::optional<RunSetup> setup = SetupOf(engine);
    QVERIFY(setup);
    setup->model = ModelKind::Book;
    setup->bookType = FindBookType("FS");
    setup->values = {{"k", 1.5}, {"vpeak", 30}};
    QVERIFY(ApplyRunChanges(engine, *setup));
    QCOMPARE(engine.Model(), ModelKind::Book);
    QCOMPARE(Label("lblK"), QStringLiteral("k: 1.5"));
    QCOMPARE(Label("lblVpeak"), QStringLiteral("vpeak: 30"));
    QCOMPARE(Label("lblCap"), QStringLiteral("Cap: 20"));
    QCOMPARE(child<QScrollBar>("sbK")->value(), 150);
    QVERIFY(window->ChartContextMenu()->ModelBook()->isChecked());
    QCOMPARE(window->windowTitle(), QString::fromUtf8(FindPreset("FS")->caption));
}

void tst_BookWindow::choosingAfterAFeatureLoadsTheLastType()
{
    // A feature leaves the mark where it was; a model chosen then gets the program's type that
    // was loaded last, and the caption, the bars and the mark follow the load.
    RunEngine &engine = window->Engine();
    ChartMenu *menu = window->ChartContextMenu();
    child<QAction>("mnuFS")->trigger();
    QVERIFY(engine.LoadType("features", "tonic-spiking"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Spikarium:  Tonic spiking"));
    QVERIFY(menu->ModelProgram()->isChecked());
    ChooseModel(true);
    QCOMPARE(engine.Model(), ModelKind::Book);
    QCOMPARE(QString::fromLatin1(engine.InForce().TypeCode()), QStringLiteral("FS"));
    QCOMPARE(window->windowTitle(), QString::fromUtf8(FindPreset("FS")->caption));
    QVERIFY(menu->ModelBook()->isChecked());
    QCOMPARE(Label("lblK"), QStringLiteral("k: 1"));

    // The mark chosen again while a feature is in force brings that model back.
    QVERIFY(engine.LoadType("features", "tonic-spiking"));
    QVERIFY(!child<QScrollBar>("sbT")->isEnabled());
    ChooseModel(true);
    QCOMPARE(engine.Model(), ModelKind::Book);
    QVERIFY(child<QScrollBar>("sbT")->isEnabled());
    // A type the other model has not: its first, said in the status bar.
    child<QAction>("mnuBasalGanglia")->trigger();
    ChooseModel(false);
    QCOMPARE(QString::fromLatin1(engine.InForce().TypeCode()), QStringLiteral("RS"));
    QCOMPARE(window->StatusText(1),
             QStringLiteral("MSN has no counterpart in the program's model: RS loaded"));
}

void tst_BookWindow::sliderGridFollowsTheModel()
{
    auto *slider = child<AnalogSlider>("slidCurrentIn");
    child<QAction>("mnuThalamocortical")->trigger();
    QCOMPARE(slider->GridSteps(), 500);
    ChooseModel(true);
    QCOMPARE(slider->ValueFrom(), -1500.0f);
    QCOMPARE(slider->ValueTo(), 300.0f);
    QCOMPARE(slider->GridSteps(), 1800);
    QCOMPARE(slider->Value(), 100.0f);
    // One key, one pA, down to the published -1200.
    QTest::keyClick(slider, Qt::Key_Up);
    QCOMPARE(window->Engine().current.Value, 101.0f);
    slider->SetValue(-1200.4f);
    QCOMPARE(window->Engine().current.Value, -1200.0f);
    ChooseModel(false);
    QCOMPARE(slider->GridSteps(), 500);
}

void tst_BookWindow::thalamicTypesGetTheirRebound()
{
    RunEngine &engine = window->Engine();
    ChooseModel(true);
    QCOMPARE(engine.ActiveProtocol(), DefaultProtocol());
    child<QAction>("mnuThalamocortical")->trigger();
    QCOMPARE(engine.ActiveProtocol(), *BookReboundProtocol(*FindBookType("TC")));
    child<QAction>("mnuReticularThalamic")->trigger();
    QCOMPARE(engine.ActiveProtocol(), *BookReboundProtocol(*FindBookType("RTN")));
    // The rebound shows: a burst right after the pre-pulse's end at 120 ms, nothing before.
    struct Spikes : SampleListener
    {
        int before = 0, after = 0;
        void OnSample(const Sample &s) override
        {
            if (s.spike)
                ++(s.t < 120 ? before : after);
        }
    } spikes;
    engine.AddListener(&spikes);
    for (int tick = 0; tick < 200; ++tick)
        engine.Tick();
    engine.RemoveListener(&spikes);
    QCOMPARE(spikes.before, 0);
    QVERIFY2(spikes.after >= 2, qPrintable(QString::number(spikes.after)));
    child<QAction>("mnuRS")->trigger();
    QCOMPARE(engine.ActiveProtocol(), DefaultProtocol());
    // Back in the program's model, TC runs its plain step as before.
    child<QAction>("mnuThalamocortical")->trigger();
    ChooseModel(false);
    QCOMPARE(engine.Model(), ModelKind::Program);
    QCOMPARE(engine.ActiveProtocol(), DefaultProtocol());
}

QTEST_MAIN(tst_BookWindow)
#include "tst_bookwindow.moc"
