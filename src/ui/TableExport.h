// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

// The Analysis window's tables and curves leave the program as CSV: copied (Ctrl+C where the
// section has the focus, or its context menu) as tab-separated text, which a spreadsheet pastes
// into cells, with the CSV beside it as text/csv; and saved as a CSV file through the program's
// one writer. Numbers in the files are the shortest text that reads back as the same double,
// whatever the locale.
namespace TableExport {

QString Field(const QString &text); // quoted where it holds a comma, a quote or a line break
QString Number(double value);
QString Number(const std::optional<double> &value); // empty for none
// CSV to tab-separated text (quotes resolved).
QString TabSeparated(const QString &csv);
// Puts csv on the clipboard; nothing when it is empty.
void Copy(const QString &csv);
// Writes csv as the whole file; the message on failure, else empty.
QString Save(const QString &path, const QString &csv);

// Gives section a context menu "Copy <what>" (Ctrl+C inside it) and "Save <what> as CSV…", and
// puts the save into fileMenu before `before`. csv gives the text at the moment of the command;
// an empty one says there is nothing yet. The actions are named actCopy<What> and
// actSave<What> (letters only).
void AddCopyAndSave(QWidget *section, QMenu *fileMenu, QAction *before, const QString &what,
                    std::function<QString()> csv);

} // namespace TableExport
