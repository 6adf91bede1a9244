// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the readers and writers of the JSON files (parameter and protocol files) share. Internal
// to src/io.

#include <QByteArray>
#include <QString>

#include <optional>

// The shortest text that reads back as the same value, '.' whatever the locale (to_chars).
QByteArray JsonNumber(double value);
QByteArray JsonNumber(float value);

// "line L, column C" of a byte offset into document, both from 1.
QString LineAndColumn(const QByteArray &document, int offset);

// The first key given twice within one object, at any depth, escapes undone ("C\u0061p" is
// "Cap"). QJsonDocument keeps the last of repeated keys without a word, while a hand-edited file
// that gives a key twice is ambiguous (a second "epochs": [] would drop every epoch). Only for a
// document QJsonDocument has accepted: then strings, brackets and commas are well formed.
std::optional<QString> RepeatedKey(const QByteArray &document);
