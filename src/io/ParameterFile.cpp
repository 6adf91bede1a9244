// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterFile.h"

#include "InputFile.h"
#include "JsonText.h"
#include "MessageText.h"
#include "ModelRegistry.h"
#include "ProtocolFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace {

// ReadFormat compares a file's "format" with this text exactly, letter case included, and
// FormatParameters writes it, so changing it makes the files written so far unreadable.
const char FormatName[] = "spikarium-parameters";
// The lowest version accepted, and the one written for a set of the program's model that has no
// protocol.
constexpr int FormatVersion = 1;
// Files with a protocol.
constexpr int ProtocolVersion = 2;
// Files of the book's or the features' model.
constexpr int ModelVersion = 3;
// ReadVersion accepts whole numbers from FormatVersion up to this one and reports a larger whole
// number as a newer file, so a version added above has to be reflected here too.
constexpr int NewestVersion = ModelVersion;

// The precise models' values: finite, and no larger than this in magnitude.
constexpr double PreciseLimit = 1e6;

// How much of a value from the file an error message repeats, in characters.
constexpr int EchoLimit = 40;

// The keys of a type's table, in the table's order, as files write them and the engine takes
// them.
QStringList KeyList(const Model &table)
{
    QStringList list;
    for (const ModelParameter &tableRow : table.Table())
        list << QString::fromLatin1(tableRow.key);
    return list;
}

// ReadURule matches against these names and FormatParameters writes them, so both directions share
// one spelling. The message in ReadURule repeats the two words as literals and has to be kept in
// step.
const char *URuleName(FeatureURule rule)
{
    return rule == FeatureURule::Accommodation ? "accommodation" : "standard";
}

// A type of a model as a file names it: the model's entry, the type's catalogue line, and a
// fresh model of it, whose table says which values a file of it holds.
struct FileType
{
    const ModelEntry *entry = nullptr;
    const CellTypeInfo *info = nullptr;
    std::unique_ptr<Model> table;
};

FileType FileTypeOf(ModelKind model, const char *code)
{
    FileType type;
    type.entry = &EntryFor(model);
    type.info = FindCellType(*type.entry, code);
    type.table = type.entry->make(code);
    return type;
}

// The code of the type a set names, in its model's catalogue.
const char *SetCode(const ParameterSet &set)
{
    return set.bookType ? set.bookType->code : set.feature ? set.feature->slug : set.type->code;
}

// A row whose values lie on a bar's grid (the program's model, in float), not exact doubles.
bool OnBarGrid(const ModelParameter &tableRow)
{
    return tableRow.panelBar && tableRow.grid > 0;
}

// The features' u rule is a setting of theirs beside the table.
bool HasURule(const Model &table)
{
    return dynamic_cast<const FeatureModel *>(&table) != nullptr;
}

// An empty set of the type: its model and the type's fields of that model.
ParameterSet SetOf(const FileType &type)
{
    if (const auto *book = dynamic_cast<const BookModel *>(type.table.get()))
        return ParameterSet(book->Type());
    if (const auto *feature = dynamic_cast<const FeatureModel *>(type.table.get()))
        return ParameterSet(feature->Type());
    return ParameterSet(*FindPreset(type.info->code));
}

// Every key a file of a type may hold, in the order they are written: its table's keys, and the
// current and the window only where the current slider drives the type.
QStringList KnownKeys(const FileType &type)
{
    QStringList keys {QStringLiteral("format"), QStringLiteral("version")};
    keys << QStringLiteral("model") << QString::fromLatin1(type.entry->typeKey)
         << KeyList(*type.table);
    if (HasURule(*type.table))
        keys << QStringLiteral("u_rule");
    const bool slider = type.info->currentSteps > 0;
    if (slider)
        keys << QStringLiteral("current");
    keys << QStringLiteral("time_base");
    if (slider)
        keys << QStringLiteral("window");
    // A fit's note of how it found the values (FitRecord.h): read past, never applied.
    keys << QStringLiteral("protocol") << QStringLiteral("fit");
    return keys;
}

// Text from outside, made safe for a one-line message: control, format and separator
// characters (line breaks, bidirectional overrides) become escapes; with a limit, the text is
// cut after that many characters.
QString Escaped(const QString &text, int limit = -1)
{
    QString out;
    int count = 0;
    for (char32_t ch : text.toUcs4()) {
        // Tested before the character is counted, so the dots appear only when something is really
        // cut: with a limit of 40, a text of 40 characters passes whole and one of 41 gives the
        // first 40 and "...". The limit counts characters of the input, so the escaped result can
        // be longer. A negative limit cuts nothing.
        if (limit >= 0 && count == limit) {
            out += QStringLiteral("...");
            break;
        }
        ++count;
        // Escaping the quote and the backslash keeps the end of a quoted text recognisable and
        // tells a real line break, shown as \n, from a backslash followed by an n, shown as \\n.
        if (ch == '"' || ch == '\\') {
            out += QLatin1Char('\\');
            out += QChar(ch);
        } else if (ch == '\n') {
            out += QStringLiteral("\\n");
        } else if (ch == '\t') {
            out += QStringLiteral("\\t");
        } else if (ch == '\r') {
            out += QStringLiteral("\\r");
        } else if (!QChar::isPrint(ch) || ch > 0xFFFF) {
            // Characters outside the basic plane are escaped as well: they are rarely wanted in
            // a parameter file and isPrint knows little of them.
            out += QStringLiteral("\\u{%1}").arg(static_cast<uint>(ch), 0, 16);
        } else {
            out += QChar(ch);
        }
    }
    return out;
}

// Cuts at EchoLimit by default, so that a huge string in a file cannot flood the message.
// ReadParameterFile calls Escaped directly instead, because a path is to be shown in full.
QString Quoted(const QString &text, int limit = EchoLimit)
{
    return QLatin1Char('"') + Escaped(text, limit) + QLatin1Char('"');
}

template<typename Number> QString NumberText(Number value)
{
    return QString::fromLatin1(JsonNumber(value));
}

// A value of the file as an error message shows it.
QString Describe(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return NumberText(value.toDouble());
    case QJsonValue::String:
        return Quoted(value.toString());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array: {
        // The shape of a window is worth showing; other arrays only by their kind.
        const QJsonArray array = value.toArray();
        // Both elements are known to be numbers at this point, so the recursion below goes one
        // level deep at most, however deeply the file nests its arrays.
        if (array.size() == 2 && array.at(0).isDouble() && array.at(1).isDouble())
            return QLatin1Char('[') + Describe(array.at(0)) + QStringLiteral(", ")
                + Describe(array.at(1)) + QLatin1Char(']');
        return QStringLiteral("an array");
    }
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

// The common start of the messages about a value; the caller appends what was expected, as in:
// "Cap" is -5, expected a positive capacitance (pF).
QString Is(const QString &key, const QJsonValue &value)
{
    return Quoted(key) + QStringLiteral(" is ") + Describe(value);
}

// The codes a model's types may be named by, for a message: all of them, or for a long
// catalogue (the twenty features) the first few, which show their form.
QString TypeCodes(const ModelEntry &entry)
{
    QStringList codes;
    for (const CellTypeInfo &type : entry.catalogue())
        codes << QString::fromLatin1(type.code);
    if (codes.size() > 10)
        return QString::fromLatin1(entry.described) + QStringLiteral("'s name such as ")
            + codes.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral(" (see --help)");
    QString list = QStringLiteral("one of ") + codes.join(QStringLiteral(", "));
    // The default model needs no name.
    if (&entry != &Models().front())
        list += QStringLiteral(" (") + QString::fromLatin1(entry.described) + QLatin1Char(')');
    return list;
}

// Parsing works through the keys in order and stops at the first fault: the caller gets one
// message, and the set is only handed out once all of it is valid.
class Reader
{
public:
    // The object is kept by value, so the reader does not depend on the caller's one. A reader is
    // meant for a single call of Read, after which error explains an empty result.
    explicit Reader(const QJsonObject &object)
        : object(object)
    { }

    std::optional<ParameterSet> Read();
    QString error;

private:
    // Returns false so that a check can end with "return Fail(...)". The readers that return a
    // pointer or an optional call it for the message and then return their own empty value.
    bool Fail(const QString &message)
    {
        error = message;
        return false;
    }

    std::optional<QJsonValue> Required(const QString &key);
    bool ReadFormat();
    bool ReadVersion();
    bool ReadModel();
    const char *ReadType();
    bool CheckKeys();
    bool ReadPreciseValue(const char *name, ParameterSet &set);
    bool ReadURule(ParameterSet &set);
    bool ReadModelParameter(BarId id, ParameterSet &set);
    bool ReadCurrent(ParameterSet &set);
    bool ReadTimeBase(ParameterSet &set);
    bool ReadWindow(ParameterSet &set);
    bool ReadProtocol(ParameterSet &set);

    const QJsonObject object;
    int version = FormatVersion;
    ModelKind model = ModelKind::Program;
    FileType type; // the type the file names, once read
};

// Checks presence alone: a key whose value is null counts as present and is left to the caller's
// check of the type.
std::optional<QJsonValue> Reader::Required(const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        Fail(QStringLiteral("missing key ") + Quoted(key));
        return std::nullopt;
    }
    return it.value();
}

bool Reader::ReadFormat()
{
    const QString key = QStringLiteral("format");
    const std::optional<QJsonValue> value = Required(key);
    if (!value)
        return false;
    // toString gives an empty string for a value that is not a string, so a number or null fails
    // the same comparison and gets the same message.
    if (value->toString() != QLatin1String(FormatName))
        return Fail(Is(key, *value) + QStringLiteral(", expected \"") + QLatin1String(FormatName)
                    + QStringLiteral("\" (not a Spikarium parameter file)"));
    return true;
}

bool Reader::ReadVersion()
{
    const QString key = QStringLiteral("version");
    const std::optional<QJsonValue> value = Required(key);
    if (!value)
        return false;
    if (value->isDouble()) {
        const double number = value->toDouble();
        // The range is tested before the conversion to int, so the cast cannot overflow. 2 and 2.0
        // are accepted alike; 0, 1.5 and the string "1" fall through to the general message at the
        // end.
        if (number >= FormatVersion && number <= NewestVersion && std::floor(number) == number) {
            version = int(number);
            return true;
        }
        // Only a whole number counts as a newer version: 4 is reported as newer, while 3.5 is
        // treated as a wrong value.
        if (number > NewestVersion && std::floor(number) == number)
            return Fail(QStringLiteral("version %1 is newer than this program reads (%2)")
                            .arg(NumberText(number))
                            .arg(NewestVersion));
    }
    return Fail(Is(key, *value) + QStringLiteral(", expected %1").arg(FormatVersion));
}

bool Reader::ReadModel()
{
    const QString key = QStringLiteral("model");
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    // A value of another type gives no kind here and ends in the same message as an unknown name.
    const std::optional<ModelKind> kind = it.value().isString()
        ? ModelKindFromName(it.value().toString().toStdString())
        : std::nullopt;
    if (!kind)
        return Fail(Is(key, it.value())
                    + QStringLiteral(", expected \"program\", \"book\" or \"features\""));
    model = *kind;
    // A version 2 file with "book" is refused here, whereas "program" spelled out is accepted in
    // every version read.
    if (model != ModelKind::Program && version < ModelVersion)
        return Fail(Is(key, it.value())
                    + QStringLiteral(", which needs version %1").arg(ModelVersion));
    return true;
}

bool Reader::ReadPreciseValue(const char *name, ParameterSet &set)
{
    // Checked against the model's own rules too: the table's range of every value.
    const std::unique_ptr<Model> check = type.table->Clone();
    const QString key = QString::fromLatin1(name);
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    const QJsonValue value = it.value();
    if (!value.isDouble())
        return Fail(Is(key, value) + QStringLiteral(", not a number"));
    const double number = value.toDouble();
    if (!(std::fabs(number) <= PreciseLimit))
        return Fail(Is(key, value) + QStringLiteral(", outside -1e6..1e6"));
    if (key == QLatin1String("Cap") && !(number > 0))
        return Fail(Is(key, value) + QStringLiteral(", expected a positive capacitance (pF)"));
    if (key == QLatin1String("dt")) {
        const double n = number > 0 ? std::nearbyint(1 / number) : 0;
        if (n < 1 || n > 1000 || 1 / n != number)
            return Fail(Is(key, value)
                        + QStringLiteral(", expected 1/n ms for a whole n in 1..1000 (1, 0.5, "
                                         "0.25, 0.2, 0.1 ...)"));
    }
    if (!check->SetValue(name, number)) {
        const ModelParameter *tableRow = check->Find(name);
        return Fail(Is(key, value)
                    + QStringLiteral(", outside %1..%2")
                          .arg(NumberText(tableRow ? tableRow->min : 0),
                               NumberText(tableRow ? tableRow->max : 0)));
    }
    set.values.emplace_back(name, number);
    return true;
}

// Matches the exact lower-case names. Without the key uRule stays unset, which FormatParameters
// keeps apart from a rule that was given.
bool Reader::ReadURule(ParameterSet &set)
{
    const QString key = QStringLiteral("u_rule");
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    const QString text = it.value().toString();
    if (it.value().isString() && text == QLatin1String(URuleName(FeatureURule::Standard)))
        set.uRule = FeatureURule::Standard;
    else if (it.value().isString() && text == QLatin1String(URuleName(FeatureURule::Accommodation)))
        set.uRule = FeatureURule::Accommodation;
    else
        return Fail(Is(key, it.value())
                    + QStringLiteral(", expected \"standard\" or \"accommodation\""));
    return true;
}

const char *Reader::ReadType()
{
    const ModelEntry &entry = EntryFor(model);
    const QString key = QString::fromLatin1(entry.typeKey);
    const std::optional<QJsonValue> value = Required(key);
    if (!value)
        return nullptr;
    // Any letter case, as the batch mode's --type takes it. The catalogue compares ASCII letters
    // only, so the UTF-8 of anything else can match no code.
    const CellTypeInfo *info
        = value->isString() ? FindCellType(entry, value->toString().toStdString()) : nullptr;
    if (!info)
        Fail(Is(key, *value) + QStringLiteral(", expected ") + TypeCodes(entry));
    return info ? info->code : nullptr;
}

bool Reader::CheckKeys()
{
    const QStringList known = KnownKeys(type);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!known.contains(it.key()))
            return Fail(QStringLiteral("unknown key ") + Quoted(it.key())
                        + QStringLiteral(" (keys: ") + known.join(QStringLiteral(", "))
                        + QLatin1Char(')'));
    }
    const auto fit = object.constFind(QStringLiteral("fit"));
    if (fit != object.constEnd() && !fit.value().isObject())
        return Fail(Is(QStringLiteral("fit"), fit.value())
                    + QStringLiteral(", expected an object"));
    return true;
}

bool Reader::ReadModelParameter(BarId id, ParameterSet &set)
{
    const ParameterBar &bar = BarFor(id);
    const QString key = QString::fromLatin1(bar.name);
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    const QJsonValue value = it.value();
    if (!value.isDouble())
        return Fail(Is(key, value) + QStringLiteral(", not a number"));

    // The ends of the range as values, whichever way the bar maps positions to them.
    const bool ascending = BarValue(id, bar.Min) <= BarValue(id, bar.Max);
    // On a bar that runs downwards the largest position holds the smallest value, so the two ends
    // change places. The comparisons and the range in the messages then read from low to high for
    // either direction.
    const int lowPosition = ascending ? bar.Min : bar.Max;
    const int highPosition = ascending ? bar.Max : bar.Min;
    const QString range = QString::fromStdString(BarNumberText(id, lowPosition))
        + QStringLiteral("..") + QString::fromStdString(BarNumberText(id, highPosition));
    // Affects the wording of the messages alone; the grid itself comes from BarValue and
    // BarPositionFor.
    const bool hundredths = id == BarId::K || id == BarId::A;

    // Out of the float range first: converting such a double to float is undefined.
    const double number = value.toDouble();
    const float parameter = std::fabs(number) <= double(FLT_MAX) ? float(number) : 0.0F;
    // The magnitude is tested again because a number too large for a float was replaced by 0
    // above, and 0 may well lie inside the range.
    if (std::fabs(number) > double(FLT_MAX) || parameter < BarValue(id, lowPosition)
        || parameter > BarValue(id, highPosition))
        return Fail(Is(key, value) + QStringLiteral(", outside ") + range
                    + (hundredths ? QStringLiteral(" (steps of 0.01)")
                                  : QStringLiteral(" (whole numbers)")));
    // On the grid: the bar pushed to this value writes back the very same float.
    if (BarValue(id, BarPositionFor(id, parameter)) != parameter)
        return Fail(Is(key, value)
                    + (hundredths ? QStringLiteral(", not a multiple of 0.01 in ")
                                  : QStringLiteral(", not a whole number in "))
                    + range);
    set.Parameter(id) = parameter;
    return true;
}

bool Reader::ReadCurrent(ParameterSet &set)
{
    const QString key = QStringLiteral("current");
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    const QJsonValue value = it.value();
    if (!value.isDouble())
        return Fail(Is(key, value) + QStringLiteral(", not a number"));
    // Each type's range of its model (the book's on a grid of whole pA).
    const float low = float(type.info->minCurrent);
    const float high = float(type.info->maxCurrent);
    const char *code = type.info->code;
    const double number = value.toDouble();
    const float current = std::fabs(number) <= double(FLT_MAX) ? float(number) : 0.0F;
    if (std::fabs(number) > double(FLT_MAX) || current < low || current > high)
        return Fail(Is(key, value)
                    + QStringLiteral(", outside %1..%2 pA for %3")
                          .arg(NumberText(low), NumberText(high), QString::fromLatin1(code)));
    set.current = current;
    return true;
}

// A whole number in [low, high], as an int; nothing for anything else.
std::optional<int> WholeNumber(const QJsonValue &value, int low, int high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range comes first, which also makes the cast below well defined. The notation does not
    // matter: 100, 100.0 and 1e2 are the same double and all pass.
    if (!(number >= low && number <= high) || std::floor(number) != number)
        return std::nullopt;
    return static_cast<int>(number);
}

bool Reader::ReadTimeBase(ParameterSet &set)
{
    const QString key = QStringLiteral("time_base");
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    const QJsonValue value = it.value();
    if (!value.isDouble())
        return Fail(Is(key, value) + QStringLiteral(", not a number"));
    // A feature's sweep is as long as its figure runs it, which may be shorter than the bar.
    const ParameterBar &bar = BarFor(BarId::T);
    const bool own = type.info->ownDuration;
    const int low = own ? 1 : bar.Min;
    const int high = own ? 3000 : bar.Max;
    const std::optional<int> timeBase = WholeNumber(value, low, high);
    if (!timeBase)
        return Fail(Is(key, value)
                    + QStringLiteral(", outside %1..%2 (whole numbers of ms)").arg(low).arg(high));
    set.timeBase = *timeBase;
    return true;
}

bool Reader::ReadWindow(ParameterSet &set)
{
    const QString key = QStringLiteral("window");
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    const QJsonValue value = it.value();
    const QJsonArray pair = value.toArray();
    if (!value.isArray() || pair.size() != 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble())
        return Fail(Is(key, value) + QStringLiteral(", expected [min, max] in ms"));

    // The input window lives on the range slider, whose range is [1, T].
    const int timeBase = set.timeBase.value_or(type.info->T > 0 ? type.info->T : 1000);
    const std::optional<int> low = WholeNumber(pair.at(0), 1, timeBase);
    const std::optional<int> high = WholeNumber(pair.at(1), 1, timeBase);
    if (!low || !high || *low > *high)
        return Fail(Is(key, value)
                    + QStringLiteral(", outside 1 <= min <= max <= %1 (whole numbers of ms, %2)")
                          .arg(timeBase)
                          .arg(set.timeBase ? QStringLiteral("the time base")
                                            : QStringLiteral("the type's time base")));
    set.window = std::make_pair(*low, *high);
    return true;
}

bool Reader::ReadProtocol(ParameterSet &set)
{
    const auto it = object.constFind(QStringLiteral("protocol"));
    if (it == object.constEnd())
        return true;
    // Tested before the kind of the value, so a version 1 file is told about its version whatever
    // stands behind the key.
    if (version < ProtocolVersion)
        return Fail(QStringLiteral("\"protocol\" needs version %1").arg(ProtocolVersion));
    if (!it.value().isObject())
        return Fail(Is(QStringLiteral("protocol"), it.value())
                    + QStringLiteral(", expected an object"));
    ProtocolFileResult result = ProtocolFromJson(it.value().toObject());
    // The error of the nested parser does not name the key it belongs to, so the prefix shows
    // where in the file to look.
    if (!result.protocol)
        return Fail(QStringLiteral("\"protocol\": ") + result.error);
    set.protocol = std::move(result.protocol);
    return true;
}

std::optional<ParameterSet> Reader::Read()
{
    if (!ReadFormat() || !ReadVersion() || !ReadModel())
        return std::nullopt;
    const char *code = ReadType();
    if (!code)
        return std::nullopt;
    type = FileTypeOf(model, code);
    if (!CheckKeys())
        return std::nullopt;
    ParameterSet set = SetOf(type);
    for (const ModelParameter &tableRow : type.table->Table()) {
        const bool read = OnBarGrid(tableRow) ? ReadModelParameter(*tableRow.panelBar, set)
                                              : ReadPreciseValue(tableRow.key, set);
        if (!read)
            return std::nullopt;
    }
    if (HasURule(*type.table) && !ReadURule(set))
        return std::nullopt;
    // The window is checked against the file's time base, so that comes first.
    const bool slider = type.info->currentSteps > 0;
    if ((slider && !ReadCurrent(set)) || !ReadTimeBase(set) || (slider && !ReadWindow(set))
        || !ReadProtocol(set))
        return std::nullopt;
    return set;
}

ParameterFileResult Failure(const QString &message)
{
    return {std::nullopt, message};
}

} // namespace

// Stores the address of the argument, so the entry must outlive the set. type is looked up by the
// same code and may be null, as FindPreset returns null for a code it does not know; users of type
// in a book set have to allow for that.
ParameterSet::ParameterSet(const BookType &bookType)
    : model(ModelKind::Book)
    , type(FindPreset(bookType.code))
    , bookType(&bookType)
{ }

// Keeps the address of the feature, which must outlive the set. type is null here, so code that
// handles sets of any model has to test it before use.
ParameterSet::ParameterSet(const Feature &feature)
    : model(ModelKind::Features)
    , type(nullptr)
    , feature(&feature)
{ }

std::optional<float> &ParameterSet::Parameter(BarId id)
{
    // Reuses the switch of the const overload; as_const picks that overload, without which this
    // function would call itself. Casting the const away is valid because the object here is not
    // const.
    return const_cast<std::optional<float> &>(std::as_const(*this).Parameter(id));
}

// Returns a reference to the field itself, unset when the file did not give the value. BarId::T
// must not be passed.
const std::optional<float> &ParameterSet::Parameter(BarId id) const
{
    switch (id) {
    case BarId::Cap:
        return Cap;
    case BarId::Vr:
        return Vr;
    case BarId::Vt:
        return Vt;
    case BarId::K:
        return k;
    case BarId::A:
        return a;
    case BarId::B:
        return b;
    case BarId::C:
        return c;
    // Leaves the switch for the return at the end, which gives every path of the function a value.
    case BarId::D:
        break;
    case BarId::T:
        Q_ASSERT_X(false, "ParameterSet::Parameter", "the time base is not a model parameter");
        break;
    }
    return d;
}

ParameterFileResult ParseParameters(const QByteArray &document)
{
    if (document.size() > MaxParameterFileBytes)
        return Failure(QStringLiteral("larger than %1 KiB (%2 bytes)")
                           .arg(MaxParameterFileBytes / 1024)
                           .arg(document.size()));
    if (document.trimmed().isEmpty())
        return Failure(QStringLiteral("empty, expected a JSON object"));

    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Failure(QStringLiteral("malformed JSON at ")
                       + LineAndColumn(document, parseError.offset) + QStringLiteral(": ")
                       + parseError.errorString());
    if (!json.isObject())
        return Failure(json.isArray() ? QStringLiteral("a JSON array, expected an object")
                                      : QStringLiteral("not a JSON object"));

    Reader reader(json.object());
    std::optional<ParameterSet> set = reader.Read();
    if (!set)
        return Failure(reader.error);
    // Checked last, so that a document of another kind is told by its "format" first.
    if (const std::optional<QString> key = RepeatedKey(document))
        return Failure(QStringLiteral("key ") + Quoted(*key)
                       + QStringLiteral(" given more than once"));
    return {std::move(set), QString()};
}

ParameterFileResult ReadParameterFile(const QString &path)
{
    return ReadParameterFile(QFile::encodeName(path).toStdString());
}

ParameterFileResult ReadParameterFile(const std::string &path)
{
    const QString where = QString::fromStdString(QuoteForMessage(path)) + QStringLiteral(": ");
    const InputRead read = ReadInputFile(path, MaxParameterFileBytes);
    if (read.failure == InputFailure::Directory)
        return Failure(where + QStringLiteral("is a directory"));
    if (read.failure == InputFailure::TooLarge && read.size >= 0)
        return Failure(where
                       + QStringLiteral("larger than %1 KiB (%2 bytes)")
                             .arg(MaxParameterFileBytes / 1024)
                             .arg(read.size));
    if (read.failure == InputFailure::TooLarge)
        return Failure(where
                       + QStringLiteral("larger than %1 KiB").arg(MaxParameterFileBytes / 1024));
    if (!read.bytes)
        return Failure(where + QString::fromStdString(InputErrorText(read)));
    const QByteArray bytes = QByteArray::fromStdString(*read.bytes);

    ParameterFileResult result = ParseParameters(bytes);
    if (!result.parameters)
        result.error.prepend(where);
    return result;
}

QByteArray FormatParameters(const ParameterSet &parameters)
{
    const auto number = [](auto value) { return NumberText(value).toLatin1(); };
    QByteArray text = "{\n";
    const auto line = [&text](const char *key, const QByteArray &value) {
        text += "  \"";
        text += key;
        text += "\": ";
        text += value;
        text += ",\n";
    };
    const auto quoted = [](const char *text) { return QByteArray("\"") + text + '"'; };
    const bool program = parameters.model == ModelKind::Program;
    const FileType type = FileTypeOf(parameters.model, SetCode(parameters));
    line("format", quoted(FormatName));
    // A file of the program's model is written as it always was, for older versions to read.
    line("version",
         QByteArray::number(!program                  ? ModelVersion
                                : parameters.protocol ? ProtocolVersion
                                                      : FormatVersion));
    if (!program)
        line("model", quoted(ModelKindName(parameters.model)));
    line(type.entry->typeKey, quoted(type.info->code));
    for (const ModelParameter &tableRow : type.table->Table()) {
        if (OnBarGrid(tableRow)) {
            if (const std::optional<float> &value = parameters.Parameter(*tableRow.panelBar))
                line(tableRow.key, number(*value));
            continue;
        }
        // The last value of a name is the one in force, as the engine applies them in order.
        const auto it
            = std::find_if(parameters.values.rbegin(), parameters.values.rend(),
                           [&tableRow](const auto &value) { return value.first == tableRow.key; });
        if (it != parameters.values.rend())
            line(tableRow.key, number(it->second));
    }
    if (parameters.uRule)
        line("u_rule", quoted(URuleName(*parameters.uRule)));
    // A type that its stimulus alone drives (a feature) has neither a current nor a window.
    const bool slider = type.info->currentSteps > 0;
    if (parameters.current && slider)
        line("current", number(*parameters.current));
    if (parameters.timeBase)
        line("time_base", QByteArray::number(*parameters.timeBase));
    if (parameters.window && slider)
        line("window",
             '[' + QByteArray::number(parameters.window->first) + ", "
                 + QByteArray::number(parameters.window->second) + ']');
    if (parameters.protocol)
        line("protocol", FormatProtocolObject(*parameters.protocol, 2));
    // The last member has no comma.
    text.chop(2);
    text += "\n}\n";
    return text;
}
