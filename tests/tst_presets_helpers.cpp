// SPDX-License-Identifier: GPL-3.0-or-later
#include "CurrentGrid.h"
#include "ParameterBars.h"
#include "Presets.h"

#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

// Compares the stored bytes, with no tolerance. QCOMPARE on two floats is a fuzzy comparison and
// would let a neighbouring float pass; this also tells 0 from -0 and accepts a NaN against the
// same NaN.
bool SameBits(float x, float y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// The bars that stand for a float parameter of the model. The order matters: the expected label
// list in presetsRoundTripThroughBars is written in it. T is left out and checked on its own
// there.
const BarId ModelBars[]
    = {BarId::Cap, BarId::Vr, BarId::Vt, BarId::K, BarId::A, BarId::B, BarId::C, BarId::D};

} // namespace

// addColumn and QFETCH store table cells as metatype values, so the enum has to be declared at
// global scope, before the first table that uses it.
Q_DECLARE_METATYPE(BarId)

class tst_PresetsHelpers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test treats a slot ending in _data as the table for the slot of the same name and runs
    // that slot once for each row. Renaming one of a pair without the other leaves the test
    // without its rows.
    void presetTable_data();
    void presetTable();
    void presetLookup_data();
    void presetLookup();
    void placeholders();
    void barTable_data();
    void barTable();
    void presetsRoundTripThroughBars();
    void barPositionRounding_data();
    void barPositionRounding();
    void labelTexts_data();
    void labelTexts();
    void everyHundredthsPositionReadsBack();
};

void tst_PresetsHelpers::presetTable_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("menuText");
    QTest::addColumn<QString>("caption");
    // Max, Min, slider value, value in force after the slider snapped it (from its design value).
    QTest::addColumn<QList<double>>("currents");
    // vpeak, Cap, Vr, Vt, k, a, b, c, d
    QTest::addColumn<QList<double>>("parameters");
    // Scale4X low, high, Scale4Y low, high
    QTest::addColumn<QList<double>>("axes");

    using L = QList<double>;
    // Cells are matched to columns by position, and each list is read by index in presetTable, so
    // a number put in the wrong place shows up as the wrong parameter.
    QTest::newRow("RS") << "RS"
                        << "Regular Spiking [RS]"
                        << "Spikarium:  - Regular Spiking [RS]" << L {100, 0, 65, 65.0}
                        << L {35, 100, -60, -40, 0.7, 0.03, -2, -50, 100} << L {-65, 40, -60, 60};
    // The fourth current differs from the third where the design value lies off the slider's grid.
    // Here 550.4 is 344 steps of 1.6, with 1.6 = 800 / 500; FS's 99.9 is 111 steps of 450 / 500 =
    // 0.9.
    QTest::newRow("IB") << "IB"
                        << "Intrinsically Bursting [IB]"
                        << "Spikarium: - Intrinsically Bursting [IB]" << L {800, 0, 550, 550.4}
                        << L {50, 150, -75, -45, 1.2, 0.01, 5, -56, 130} << L {-85, 10, -10, 500};
    // The blank at the end of the caption belongs to the expected text, since the comparison is
    // exact.
    QTest::newRow("CH") << "CH"
                        << "Chattering [CH]"
                        << "Spikarium:  - Chattering [CH] " << L {800, 0, 400, 400.0}
                        << L {35, 50, -60, -40, 1.5, 0.03, 1, -40, 150} << L {-75, 30, -230, 1000};
    QTest::newRow("FS") << "FS"
                        << "Fast Spiking [FS]"
                        << "Spikarium:  - Fast Spiking [FS]" << L {450, 0, 100, 99.9}
                        << L {35, 100, -55, -40, 0.7, 0.03, -2, -50, 100} << L {-60, 45, -10, 55};
    QTest::newRow("LTS") << "LTS"
                         << "Low-Threshold Spiking [LTS]"
                         << "Spikarium:  - Low-Threshold Spiking [LTS]" << L {350, 0, 125, 125.3}
                         << L {50, 150, -56, -42, 1.0, 0.01, 8, -56, 130} << L {-65, 45, -10, 350};
    // The nine parameters equal those of RS; the current range and set-point are what differ.
    // presetsRoundTripThroughBars relies on this when it expects the same labels for both.
    QTest::newRow("LS") << "LS"
                        << "Late Spiking [LS]"
                        << "Spikarium:  - LateSpiking [LS]" << L {300, 50, 150, 150.0}
                        << L {35, 100, -60, -40, 0.7, 0.03, -2, -50, 100} << L {-65, 40, -60, 60};
    // The grid counts from Min, not from 0: with steps of 200 / 500 = 0.4, 65 lies (65 + 100) /
    // 0.4 = 412.5 steps up, and the expected 64.8 is step 412, the even one of the two neighbours.
    QTest::newRow("TC") << "TC"
                        << "Thalamacortical (TC)"
                        << "Spikarium:  - Thalamocortical (TC) Relay" << L {100, -100, 65, 64.8}
                        << L {35, 200, -60, -50, 0.7, 0.03, 0, -35, 100} << L {-90, 45, -250, 110};
    QTest::newRow("RTN") << "RTN"
                         << "Reticular Thalamix Nucleus (RTN)"
                         << "Spikarium:  - Reticular Thalamic Nucleus (RTN)"
                         << L {120, -100, 11, 10.88}
                         << L {35, 100, -60, -40, 0.7, 0.03, 1, -50, 100} << L {-65, 40, -60, 60};
}

void tst_PresetsHelpers::presetTable()
{
    QFETCH(QString, code);
    QFETCH(QString, menuText);
    QFETCH(QString, caption);
    QFETCH(QList<double>, currents);
    QFETCH(QList<double>, parameters);
    QFETCH(QList<double>, axes);

    // QVERIFY leaves the function when it fails, so the lines below dereference the pointer only
    // after a preset was found.
    const NeuronPreset *preset = FindPreset(code.toStdString());
    QVERIFY(preset);
    QCOMPARE(QString::fromUtf8(preset->code), code);
    QCOMPARE(QString::fromUtf8(preset->menuText), menuText);
    QCOMPARE(QString::fromUtf8(preset->caption), caption);

    // Every value is the float nearest the decimal.
    QVERIFY(SameBits(preset->MaxCurrent, float(currents[0])));
    QVERIFY(SameBits(preset->MinCurrent, float(currents[1])));
    QVERIFY(SameBits(preset->SliderValue, float(currents[2])));
    const float inForce = SnapCurrent(preset->SliderValue, preset->MinCurrent, preset->MaxCurrent);
    // Nine significant digits are enough to tell any two floats apart, so the failure message
    // shows even a difference in the last bit.
    QVERIFY2(SameBits(inForce, float(currents[3])), qPrintable(QString::number(inForce, 'g', 9)));

    NeuronModel model;
    WritePresetParameters(model, *preset);
    // The order has to follow the "parameters" column, because the loop below pairs the two lists
    // by index and reports only that index.
    const float written[]
        = {model.vpeak, model.Cap, model.Vr, model.Vt, model.k, model.a, model.b, model.c, model.d};
    for (int i = 0; i < 9; ++i)
        QVERIFY2(SameBits(written[i], float(parameters[i])), qPrintable(QString::number(i)));
    // These two are expected to be the same for every preset, so they have no column in the table.
    QCOMPARE(model.T, 1000);
    QCOMPARE(model.tau, 1);

    QCOMPARE(preset->Scale4XLow, axes[0]);
    QCOMPARE(preset->Scale4XHigh, axes[1]);
    QCOMPARE(preset->Scale4YLow, axes[2]);
    QCOMPARE(preset->Scale4YHigh, axes[3]);
}

void tst_PresetsHelpers::presetLookup_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("found");

    QTest::newRow("upper") << "LTS"
                           << "LTS";
    QTest::newRow("lower") << "rtn"
                           << "RTN";
    QTest::newRow("mixed") << "tC"
                           << "TC";
    // An empty "found" cell stands for a lookup that must return null. The rows below it show that
    // the code has to match in full, apart from case: no trimming, no prefixes and no menu texts.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("trailing blank") << "RS "
                                    << "";
    QTest::newRow("prefix only") << "R"
                                 << "";
    QTest::newRow("placeholder") << "CA1"
                                 << "";
    QTest::newRow("menu text") << "Regular Spiking [RS]"
                               << "";
}

void tst_PresetsHelpers::presetLookup()
{
    QFETCH(QString, code);
    QFETCH(QString, found);

    const NeuronPreset *preset = FindPreset(code.toStdString());
    // A null QString compares equal to an empty one, so a null preset matches the rows whose
    // expected code is "".
    QCOMPARE(preset ? QString::fromUtf8(preset->code) : QString(), found);
}

void tst_PresetsHelpers::placeholders()
{
    // Joining menu text and caption lets a single list comparison check both texts, their pairing,
    // the number of entries and their order.
    const QStringList expected {"Hippocampal [CA1]|Spikarium: - Hippocampal is TBD",
                                "Basal Ganglia|Spikarium: - Basal Ganglia is TBD",
                                "Brainstem [MesV]|Spikarium: - Brainstem is TBD",
                                "Entorhinal Cortex|Spikarium: - Entorhinal Cortex is TBD",
                                "Olfactory Bulb|Spikarium: - Olfactory Bulb is TBD"};
    QStringList actual;
    for (const PlaceholderType &type : PlaceholderTypes())
        actual << QString::fromUtf8(type.menuText) + "|" + QString::fromUtf8(type.caption);
    QCOMPARE(actual, expected);
}

void tst_PresetsHelpers::barTable_data()
{
    QTest::addColumn<BarId>("id");
    // Eight properties are packed into one string, which barTable builds again in the same order;
    // a mismatch then shows the whole row at once.
    QTest::addColumn<QString>("row"); // name, objects, Min, Max, design, small, large
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("designCaption");
    QTest::addColumn<QString>("hint");

    QTest::newRow("Cap") << BarId::Cap << "Cap sbCap lblCap 1 200 1 1 1"
                         << "Cap: "
                         << "Cap:"
                         << "Capacitance| Membrane capacitance";
    QTest::newRow("Vr") << BarId::Vr << "Vr sbVr lblVr 1 120 1 1 1"
                        << "vr:"
                        << "vr:"
                        << "vr|Resting membrane potential";
    QTest::newRow("Vt") << BarId::Vt << "Vt sbVt lblVt 1 80 1 1 1"
                        << "vt:"
                        << "vt:"
                        << "vt|Instantaneous firing threshold";
    QTest::newRow("k") << BarId::K << "k sbK lblK 1 200 1 1 1"
                       << "k: "
                       << "k:"
                       << "k|Calculated from rheobase and input resistance";
    QTest::newRow("a") << BarId::A << "a sbA lbla 1 30 1 1 1"
                       << "a: "
                       << "a:"
                       << "a|";
    // The one bar whose range goes below 1, so positions of 0 and less are valid here and must not
    // be taken for "unset".
    QTest::newRow("b") << BarId::B << "b sbB lblb -10 10 1 1 1"
                       << "b: "
                       << "b:"
                       << "b|Amplifying or resonating neuron";
    QTest::newRow("c") << BarId::C << "c sbc lblc 1 100 1 1 1"
                       << "c: "
                       << "c:"
                       << "c|Voltage reset point";
    QTest::newRow("d") << BarId::D << "d sbD lbld 1 200 1 1 1"
                       << "d: "
                       << "d:"
                       << "d|Outward minus inward currents during a spike";
    // The only bar with a number in its design caption and with steps of 100; its design position
    // of 1000 agrees with the T that presetTable expects in the model.
    QTest::newRow("T") << BarId::T << "T sbT lblT 100 3000 1000 100 100"
                       << "T:"
                       << "T:1000"
                       << "T|Time base of simulation";
}

void tst_PresetsHelpers::barTable()
{
    QFETCH(BarId, id);
    QFETCH(QString, row);
    QFETCH(QString, prefix);
    QFETCH(QString, designCaption);
    QFETCH(QString, hint);

    const ParameterBar &bar = BarFor(id);
    QCOMPARE(bar.id, id);
    // The three-string arg fills %1 to %3 in one pass, so text inserted for one is not searched
    // for the next marker. Each later arg then fills the lowest marker left, which fixes the order
    // of the numbers.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                 .arg(bar.name, bar.barName, bar.labelName)
                 .arg(bar.Min)
                 .arg(bar.Max)
                 .arg(bar.DesignPosition)
                 .arg(bar.SmallChange)
                 .arg(bar.LargeChange),
             row);
    QCOMPARE(QString::fromUtf8(bar.labelPrefix), prefix);
    QCOMPARE(QString::fromUtf8(bar.designCaption), designCaption);
    QCOMPARE(QString::fromUtf8(bar.hint), hint);
    // Compares addresses, so FindBar must ignore case and return the very table entry BarFor
    // refers to, not a copy of it.
    QCOMPARE(FindBar(QString::fromUtf8(bar.name).toUpper().toStdString()), &bar);
}

void tst_PresetsHelpers::presetsRoundTripThroughBars()
{
    // Every preset value lies inside its bar's range and on its grid, so pushing it into the bar
    // and reading it back hands over the very same float.
    for (const NeuronPreset &preset : NeuronPresets()) {
        NeuronModel model;
        WritePresetParameters(model, preset);
        // Keeps the preset's values as the reference, while the bars write into "model" one after
        // another.
        const NeuronModel written = model;
        for (BarId id : ModelBars) {
            const ParameterBar &bar = BarFor(id);
            const float value = ModelValue(written, id);
            // The position worked out without the clamp: k and a count in hundredths, Vr, Vt and c
            // are shown with the sign turned, the rest are taken as they are. The float 0.7 gives
            // 69.9999988, which rounds to 70.
            const double raw = std::nearbyint(
                id == BarId::K || id == BarId::A
                    ? double(value) * 100
                    : (id == BarId::Vr || id == BarId::Vt || id == BarId::C ? -double(value)
                                                                            : double(value)));
            const int position = BarPositionFromModel(written, id);
            const QByteArray where = QByteArray(preset.code) + " " + bar.name;
            // For whole numbers this is the range with both ends included.
            QVERIFY2(position > bar.Min - 1 && position < bar.Max + 1, where);
            QVERIFY2(raw == position, where); // not clamped
            WriteBarValue(model, id, position);
            QVERIFY2(SameBits(ModelValue(model, id), value), where);
        }
        QCOMPARE(BarPositionFromModel(written, BarId::T), 1000);
    }

    // Regular Spiking's labels, and Late Spiking shows the same ones.
    const QStringList expected {"Cap: 100", "vr:-60", "vt:-40", "k: 0,7",
                                "a: 0,03",  "b: -2",  "c: -50", "d: 100"};
    for (const char *code : {"RS", "LS"}) {
        NeuronModel model;
        WritePresetParameters(model, *FindPreset(code));
        QStringList labels;
        for (BarId id : ModelBars)
            labels << QString::fromStdString(
                BarLabelText(id, BarPositionFromModel(model, id), ","));
        QCOMPARE(labels, expected);
    }
}

void tst_PresetsHelpers::barPositionRounding_data()
{
    QTest::addColumn<BarId>("id");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("position");

    // The float nearest 0.7 is slightly below it, so cutting off the fraction instead of rounding
    // would give 69.
    QTest::newRow("k 0.7 as float") << BarId::K << double(0.7f) << 70;
    QTest::newRow("a 0.03 as float") << BarId::A << double(0.03f) << 3;
    // Ties go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4; rounding halves away from
    // zero would turn the first into 3.
    QTest::newRow("half to even, down") << BarId::Cap << 2.5 << 2;
    QTest::newRow("half to even, up") << BarId::Cap << 3.5 << 4;
    QTest::newRow("negative half to even") << BarId::B << -9.5 << -10;
    // 0.125 is exact in binary, so 12.5 is a true tie and not a rounding accident.
    QTest::newRow("k half to even") << BarId::K << 0.125 << 12;
    QTest::newRow("negated") << BarId::Vr << -75.0 << 75;
    QTest::newRow("clamped above") << BarId::Cap << 250.0 << 200;
    QTest::newRow("clamped below") << BarId::Cap << 0.0 << 1;
    // The sign is turned before the clamp: 5 becomes -5, which lies below the bar's Min of 1.
    QTest::newRow("negated clamped") << BarId::Vt << 5.0 << 1;
    QTest::newRow("b beyond left end") << BarId::B << -10.5 << -10;
    // Converting a double outside int's range is undefined in C++, so the clamp has to come before
    // the conversion.
    QTest::newRow("far beyond int") << BarId::D << 1e30 << 200;
    QTest::newRow("T clamped") << BarId::T << 50.0 << 100;
    // Each ordered comparison with a NaN is false, so an ordinary pair of limit checks would let
    // it through; the expected result is the bar's Min.
    QTest::newRow("NaN") << BarId::Cap << double(NAN) << 1;
}

void tst_PresetsHelpers::barPositionRounding()
{
    QFETCH(BarId, id);
    QFETCH(double, value);
    QFETCH(int, position);
    QCOMPARE(BarPositionFor(id, value), position);
}

void tst_PresetsHelpers::labelTexts_data()
{
    QTest::addColumn<BarId>("id");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("label");

    QTest::newRow("vr") << BarId::Vr << 60 << "."
                        << "vr:-60";
    QTest::newRow("vr 75") << BarId::Vr << 75 << "."
                           << "vr:-75";
    QTest::newRow("k 0.7") << BarId::K << 70 << "."
                           << "k: 0.7";
    QTest::newRow("k 2, no decimals") << BarId::K << 200 << "."
                                      << "k: 2";
    QTest::newRow("a 0.03") << BarId::A << 3 << "."
                            << "a: 0.03";
    QTest::newRow("k comma") << BarId::K << 70 << ","
                             << "k: 0,7";
    QTest::newRow("a comma") << BarId::A << 30 << ","
                             << "a: 0,3";
    QTest::newRow("whole number ignores separator") << BarId::Cap << 100 << ","
                                                    << "Cap: 100";
    QTest::newRow("b left end") << BarId::B << -10 << "."
                                << "b: -10";
    QTest::newRow("b zero") << BarId::B << 0 << "."
                            << "b: 0";
    QTest::newRow("c") << BarId::C << 50 << "."
                       << "c: -50";
    QTest::newRow("d") << BarId::D << 130 << "."
                       << "d: 130";
    QTest::newRow("T") << BarId::T << 250 << "."
                       << "T:250";
    // The separator is text, not one char: U+066B takes two bytes in UTF-8, and both must arrive
    // whole between 1 and 55.
    QTest::newRow("multi-byte separator") << BarId::K << 155 << "\u066B"
                                          << "k: 1\u066B55";
}

void tst_PresetsHelpers::labelTexts()
{
    QFETCH(BarId, id);
    QFETCH(int, position);
    QFETCH(QString, separator);
    QFETCH(QString, label);
    QCOMPARE(QString::fromStdString(BarLabelText(id, position, separator.toStdString())), label);
}

void tst_PresetsHelpers::everyHundredthsPositionReadsBack()
{
    // p / 100 in double is not exact; 15 significant digits must still show plain hundredths.
    for (BarId id : {BarId::K, BarId::A}) {
        const ParameterBar &bar = BarFor(id);
        for (int p = bar.Min; p <= bar.Max; ++p) {
            // Built with integer arithmetic alone, so no rounding can creep into the expectation:
            // 155 gives 1, 5 and 5, thus "1.55", and 7 gives "0.07".
            QString expected = QString::number(p / 100) + "." + QString::number(p % 100 / 10)
                + QString::number(p % 10);
            // Trailing zeros go first, then a bare point: 70 runs "0.70", "0.7", and 200 runs
            // "2.00", "2.", "2". The point ends the loop, so zeros of the whole part are never
            // reached.
            while (expected.endsWith('0'))
                expected.chop(1);
            if (expected.endsWith('.'))
                expected.chop(1);
            QCOMPARE(QString::fromStdString(BarNumberText(id, p)), expected);
            // The expected value is divided in double and rounded to float once; dividing in
            // another way could differ in the last bit.
            QVERIFY(SameBits(BarValue(id, p), float(p / 100.0)));
        }
    }
}

// Creates no application object, so code under test here must not need an event loop or fonts.
QTEST_APPLESS_MAIN(tst_PresetsHelpers)
#include "tst_presets_helpers.moc"
