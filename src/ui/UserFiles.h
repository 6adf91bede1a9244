// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QByteArray;
class QString;

// What every window that keeps or reads a file of the user's shares: the folder its file dialog
// opens in, and the writing of a file as a whole.
namespace UserFiles {

// The folder the file dialogs open in: the one remembered last (kept in the settings), else the
// documents folder, else the home folder.
QString LastFolder();
// Remembers the folder of a file the user chose.
void RememberFolder(const QString &filePath);

// Writes bytes as the whole new content of path through OutputFile (a failure leaves an existing
// file whole); the message on failure, else empty.
QString WriteWhole(const QString &path, const QByteArray &bytes);

} // namespace UserFiles
