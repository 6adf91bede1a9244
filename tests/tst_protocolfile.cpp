// SPDX-License-Identifier: GPL-3.0-or-later
// Protocol files and the protocol in parameter files: what reads, what is refused and why, and
// that what is written reads back as the very same protocol.
#include "ParameterFile.h"
#include "ProtocolFile.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Puts the epochs under a valid header, so that a row carries just its own fault. The text in more
// lands before "epochs" and must bring its own trailing comma, as in "sweeps": 101, with a space
// after it.
QByteArray Document(const QByteArray &epochs, const QByteArray &more = {})
{
    return R"({"format": "spikarium-protocol", "version": 1, )" + more + R"("epochs": [)" + epochs
        + "]}";
}

// One epoch of each of the seven shapes, with both bindings, deltas, samples and numbers that are
// hard to print (0.1, 1e-7, 1e6), so a round trip passes through every branch of the format. It
// must stay valid in all four sweeps, which roundTrip checks first.
Protocol EveryShape()
{
    Protocol p;
    p.holding = -12.5;
    p.sweeps = 4;
    // The pointer returned leads into p.epochs, and the next push_back may move the vector's
    // storage. Each one is therefore used up before add is called again.
    auto add = [&p](EpochShape shape, std::initializer_list<std::pair<EpochField, double>> fields) {
        Epoch e;
        e.shape = shape;
        e[EpochField::Start].value = 10.25;
        e[EpochField::Duration].value = 300;
        for (const auto &[f, v] : fields)
            e[f].value = v;
        p.epochs.push_back(e);
        return &p.epochs.back();
    };
    using F = EpochField;
    // 0.1 has no exact binary form: it must be written as plain 0.1 and still read back to the
    // same double.
    Epoch *step = add(EpochShape::Step, {{F::Level, 0.1}});
    (*step)[F::Level].delta = 25;
    // A bound field is written as its word in place of a number, so the 10.25 and 300 from add do
    // not show up in this epoch's text.
    Epoch *ramp = add(EpochShape::Ramp, {{F::From, -1}});
    (*ramp)[F::To].binding = Binding::Slider;
    (*ramp)[F::Start].binding = Binding::Window;
    (*ramp)[F::Duration].binding = Binding::Window;
    add(EpochShape::Pulses, {{F::Base, 1}, {F::Amplitude, 2}, {F::Width, 3}, {F::Period, 4}});
    add(EpochShape::Sine,
        {{F::Offset, 1}, {F::Amplitude, 2}, {F::FrequencyHz, 3}, {F::PhaseDeg, 1e-7}});
    add(EpochShape::Chirp, {{F::Offset, 1}, {F::Amplitude, 2}, {F::FromHz, 3}, {F::ToHz, 4}});
    // The sd grows over the four sweeps as 2, 2.5, 3 and 3.5, while the mean follows the slider: a
    // binding and a delta in one epoch, on different fields.
    Epoch *noise = add(EpochShape::Noise, {{F::Sd, 2}, {F::TauMs, 3}, {F::Seed, 123456}});
    (*noise)[F::Mean].binding = Binding::Slider;
    (*noise)[F::Sd].delta = 0.5;
    // Samples are pairs of time in ms and current in pA, here unevenly spaced in time.
    Epoch *wave = add(EpochShape::Waveform, {});
    wave->samples = {{0, 1}, {0.1, -2.75}, {3, 1e6}};
    return p;
}

} // namespace

class tst_protocolfile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void badDocuments_data();
    void badDocuments();
    void parameterFiles();
    void readsFilesOfEitherKind();
};

void tst_protocolfile::roundTrip()
{
    const Protocol p = EveryShape();
    // ValidateProtocol returns an error text or nothing. Checked first, so that a failure here
    // points to EveryShape and not to the writer or the reader.
    QVERIFY(!ValidateProtocol(p));
    const QByteArray text = FormatProtocol(p);
    const ProtocolFileResult back = ParseProtocol(text);
    QVERIFY2(back.protocol, qPrintable(back.error));
    QVERIFY(*back.protocol == p);
    // Writing the protocol again must give the same bytes, so saving a file that was just read
    // does not alter it.
    QCOMPARE(FormatProtocol(*back.protocol), text);
    // One line per epoch, bindings as their words, deltas only where given.
    QVERIFY(text.contains(
        R"({"shape": "step", "start": 10.25, "duration": 300, "level": 0.1, "level_delta": 25})"));
    // The closing brace is part of the text looked for: it shows that no delta keys follow when
    // the epoch has none.
    QVERIFY(
        text.contains(R"("start": "window", "duration": "window", "from": -1, "to": "slider"})"));
    QVERIFY(text.contains(R"("samples": [[0, 1], [0.1, -2.75], [3, 1e+06]]})"));

    // Left-out holding and sweeps, phase and seed take their defaults.
    const ProtocolFileResult defaults = ParseProtocol(Document(
        R"({"shape": "sine", "start": 0, "duration": 5, "offset": 0, "amplitude": 1, "frequency_hz": 2},
           {"shape": "noise", "start": 0, "duration": 5, "mean": 0, "sd": 1, "tau_ms": 2})"));
    QVERIFY2(defaults.protocol, qPrintable(defaults.error));
    // The holding current defaults to 1, not to 0, so a reader that merely zeroes what is left out
    // would fail here.
    QCOMPARE(defaults.protocol->holding, 1.0);
    QCOMPARE(defaults.protocol->sweeps, 1);
    QCOMPARE(defaults.protocol->epochs[0][EpochField::PhaseDeg].value, 0.0);
    QCOMPARE(defaults.protocol->epochs[1][EpochField::Seed].value, 0.0);
}

// The error column holds the start of the expected message. Messages name the offending key and
// count epochs from 1.
void tst_protocolfile::badDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("error");

    const QByteArray step = R"({"shape": "step", "start": 0, "duration": 10, "level": 5})";
    QTest::newRow("not JSON") << QByteArray("{") << "malformed JSON";
    // The header is written out by hand in this row and the next two, since Document supplies a
    // correct one.
    QTest::newRow("wrong format") << QByteArray(R"({"format": "x", "version": 1, "epochs": []})")
                                  << "\"format\" is a string, expected \"spikarium-protocol\"";
    QTest::newRow("newer version")
        << QByteArray(R"({"format": "spikarium-protocol", "version": 2, "epochs": []})")
        << "\"version\" is 2, expected 1";
    QTest::newRow("no epochs") << QByteArray(R"({"format": "spikarium-protocol", "version": 1})")
                               << "missing key \"epochs\"";
    QTest::newRow("unknown top-level key")
        << Document(step, R"("holdin": 1, )") << "unknown key \"holdin\"";
    // 2.5 lies within the range and fails for its fraction alone; 101 in the next row is whole and
    // fails by one. Both give the same message.
    QTest::newRow("sweeps not whole") << Document(step, R"("sweeps": 2.5, )")
                                      << "\"sweeps\" is 2.5, expected a whole number from 1 to 100";
    QTest::newRow("sweeps too many") << Document(step, R"("sweeps": 101, )")
                                     << "\"sweeps\" is 101, expected a whole number from 1 to 100";
    // A good epoch stands first, so the 2 in the message shows that the position is reported and
    // not just the first epoch.
    QTest::newRow("unknown shape")
        << Document(step + R"(, {"shape": "square", "start": 0, "duration": 1})")
        << "epoch 2: \"shape\" is not known, expected one of step, ramp, pulses, sine, chirp, "
           "noise, waveform";
    // "period" is a proper key of a pulses epoch; keys are checked against the epoch's own shape.
    QTest::newRow("field of another shape")
        << Document(R"({"shape": "step", "start": 0, "duration": 10, "level": 5, "period": 3})")
        << "epoch 1: unknown key \"period\" for a step epoch";
    QTest::newRow("missing field")
        << Document(R"({"shape": "ramp", "start": 0, "duration": 10, "from": 5})")
        << "epoch 1: missing key \"to\" (a ramp epoch needs it)";
    // "slider" is a valid word for a current such as a ramp's "to", but a start time can only
    // follow the window.
    QTest::newRow("start follows the slider")
        << Document(R"({"shape": "step", "start": "slider", "duration": 10, "level": 5})")
        << "epoch 1: \"start\" is a string, expected a number of ms or \"window\"";
    // A period takes no binding at all, so this message offers no word beside the number.
    QTest::newRow("period follows the slider") << Document(
        R"({"shape": "pulses", "start": 0, "duration": 10, "base": 0, "amplitude": 1, "width": 1, "period": "slider"})")
                                               << "epoch 1: \"period\" is a string, expected a "
                                                  "number";
    QTest::newRow("zero period") << Document(
        R"({"shape": "pulses", "start": 0, "duration": 10, "base": 0, "amplitude": 1, "width": 1, "period": 0})")
                                 << "epoch 1: \"period\" must be greater than 0";
    // The three sweeps last 10, 5 and 0 ms. The first two are fine and the last fails, since 0 is
    // not greater than 0: the check has to cover the whole family, not just the values as written.
    QTest::newRow("negative duration in the last sweep") << Document(
        R"({"shape": "step", "start": 0, "duration": 10, "duration_delta": -5, "level": 1})",
        R"("sweeps": 3, )") << "epoch 1: \"duration\" must be greater than 0 in every sweep";
    QTest::newRow("delta not a number")
        << Document(
               R"({"shape": "step", "start": 0, "duration": 10, "level": 1, "level_delta": "5"})")
        << "epoch 1: \"level_delta\" is a string, expected a number";
    QTest::newRow("value too large")
        << Document(R"({"shape": "step", "start": 0, "duration": 10, "level": 2e6})")
        << "epoch 1: \"level\" must be a finite number from -1000000 to 1000000";
    QTest::newRow("seed not whole") << Document(
        R"({"shape": "noise", "start": 0, "duration": 10, "mean": 0, "sd": 1, "tau_ms": 1, "seed": 1.5})")
                                    << "epoch 1: \"seed\" must be a whole number";
    // Samples count from 1 as epochs do, so the lone [1] is number 2.
    QTest::newRow("waveform sample not a pair")
        << Document(R"({"shape": "waveform", "start": 0, "samples": [[0, 1], [1]]})")
        << "epoch 1: \"samples\" 2 is not a pair [s_ms, pA]";
    // A waveform's samples already fix how long it lasts, so a separate duration is refused even
    // where it could be compared with them.
    QTest::newRow("waveform with a duration")
        << Document(
               R"({"shape": "waveform", "start": 0, "duration": 4, "samples": [[0, 1], [1, 2]]})")
        << "epoch 1: unknown key \"duration\" for a waveform epoch";
    // The comma goes before each epoch but the first, which keeps the list valid JSON; 65 good
    // epochs are one above the limit.
    QByteArray many;
    for (int i = 0; i < 65; ++i)
        many += (i ? "," : "") + step;
    QTest::newRow("65 epochs") << Document(many) << "\"epochs\" holds 65 epochs, at most 64";
    QTest::newRow("epoch not an object") << Document("5") << "epoch 1: 5, expected an object";
    // ParseProtocol also takes parameter files, for the protocol inside them, so the complaint is
    // about the absent protocol and not about the format.
    QTest::newRow("parameter file without a protocol")
        << QByteArray(R"({"format": "spikarium-parameters", "version": 1, "type": "RS"})")
        << "a parameter file without a \"protocol\"";
}

void tst_protocolfile::badDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, error);
    const ProtocolFileResult result = ParseProtocol(document);
    QVERIFY(!result.protocol);
    // Compared by its start, which leaves room for details after it, such as where the JSON broke
    // off.
    QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
    QVERIFY(!result.error.contains(QLatin1Char('\n')));
}

void tst_protocolfile::parameterFiles()
{
    // Without a protocol: version 1, as always.
    ParameterSet plain(*FindPreset("RS"));
    plain.current = 65;
    // The version written depends on whether a protocol is present, so sets without one stay in
    // the older format.
    const QByteArray v1 = FormatParameters(plain);
    QVERIFY(v1.contains("\"version\": 1,"));
    QVERIFY(!v1.contains("protocol"));

    // With one: version 2, and the protocol comes back as it went.
    ParameterSet withProtocol = plain;
    withProtocol.protocol = EveryShape();
    const QByteArray v2 = FormatParameters(withProtocol);
    QVERIFY(v2.contains("\"version\": 2,"));
    const ParameterFileResult back = ParseParameters(v2);
    QVERIFY2(back.parameters, qPrintable(back.error));
    // The parameters and the protocol within them are both optional; each is checked before it is
    // dereferenced.
    QVERIFY(back.parameters->protocol);
    QVERIFY(*back.parameters->protocol == *withProtocol.protocol);
    // Comparing the bytes also covers the other parameters, which the comparison of the protocols
    // does not see.
    QCOMPARE(FormatParameters(*back.parameters), v2);

    // A protocol in a version 1 file, and a bad one in a version 2 file, are refused.
    const ParameterFileResult old = ParseParameters(
        R"({"format": "spikarium-parameters", "version": 1, "type": "RS", "protocol": {"epochs": []}})");
    QVERIFY(!old.parameters);
    // The key itself is refused in version 1, before anything is said of what it holds.
    QCOMPARE(old.error, QStringLiteral("\"protocol\" needs version 2"));
    const ParameterFileResult bad = ParseParameters(
        R"({"format": "spikarium-parameters", "version": 2, "type": "RS", "protocol": {"epochs": [{"shape": "step"}]}})");
    QVERIFY(!bad.parameters);
    // The protocol's own message is kept and prefixed with the key, so the epoch can still be
    // found from a parameter file's error.
    QVERIFY2(bad.error.startsWith(QStringLiteral("\"protocol\": epoch 1: missing key \"start\"")),
             qPrintable(bad.error));
}

void tst_protocolfile::readsFilesOfEitherKind()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ParameterSet set(*FindPreset("TC"));
    set.protocol = EveryShape();
    const QString parameters = dir.filePath(QStringLiteral("cell.spikarium"));
    const QString protocol = dir.filePath(QStringLiteral("stim.spikarium-protocol"));
    // Both files carry the same protocol, one inside a parameter set and one alone, so both reads
    // below can be held against set.protocol.
    for (const auto &[path, text] : {std::pair(parameters, FormatParameters(set)),
                                     std::pair(protocol, FormatProtocol(*set.protocol))}) {
        // The file object ends with each pass of the loop, which flushes and closes it before
        // ReadProtocolFile opens the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    for (const QString &path : {parameters, protocol}) {
        const ProtocolFileResult read = ReadProtocolFile(path);
        QVERIFY2(read.protocol, qPrintable(read.error));
        QVERIFY(*read.protocol == *set.protocol);
    }
    // Nothing was written under this name in the fresh directory, so the read must fail with an
    // error text and no protocol.
    const ProtocolFileResult missing = ReadProtocolFile(dir.filePath(QStringLiteral("none")));
    QVERIFY(!missing.protocol);
    QVERIFY(missing.error.startsWith(QLatin1Char('\'')));
}

QTEST_GUILESS_MAIN(tst_protocolfile)
#include "tst_protocolfile.moc"
