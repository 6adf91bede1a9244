// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"
#include "CurrentGrid.h"
#include "HeadlessViews.h"
#include "Presets.h"
#include "RunEngine.h"
#include "RunSetup.h"
#include "tst_batch_support.h"
#include "tst_simulation_fakes.h"

#include <QtTest>

#include <charconv>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

// Runs the command-line batch mode and checks its exit code, its standard output and its error
// text. The expected rows are not stored: helpers here set up an engine by hand or through the
// parsed options, listen to its samples, and format them apart from the batch's own writer. Where
// the two agree byte for byte, both the option handling and the row output are covered.
// Data-driven tests pair a function with one ending in _data, which supplies the argument lists.
// Files are written to temporary folders, which are also searched for leftovers.
std::string FloatText(double value)
{
    // The value was widened from a float, so converting it back loses nothing, and to_chars then
    // gives the shortest text that reads back as that float: 65 prints as "65", not "65.0". The
    // end pointer is needed because no null is written.
    char text[48];
    const auto result = std::to_chars(text, text + sizeof text, float(value));
    return std::string(text, result.ptr);
}

// Sets a model parameter by name, as a literal float; independent of the panel's mapping.
void SetParameter(NeuronModel &model, const QString &name, double value)
{
    // Picks the member by its name as written on the command line. An unknown name gives a null
    // pointer, and the check below returns before it is used.
    float *field = name == "Cap" ? &model.Cap
        : name == "Vr"           ? &model.Vr
        : name == "Vt"           ? &model.Vt
        : name == "k"            ? &model.k
        : name == "a"            ? &model.a
        : name == "b"            ? &model.b
        : name == "c"            ? &model.c
        : name == "d"            ? &model.d
                                 : nullptr;
    QVERIFY(field);
    *field = float(value);
}

// The rows a run of the engine gives, formatted here from the samples it hands out. Stops after
// `ticks` ticks or at the first diverging tick.
std::string CsvFromRecordedRun(Rig &rig, int ticks)
{
    // Builds the CSV text while the engine runs, one row for each sample it hands over. The header
    // is the initial value of the string, so a run without samples still gives a header.
    struct Rows : SampleListener
    {
        void OnSample(const Sample &s) override
        {
            // The program's model steps in whole milliseconds, so the time is printed as an
            // integer; the other columns keep their float digits.
            csv += std::to_string(s.tick) + "," + std::to_string(static_cast<long long>(s.t)) + ","
                + FloatText(s.I) + "," + FloatText(s.v) + "," + FloatText(s.u) + "\n";
        }
        std::string csv = "tick,t_ms,I_pA,v_mV,u_pA\n";
    } rows;
    bool diverged = false;
    // The engine reports divergence through this callback during Tick(). The flag ends the loop
    // below after that tick, so no further one runs on values that have blown up.
    rig.engine.OnDiverged = [&](double) { diverged = true; };
    rig.engine.AddListener(&rows);
    for (int tick = 0; tick < ticks && !diverged; ++tick)
        rig.engine.Tick();
    // The listener is a local object, so it has to leave the engine before this function returns.
    rig.engine.RemoveListener(&rows);
    return rows.csv;
}

QStringList Lines(const std::string &text)
{
    // Skipping empty parts drops the piece after the final newline, so the size is the number of
    // lines. A blank line in the middle would be dropped as well.
    return QString::fromStdString(text).split('\n', Qt::SkipEmptyParts);
}

QString ReadFile(const QString &path)
{
    // A file that cannot be opened reads as an empty string, which then fails the comparison with
    // the expected text.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList EntriesOf(const QString &folder)
{
    // Hidden entries are listed too, because a temporary file left by an interrupted or careless
    // write often has a name that starts with a dot.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class tst_Batch : public QObject
{
    Q_OBJECT

private slots:
    void mode_data();
    void mode();
    void csvMatchesEngine_data();
    void csvMatchesEngine();
    void warnings_data();
    void warnings();
    void fileOutput();
    void badInput_data();
    void badInput();
    void divergentRun();
    void helpAndVersion();
    void protocols();
    void badProtocols_data();
    void badProtocols();
    void fileNamesAreBytes_data();
    void fileNamesAreBytes();
    void spikeColumn();
    void preciseRows_data();
    void preciseRows();
    void rowsMatchListenedRun_data();
    void rowsMatchListenedRun();
    void bookFiCurve();
    void preciseParameterFiles();
};

// The rows fix how the program chooses between window and batch: no arguments, or just options
// that Qt itself takes, open the window; anything else goes to the batch mode. An unknown option
// or an empty argument therefore ends in an error message, not in a window.
void tst_Batch::mode_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("batch");

    QTest::newRow("nothing") << QStringList() << false;
    QTest::newRow("help") << QStringList {"--help"} << true;
    QTest::newRow("short help") << QStringList {"-h"} << true;
    QTest::newRow("version") << QStringList {"--version"} << true;
    QTest::newRow("type, inline") << QStringList {"--type=RS"} << true;
    QTest::newRow("Qt platform") << QStringList {"-platform", "offscreen"} << false;
    QTest::newRow("Qt platform, two dashes") << QStringList {"--platform", "offscreen"} << false;
    QTest::newRow("Qt style, inline") << QStringList {"-style=Fusion"} << false;
    QTest::newRow("Qt options together")
        << QStringList {"-style",      "Fusion",           "-reverse", "-geometry",
                        "800x600+0+0", "-qwindowgeometry", "640x480"}
        << false;
    // Here --type stands where the value of -name would be. The program's own option wins, so the
    // batch mode is chosen.
    QTest::newRow("Qt option's value looks like ours") << QStringList {"-name", "--type"} << true;
    QTest::newRow("own option among Qt's")
        << QStringList {"-platform", "offscreen", "--type", "RS"} << true;
    QTest::newRow("unknown option") << QStringList {"--speed", "2"} << true;
    QTest::newRow("unknown single-dash option") << QStringList {"-fast"} << true;
    QTest::newRow("empty argument") << QStringList {""} << true;
    QTest::newRow("positional argument") << QStringList {"RS"} << true;
}

// Checks the choice alone, without running anything, so Qt's platform options can be tried with no
// display.
void tst_Batch::mode()
{
    QFETCH(QStringList, args);
    QFETCH(bool, batch);
    std::vector<std::string> list;
    for (const QString &arg : args)
        list.push_back(arg.toStdString());
    QCOMPARE(ChooseMode(list) == ProgramMode::Batch, batch);
}

// Each row gives a command line and, beside it, the engine state it should lead to. Where the
// arguments name no current or window, the expected values are the type's own current and the
// window 11 to 990.
void tst_Batch::csvMatchesEngine_data()
{
    QTest::addColumn<QStringList>("args");
    // What the window would hold after the same actions, set by hand here.
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("T");
    QTest::addColumn<int>("minPosition");
    QTest::addColumn<int>("maxPosition");
    QTest::addColumn<float>("current");
    QTest::addColumn<QStringList>("parameters"); // NAME=VALUE
    QTest::addColumn<int>("ticks");

    // A sweep has two ticks more than its time base in ms, so T = 1000 gives 1002 rows by default.
    QTest::newRow("RS, one sweep by default") << QStringList {"--type", "RS"} << "RS" << 1000 << 11
                                              << 990 << 65.f << QStringList() << 1002;
    // The type is given in lower case and after the options that depend on it, so the settings
    // must be applied in a fixed order whatever the order of the arguments. T = 250 brings the
    // window's upper position to 240. The expected current is 33.3 put on the slider's grid by
    // SnapCurrent().
    QTest::newRow("TC, options in any order")
        << QStringList {"--set", "Vt=-45", "--current", "33.3",    "--time-base",
                        "250",   "--type", "tc",        "--ticks", "600"}
        << "TC" << 250 << 11 << 240 << SnapCurrent(33.3f, -100, 100) << QStringList {"Vt=-45"}
        << 600;
    // Two sweeps of 1002 ticks make the 2004 rows.
    QTest::newRow("IB, narrow window, two sweeps")
        << QStringList {"--type", "IB", "--window", "100:200", "--sweeps", "2"} << "IB" << 1000
        << 100 << 200 << 550.4f << QStringList() << 2004;
    QTest::newRow("FS, long time base, wide window, inline values")
        << QStringList {"--type=FS", "--time-base=3000", "--window=5:2995", "--ticks=3100"} << "FS"
        << 3000 << 5 << 2995 << 99.9f << QStringList() << 3100;
    // The new upper position, 5, lies below the present lower one, 11. If the upper were set first
    // and held to the lower one, the window would come out wrong; the next row tries the same from
    // the other side, with 995 above 990.
    QTest::newRow("window below the present lower thumb")
        << QStringList {"--type", "LS", "--window", "3:5", "--ticks", "20"} << "LS" << 1000 << 3
        << 5 << 150.f << QStringList() << 20;
    QTest::newRow("window above the present upper thumb")
        << QStringList {"--type", "LTS", "--window", "995:1000", "--ticks", "1002"} << "LTS" << 1000
        << 995 << 1000 << 125.3f << QStringList() << 1002;
    // 1e-50 is smaller than the smallest float, so it becomes 0 when converted, and the run must
    // go on with that instead of refusing the number.
    QTest::newRow("tiny current reads as zero")
        << QStringList {"--type", "TC", "--current", "1e-50", "--ticks", "50"} << "TC" << 1000 << 11
        << 990 << 0.f << QStringList() << 50;
    QTest::newRow("current clamped to the range")
        << QStringList {"--type", "RS", "--current", "500", "--ticks", "50"} << "RS" << 1000 << 11
        << 990 << 100.f << QStringList() << 50;
    QTest::newRow("every parameter set")
        << QStringList {"--type", "RTN",   "--set",  "Cap=150", "--set",   "Vr=-70", "--set",
                        "Vt=-50", "--set", "k=1.55", "--set",   "a=0.3",   "--set",  "b=5",
                        "--set",  "c=-65", "--set",  "d=2",     "--ticks", "1500"}
        << "RTN" << 1000 << 11 << 990 << 10.88f
        << QStringList {"Cap=150", "Vr=-70", "Vt=-50", "k=1.55", "a=0.3", "b=5", "c=-65", "d=2"}
        << 1500;
}

// Sets the engine up by hand, runs it for the given ticks and compares its rows with those of the
// batch mode. Nothing of the option parser is used on this side, apart from the data row's
// SnapCurrent(), so an error there cannot hide in both.
void tst_Batch::csvMatchesEngine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, type);
    QFETCH(int, T);
    QFETCH(int, minPosition);
    QFETCH(int, maxPosition);
    QFETCH(float, current);
    QFETCH(QStringList, parameters);
    QFETCH(int, ticks);

    Rig rig;
    WritePresetParameters(rig.model, *FindPreset(type.toStdString()));
    // This stands between the preset and the overrides, so it works on the preset's values and not
    // on those in `parameters`. Moving it below the loop could start the run from another state
    // than the expected one.
    rig.model.SetRestState();
    rig.model.T = T;
    // The text is split at the first equals sign: "Vt=-45" gives the name Vt and the value -45.
    for (const QString &setting : parameters)
        SetParameter(rig.model, setting.section('=', 0, 0), setting.section('=', 1).toDouble());
    rig.engine.window = {1, T, minPosition, maxPosition};
    rig.engine.current.Value = current;
    // Starts the run after the last setting. Values changed later would not belong to the state
    // the rows begin from.
    rig.engine.StartRun();
    const QStringList expected = Lines(CsvFromRecordedRun(rig, ticks));
    // One header and one row per tick. It also shows that the reference run did not diverge, which
    // would have ended it early and weakened the comparison.
    QCOMPARE(expected.size(), ticks + 1);

    const BatchResult result = Batch(args);
    // Nothing on stderr but warnings (their texts are the next test's).
    for (const QString &line : Lines(result.err))
        QVERIFY2(line.startsWith("spikarium: warning: "), qPrintable(line));
    QCOMPARE(result.code, 0);
    const QStringList actual = Lines(result.out);
    QCOMPARE(actual.size(), expected.size());
    // Comparing row by row makes a failure show the first row that differs instead of two long
    // texts.
    for (int row = 0; row < actual.size(); ++row)
        QCOMPARE(actual[row], expected[row]);
}

// Covers the inputs that are accepted but changed or partly ignored. An empty text means that
// standard error must stay empty.
void tst_Batch::warnings_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("warning"); // empty: none

    QTest::newRow("current in range")
        << QStringList {"--type", "RS", "--current", "100"} << QString();
    QTest::newRow("current above the range")
        << QStringList {"--type", "RS", "--current", "500"}
        << "--current 500 pA is beyond the range of RS, 0 to 100 pA; the run uses 100 pA";
    QTest::newRow("current below the range")
        << QStringList {"--type", "LS", "--current", "-3"}
        << "--current -3 pA is beyond the range of LS, 50 to 300 pA; the run uses 50 pA";
    // -1e39 fits a double but is beyond the largest float, about 3.4e38. It has to be clamped to
    // the range's end, not converted to infinity first.
    QTest::newRow("current beyond float")
        << QStringList {"--type", "TC", "--current", "-1e39"} << "the run uses -100 pA";
    // 1e400 is beyond the largest double, about 1.8e308, so reading it overflows. It still counts
    // as a number that is too large, unlike "inf", which is refused as not finite.
    QTest::newRow("current beyond double")
        << QStringList {"--type", "RS", "--current", "1e400"} << "the run uses 100 pA";
    // 1e-400 is below the smallest positive double and reads as zero. Zero lies in the range of
    // RS, so there is nothing to warn about.
    QTest::newRow("current too small for a double reads as zero")
        << QStringList {"--type", "RS", "--current", "1e-400"} << QString();
    QTest::newRow("k set") << QStringList {"--type", "RS", "--set", "k=1.5"}
                           << "--set k: the model does not use k";
    // Three points from 50 to 150 are 50, 100 and 150 pA, and the last is beyond the 100 pA of RS.
    // The sweep of currents is warned about but not cut.
    QTest::newRow("fi beyond the range") << QStringList {"--type", "RS", "--fi", "50:150:3"}
                                         << "--fi reaches beyond the range of RS, 0 to 100 pA";
    // The book's model reads k; its types have their own ranges.
    QTest::newRow("book: k set") << QStringList {"--model", "book",  "--type",
                                                 "RS",      "--set", "k=1.5"}
                                 << QString();
    QTest::newRow("book: current beyond MSN's range")
        << QStringList {"--model", "book", "--type", "MSN", "--current", "800"}
        << "--current 800 pA is beyond the range of MSN, 0 to 700 pA; the run uses 700 pA";
    QTest::newRow("book: fi beyond MSN's range")
        << QStringList {"--model", "book", "--type", "MSN", "--fi", "0:900:3"}
        << "--fi reaches beyond the range of MSN, 0 to 700 pA";
}

// Runs the command for three ticks, enough as the warnings come from the set-up. A warning must
// not change the exit code, and it has to be one single line that starts with the program's name.
void tst_Batch::warnings()
{
    QFETCH(QStringList, args);
    QFETCH(QString, warning);
    const BatchResult result = Batch(args << "--ticks"
                                          << "3");
    QCOMPARE(result.code, 0);
    const QString err = QString::fromStdString(result.err);
    if (warning.isEmpty()) {
        QCOMPARE(err, QString());
    } else {
        QVERIFY2(err.startsWith("spikarium: warning: ") && err.count('\n') == 1, qPrintable(err));
        QVERIFY2(err.contains(warning), qPrintable(err));
    }
}

// Runs the same command once to standard output and once to a file, and requires the same text.
// With a file named, nothing may go to standard output.
void tst_Batch::fileOutput()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("run.csv");
    const QStringList args {"--type", "CH", "--ticks", "2500"};

    const BatchResult toStdout = Batch(args);
    QCOMPARE(toStdout.code, 0);

    // An existing file is replaced whole; nothing else is left in the folder.
    {
        // The inner block closes the file, so the old contents are on the disk before the batch
        // mode replaces it.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("stale contents that are longer than nothing\n");
    }
    const BatchResult toFile = Batch(QStringList(args) << "--output" << path);
    QCOMPARE(QString::fromStdString(toFile.err), QString());
    QCOMPARE(toFile.code, 0);
    QCOMPARE(toFile.out, std::string());
    QCOMPARE(ReadFile(path), QString::fromStdString(toStdout.out));
    // Exactly one entry: a temporary file used for the replacement must have been renamed or
    // removed.
    QCOMPARE(EntriesOf(dir.path()), QStringList {"run.csv"});
}

// One row for a way to get the command line wrong, with a part of the message it must give. The
// messages name the option and its value, so the texts here pin down which check caught the error.
void tst_Batch::badInput_data()
{
    QTest::addColumn<QStringList>("args"); // "{dir}" stands for an empty scratch folder
    QTest::addColumn<QString>("message");

    // Shortens the rows. The message is decoded as UTF-8 because it comes from a narrow string
    // literal.
    const auto row = [](const char *name, QStringList args, const char *message) {
        QTest::newRow(name) << args << QString::fromUtf8(message);
    };
    row("unknown option", {"--type", "RS", "--speed", "2"}, "unknown option '--speed'");
    row("positional argument", {"RS"}, "unexpected argument 'RS'");
    row("unknown type", {"--type", "XX"}, "unknown neuron type 'XX'");
    row("placeholder type", {"--type", "CA1"}, "unknown neuron type 'CA1'");
    row("missing type", {"--ticks", "5"}, "--type is required");
    row("missing value", {"--type"}, "option --type needs a value");
    row("type twice", {"--type", "RS", "--type", "IB"}, "option --type given more than once");
    // The second character is a capital letter O, not a zero. The whole value has to be a number,
    // so reading just the leading 7 would be wrong.
    row("malformed current", {"--type", "RS", "--current", "7O"}, "--current '7O': not a finite");
    row("empty current", {"--type", "RS", "--current="}, "--current '': not a finite");
    row("NaN current", {"--type", "RS", "--current", "nan"}, "not a finite");
    row("infinite current", {"--type", "RS", "--current", "inf"}, "not a finite");
    row("help with a value", {"--help=1"}, "option --help takes no value");
    row("version with a value", {"--version=yes"}, "option --version takes no value");
    row("fi malformed", {"--type", "RS", "--fi", "0:100"}, "--fi '0:100': expected FROM:TO:COUNT");
    row("fi count zero", {"--type", "RS", "--fi", "0:100:0"}, "expected FROM:TO:COUNT");
    row("fi count not whole", {"--type", "RS", "--fi", "0:100:2.5"}, "expected FROM:TO:COUNT");
    row("fi not a number", {"--type", "RS", "--fi", "a:100:5"}, "expected FROM:TO:COUNT");
    row("fi with current", {"--type", "RS", "--fi", "0:100:5", "--current", "3"},
        "--fi and --current given together");
    row("fi twice", {"--type", "RS", "--fi", "0:1:2", "--fi", "0:1:2"},
        "option --fi given more than once");
    row("time base below range", {"--type", "RS", "--time-base", "99"},
        "takes whole values from 100 to 3000 ms in steps of 1");
    row("time base above range", {"--type", "RS", "--time-base", "3001"}, "from 100 to 3000");
    row("time base not whole", {"--type", "RS", "--time-base", "250.5"}, "from 100 to 3000");
    row("window reversed", {"--type", "RS", "--window", "200:100"}, "1 <= MIN <= MAX <= 1000");
    row("window from 0", {"--type", "RS", "--window", "0:100"}, "1 <= MIN <= MAX <= 1000");
    row("window past T", {"--type", "RS", "--window", "1:1001"}, "1 <= MIN <= MAX <= 1000");
    // The upper limit follows the time base given in the same command: 300 would fit the default
    // of 1000 but not 250.
    row("window past a new T", {"--type", "RS", "--time-base", "250", "--window", "11:300"},
        "1 <= MIN <= MAX <= 250");
    row("window malformed", {"--type", "RS", "--window", "100-200"}, "expected MIN:MAX");
    row("window not whole", {"--type", "RS", "--window", "1.5:200"}, "expected MIN:MAX");
    row("zero ticks", {"--type", "RS", "--ticks", "0"}, "--ticks '0': expected a whole number");
    row("negative sweeps", {"--type", "RS", "--sweeps", "-2"}, "--sweeps '-2'");
    row("malformed ticks", {"--type", "RS", "--ticks", "ten"}, "--ticks 'ten'");
    row("ticks and sweeps", {"--type", "RS", "--ticks", "5", "--sweeps", "1"},
        "--ticks and --sweeps");
    row("set without value", {"--type", "RS", "--set", "Cap"}, "expected NAME=VALUE");
    row("set unknown name", {"--type", "RS", "--set", "tau=2"}, "expected NAME=VALUE");
    row("set time base", {"--type", "RS", "--set", "T=500"}, "expected NAME=VALUE");
    row("set malformed", {"--type", "RS", "--set", "Cap=big"}, "'big' is not a finite number");
    row("set off range", {"--type", "RS", "--set", "Cap=0"},
        "Cap takes values from 1 to 200 in steps of 1");
    row("set negated off range", {"--type", "RS", "--set", "Vr=60"},
        "Vr takes values from -120 to -1 in steps of 1");
    // The step is 0.01, so 0.705 falls between 0.70 and 0.71. It is refused, not rounded. The
    // current is treated differently: off its grid or range it is adjusted.
    row("set off grid", {"--type", "RS", "--set", "k=0.705"},
        "k takes values from 0.01 to 2 in steps of 0.01");
    row("set whole off grid", {"--type", "RS", "--set", "b=2.5"},
        "b takes values from -10 to 10 in steps of 1");
    row("output folder missing", {"--type", "RS", "--output", "{dir}/missing/run.csv"},
        "cannot write");
    row("output is a folder", {"--type", "RS", "--output", "{dir}"}, "Is a directory");
    row("output empty", {"--type", "RS", "--output", ""}, "--output needs a file name");
    row("unknown model", {"--model", "izhikevich", "--type", "RS"},
        "--model 'izhikevich': use program or book");
    row("MSN in the program's model", {"--type", "MSN"},
        "--type 'MSN': a type of the book's model only (add --model book)");
    // A name can be valid for one model and not for another. The message then says where it
    // belongs instead of calling it unknown.
    row("vpeak in the program's model", {"--type", "RS", "--set", "vpeak=30"},
        "'vpeak' is a parameter of the book's model (--model book), not of the program's model");
    row("unknown book type", {"--model", "book", "--type", "CA1"},
        "unknown neuron type 'CA1': use one of RS, IB, CH, FS, LTS, LS, TC, RTN, MSN");
    row("book: set unknown name", {"--model", "book", "--type", "RS", "--set", "T=500"},
        "NAME one of Cap, Vr, Vt, k, a, b, c, d, vpeak");
    row("book: Cap 0", {"--model", "book", "--type", "RS", "--set", "Cap=0"},
        "Cap must be greater than 0");
    row("book: set not finite", {"--model", "book", "--type", "RS", "--set", "k=inf"},
        "'inf' is not a finite number");
    row("unknown feature", {"--feature", "bursting"}, "unknown feature 'bursting': use one of");
    row("feature with type", {"--feature", "resonator", "--type", "RS"},
        "--feature and --type given together");
    row("feature with model", {"--feature", "resonator", "--model", "book"},
        "--feature and --model given together");
    row("feature with current", {"--feature", "resonator", "--current", "5"},
        "--feature and --current given together");
    row("feature: set k", {"--feature", "resonator", "--set", "k=1"},
        "'k' is a parameter of the book's model (--model book), not of a feature");
    row("feature: set tau", {"--feature", "resonator", "--set", "tau=1"}, "NAME one of a, b, c, d");
    row("spikes with a value", {"--type", "RS", "--spikes=1"}, "option --spikes takes no value");
}

// Runs each wrong command and expects exit code 2, no standard output and one line on standard
// error. The check of the folder at the end shows that the arguments are judged before an output
// file is created.
void tst_Batch::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Adds an output file to the rows that name none, so that the check for an empty folder means
    // something for them as well. It goes in front, because some rows end with an option whose
    // value is absent.
    if (!args.join(' ').contains("--output"))
        args = QStringList {"--output", "{dir}/run.csv"} + args;
    args.replaceInStrings("{dir}", dir.path());

    const BatchResult result = Batch(args);
    QCOMPARE(result.code, 2);
    QCOMPARE(result.out, std::string());
    const QString err = QString::fromStdString(result.err);
    QVERIFY2(err.startsWith("spikarium: ") && err.endsWith('\n') && err.count('\n') == 1,
             qPrintable(err));
    QVERIFY2(err.contains(message), qPrintable(err));
    QCOMPARE(EntriesOf(dir.path()), QStringList());
}

// Drives the model out of bounds and checks that the rows up to that point are kept, in a file and
// on standard output alike. Exit code 3 tells this from bad input, which gives 2.
void tst_Batch::divergentRun()
{
    // Cap 1 with b -10 runs away in the first sweep: the rows before that tick are written.
    Rig rig;
    WritePresetParameters(rig.model, *FindPreset("RS"));
    rig.model.SetRestState();
    rig.model.Cap = 1;
    rig.model.b = -10;
    rig.engine.StartRun();
    // 5000 ticks are just an upper limit; the helper stops at the tick that diverges.
    const QStringList expected = Lines(CsvFromRecordedRun(rig, 5000));
    // More than ten rows show that the run got going, and fewer than 1000 lines that it ended
    // within the first sweep of 1002 ticks.
    QVERIFY(expected.size() > 10 && expected.size() < 1000);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("diverged.csv");
    const BatchResult result = Batch(
        {"--type", "RS", "--set", "Cap=1", "--set", "b=-10", "--sweeps", "3", "--output", path});
    QCOMPARE(result.code, 3);
    const QString err = QString::fromStdString(result.err);
    // Ticks count from 0 and the diverging one gives no row, so N rows are ticks 0 to N - 1 and
    // the message names tick N. The header is taken off the line count first.
    const QString rows = QString::number(expected.size() - 1);
    QVERIFY2(err.startsWith("spikarium: the model diverged at tick " + rows + " ")
                 && err.count('\n') == 1,
             qPrintable(err));
    QCOMPARE(ReadFile(path).split('\n', Qt::SkipEmptyParts), expected);
    QCOMPARE(EntriesOf(dir.path()), QStringList {"diverged.csv"});

    const BatchResult toStdout = Batch({"--type", "RS", "--set", "Cap=1", "--set", "b=-10"});
    QCOMPARE(toStdout.code, 3);
    QCOMPARE(Lines(toStdout.out), expected);
}

void tst_Batch::helpAndVersion()
{
    // In the last case --help comes with a type: the help is printed and no run takes place. Its
    // text goes to standard output, since it was asked for.
    for (const QStringList &args :
         {QStringList {"--help"}, QStringList {"-h"}, QStringList {"--type", "RS", "--help"}}) {
        const BatchResult help = Batch(args);
        QCOMPARE(help.code, 0);
        QCOMPARE(help.err, std::string());
        QVERIFY(QString::fromStdString(help.out).startsWith("Usage: spikarium "));
        QVERIFY(QString::fromStdString(help.out).contains("--sweeps N"));
    }

    const BatchResult version = Batch({"--version"});
    QCOMPARE(version.code, 0);
    QCOMPARE(version.err, std::string());
    QCOMPARE(QString::fromStdString(version.out),
             QStringLiteral("spikarium " SPIKARIUM_VERSION "\n"));
}

namespace {

// Two sweeps of one step: from 5 ms for 10 ms, at 40 pA in the first and 60 pA in the second, with
// -3 pA outside it. The odd holding value is easy to tell from a plain zero.
const char FamilyProtocol[] = R"({"format": "spikarium-protocol", "version": 1, "holding": -3,
  "sweeps": 2, "epochs": [{"shape": "step", "start": 5, "duration": 10, "level": 40,
  "level_delta": 20}]})";

void WriteText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The I_pA column of CSV rows, by row.
QStringList Currents(const std::string &csv)
{
    QStringList currents;
    // Starts after the header, so index i of the result is row i of the run. Field 2 is the third
    // column, the current.
    const QStringList lines = QString::fromStdString(csv).split('\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        currents << lines[i].section(',', 2, 2);
    return currents;
}

} // namespace

// Follows a protocol in through three doors: a protocol file, the protocol within a parameter
// file, and a parameter file named by --protocol. The I_pA column tells which one was in force.
void tst_Batch::protocols()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString protocol = dir.filePath("family.spikarium-protocol");
    WriteText(protocol, FamilyProtocol);

    // Two sweeps of 100 ms (102 rows each), then sweep 0 of the family again: holding outside
    // the epoch, 40 pA inside it in family sweep 0 and 60 pA in sweep 1.
    const BatchResult run
        = Batch({"--type", "RS", "--time-base", "100", "--sweeps", "3", "--protocol", protocol});
    QCOMPARE(run.code, 0);
    const QStringList I = Currents(run.out);
    QCOMPARE(I.size(), 3 * 102);
    // The step reaches the samples strictly between 5 and 15 ms. Rows 4, 5 and 6 are t = 4, 5 and
    // 6, so the first two still hold -3 and the third has 40.
    QCOMPARE(I.mid(4, 3), QStringList({"-3", "-3", "40"}));
    // Row 14 is the last inside the step; row 15 stands at its end, 5 + 10, and is back at the
    // holding current.
    QCOMPARE(I.mid(14, 2), QStringList({"40", "-3"}));
    // Row 102 begins the second sweep, so this is its t = 6, with 40 + 20 pA. Row 210 is the same
    // moment of the third sweep, where the family of two has begun again.
    QCOMPARE(I[102 + 6], QStringLiteral("60"));
    QCOMPARE(I[204 + 6], QStringLiteral("40"));

    // A parameter file's protocol is used, unless --protocol names another.
    const QString params = dir.filePath("cell.spikarium");
    WriteText(params, R"({"format": "spikarium-parameters", "version": 2, "type": "RS",
        "protocol": {"holding": 7, "epochs": []}})");
    const BatchResult fromFile = Batch({"--params", params, "--ticks", "3"});
    QCOMPARE(Currents(fromFile.out), QStringList({"7", "7", "7"}));
    // Seven ticks are the fewest that reach into the step: the last row is t = 6, the first with
    // 40 pA. The parameter file's own protocol would give 7 there.
    const BatchResult overridden
        = Batch({"--params", params, "--ticks", "7", "--protocol", protocol});
    QCOMPARE(Currents(overridden.out).last(), QStringLiteral("40"));
    // A parameter file serves as --protocol too.
    const BatchResult asProtocol = Batch({"--type", "CH", "--ticks", "2", "--protocol", params});
    QCOMPARE(Currents(asProtocol.out), QStringList({"7", "7"}));

    // --fi with a protocol that follows the slider: each point is its own current.
    const QString bound = dir.filePath("bound.spikarium-protocol");
    WriteText(bound, R"({"format": "spikarium-protocol", "version": 1, "epochs": [{"shape": "step",
        "start": 100, "duration": 500, "level": "slider"}]})");
    // Three points from 0 to 100 are 0, 50 and 100 pA. The search for a line that begins with 100
    // shows that the last point was run under its own current.
    const BatchResult fi = Batch({"--type", "RS", "--fi", "0:100:3", "--protocol", bound});
    QCOMPARE(fi.code, 0);
    QVERIFY2(fi.out.find("\n100,") != std::string::npos, fi.out.c_str());
}

// An empty document means that no file is written, which gives the case of a path that does not
// exist. The extra arguments hold what one row needs besides the protocol.
void tst_Batch::badProtocols_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<QString>("message");

    // The first epoch is valid, so the message has to count to the second. Epochs are counted from
    // 1 in messages.
    QTest::newRow("bad period") << QByteArray(
        R"({"format": "spikarium-protocol", "version": 1, "epochs": [{"shape": "step",
             "start": 0, "duration": 5, "level": 1}, {"shape": "pulses", "start": 0, "duration": 5,
             "base": 0, "amplitude": 1, "width": 1, "period": -2}]})")
                                << QStringList() << "epoch 2: \"period\" must be greater than 0";
    QTest::newRow("not a protocol")
        << QByteArray("tick,t_ms\n") << QStringList() << "malformed JSON";
    // The family's level is a number, so the slider's current would have no effect and the points
    // of the curve would be alike. The command is refused for that reason.
    QTest::newRow("fi with a fixed stimulus")
        << QByteArray(FamilyProtocol) << QStringList({"--fi", "0:10:2"})
        << "--fi needs a protocol that follows the current slider";
    QTest::newRow("missing file") << QByteArray() << QStringList() << "No such file";
}

// A bad protocol is bad input: exit code 2, one line, and no output file, although --output comes
// first in the arguments.
void tst_Batch::badProtocols()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, more);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p.spikarium-protocol");
    if (!document.isEmpty())
        WriteText(path, document);
    const QString output = dir.filePath("run.csv");
    const BatchResult result
        = Batch(QStringList({"--type", "RS", "--output", output, "--protocol", path}) + more);
    QCOMPARE(result.code, 2);
    const QString err = QString::fromStdString(result.err);
    QVERIFY2(err.startsWith("spikarium: ") && err.count('\n') == 1, qPrintable(err));
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY(!QFile::exists(output));
}

// Covers the three options that take a file name, each with success, and the two that read with a
// failure as well, since the name has to come back in the message.
void tst_Batch::fileNamesAreBytes_data()
{
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QByteArray>("document"); // empty: no file of that name
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("message");

    const QByteArray params = R"({"format": "spikarium-parameters", "version": 2, "type": "RS",
        "protocol": {"holding": 7, "epochs": []}})";
    QTest::newRow("params") << QByteArray("--params") << params << 0 << QByteArray();
    QTest::newRow("protocol") << QByteArray("--protocol") << QByteArray(FamilyProtocol) << 0
                              << QByteArray();
    QTest::newRow("params missing")
        << QByteArray("--params") << QByteArray() << 2 << QByteArray("No such file");
    QTest::newRow("protocol malformed") << QByteArray("--protocol") << QByteArray("tick,t_ms\n")
                                        << 2 << QByteArray("malformed JSON");
    QTest::newRow("output") << QByteArray("--output") << QByteArray() << 0 << QByteArray();
}

// A name that is not valid UTF-8 is opened as the very bytes given and shown escaped.
void tst_Batch::fileNamesAreBytes()
{
    QFETCH(QByteArray, option);
    QFETCH(QByteArray, document);
    QFETCH(int, code);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The byte 0xff does not occur in valid UTF-8. The name is kept as a std::string throughout,
    // for a QString would replace the byte and point at another file.
    const std::string name = QFile::encodeName(dir.path()).toStdString()
        + "/bad\xff"
          "x.file";
    if (!document.isEmpty()) {
        // Uses the system call because QFile takes its name as a QString. O_EXCL makes it an error
        // if the file is already there.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, document.constData(), size_t(document.size())),
                 ssize_t(document.size()));
        ::close(fd);
    }
    std::vector<std::string> args {"--type", "RS", "--ticks", "3", option.toStdString(), name};
    std::ostringstream out;
    std::ostringstream err;
    // RunBatch() is called directly, with the bytes as they are. The Batch() helper takes a list
    // of QString, which cannot carry this name.
    QCOMPARE(RunBatch(args, out, err), code);
    if (code == 0) {
        QVERIFY2(err.str().empty(), err.str().c_str());
        // For --output the proof is a file under the very same bytes. For the two that read, it is
        // a CSV header on standard output.
        if (option == "--output")
            QVERIFY(::access(name.c_str(), R_OK) == 0);
        else
            QVERIFY(out.str().rfind("tick,", 0) == 0);
        return;
    }
    const std::string shown = err.str();
    QVERIFY2(shown.rfind("spikarium: " + option.toStdString() + " '", 0) == 0, shown.c_str());
    // The message must show the byte as the four characters \xff, so that the terminal gets valid
    // text and the user can still tell which byte it was.
    QVERIFY2(shown.find("/bad\\xffx.file': ") != std::string::npos, shown.c_str());
    QVERIFY2(shown.find(message.toStdString()) != std::string::npos, shown.c_str());
}

// Runs the same command with and without --spikes. The shared columns must not change, so the
// first output serves as the reference for the second.
void tst_Batch::spikeColumn()
{
    // The program's model: the same rows with the step's spike flag last.
    const BatchResult plain = Batch({"--type", "CH", "--ticks", "200"});
    const BatchResult spikes = Batch({"--type", "CH", "--ticks", "200", "--spikes"});
    QCOMPARE(spikes.code, 0);
    const QStringList without = Lines(plain.out);
    const QStringList with = Lines(spikes.out);
    QCOMPARE(with.size(), without.size());
    QCOMPARE(with.front(), QStringLiteral("tick,t_ms,I_pA,v_mV,u_pA,spike"));
    int fired = 0;
    for (qsizetype i = 1; i < with.size(); ++i) {
        // The plain row followed by a comma has to begin the longer one; what remains is the flag
        // alone.
        QVERIFY(with[i].startsWith(without[i] + ","));
        const QString flag = with[i].section(',', 5);
        QVERIFY(flag == "0" || flag == "1");
        // A spike resets v to c (-40 mV for CH).
        QCOMPARE(flag == "1", without[i].section(',', 3, 3) == "-40");
        fired += flag == "1";
    }
    // At least one spike, or the loop would have compared a column of zeros.
    QVERIFY(fired > 0);
}

// The row counts follow from the step. The book's model uses 0.25 ms: 100 ms are 400 rows, the
// last at 99.75. A feature includes the end point: 100 ms at 0.2 are 500 steps and one more row,
// 501, the last at 100.
void tst_Batch::preciseRows_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("firstTimes");
    QTest::addColumn<QString>("lastTime");

    QTest::newRow("book: a sweep of 100 ms")
        << QStringList {"--model", "book", "--type", "RS", "--time-base", "100"} << 400
        << QStringList {"0", "0.25", "0.5", "0.75", "1"} << "99.75";
    // Two sweeps give 800 rows, yet the last time is 99.75, because the time starts again at 0 in
    // each sweep while the tick runs on.
    QTest::newRow("book: two sweeps of MSN")
        << QStringList {"--model", "book", "--type", "MSN", "--time-base", "100", "--sweeps", "2"}
        << 800 << QStringList {"0", "0.25"} << "99.75";
    QTest::newRow("book: ticks count steps, names in any case")
        << QStringList {"--model", "BOOK", "--type", "fs", "--ticks", "6"} << 6
        << QStringList {"0", "0.25", "0.5", "0.75", "1", "1.25"} << "1.25";
    QTest::newRow("feature, tau 0.2")
        << QStringList {"--feature", "spike-latency"} << 501
        << QStringList {"0", "0.2", "0.4", "0.6", "0.8", "1"} << "100";
    QTest::newRow("feature, tau 0.1") << QStringList {"--feature", "depolarizing-after-potential"}
                                      << 501 << QStringList {"0", "0.1", "0.2", "0.3"} << "50";
    QTest::newRow("feature, tau 0.5") << QStringList {"--feature", "accommodation"} << 801
                                      << QStringList {"0", "0.5", "1"} << "400";
}

// Checks the header, the number of rows and the time column of the models with a step below 1 ms.
// The first times and the last are compared as text.
void tst_Batch::preciseRows()
{
    QFETCH(QStringList, args);
    QFETCH(int, rows);
    QFETCH(QStringList, firstTimes);
    QFETCH(QString, lastTime);

    const BatchResult result = Batch(args);
    QCOMPARE(QString::fromStdString(result.err), QString());
    QCOMPARE(result.code, 0);
    const QStringList lines = Lines(result.out);
    // A feature's current and recovery variable have no unit of their own.
    QCOMPARE(lines.front(),
             args.contains(QStringLiteral("--feature"))
                 ? QStringLiteral("tick,t_ms,I,v_mV,u")
                 : QStringLiteral("tick,t_ms,I_pA,v_mV,u_pA"));
    QCOMPARE(lines.size() - 1, rows);
    // Text is stricter than a number here. In double arithmetic 3 × 0.2 is 0.6000000000000001, and
    // the expected "0.6" leaves no room for such digits.
    for (qsizetype i = 0; i < firstTimes.size(); ++i) {
        QCOMPARE(lines[i + 1].section(',', 0, 0), QString::number(i));
        QCOMPARE(lines[i + 1].section(',', 1, 1), firstTimes[i]);
    }
    QCOMPARE(lines.back().section(',', 1, 1), lastTime);
}

// The rows of the same run through the engine's listeners, every number formatted on its own by
// the standard library: what the batch's own row path must give byte for byte.
std::string ListenedRows(const QStringList &args)
{
    std::vector<std::string> list;
    for (const QString &arg : args)
        list.push_back(arg.toStdString());
    // The same parser as the batch mode fills the options, so this reference checks the running
    // and formatting of rows, not the reading of arguments. If the parse or the set-up fails, a
    // short text is returned, which the caller's check on the number of lines rejects.
    Options options;
    if (ParseArguments(list, options) != Request::Run)
        return "not a run";
    // The engine refers to this view, so it is declared first and destroyed last. No window is
    // behind it.
    TimerOnlyView control;
    RunEngine engine(control);
    if (!ApplyRunSetup(engine, options.setup))
        return "no set-up";

    const auto number = [](auto value) {
        char text[64];
        return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
    };
    struct Rows : SampleListener
    {
        // The row format is a function set further down, as it depends on the dendrite and on the
        // options, which a local class cannot capture.
        std::function<void(const Sample &)> row;
        void OnSample(const Sample &s) override { row(s); }
    } rows;
    // One set-up here, LS of the book's model, has a second voltage and so one more column, placed
    // before the spike flag. The header and the rows test the same flag and stay in step.
    const bool dendrite = engine.InForce().HasDendrite();
    std::string csv = engine.InForce().CurrentInPicoamperes() ? "tick,t_ms,I_pA,v_mV,u_pA"
                                                              : "tick,t_ms,I,v_mV,u";
    csv += std::string(dendrite ? ",vd_mV" : "") + (options.spikes ? ",spike\n" : "\n");
    long long ended = 0;
    rows.row = [&](const Sample &s) {
        csv += number(static_cast<long long>(s.tick)) + ",";
        // A precise sample carries its values in fields of their own. The others hold floats, and
        // printing those as float gives the short digits; their time is a whole number of ms.
        if (s.precise) {
            csv += number(s.t) + "," + number(s.IPrecise) + "," + number(s.vPrecise) + ","
                + number(s.uPrecise);
            if (dendrite)
                csv += "," + number(s.vdPrecise);
        } else {
            csv += number(static_cast<long long>(s.t)) + "," + number(s.I) + "," + number(s.v) + ","
                + number(s.u);
        }
        if (options.spikes)
            csv += s.spike ? ",1" : ",0";
        csv += "\n";
        // Adds 1 when the sample closes a sweep. The loop below reads this count, so it stops
        // right after the sweep's last row.
        ended += s.sweepEnd;
    };
    engine.AddListener(&rows);
    engine.StartRun();
    // --ticks counts steps of the engine and --sweeps completed sweeps. With neither, one sweep is
    // run.
    const long long limit = options.ticks ? *options.ticks : options.sweeps.value_or(1);
    // Step() returning false ends the loop before the limit, so a run that cannot go on does not
    // hang the test.
    while ((options.ticks ? engine.TickCount : ended) < limit && engine.Step()) { }
    return csv;
}

// The words "family" and "noise" stand where a path belongs; the test writes the matching file and
// puts its path there. The rows vary what changes the output: model, step, spike flag, dendrite
// and length of the sweep.
void tst_Batch::rowsMatchListenedRun_data()
{
    QTest::addColumn<QStringList>("args");

    QTest::newRow("program: spikes, --set, a narrow window") << QStringList {
        "--type", "IB", "--spikes", "--set", "a=0.05", "--window", "100:400", "--ticks", "2500"};
    QTest::newRow("program: three sweeps of a family protocol") << QStringList {
        "--type", "RS", "--time-base", "100", "--sweeps", "3", "--protocol", "family"};
    QTest::newRow("program: noise")
        << QStringList {"--type", "CH", "--ticks", "1500", "--spikes", "--protocol", "noise"};
    // 1500 ms give times with four digits before the point and fractions of 0.25, where a
    // formatter of its own could go wrong on either side.
    QTest::newRow("book: sweeps past a thousand ms, spikes") << QStringList {
        "--model", "book", "--type", "FS", "--spikes", "--time-base", "1500", "--sweeps", "2"};
    QTest::newRow("book: --set, noise")
        << QStringList {"--model", "book",    "--type", "RS",         "--set",
                        "a=0.05",  "--ticks", "6000",   "--protocol", "noise"};
    QTest::newRow("book: LS with its dendrite")
        << QStringList {"--model", "book", "--type", "LS", "--spikes", "--ticks", "9000"};
    QTest::newRow("feature, tau 0.1")
        << QStringList {"--feature", "depolarizing-after-potential", "--spikes", "--sweeps", "2"};
    QTest::newRow("feature, tau 0.25")
        << QStringList {"--feature", "tonic-spiking", "--spikes", "--ticks", "3000"};
}

// The batch mode and the listener must give the same bytes. The noise protocol has a fixed seed,
// so its two separate runs draw the same values and can be compared at all.
void tst_Batch::rowsMatchListenedRun()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // indexOf() gives -1 when the option is absent, so 0 here means no protocol. Otherwise it is
    // the index of the option's value.
    const qsizetype protocol = args.indexOf("--protocol") + 1;
    if (protocol > 0) {
        const QString path = dir.filePath(args[protocol] + ".spikarium-protocol");
        WriteText(path,
                  args[protocol] == "family"
                      ? QByteArray(FamilyProtocol)
                      : QByteArray(R"({"format": "spikarium-protocol", "version": 1, "holding": 2,
                        "epochs": [{"shape": "noise", "start": 20, "duration": 900, "mean": 30,
                        "sd": 25, "tau_ms": 3, "seed": 7}]})"));
        args[protocol] = path;
    }
    const std::string expected = ListenedRows(args);
    const BatchResult result = Batch(args);
    QCOMPARE(QString::fromStdString(result.err), QString());
    QCOMPARE(result.code, 0);
    // Keeps a reference that ended early from being compared. The shortest run, three sweeps of
    // 102 rows and a header, has 307 lines.
    QVERIFY(Lines(expected).size() > 300);
    // Compared whole, and by line for a readable failure.
    if (result.out != expected) {
        const QStringList actual = Lines(result.out);
        const QStringList wanted = Lines(expected);
        for (qsizetype i = 0; i < std::min(actual.size(), wanted.size()); ++i)
            QCOMPARE(actual[i], wanted[i]);
        QCOMPARE(actual.size(), wanted.size());
    }
    // Kept after the line check because Lines() drops empty lines: texts that differ just in blank
    // lines or the final newline get past the loop and fail here.
    QVERIFY(result.out == expected);
}

void tst_Batch::bookFiCurve()
{
    // On-time counts steps of 0.25 ms: 1915 of them lie strictly inside the window [11, 490].
    const BatchResult result
        = Batch({"--model", "book", "--type", "RS", "--time-base", "500", "--fi", "0:100:2"});
    QCOMPARE(QString::fromStdString(result.err), QString());
    QCOMPARE(result.code, 0);
    const QStringList lines = Lines(result.out);
    QCOMPARE(lines.size(), 3);
    // At 0 pA there is no spike, so the rate is 0 and the on-time is still counted in full.
    QVERIFY(lines[1].startsWith("0,0,478.75,0,"));
    QVERIFY2(lines[2].startsWith("100,") && lines[2].section(',', 2, 2) == "478.75"
                 && lines[2].section(',', 1, 1).toInt() > 0,
             qPrintable(lines[2]));
}

// Covers parameter files for the models with fine steps: a file equals the matching options, a
// shorter time base cuts a feature's run without changing it, and options that contradict the file
// are refused.
void tst_Batch::preciseParameterFiles()
{
    // A file of the book's model or of a feature runs as the options that say the same.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString book = dir.filePath("msn.spikarium");
    WriteText(book, R"({"format": "spikarium-parameters", "version": 3, "model": "book",
        "type": "MSN", "d": 151, "vpeak": 38.5, "current": 450, "time_base": 200})");
    // An option given beside the file still applies: a is set by --set in both commands, while d,
    // vpeak, the current and the time base come from the file in one and from options in the
    // other.
    const BatchResult fromFile = Batch({"--params", book, "--set", "a=0.02", "--spikes"});
    const BatchResult fromOptions
        = Batch({"--model", "book", "--type", "MSN", "--set", "d=151", "--set", "vpeak=38.5",
                 "--current", "450", "--time-base", "200", "--set", "a=0.02", "--spikes"});
    QCOMPARE(QString::fromStdString(fromFile.err), QString());
    QCOMPARE(fromFile.code, 0);
    // 200 ms at 0.25 are 800 rows, plus the header.
    QCOMPARE(Lines(fromFile.out).size(), 801);
    QVERIFY(fromFile.out == fromOptions.out);
    QVERIFY(fromFile.out.find(",1\n") != std::string::npos); // it fires

    const QString feature = dir.filePath("tonic.spikarium");
    WriteText(feature, R"({"format": "spikarium-parameters", "version": 3, "model": "features",
        "feature": "tonic-spiking", "time_base": 20})");
    const BatchResult featureRun = Batch({"--params", feature});
    QCOMPARE(QString::fromStdString(featureRun.err), QString());
    const QStringList rows = Lines(featureRun.out);
    // 20 ms at 0.25 are 80 steps, and the end point makes 81 rows. With the header that is the 82
    // lines compared with the start of the full-length run.
    QCOMPARE(rows.size(), 1 + 81);
    QCOMPARE(rows.mid(0, 82), Lines(Batch({"--feature", "tonic-spiking"}).out).mid(0, 82));

    // Each entry repeats or contradicts something the file already settles. The message has to
    // name both sides, so that the user sees which of the two to drop.
    const struct
    {
        QStringList args;
        const char *message;
    } refused[] = {
        {{"--params", book, "--model", "program"}, "--model 'program' and the model book of "},
        {{"--params", book, "--type", "RS"}, "--type RS and the type MSN of "},
        {{"--params", feature, "--current", "3"},
         "--params of a feature's file and --current given together"},
        {{"--params", feature, "--feature", "tonic-spiking"}, "--feature and --params"},
    };
    for (const auto &row : refused) {
        const BatchResult result = Batch(row.args);
        QCOMPARE(result.code, 2);
        QVERIFY2(result.err.find(row.message) != std::string::npos, result.err.c_str());
    }
}

// Makes a QCoreApplication without the GUI, so these tests need no display.
QTEST_GUILESS_MAIN(tst_Batch)
#include "tst_batch.moc"
