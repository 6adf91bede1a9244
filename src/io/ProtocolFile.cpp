// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProtocolFile.h"

#include "InputFile.h"
#include "JsonText.h"
#include "MessageText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <cmath>

namespace {

// Reads stimulus protocols from JSON and writes them back as text. Bytes go from ReadLimitedFile
// through ParseProtocol to ProtocolFromJson, where an EpochReader turns each array entry into an
// Epoch before ValidateProtocol judges the assembled protocol. The first error ends the read and
// travels up as a message, so a partly filled protocol is not returned. The writers build their
// text by hand and take each shape's fields from ShapeFields and FieldName, as the reader does,
// which keeps both sides in step.
const char FormatName[] = "spikarium-protocol";
// ParseProtocol compares for equality, so raising this number alone makes documents that carry the
// former one unreadable.
constexpr int FormatVersion = 1;

// A key from the file as a message shows it: escaped, at most 40 bytes.
QString Shown(const QString &key)
{
    return QString::fromStdString(EscapeForMessage(key.toStdString(), 40, '"'));
}

QString QuotedPath(const std::string &path)
{
    return QString::fromStdString(QuoteForMessage(path));
}

// Adds the quotes but escapes nothing, so a key that comes from the file has to pass through Shown
// first.
QString Key(const QString &key)
{
    return QLatin1Char('"') + key + QLatin1Char('"');
}

// What a value of the file is, for a message; never the text itself beyond a short number.
QString Kind(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        // The number itself is shown because callers also report numbers of the right type but a
        // wrong value, as in "sweeps" is 2.5.
        return QString::fromLatin1(JsonNumber(value.toDouble()));
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    // QJsonObject::value gives Undefined for a missing key, so a document without "format" is
    // reported as "format" is undefined.
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

QString ShapeList()
{
    QStringList names;
    // Casts each index to a shape, which needs the enumerators to run from 0 to EpochShapeCount -
    // 1 without gaps.
    for (int i = 0; i < EpochShapeCount; ++i)
        names << QString::fromLatin1(ShapeName(EpochShape(i)));
    return names.join(QStringLiteral(", "));
}

// Fields a shape may leave out, and what they then are.
bool Optional(EpochField f)
{
    return f == EpochField::PhaseDeg || f == EpochField::Base || f == EpochField::Seed;
}

// Reads one entry of "epochs". Each step reports through Fail, which stores the message and
// returns false, so Read can chain steps with || and stop at the first that fails. The number
// counts from 1 and serves only the messages; error has a meaning only after Read has returned
// nullopt.
class EpochReader
{
public:
    EpochReader(const QJsonObject &object, int number)
        : object(object)
        , where(QStringLiteral("epoch %1: ").arg(number))
    { }

    std::optional<Epoch> Read();
    QString error;

private:
    bool Fail(const QString &message)
    {
        error = where + message;
        return false;
    }
    bool ReadField(Epoch &epoch, EpochField field);
    bool ReadDelta(Epoch &epoch, EpochField field);
    bool ReadSamples(Epoch &epoch);

    // Held by value: ProtocolFromJson passes a temporary, and a reference member would dangle once
    // the constructor call is over.
    const QJsonObject object;
    const QString where;
};

// Fills in either the binding or the value of a field. An optional key that is missing leaves the
// field as the fresh Epoch has it.
bool EpochReader::ReadField(Epoch &epoch, EpochField field)
{
    const QString key = QString::fromLatin1(FieldName(field));
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        if (Optional(field))
            return true;
        return Fail(QStringLiteral("missing key ") + Key(key) + QStringLiteral(" (a ")
                    + QString::fromLatin1(ShapeName(epoch.shape))
                    + QStringLiteral(" epoch needs it)"));
    }
    const QJsonValue value = it.value();
    const Binding allowed = AllowedBinding(field);
    // A string other than the one word this field allows falls through to the number test and
    // fails there: "start": "slider" gives "start" is a string, expected a number of ms or
    // "window".
    if (value.isString()) {
        const QString text = value.toString();
        if (allowed == Binding::Slider && text == QLatin1String("slider")) {
            epoch[field].binding = Binding::Slider;
            return true;
        }
        if (allowed == Binding::Window && text == QLatin1String("window")) {
            epoch[field].binding = Binding::Window;
            return true;
        }
    }
    if (!value.isDouble()) {
        const QString expected = allowed == Binding::Slider
            ? QStringLiteral("a number or \"slider\"")
            : allowed == Binding::Window ? QStringLiteral("a number of ms or \"window\"")
                                         : QStringLiteral("a number");
        return Fail(Key(key) + QStringLiteral(" is ") + Kind(value) + QStringLiteral(", expected ")
                    + expected);
    }
    epoch[field].value = value.toDouble();
    return true;
}

// Works apart from the binding, so a field bound to "slider" can carry a delta too. A missing key
// is no error and leaves the delta untouched.
bool EpochReader::ReadDelta(Epoch &epoch, EpochField field)
{
    const QString key = QString::fromLatin1(FieldName(field)) + QStringLiteral("_delta");
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    if (!it.value().isDouble())
        return Fail(Key(key) + QStringLiteral(" is ") + Kind(it.value())
                    + QStringLiteral(", expected a number"));
    epoch[field].delta = it.value().toDouble();
    return true;
}

bool EpochReader::ReadSamples(Epoch &epoch)
{
    const auto it = object.constFind(QStringLiteral("samples"));
    if (it == object.constEnd())
        return Fail(QStringLiteral("missing key \"samples\" (a waveform epoch needs it)"));
    if (!it.value().isArray())
        return Fail(QStringLiteral("\"samples\" is ") + Kind(it.value())
                    + QStringLiteral(", expected [[s_ms, pA], ...]"));
    const QJsonArray samples = it.value().toArray();
    // Tested before the reserve below, so the count in the file cannot ask for more memory than
    // the limit allows.
    if (samples.size() > ProtocolMaxWaveformSamples)
        return Fail(QStringLiteral("\"samples\" may hold at most %1 samples")
                        .arg(ProtocolMaxWaveformSamples));
    epoch.samples.reserve(std::size_t(samples.size()));
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // toArray gives an empty array for anything that is no array, and the size is tested
        // before at(0) and at(1) are reached, so [1] or [1, 2, 3] ends in the message instead of a
        // read past the end. Samples are counted from 1 there.
        const QJsonArray pair = samples.at(i).toArray();
        if (!samples.at(i).isArray() || pair.size() != 2 || !pair.at(0).isDouble()
            || !pair.at(1).isDouble())
            return Fail(QStringLiteral("\"samples\" %1 is not a pair [s_ms, pA]").arg(i + 1));
        epoch.samples.push_back({pair.at(0).toDouble(), pair.at(1).toDouble()});
    }
    return true;
}

// The shape comes first because it decides which keys are known, then unknown keys are refused,
// and only then are the fields read. A misspelt key is thus named itself, rather than reported as
// the missing field it was meant to be.
std::optional<Epoch> EpochReader::Read()
{
    Epoch epoch;
    const auto shapeIt = object.constFind(QStringLiteral("shape"));
    if (shapeIt == object.constEnd()) {
        Fail(QStringLiteral("missing key \"shape\" (one of ") + ShapeList() + QLatin1Char(')'));
        return std::nullopt;
    }
    // toString turns a value that is no string into an empty one, so the isString test below is
    // what tells a wrong type from an unknown name.
    const std::optional<EpochShape> shape = ShapeFromName(shapeIt.value().toString().toStdString());
    if (!shapeIt.value().isString() || !shape) {
        Fail(QStringLiteral("\"shape\" is ")
             + (shapeIt.value().isString() ? QStringLiteral("not known") : Kind(shapeIt.value()))
             + QStringLiteral(", expected one of ") + ShapeList());
        return std::nullopt;
    }
    epoch.shape = *shape;

    // Every key must mean something for this shape: a misspelt field would otherwise be a
    // silent 0.
    QStringList known {QStringLiteral("shape")};
    // Taken from the same list as the reading loop further down, so a field added to a shape is
    // accepted and read together.
    for (EpochField f : ShapeFields(epoch.shape)) {
        known << QString::fromLatin1(FieldName(f));
        known << QString::fromLatin1(FieldName(f)) + QStringLiteral("_delta");
    }
    if (epoch.shape == EpochShape::Waveform)
        known << QStringLiteral("samples");
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (!known.contains(it.key())) {
            const QString shown = Shown(it.key());
            Fail(QStringLiteral("unknown key ") + Key(shown) + QStringLiteral(" for a ")
                 + QString::fromLatin1(ShapeName(epoch.shape)) + QStringLiteral(" epoch (keys: ")
                 + known.join(QStringLiteral(", ")) + QLatin1Char(')'));
            return std::nullopt;
        }

    for (EpochField f : ShapeFields(epoch.shape))
        if (!ReadField(epoch, f) || !ReadDelta(epoch, f))
            return std::nullopt;
    if (epoch.shape == EpochShape::Waveform && !ReadSamples(epoch))
        return std::nullopt;
    return epoch;
}

ProtocolFileResult Failure(const QString &message)
{
    return {std::nullopt, message};
}

std::optional<QJsonObject> ParseObject(const QByteArray &document, QString &error)
{
    // ParseProtocol can be called with bytes that ReadLimitedFile has not bounded, so the size is
    // tested here as well, before the parser does any work. The division turns the limit into the
    // 16 of "larger than 16 MiB".
    if (document.size() > MaxProtocolFileBytes) {
        error = QStringLiteral("larger than %1 MiB").arg(MaxProtocolFileBytes / (1024 * 1024));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("malformed JSON at offset %1: %2")
                    .arg(parseError.offset)
                    .arg(parseError.errorString());
        return std::nullopt;
    }
    if (!json.isObject()) {
        error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return json.object();
}

void AppendNumber(QByteArray &out, double value)
{
    out += JsonNumber(value);
}

QByteArray EpochText(const Epoch &e)
{
    QByteArray out = "{\"shape\": \"";
    out += ShapeName(e.shape);
    out += '"';
    // Only the fields of this shape are written. Values left in the epoch from another shape are
    // dropped, since Read would refuse their keys as unknown.
    for (EpochField f : ShapeFields(e.shape)) {
        const EpochValue &v = e[f];
        out += ", \"";
        out += FieldName(f);
        out += "\": ";
        // A bound field is written as its word alone; the number held beside the binding does not
        // reach the file.
        if (v.binding == Binding::Slider)
            out += "\"slider\"";
        else if (v.binding == Binding::Window)
            out += "\"window\"";
        else
            AppendNumber(out, v.value);
        if (v.delta != 0) {
            out += ", \"";
            out += FieldName(f);
            out += "_delta\": ";
            AppendNumber(out, v.delta);
        }
    }
    if (e.shape == EpochShape::Waveform) {
        out += ", \"samples\": [";
        for (std::size_t i = 0; i < e.samples.size(); ++i) {
            if (i)
                out += ", ";
            out += '[';
            AppendNumber(out, e.samples[i].s);
            out += ", ";
            AppendNumber(out, e.samples[i].current);
            out += ']';
        }
        out += ']';
    }
    out += '}';
    return out;
}

// Writes the keys between the braces, which the callers add, and ends without a newline. Each line
// starts with pad and epochs stand two spaces deeper.
QByteArray ObjectBody(const Protocol &p, const QByteArray &pad)
{
    QByteArray out;
    out += pad + "\"holding\": " + JsonNumber(p.holding) + ",\n";
    out += pad + "\"sweeps\": " + QByteArray::number(p.sweeps) + ",\n";
    out += pad + "\"epochs\": [";
    for (std::size_t i = 0; i < p.epochs.size(); ++i) {
        out += i ? ",\n" : "\n";
        out += pad + "  " + EpochText(p.epochs[i]);
    }
    // Without epochs the bracket closes on the same line, giving "epochs": [].
    out += p.epochs.empty() ? "]" : "\n" + pad + "]";
    return out;
}

} // namespace

ProtocolFileResult ProtocolFromJson(const QJsonObject &object)
{
    Protocol protocol;
    // Drops any epochs a default Protocol starts with, so that the result holds just those of the
    // file. Holding and sweeps keep their defaults when their keys are missing.
    protocol.epochs.clear();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString &key = it.key();
        // "format" and "version" are let through unread because ParseProtocol hands over the whole
        // document, having checked both itself.
        if (key != QLatin1String("holding") && key != QLatin1String("sweeps")
            && key != QLatin1String("epochs") && key != QLatin1String("format")
            && key != QLatin1String("version")) {
            const QString shown = Shown(key);
            return Failure(QStringLiteral("unknown key ") + Key(shown)
                           + QStringLiteral(" (keys: holding, sweeps, epochs)"));
        }
    }
    if (const auto it = object.constFind(QStringLiteral("holding")); it != object.constEnd()) {
        if (!it.value().isDouble())
            return Failure(QStringLiteral("\"holding\" is ") + Kind(it.value())
                           + QStringLiteral(", expected a number of pA"));
        protocol.holding = it.value().toDouble();
    }
    if (const auto it = object.constFind(QStringLiteral("sweeps")); it != object.constEnd()) {
        const double sweeps = it.value().toDouble();
        // The range is tested before the cast to int, as converting a double that int cannot hold
        // is undefined. Written with !(...), the test also refuses NaN. 5 passes, while 2.5 is in
        // range but differs from its floor of 2 and is refused.
        if (!it.value().isDouble() || !(sweeps >= 1 && sweeps <= ProtocolMaxSweeps)
            || std::floor(sweeps) != sweeps)
            return Failure(
                QStringLiteral("\"sweeps\" is ") + Kind(it.value())
                + QStringLiteral(", expected a whole number from 1 to %1").arg(ProtocolMaxSweeps));
        protocol.sweeps = int(sweeps);
    }
    const auto epochsIt = object.constFind(QStringLiteral("epochs"));
    if (epochsIt == object.constEnd())
        return Failure(QStringLiteral("missing key \"epochs\""));
    if (!epochsIt.value().isArray())
        return Failure(QStringLiteral("\"epochs\" is ") + Kind(epochsIt.value())
                       + QStringLiteral(", expected an array of epochs"));
    const QJsonArray epochs = epochsIt.value().toArray();
    if (epochs.size() > ProtocolMaxEpochs)
        return Failure(QStringLiteral("\"epochs\" holds %1 epochs, at most %2 are allowed")
                           .arg(epochs.size())
                           .arg(ProtocolMaxEpochs));
    for (qsizetype i = 0; i < epochs.size(); ++i) {
        if (!epochs.at(i).isObject())
            return Failure(QStringLiteral("epoch %1: ").arg(i + 1) + Kind(epochs.at(i))
                           + QStringLiteral(", expected an object"));
        EpochReader reader(epochs.at(i).toObject(), int(i + 1));
        std::optional<Epoch> epoch = reader.Read();
        if (!epoch)
            return Failure(reader.error);
        protocol.epochs.push_back(std::move(*epoch));
    }
    // The steps above check keys, JSON types and counts; the rules for the values themselves are
    // applied here, once all epochs are in place.
    if (const std::optional<std::string> error = ValidateProtocol(protocol))
        return Failure(QString::fromStdString(*error));
    return {std::move(protocol), QString()};
}

ProtocolFileResult ParseProtocol(const QByteArray &document)
{
    QString error;
    const std::optional<QJsonObject> object = ParseObject(document, error);
    if (!object)
        return Failure(error);
    // Checked last, so that a document of another kind is told by its "format" first.
    const auto once = [&document](ProtocolFileResult result) {
        // A QJsonObject holds a key only once, so a repeated key has left no trace in the parsed
        // object and has to be looked for in the raw bytes. A result that has already failed keeps
        // its own error. For a parameter file the search covers the whole document, not just its
        // "protocol".
        if (result.protocol) {
            if (const std::optional<QString> key = RepeatedKey(document))
                return Failure(QStringLiteral("key ") + Key(Shown(*key))
                               + QStringLiteral(" given more than once"));
        }
        return result;
    };
    const QJsonValue format = object->value(QStringLiteral("format"));
    if (format.toString() == QLatin1String("spikarium-parameters")) {
        // Only this inner object is read; the version and the other settings of the parameter file
        // are not checked on this path.
        const QJsonValue inner = object->value(QStringLiteral("protocol"));
        if (!inner.isObject())
            return Failure(QStringLiteral("a parameter file without a \"protocol\""));
        return once(ProtocolFromJson(inner.toObject()));
    }
    if (format.toString() != QLatin1String(FormatName))
        return Failure(QStringLiteral("\"format\" is ") + Kind(format)
                       + QStringLiteral(", expected \"") + QLatin1String(FormatName)
                       + QStringLiteral("\" (not a Spikarium protocol file)"));
    const QJsonValue version = object->value(QStringLiteral("version"));
    // Compared as a double, so 1 and 1.0 pass while 1.5 and the string "1" are refused.
    if (!version.isDouble() || version.toDouble() != FormatVersion)
        return Failure(QStringLiteral("\"version\" is ") + Kind(version)
                       + QStringLiteral(", expected %1").arg(FormatVersion));
    return once(ProtocolFromJson(*object));
}

std::optional<QByteArray> ReadLimitedFile(const QString &path, qint64 limit, QString &error)
{
    // encodeName gives the bytes the file system uses for the name, so both overloads share one
    // reading path.
    return ReadLimitedFile(QFile::encodeName(path).toStdString(), limit, error);
}

std::optional<QByteArray> ReadLimitedFile(const std::string &path, qint64 limit, QString &error)
{
    const QString where = QuotedPath(path) + QStringLiteral(": ");
    const InputRead read = ReadInputFile(path, limit);
    if (read.failure == InputFailure::Directory) {
        error = where + QStringLiteral("is a directory");
        return std::nullopt;
    }
    if (read.failure == InputFailure::TooLarge) {
        error = where + QStringLiteral("larger than %1 bytes").arg(limit);
        return std::nullopt;
    }
    // Catches the failures not singled out above; past this point bytes holds a value and may be
    // dereferenced.
    if (!read.bytes) {
        error = where + QString::fromStdString(InputErrorText(read));
        return std::nullopt;
    }
    return QByteArray::fromStdString(*read.bytes);
}

ProtocolFileResult ReadProtocolFile(const QString &path)
{
    return ReadProtocolFile(QFile::encodeName(path).toStdString());
}

ProtocolFileResult ReadProtocolFile(const std::string &path)
{
    QString error;
    const std::optional<QByteArray> bytes = ReadLimitedFile(path, MaxProtocolFileBytes, error);
    if (!bytes)
        return Failure(error);
    ProtocolFileResult result = ParseProtocol(*bytes);
    // Only errors from ParseProtocol get the path here. Those of ReadLimitedFile already begin
    // with it and have returned above, so the path does not appear twice.
    if (!result.protocol) {
        result.error.prepend(QuotedPath(path) + QStringLiteral(": "));
    }
    return result;
}

QByteArray FormatProtocol(const Protocol &protocol)
{
    // Joined by hand because QJsonObject sorts its keys, which would put "epochs" ahead of
    // "format".
    QByteArray out = "{\n  \"format\": \"";
    out += FormatName;
    out += "\",\n  \"version\": " + QByteArray::number(FormatVersion) + ",\n";
    out += ObjectBody(protocol, "  ");
    out += "\n}\n";
    return out;
}

QByteArray FormatProtocolObject(const Protocol &protocol, int indent)
{
    const QByteArray pad(indent, ' ');
    // The opening brace has no indent, as it follows the key on the caller's line. With indent 2
    // the keys stand at 4 spaces, the epochs at 6 and the closing brace at 2.
    return "{\n" + ObjectBody(protocol, pad + "  ") + "\n" + pad + "}";
}
