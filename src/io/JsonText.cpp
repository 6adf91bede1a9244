// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonText.h"

#include "ShortestText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// Writes numbers for JSON files and finds places and repeated keys in their text. Both JsonNumber
// overloads go through this template, so a float is formatted as a float and not widened first.
// RepeatedKey scans the bytes once with a stack of open brackets, and uses Qt's parser only to
// decode each key.
template<typename Number> QByteArray Shortest(Number value)
{
    char buffer[ShortestRoom];
    const char *end = ShortestChars(buffer, value);
    return QByteArray(buffer, static_cast<qsizetype>(end - buffer));
}

} // namespace

QByteArray JsonNumber(double value)
{
    return Shortest(value);
}

QByteArray JsonNumber(float value)
{
    return Shortest(value);
}

QString LineAndColumn(const QByteArray &document, int offset)
{
    const qsizetype end = std::min<qsizetype>(std::max(offset, 0), document.size());
    int line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (document.at(i) == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return QStringLiteral("line %1, column %2").arg(line).arg(end - lineStart + 1);
}

std::optional<QString> RepeatedKey(const QByteArray &document)
{
    // One entry per open bracket: the keys seen so far in an object; arrays hold none.
    struct Open
    {
        bool object;
        QSet<QString> keys;
    };
    std::vector<Open> open;
    bool keyNext = false;
    for (qsizetype i = 0; i < document.size(); ++i) {
        const char ch = document.at(i);
        if (ch == '"') {
            qsizetype end = i + 1;
            // A backslash skips the byte after it, so an escaped quote does not end the string.
            while (end < document.size() && document.at(end) != '"')
                end += document.at(end) == '\\' ? 2 : 1;
            if (end >= document.size())
                return std::nullopt;
            // A string is a key only right after an object's '{' or one of its commas; values and
            // array elements are passed over whole, along with any brackets in them.
            if (keyNext && !open.empty() && open.back().object) {
                // Let the parser undo the escapes: "C\u0061p" is "Cap".
                const QByteArray token = '[' + document.mid(i, end - i + 1) + ']';
                const QString key = QJsonDocument::fromJson(token).array().at(0).toString();
                if (open.back().keys.contains(key))
                    return key;
                open.back().keys.insert(key);
            }
            keyNext = false;
            i = end;
        } else if (ch == '{' || ch == '[') {
            open.push_back({ch == '{', {}});
            keyNext = ch == '{';
        } else if (ch == '}' || ch == ']') {
            if (!open.empty())
                open.pop_back();
            keyNext = false;
        } else if (ch == ',') {
            // After a nested value closes, the stack's top is the enclosing container again, so
            // the comma is judged by that one.
            keyNext = !open.empty() && open.back().object;
        }
    }
    return std::nullopt;
}
