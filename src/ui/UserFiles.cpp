// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserFiles.h"

#include "OutputFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <string>

namespace {

const char LastFolderKey[] = "Files/LastFolder";

// The program's settings (~/.config/Spikarium/Spikarium.conf), named here: the application sets
// no organisation name, which QSettings() needs to find its file.
QSettings Settings()
{
    return QSettings(QStringLiteral("Spikarium"), QStringLiteral("Spikarium"));
}

} // namespace

QString UserFiles::LastFolder()
{
    const QString folder = Settings().value(QLatin1String(LastFolderKey)).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void UserFiles::RememberFolder(const QString &filePath)
{
    Settings().setValue(QLatin1String(LastFolderKey), QFileInfo(filePath).absolutePath());
}

QString UserFiles::WriteWhole(const QString &path, const QByteArray &bytes)
{
    OutputFile file;
    std::string message;
    if (!file.Open(QFile::encodeName(path).toStdString(), message))
        return QString::fromStdString(message);
    // A failed write is kept by the file, and Commit reports it.
    file.Write(bytes.constData(), std::size_t(bytes.size()));
    if (!file.Commit(message))
        return QString::fromStdString(message);
    return {};
}
