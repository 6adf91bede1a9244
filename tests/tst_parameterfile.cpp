// SPDX-License-Identifier: GPL-3.0-or-later
#include "CurrentGrid.h"
#include "NeuronModel.h"
#include "ParameterBars.h"
#include "ParameterFile.h"
#include "ParameterSetup.h"
#include "Presets.h"
#include "RunEngine.h"
#include "RunSetup.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <unistd.h>

namespace {

// Bars whose values are parameters of the model. The time base also has a bar, BarId::T, but a
// ParameterSet keeps it in its own member, so SameSet, LoadedState and the loops over this array
// handle it separately.
const BarId ModelBars[]
    = {BarId::Cap, BarId::Vr, BarId::Vt, BarId::K, BarId::A, BarId::B, BarId::C, BarId::D};

// Compares representation instead of value: == would call 0 and -0 equal although they can be
// written as different text, and would call a NaN different from itself.
bool SameBits(float x, float y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// Two empty optionals are the same and an empty one differs from a set one. Once has_value()
// agrees, testing x alone is enough before both are dereferenced.
bool SameBits(const std::optional<float> &x, const std::optional<float> &y)
{
    return x.has_value() == y.has_value() && (!x || SameBits(*x, *y));
}

// Covers the type, the eight bar values, the current, the time base and the window. It does not
// look at the set's model kind, so a round trip of the book's model or of a feature needs other
// evidence: preciseRunsRoundTrip compares the text and the samples instead.
bool SameSet(const ParameterSet &x, const ParameterSet &y)
{
    for (BarId id : ModelBars) {
        if (!SameBits(x.Parameter(id), y.Parameter(id)))
            return false;
    }
    return x.type == y.type && SameBits(x.current, y.current) && x.timeBase == y.timeBase
        && x.window == y.window;
}

// What the window holds right after loading a type (from the slider's design value) with the
// time base at 1000.
ParameterSet LoadedState(const NeuronPreset &preset)
{
    // The preset goes into a NeuronModel first and the values are read back from there, so the set
    // holds what the model holds after loading and not the preset's own numbers.
    NeuronModel model;
    WritePresetParameters(model, preset);
    ParameterSet set(preset);
    for (BarId id : ModelBars)
        set.Parameter(id) = ModelValue(model, id);
    // A design value need not lie on the slider's grid, so it is snapped within the type's own
    // range, as the window would show it.
    set.current = SnapCurrent(preset.SliderValue, preset.MinCurrent, preset.MaxCurrent);
    set.timeBase = model.T;
    // Any pair would do that keeps 1 <= min <= max <= time base; formatsReadably expects exactly
    // this one as [11, 990].
    set.window = std::make_pair(11, 990);
    return set;
}

// Written out and read back: the same set, and the same text when written again.
QString RoundTripFault(const ParameterSet &set)
{
    // Returns an empty string on success and otherwise a description with the offending text. The
    // checks go from coarse to fine: was the text accepted, are the values the same to the bit, is
    // the second text identical. The last one also catches a difference in a member that SameSet
    // does not compare. The result is returned because QVERIFY can only leave the function it
    // stands in, so the calling test has to do the verifying.
    const QByteArray text = FormatParameters(set);
    const ParameterFileResult read = ParseParameters(text);
    if (!read.parameters)
        return QStringLiteral("refused: ") + read.error + QLatin1Char('\n')
            + QString::fromUtf8(text);
    if (!SameSet(*read.parameters, set))
        return QStringLiteral("read back different values from\n") + QString::fromUtf8(text);
    if (FormatParameters(*read.parameters) != text)
        return QStringLiteral("written differently the second time:\n") + QString::fromUtf8(text);
    return QString();
}

// A file of one type with the given members after the required ones.
QByteArray Document(const QByteArray &members, const QByteArray &type = "RS")
{
    // The closing brace is held back so that members can follow the type. The type goes between
    // the quotes unescaped, which lets a row pass JSON escapes such as \n through it.
    QByteArray document
        = "{\"format\": \"spikarium-parameters\", \"version\": 1, \"type\": \"" + type + '"';
    // A comma is added only when something follows, since JSON allows none before the closing
    // brace. Document("") therefore yields a complete version 1 document with just the required
    // keys.
    if (!members.isEmpty())
        document += ", " + members;
    return document + "}\n";
}

// A run without a window: the engine's buttons and timer go nowhere.
class NoControls : public RunControlView
{
public:
    // The flag is stored and handed back so that an engine asking for the timer's state sees what
    // it last set. Nothing ticks because of it: Run calls Step itself.
    bool TimerEnabled() const override { return timer; }
    void SetTimerEnabled(bool enabled) override { timer = enabled; }
    void SetButtonEnabled(RunButton, bool) override { }
    void SetButtonCaption(RunButton, const std::string &) override { }
    bool timer = false;
};

// Keeps a copy of each sample in the order of arrival, so that two runs can be compared after both
// have ended.
struct Trace : SampleListener
{
    void OnSample(const Sample &sample) override { samples.push_back(sample); }
    std::vector<Sample> samples;
};

// The first `steps` samples of a run as the engine steps it, in full.
std::vector<Sample> Run(RunEngine &engine, int steps)
{
    // The listener lives on this function's stack, so it has to be removed before returning or the
    // engine would keep a dangling pointer. It is added before StartRun so that nothing sent from
    // the start on is missed.
    Trace trace;
    engine.AddListener(&trace);
    engine.StartRun();
    // The limit is tested before Step, so at most `steps` steps are taken; a false from Step ends
    // the loop early and leaves a shorter trace, which SameRun then sees as a different length.
    for (int i = 0; i < steps && engine.Step(); ++i) { }
    engine.RemoveListener(&trace);
    return trace.samples;
}

// The sizes are compared first because this form of std::equal takes no end for y and would read
// past it if y were shorter.
bool SameRun(const std::vector<Sample> &x, const std::vector<Sample> &y)
{
    // Exact equality without a tolerance: one rounding difference in a saved parameter would grow
    // over the steps and show up here.
    const auto same = [](const Sample &p, const Sample &q) {
        return p.t == q.t && p.IPrecise == q.IPrecise && p.vPrecise == q.vPrecise
            && p.uPrecise == q.uPrecise && p.spike == q.spike && p.sweep == q.sweep;
    };
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), same);
}

} // namespace

// Checks parameter files from three sides. Sets are formatted, parsed and formatted again to show
// that nothing is lost; documents in memory and files on disk are read to pin what is accepted and
// the wording of refusals; and engines are saved, reopened and run to show that a file reproduces
// a run. Qt Test calls the private slots, and a slot ending in _data fills the rows for the slot
// of the same name, which runs once per row.
class tst_ParameterFile : public QObject
{
    Q_OBJECT

private slots:
    void formatsReadably();
    void presetStatesRoundTrip_data();
    void presetStatesRoundTrip();
    void everyControlValueRoundTrips();
    void randomStatesRoundTrip();
    void acceptsHandWrittenFiles_data();
    void acceptsHandWrittenFiles();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void sizeLimitIsInclusive();
    void preciseRunsRoundTrip_data();
    void preciseRunsRoundTrip();
    void preciseModelFiles_data();
    void preciseModelFiles();
};

void tst_ParameterFile::formatsReadably()
{
    const NeuronPreset &rs = *FindPreset("RS");
    // Pins the whole layout byte for byte: order of keys, indentation and final newline. The
    // values are floats, yet 0.7 and 0.03 must appear in short form and not as the digits of the
    // nearest float.
    QCOMPARE(FormatParameters(LoadedState(rs)),
             QByteArray("{\n"
                        "  \"format\": \"spikarium-parameters\",\n"
                        "  \"version\": 1,\n"
                        "  \"type\": \"RS\",\n"
                        "  \"Cap\": 100,\n"
                        "  \"Vr\": -60,\n"
                        "  \"Vt\": -40,\n"
                        "  \"k\": 0.7,\n"
                        "  \"a\": 0.03,\n"
                        "  \"b\": -2,\n"
                        "  \"c\": -50,\n"
                        "  \"d\": 100,\n"
                        "  \"current\": 65,\n"
                        "  \"time_base\": 1000,\n"
                        "  \"window\": [11, 990]\n"
                        "}\n"));

    // Keys not set are left out, and the type is written as its code.
    ParameterSet partial(*FindPreset("rtn"));
    // Bars count in whole positions: position 2 of this bar is the value 0.02, as the expected
    // text shows. The other parameters stay empty although the type has values for them.
    partial.a = BarValue(BarId::A, 2);
    partial.window = std::make_pair(200, 600);
    QCOMPARE(FormatParameters(partial),
             QByteArray("{\n"
                        "  \"format\": \"spikarium-parameters\",\n"
                        "  \"version\": 1,\n"
                        "  \"type\": \"RTN\",\n"
                        "  \"a\": 0.02,\n"
                        "  \"window\": [200, 600]\n"
                        "}\n"));
}

void tst_ParameterFile::presetStatesRoundTrip_data()
{
    // The column name and type must match the QFETCH in the test slot exactly, or the fetch fails
    // at run time.
    QTest::addColumn<QString>("code");
    for (const NeuronPreset &preset : NeuronPresets())
        QTest::newRow(preset.code) << QString::fromLatin1(preset.code);
}

void tst_ParameterFile::presetStatesRoundTrip()
{
    QFETCH(QString, code);
    // The row carries only the code; the preset is looked up again here and turned into the state
    // that loading it gives.
    const ParameterSet state = LoadedState(*FindPreset(code.toStdString()));
    const QString fault = RoundTripFault(state);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void tst_ParameterFile::everyControlValueRoundTrips()
{
    // Every position of every parameter bar, each alone on top of a type.
    for (BarId id : ModelBars) {
        // Positions are whole numbers, so the loop reaches both ends exactly, where adding up 0.01
        // as a float would drift. BarValue makes the value the control would hold, for instance
        // 0.02 for position 2 of A.
        const ParameterBar &bar = BarFor(id);
        for (int position = bar.Min; position <= bar.Max; ++position) {
            ParameterSet set(NeuronPresets()[0]);
            set.Parameter(id) = BarValue(id, position);
            const QString fault = RoundTripFault(set);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }
    // Every step of every type's current slider, and every time base with its widest window.
    for (const NeuronPreset &preset : NeuronPresets()) {
        // Both ends are included, so there is one value more than there are grid steps.
        for (int step = 0; step <= CurrentGridSteps; ++step) {
            const double span = double(preset.MaxCurrent) - preset.MinCurrent;
            ParameterSet set(preset);
            // The sum is done in double and narrowed once at the end. Multiplying before dividing
            // lets the last step land on the maximum: for TC, with -100..100, the span is 200 and
            // the result is -100 + 200 = 100.
            set.current = float(preset.MinCurrent + step * span / CurrentGridSteps);
            // Narrowing to float could push a value just past an end of the range, and the parser
            // would refuse it; this tells such a grid fault apart from a fault of the file format.
            QVERIFY(*set.current >= preset.MinCurrent && *set.current <= preset.MaxCurrent);
            const QString fault = RoundTripFault(set);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }
    const ParameterBar &timeBar = BarFor(BarId::T);
    // The window's upper limit follows the time base in the file. A window [1, 3000] passes with a
    // time base of 3000 but would be refused against the 1000 ms of the type, so both are set
    // together.
    for (int timeBase = timeBar.Min; timeBase <= timeBar.Max; ++timeBase) {
        ParameterSet set(NeuronPresets()[0]);
        set.timeBase = timeBase;
        set.window = std::make_pair(1, timeBase);
        const QString fault = RoundTripFault(set);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
}

void tst_ParameterFile::randomStatesRoundTrip()
{
    // Whole states of values the controls can hold, some keys left out.
    QRandomGenerator random(16);
    // bounded(low, high) leaves out its upper end, so 1 is added to make the bar's maximum
    // reachable. The generator is captured by reference so that successive picks advance the same
    // sequence; with its fixed seed a failure can be repeated.
    const auto pick = [&random](int low, int high) { return int(random.bounded(low, high + 1)); };
    for (int i = 0; i < 2000; ++i) {
        // Picks index 0 to 7, so there must be at least eight presets.
        const NeuronPreset &preset = NeuronPresets()[random.bounded(8)];
        ParameterSet set(preset);
        for (BarId id : ModelBars) {
            // Zero is one of four outcomes, so a key is set about three times in four and the sets
            // differ in which keys are missing.
            if (random.bounded(4) != 0)
                set.Parameter(id) = BarValue(id, pick(BarFor(id).Min, BarFor(id).Max));
        }
        // The raw value runs from -200 to 800, often outside the type's range: a draw of 0.5 gives
        // 300, while RS ends at 100. The snapped value must still be one the parser accepts for
        // this type.
        if (random.bounded(4) != 0)
            set.current = SnapCurrent(float(random.bounded(1.0)) * 1000 - 200, preset.MinCurrent,
                                      preset.MaxCurrent);
        // Drawn whether or not it is stored; the window below may use it only when it is.
        const int timeBase = pick(BarFor(BarId::T).Min, BarFor(BarId::T).Max);
        if (random.bounded(2) != 0)
            set.timeBase = timeBase;
        if (random.bounded(4) != 0) {
            // The upper end is drawn first and the lower end from 1 up to it, which keeps min <=
            // max. Without a time base in the set the parser measures the window against the
            // type's own, so the limit here falls back to preset.T in the same way.
            const int high = pick(1, set.timeBase ? timeBase : preset.T);
            set.window = std::make_pair(pick(1, high), high);
        }
        const QString fault = RoundTripFault(set);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
}

void tst_ParameterFile::acceptsHandWrittenFiles_data()
{
    // A document as a person or a script may write it, and how this program writes it back.
    QTest::addColumn<QByteArray>("document");
    // The expected text is what FormatParameters gives for the parsed document, so a row shows
    // both that the input is read and how it is normalised.
    QTest::addColumn<QByteArray>("written");

    const QByteArray head = "{\n"
                            "  \"format\": \"spikarium-parameters\",\n"
                            "  \"version\": 1,\n";
    QTest::newRow("type in lower case, nothing else")
        << Document("", "rtn") << head + "  \"type\": \"RTN\"\n}\n";
    // Written back, the keys return to their fixed order, Ib becomes IB, 0.70 becomes 0.7 and 1e2
    // becomes 100. A version of 1.0 counts as 1, since JSON has one kind of number.
    QTest::newRow("keys in any order, one line, no blanks")
        << QByteArray(R"({"window":[1,1000],"k":0.70,"type":"Ib","Cap":1e2,)"
                      R"("version":1.0,"format":"spikarium-parameters"})")
        << head
            + "  \"type\": \"IB\",\n  \"Cap\": 100,\n  \"k\": 0.7,\n  \"window\": [1, 1000]\n}\n";
    // mid(1) drops the opening brace of the document, as the prefix brings its own after the byte
    // order mark. The only line break left in the rest is the final one, which becomes CRLF too.
    QTest::newRow("byte order mark and CRLF")
        << QByteArray("\xEF\xBB\xBF{\r\n") + Document("\"b\": -10").mid(1).replace("\n", "\r\n")
        << head + "  \"type\": \"RS\",\n  \"b\": -10\n}\n";
    // The slider snaps the current when it is applied; the file keeps what was asked for.
    QTest::newRow("current between grid steps")
        << Document("\"current\": 65.3") << head + "  \"type\": \"RS\",\n  \"current\": 65.3\n}\n";
    QTest::newRow("negative current of TC at its low end")
        << Document("\"current\": -100", "TC")
        << head + "  \"type\": \"TC\",\n  \"current\": -100\n}\n";
    // One end of each range, to show that the limits are inclusive. refusesBadFiles has the
    // neighbours just outside, such as Vr at -121.
    QTest::newRow("ends of every bar")
        << Document(R"("Cap": 200, "Vr": -120, "Vt": -1, "k": 2, "a": 0.01, "b": 10, "c": -100, )"
                    R"("d": 1)")
        << head
            + "  \"type\": \"RS\",\n  \"Cap\": 200,\n  \"Vr\": -120,\n  \"Vt\": -1,\n  \"k\": 2,\n"
              "  \"a\": 0.01,\n  \"b\": 10,\n  \"c\": -100,\n  \"d\": 1\n}\n";
    // The window comes before time_base in the document and exceeds the type's 1000 ms, so it can
    // only be accepted if it is judged once the time base is known. It also shows that min may
    // equal max.
    QTest::newRow("longest time base, window to its end")
        << Document(R"("window": [3000, 3000], "time_base": 3000)")
        << head + "  \"type\": \"RS\",\n  \"time_base\": 3000,\n  \"window\": [3000, 3000]\n}\n";
    // The shortest text of a float need not be the decimal that was typed.
    QTest::newRow("k as its float's digits")
        << Document("\"k\": 0.699999988079071") << head + "  \"type\": \"RS\",\n  \"k\": 0.7\n}\n";
}

void tst_ParameterFile::acceptsHandWrittenFiles()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, written);
    const ParameterFileResult read = ParseParameters(document);
    QVERIFY2(read.parameters, qPrintable(read.error));
    // An accepted document must leave no message behind, so parameters and error are never both
    // filled here.
    QVERIFY(read.error.isEmpty());
    QCOMPARE(FormatParameters(*read.parameters), written);
}

void tst_ParameterFile::refusesBadFiles_data()
{
    // Where the document comes from: "file" (written to run.spikarium), "directory",
    // "unreadable", "missing", or "path" (document names an existing path).
    QTest::addColumn<QString>("source");
    // Depending on the source this is the file's content, a path to open, or unused.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message"); // a part of the message, after the quoted path

    // Shorthand for the common case of a file with the given content; the other sources are spelt
    // out as full rows.
    const auto row = [](const char *name, const QByteArray &document, const QString &message) {
        QTest::newRow(name) << "file" << document << message;
    };

    // What the file is.
    QTest::newRow("missing") << "missing" << QByteArray() << "No such file or directory";
    QTest::newRow("directory") << "directory" << QByteArray() << "is a directory";
    QTest::newRow("unreadable") << "unreadable" << Document("") << "Permission denied";
    // The device never reports an end, so the reader must stop by itself once the limit is passed
    // instead of reading to the end first.
    QTest::newRow("endless device") << "path" << QByteArray("/dev/zero") << "larger than 16384 KiB";
    // Padded with blanks to one byte over the limit: 16384 * 1024 + 1 = 16777217. Blanks after the
    // object are valid JSON, so size is the only reason to refuse it. sizeLimitIsInclusive covers
    // the file one byte shorter.
    row("over 16 MiB", Document("").append(MaxParameterFileBytes + 1 - Document("").size(), ' '),
        "larger than 16384 KiB (16777217 bytes)");
    row("empty", "  \n", "empty, expected a JSON object");

    // Not a parameter document.
    row("malformed JSON", "{\n  \"format\": \"spikarium-parameters\",\n  \"version\": 1,\n}\n",
        "malformed JSON at line 4, column ");
    row("NaN-like text", Document("\"Cap\": NaN"), "malformed JSON at line 1");
    // 1e400 exceeds the largest double, about 1.8e308, and is refused while parsing the JSON.
    // Compare 1e300 for Cap below, which parses and then fails the range.
    row("number beyond double", Document("\"d\": 1e400"), "malformed JSON at line 1");
    row("JSON array", "[\"spikarium-parameters\", 1, \"RS\"]", "a JSON array, expected an object");
    row("missing format", R"({"version": 1, "type": "RS"})", "missing key \"format\"");
    row("wrong format", R"({"format": "spikarium-params", "version": 1, "type": "RS"})",
        "\"format\" is \"spikarium-params\", expected \"spikarium-parameters\"");
    row("format not a string", R"({"format": 1, "version": 1, "type": "RS"})",
        "\"format\" is 1, expected \"spikarium-parameters\"");
    row("missing version", R"({"format": "spikarium-parameters", "type": "RS"})",
        "missing key \"version\"");
    row("newer version", R"({"format": "spikarium-parameters", "version": 4, "type": "RS"})",
        "version 4 is newer than this program reads (3)");
    row("version zero", R"({"format": "spikarium-parameters", "version": 0, "type": "RS"})",
        "\"version\" is 0, expected 1");
    row("version as text", R"({"format": "spikarium-parameters", "version": "1", "type": "RS"})",
        "\"version\" is \"1\", expected 1");
    row("missing type", R"({"format": "spikarium-parameters", "version": 1})",
        "missing key \"type\"");
    row("unknown type", Document("", "XY"),
        "\"type\" is \"XY\", expected one of RS, IB, CH, FS, LTS, LS, TC, RTN");
    row("placeholder type", Document("", "CA1"), "\"type\" is \"CA1\", expected one of");
    row("type not a string", R"({"format": "spikarium-parameters", "version": 1, "type": ["RS"]})",
        "\"type\" is an array, expected one of");
    // Names of keys are case-sensitive, unlike the code of a type, where "rtn" is accepted.
    row("unknown key", Document("\"cap\": 100"),
        "unknown key \"cap\" (keys: format, version, model, type, Cap, Vr, Vt, k, a, b, c, d, "
        "current, "
        "time_base, window, protocol, fit)");
    row("fit's note not an object", Document("\"fit\": [1]"),
        "\"fit\" is an array, expected an object");
    row("repeated key", Document("\"Cap\": 100, \"Vt\": -40, \"Cap\": 150"),
        "key \"Cap\" given more than once");
    row("repeated key spelt with an escape", Document(R"("Cap": 100, "C\u0061p": 150)"),
        "key \"Cap\" given more than once");

    // Values of the wrong kind; what is echoed is short and on one line.
    row("text for a number", Document("\"Cap\": \"100\""), "\"Cap\" is \"100\", not a number");
    row("NaN as text", Document("\"Vt\": \"NaN\""), "\"Vt\" is \"NaN\", not a number");
    row("null", Document("\"a\": null"), "\"a\" is null, not a number");
    row("boolean", Document("\"current\": true"), "\"current\" is true, not a number");
    row("object", Document("\"time_base\": {\"ms\": 1000}"),
        "\"time_base\" is an object, not a number");
    // Echoed text stops after 40 characters and gets three dots, which keeps the message short for
    // a value of 500.
    row("long text cut short", Document("", QByteArray(500, 'x')),
        "\"type\" is \"" + QString(40, 'x') + "...\", expected one of");
    // The escapes reach the parser as written and decode to a line break, a direction mark and a
    // null character. The message must show them as visible escapes again, or it would break its
    // line or reorder its text.
    row("line breaks and controls escaped", Document("", R"(R\nS\u202e\u0000)"),
        R"("type" is "R\nS\u{202e}\u{0}", expected)");

    // Values the window's controls cannot hold.
    row("Cap over its range", Document("\"Cap\": 250"),
        "\"Cap\" is 250, outside 1..200 (whole numbers)");
    row("Cap zero", Document("\"Cap\": 0"), "\"Cap\" is 0, outside 1..200 (whole numbers)");
    row("Cap not whole", Document("\"Cap\": 100.5"),
        "\"Cap\" is 100.5, not a whole number in 1..200");
    // Fits a double but not a float, whose limit is about 3.4e38, so the value must be reported as
    // a number out of range and not as infinity.
    row("Cap beyond float", Document("\"Cap\": 1e300"), "\"Cap\" is 1e+300, outside 1..200");
    row("Vr positive", Document("\"Vr\": 0"), "\"Vr\" is 0, outside -120..-1 (whole numbers)");
    row("Vr too low", Document("\"Vr\": -121"), "\"Vr\" is -121, outside -120..-1");
    row("Vt too low", Document("\"Vt\": -81"), "\"Vt\" is -81, outside -80..-1");
    row("Vt not whole", Document("\"Vt\": -40.5"),
        "\"Vt\" is -40.5, not a whole number in -80..-1");
    row("k zero", Document("\"k\": 0"), "\"k\" is 0, outside 0.01..2 (steps of 0.01)");
    row("k over", Document("\"k\": 2.01"), "\"k\" is 2.01, outside 0.01..2 (steps of 0.01)");
    // Inside the range but halfway between 0.01 and 0.02, so it gets the message about steps.
    row("k between steps", Document("\"k\": 0.015"),
        "\"k\" is 0.015, not a multiple of 0.01 in 0.01..2");
    row("a over", Document("\"a\": 0.31"), "\"a\" is 0.31, outside 0.01..0.3 (steps of 0.01)");
    // Both off the steps and below the minimum; the range is what gets reported.
    row("a between steps", Document("\"a\": 0.005"), "\"a\" is 0.005, outside 0.01..0.3");
    row("a between steps in range", Document("\"a\": 0.025"),
        "\"a\" is 0.025, not a multiple of 0.01 in 0.01..0.3");
    row("b under", Document("\"b\": -11"), "\"b\" is -11, outside -10..10 (whole numbers)");
    row("b not whole", Document("\"b\": 0.5"), "\"b\" is 0.5, not a whole number in -10..10");
    row("c zero", Document("\"c\": 0"), "\"c\" is 0, outside -100..-1 (whole numbers)");
    row("c too low", Document("\"c\": -101"), "\"c\" is -101, outside -100..-1");
    row("d over", Document("\"d\": 201"), "\"d\" is 201, outside 1..200 (whole numbers)");
    row("d negative", Document("\"d\": -5"), "\"d\" is -5, outside 1..200");
    // The limits come from the type: RS allows 0..100 pA, while TC starts at -100, so the same
    // number can be valid for one type and refused for another.
    row("current over the type's range", Document("\"current\": 101"),
        "\"current\" is 101, outside 0..100 pA for RS");
    row("current under the type's range", Document("\"current\": -0.5"),
        "\"current\" is -0.5, outside 0..100 pA for RS");
    row("current under TC's range", Document("\"current\": -101", "TC"),
        "\"current\" is -101, outside -100..100 pA for TC");
    row("current beyond float", Document("\"current\": -1e39", "TC"),
        "\"current\" is -1e+39, outside -100..100 pA for TC");
    row("time base short", Document("\"time_base\": 99"),
        "\"time_base\" is 99, outside 100..3000 (whole numbers of ms)");
    row("time base long", Document("\"time_base\": 3001"),
        "\"time_base\" is 3001, outside 100..3000");
    // Unlike Cap at 100.5, a fraction here gets the same message as a value out of range.
    row("time base not whole", Document("\"time_base\": 1000.5"),
        "\"time_base\" is 1000.5, outside 100..3000 (whole numbers of ms)");
    row("window from zero", Document("\"window\": [0, 990]"),
        "\"window\" is [0, 990], outside 1 <= min <= max <= 1000 (whole numbers of ms, the type's "
        "time base)");
    row("window beyond the type's time base", Document("\"window\": [11, 1001]"),
        "\"window\" is [11, 1001], outside 1 <= min <= max <= 1000");
    // 990 would fit the type's 1000 ms, but the file sets 500, and that takes precedence. The
    // message names which time base was used.
    row("window beyond the file's time base", Document("\"time_base\": 500, \"window\": [11, 990]"),
        "\"window\" is [11, 990], outside 1 <= min <= max <= 500 (whole numbers of ms, the time "
        "base)");
    row("window reversed", Document("\"window\": [600, 500]"), "\"window\" is [600, 500], outside");
    row("window not whole", Document("\"window\": [11.5, 990]"),
        "\"window\" is [11.5, 990], outside");
    // Only an array of exactly two numbers is judged as a window and echoed with its values; other
    // shapes are reported by their kind.
    row("window of one number", Document("\"window\": [11]"),
        "\"window\" is an array, expected [min, max] in ms");
    row("window of three numbers", Document("\"window\": [11, 500, 990]"),
        "\"window\" is an array, expected [min, max]");
    row("window as text", Document("\"window\": \"11:990\""),
        "\"window\" is \"11:990\", expected [min, max]");
    row("window of texts", Document("\"window\": [\"11\", \"990\"]"),
        "\"window\" is an array, expected [min, max]");
}

void tst_ParameterFile::refusesBadFiles()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, document);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Nothing is created for the source "missing", so this path then names no file.
    QString path = dir.filePath(QStringLiteral("run.spikarium"));
    if (source == QLatin1String("directory")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("run.spikarium")));
    } else if (source == QLatin1String("path")) {
        path = QString::fromUtf8(document);
    } else if (source != QLatin1String("missing")) {
        // Serves both "file" and "unreadable". It is closed before the read so that buffered bytes
        // have reached the disk.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(document), document.size());
        file.close();
        if (source == QLatin1String("unreadable")) {
            // Permission bits do not stop the superuser, so the read would succeed and the row
            // would fail for no fault of the reader.
            if (geteuid() == 0)
                QSKIP("root reads files without read permission");
            // An empty set of flags takes away all permissions, so opening the file fails while
            // its directory entry is still there.
            QVERIFY(file.setPermissions(QFileDevice::Permissions()));
        }
    }

    const ParameterFileResult read = ReadParameterFile(path);
    // Shows only the first 200 bytes on failure, because one row holds more than 16 MiB.
    QVERIFY2(!read.parameters, qPrintable(QString::fromUtf8(document.left(200))));
    // Messages begin with the quoted path, so the user can tell which file was refused.
    const QString where = QLatin1Char('\'') + path + QStringLiteral("': ");
    QVERIFY2(read.error.startsWith(where), qPrintable(read.error));
    QVERIFY2(read.error.contains(message), qPrintable(read.error));
    // One line, and short whatever the file holds.
    QVERIFY2(!read.error.contains(QLatin1Char('\n')) && !read.error.contains(QLatin1Char('\r')),
             qPrintable(read.error));
    // The path is left out of the count, as the length of the temporary directory's name depends
    // on the machine.
    QVERIFY2(read.error.size() - where.size() <= 200, qPrintable(read.error));
}

void tst_ParameterFile::sizeLimitIsInclusive()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("padded.spikarium"));
    QByteArray document = Document("\"Cap\": 150");
    // Fills up with blanks to exactly the limit, so the reader must accept this size and parse the
    // object at the front.
    document.append(MaxParameterFileBytes - document.size(), ' ');
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(document), MaxParameterFileBytes);
    file.close();

    const ParameterFileResult read = ReadParameterFile(path);
    QVERIFY2(read.parameters, qPrintable(read.error));
    // 150 differs from the 100 of RS, so it can only have come from the file.
    QCOMPARE(read.parameters->Cap, std::optional<float>(150));
}

void tst_ParameterFile::preciseRunsRoundTrip_data()
{
    // A run of the book's model or a feature, changed as a user may change it, saved, opened in
    // a fresh engine: the same file again, and the same samples bit for bit.
    QTest::addColumn<QString>("book"); // a type of the book's model, or empty
    // A row fills either this or book and leaves the other empty; the test chooses how to load the
    // engine by whether book is empty.
    QTest::addColumn<QString>("feature"); // or a feature's slug
    QTest::addColumn<QStringList>("changes"); // name=value for SetPreciseValue
    QTest::addColumn<int>("duration"); // a feature's T, or 0 to keep it

    QTest::newRow("book RS as loaded") << "RS" << QString() << QStringList() << 0;
    // Values such as Cap 101.5 and k 0.71 lie off or near the window's steps, and the precise
    // models must keep them as typed. A dt of 0.2 is allowed because it is 1/5 ms.
    QTest::newRow("book RS, every value changed")
        << "RS" << QString()
        << QStringList {"Cap=101.5", "Vr=-61.25", "Vt=-39.9", "k=0.71",     "a=0.031",
                        "b=-2.5",    "c=-49.5",   "d=99.75",  "vpeak=34.5", "dt=0.2"}
        << 0;
    // 14.5 is outside the -10..10 that the program's own model allows for b, so those limits must
    // not be applied to the book's model.
    QTest::newRow("book TC rebound") << "TC" << QString() << QStringList {"b=14.5"} << 0;
    QTest::newRow("book MSN") << "MSN" << QString() << QStringList {"d=151"} << 0;
    QTest::newRow("feature as published") << QString() << "tonic-bursting" << QStringList() << 0;
    QTest::newRow("feature with its start, step and duration changed")
        << QString() << "class-1-excitable"
        << QStringList {"a=0.021", "e=4.2", "f=107.5", "V0=-59", "u0=5.5", "dt=0.125"} << 280;
    QTest::newRow("accommodation's u rule") << QString() << "accommodation" << QStringList() << 0;
}

void tst_ParameterFile::preciseRunsRoundTrip()
{
    QFETCH(QString, book);
    QFETCH(QString, feature);
    QFETCH(QStringList, changes);
    QFETCH(int, duration);

    // Declared before the engine that refers to it, so it is destroyed after the engine.
    NoControls controls;
    RunEngine original(controls);
    original.StartUp();
    if (!book.isEmpty()) {
        original.LoadBookType(*FindBookType(book.toStdString()));
        // One more than the default, so that a file which lost the current would give a different
        // run.
        original.SetCurrent(float(FindBookType(book.toStdString())->defaultCurrent) + 1);
    } else {
        original.LoadFeature(*FindFeature(feature.toStdString()));
    }
    // Applied after loading, since loading a type or feature sets the values these changes
    // replace. The result is verified so that a rejected name or value does not pass as an
    // unchanged run.
    for (const QString &change : changes) {
        const QStringList pair = change.split(QLatin1Char('='));
        QVERIFY2(original.SetPreciseValue(pair[0].toStdString(), pair[1].toDouble()),
                 qPrintable(change));
    }
    if (duration)
        QVERIFY(original.SetFeatureDuration(duration));

    // The setup is taken before any step, so the file describes the start of the run and not a
    // state halfway through.
    const QByteArray text = FormatParameters(ParametersFromSetup(*SetupOf(original)));
    const ParameterFileResult read = ParseParameters(text);
    QVERIFY2(read.parameters, qPrintable(read.error + QLatin1Char('\n') + text));
    QCOMPARE(FormatParameters(*read.parameters), text);

    NoControls otherControls;
    // This engine gets no StartUp or load call: ApplyRunSetup alone must bring it to the saved
    // state, which shows that the file holds all that is needed.
    RunEngine opened(otherControls);
    QVERIFY(ApplyRunSetup(opened, SetupFromParameters(*read.parameters)));
    QCOMPARE(opened.Model(), original.Model());
    QCOMPARE(opened.SweepLength(), original.SweepLength());
    // Three sweeps, so that what carries over from one sweep to the next is compared as well. With
    // a sweep of 1000 ticks and 5 steps per tick this makes 15000 steps.
    const int steps = 3 * original.SweepLength() * original.StepsPerTick();
    const std::vector<Sample> expected = Run(original, steps);
    const std::vector<Sample> got = Run(opened, steps);
    QVERIFY2(SameRun(expected, got), text.constData());
    // The runs compared fire, so the spikes' resets are part of what they show alike.
    QVERIFY(std::any_of(expected.begin(), expected.end(), [](const Sample &x) { return x.spike; }));
}

void tst_ParameterFile::preciseModelFiles_data()
{
    QTest::addColumn<QByteArray>("document");
    // Two values are special: empty as described, and a lone line break for a document that is
    // read but not written back the same. No refusal can be mistaken for the latter, as messages
    // stay on one line.
    QTest::addColumn<QString>("message"); // empty: the document is read, and written back as is

    const QByteArray head = "{\n"
                            "  \"format\": \"spikarium-parameters\",\n"
                            "  \"version\": 3,\n";
    // The text must come back byte for byte, so the keys have to stand in the order in which they
    // are written.
    QTest::newRow("book MSN as written") << head
            + "  \"model\": \"book\",\n  \"type\": \"MSN\",\n  \"Cap\": 50,\n  \"vpeak\": 40,\n"
              "  \"dt\": 0.25,\n  \"current\": 450,\n  \"window\": [1, 1000]\n}\n"
                                         << QString();
    QTest::newRow("feature as written") << head
            + "  \"model\": \"features\",\n  \"feature\": \"accommodation\",\n  \"e\": 5,\n"
              "  \"V0\": -65,\n  \"u_rule\": \"accommodation\",\n  \"time_base\": 400\n}\n"
                                        << QString();
    // LS runs its figure's 1100 ms: its window may reach past the program's 1000 ms.
    QTest::newRow("book LS, window on its own time base") << head
            + "  \"model\": \"book\",\n  \"type\": \"LS\",\n  \"g_dend\": 1.5,\n"
              "  \"window\": [1, 1100]\n}\n" << QString();
    // Naming the program's model is allowed in version 1, while "book" needs version 3. As the key
    // is dropped when written, the test checks the model kind instead of the text.
    QTest::newRow("model program, any version")
        << QByteArray(R"({"format": "spikarium-parameters", "version": 1, "model": "program", )"
                      R"("type": "RS"})")
        << "\n"; // read, written without the key

    // Wraps the members in a version 3 document, so a refusal comes from the members and not from
    // the version.
    const auto bad = [](const char *name, const QByteArray &members, const QString &message) {
        QTest::newRow(name) << QByteArray(R"({"format": "spikarium-parameters", "version": 3, )")
                + members
                + "}" << message;
    };
    bad("unknown model", R"("model": "Book", "type": "RS")",
        "\"model\" is \"Book\", expected \"program\", \"book\" or \"features\"");
    QTest::newRow("book in an older version")
        << QByteArray(R"({"format": "spikarium-parameters", "version": 2, "model": "book", )"
                      R"("type": "RS"})")
        << "\"model\" is \"book\", which needs version 3";
    bad("book without a type", R"("model": "book")", "missing key \"type\"");
    bad("placeholder in the book", R"("model": "book", "type": "CA1")",
        "\"type\" is \"CA1\", expected one of RS, IB, CH, FS, LTS, LS, TC, RTN, MSN");
    // MSN belongs to the book's list only, so the types allowed depend on the model.
    bad("MSN in the program's model", R"("type": "MSN")", "expected one of RS, IB");
    bad("vpeak in the program's model", R"("type": "RS", "vpeak": 30)", "unknown key \"vpeak\"");
    bad("a feature's key in the book", R"("model": "book", "type": "RS", "e": 5)",
        "unknown key \"e\"");
    bad("current in a feature", R"("model": "features", "feature": "tonic-spiking", "current": 1)",
        "unknown key \"current\"");
    bad("Cap not positive", R"("model": "book", "type": "RS", "Cap": 0)",
        "\"Cap\" is 0, expected a positive capacitance");
    bad("value too large", R"("model": "book", "type": "RS", "d": 2e6)",
        "\"d\" is 2e+06, outside -1e6..1e6");
    // 1 / 0.3 is 3.33, not a whole number of steps per ms, whereas 0.25 gives 4 and 0.125 gives 8.
    bad("dt not 1/n", R"("model": "book", "type": "RS", "dt": 0.3)",
        "\"dt\" is 0.3, expected 1/n ms");
    bad("dt zero", R"("model": "book", "type": "RS", "dt": 0)", "\"dt\" is 0, expected 1/n ms");
    bad("book LS, window past its time base",
        R"("model": "book", "type": "LS", "window": [1, 1101])", "outside 1 <= min <= max <= 1100");
    // 0.0001 is 1/10000 and so has the right form, but the number of steps per ms has an upper
    // limit as well.
    bad("dt too fine", R"("model": "book", "type": "RS", "dt": 0.0001)", "expected 1/n ms");
    bad("book current outside the book's range",
        R"("model": "book", "type": "TC", "current": -1501)",
        "\"current\" is -1501, outside -1500..300 pA for TC");
    bad("unknown feature", R"("model": "features", "feature": "tonic")",
        "\"feature\" is \"tonic\", expected a feature's name such as tonic-spiking");
    bad("feature's u rule", R"("model": "features", "feature": "integrator", "u_rule": 1)",
        "\"u_rule\" is 1, expected \"standard\" or \"accommodation\"");
    // The duration of a feature may go down to 1 ms, while the program's time base starts at 100.
    bad("feature's duration", R"("model": "features", "feature": "integrator", "time_base": 0)",
        "\"time_base\" is 0, outside 1..3000");
}

void tst_ParameterFile::preciseModelFiles()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    const ParameterFileResult read = ParseParameters(document);
    // The message column selects one of three outcomes: read and written back unchanged, read as
    // the program's model, or refused with this text in the error.
    if (message.isEmpty()) {
        QVERIFY2(read.parameters, qPrintable(read.error));
        QCOMPARE(FormatParameters(*read.parameters), document);
    } else if (message == QLatin1String("\n")) {
        QVERIFY2(read.parameters, qPrintable(read.error));
        QCOMPARE(read.parameters->model, ModelKind::Program);
    } else {
        QVERIFY2(!read.parameters, document.constData());
        QVERIFY2(read.error.contains(message), qPrintable(read.error));
    }
}

// Runs the tests with a core application and no GUI, so no display is needed. The moc output is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ParameterFile)
#include "tst_parameterfile.moc"
