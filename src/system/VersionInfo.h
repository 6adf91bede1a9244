// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Reads the version block that the build embeds in an executable (cmake/VersionBlock.cmake).
//
// The block lives in the ELF section ".spikarium_version"; in a file that is not ELF, or whose
// section table is damaged, it is looked for by its magic. Layout, all integers little-endian:
//   magic "SPKVINFO" (8 bytes), format version (u16, = 1), record count (u16),
//   payload length in bytes (u32), then the records: name length (u16), name (UTF-8),
//   value length (u16), value (UTF-8); the records fill the payload exactly.
// Anything that does not match, in any detail, is no block at all: every field reads empty.
//
// Field names match without regard to letter case ("fileversion" finds "FileVersion"); when a
// name occurs twice, the first record wins.
class VersionInfo
{
public:
    VersionInfo() = default;
    explicit VersionInfo(const QString &fileName); // reads the file at once

    // Reads the file's block, forgetting the previous one; a missing or unreadable file, or one
    // without a valid block, leaves no fields.
    void setFileName(const QString &fileName);
    QString fileName() const { return m_fileName; }

    bool hasVersionInfo() const { return !m_fields.isEmpty(); }

    // The field's text, or an empty string when it is missing.
    QString field(const QString &name) const;

    // The records in the order of the block.
    QList<QPair<QString, QString>> fields() const { return m_fields; }

    // Finds and parses the block in the bytes of a whole executable file. Empty when there is no
    // valid block. Never reads outside [data, data + size).
    static QList<QPair<QString, QString>> parseFile(const char *data, qsizetype size);

    // Parses a block that starts at data[0] (the magic) and may be followed by other bytes.
    // Empty when it is not a valid block.
    static QList<QPair<QString, QString>> parseBlock(const char *data, qsizetype size);

    static constexpr char sectionName[] = ".spikarium_version";
    static constexpr qint64 maxFileBytes = 512 * 1024 * 1024;

private:
    QString m_fileName;
    QList<QPair<QString, QString>> m_fields;
};
