// SPDX-License-Identifier: GPL-3.0-or-later
#include "VersionInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

// Finds a version block in the bytes of an executable and turns it into name and value pairs.
// setFileName reads the whole file and hands it to parseFile, which asks findElfSection for the
// block's section; a usable section table settles the answer, otherwise the bytes are searched for
// the magic. Either way parseBlock does the decoding and gives the complete list of records or an
// empty one. Lengths and offsets come from the file itself, so they are compared with the bytes
// that remain before anything is read through them.
constexpr char magic[8] = {'S', 'P', 'K', 'V', 'I', 'N', 'F', 'O'};
constexpr qsizetype headerBytes = 16;
constexpr quint16 formatVersion = 1;

// Unsigned integer of n bytes at p, little- or big-endian.
quint64 readUInt(const char *p, int n, bool bigEndian)
{
    // Unsigned bytes keep a value above 0x7F from spreading sign bits over the result, and each
    // byte is widened to 64 bits before its shift. The bytes 34 12 read little-endian give 0x34 |
    // 0x12 << 8 = 0x1234, read big-endian 0x3412. n must not exceed 8.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    quint64 v = 0;
    for (int i = 0; i < n; ++i) {
        const int shift = 8 * (bigEndian ? n - 1 - i : i);
        v |= quint64(u[i]) << shift;
    }
    return v;
}

quint64 le(const char *p, int n)
{
    return readUInt(p, n, false);
}

bool decodeUtf8(const char *p, qsizetype n, QString *out)
{
    // Stateless makes a sequence cut off at the end of the value an error instead of something
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *out = decoder.decode(QByteArrayView(p, n));
    return !decoder.hasError();
}

bool isFieldName(const char *p, qsizetype n)
{
    // At least one character, printable ASCII, no spaces. Bytes from 0x7F up fail whether char is
    // signed or not, so the fromLatin1 conversion in parseBlock cannot alter a name.
    return n > 0 && std::all_of(p, p + n, [](char ch) { return ch > ' ' && ch < 0x7F; });
}

// Where the named section's bytes lie in an ELF image. found is false when the file is ELF with
// a sound section table that has no such section; usable is false when the file is not ELF or its
// section table cannot be read (then the caller scans for the magic).
struct SectionLookup
{
    bool usable = false;
    bool found = false;
    qsizetype offset = 0;
    qsizetype size = 0;
};

SectionLookup findElfSection(const char *data, qsizetype size, const char *wanted)
{
    SectionLookup r;
    if (size < 52
        || std::memcmp(data,
                       "\x7F"
                       "ELF",
                       4)
            != 0)
        return r;
    const int elfClass = static_cast<unsigned char>(data[4]);
    const int encoding = static_cast<unsigned char>(data[5]);
    if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2))
        return r;
    const bool is64 = elfClass == 2;
    const bool be = encoding == 2;
    // The 64-bit header is longer than the 52 bytes tested above, and the reads below go up to
    // offset 0x3F.
    if (is64 && size < 64)
        return r;
    auto rd = [&](qsizetype at, int n) { return readUInt(data + at, n, be); };

    const quint64 shoff = is64 ? rd(0x28, 8) : rd(0x20, 4);
    const quint64 shentsize = is64 ? rd(0x3A, 2) : rd(0x2E, 2);
    const quint64 shnum = is64 ? rd(0x3C, 2) : rd(0x30, 2);
    const quint64 shstrndx = is64 ? rd(0x3E, 2) : rd(0x32, 2);
    const quint64 minEntry = is64 ? 64 : 40;
    if (shoff == 0 || shnum == 0 || shentsize < minEntry || shstrndx >= shnum)
        return r;
    const quint64 fileSize = quint64(size);
    // The first test keeps the subtraction from wrapping below zero, and the product of two 16-bit
    // values cannot overflow 64 bits. After this, header() may read any index below shnum.
    if (shoff > fileSize || shnum * shentsize > fileSize - shoff)
        return r;

    struct Header
    {
        quint64 name, type, offset, size;
    };
    auto header = [&](quint64 index) {
        const qsizetype at = qsizetype(shoff + index * shentsize);
        if (is64)
            return Header {rd(at, 4), rd(at + 4, 4), rd(at + 24, 8), rd(at + 32, 8)};
        return Header {rd(at, 4), rd(at + 4, 4), rd(at + 16, 4), rd(at + 20, 4)};
    };
    constexpr quint64 sectionNoBits = 8;
    auto inFile = [&](const Header &h) {
        // A section of this type occupies no bytes in the file, so its offset and size describe
        // nothing readable. The size is compared with what is left: in a file of 1000 bytes,
        // offset 900 with size 200 fails because only 100 remain.
        return h.type != sectionNoBits && h.offset <= fileSize && h.size <= fileSize - h.offset;
    };

    const Header strings = header(shstrndx);
    if (!inFile(strings))
        return r;
    // From here on a missing section is a final answer, and parseFile no longer searches for the
    // magic.
    r.usable = true;
    const qsizetype wantedLength = qsizetype(std::strlen(wanted));
    for (quint64 i = 0; i < shnum; ++i) {
        const Header h = header(i);
        // The name needs room for the wanted text and its closing zero inside the string table;
        // otherwise the comparison below could run past the table.
        if (h.name >= strings.size || strings.size - h.name < quint64(wantedLength) + 1)
            continue;
        const char *name = data + strings.offset + h.name;
        if (std::memcmp(name, wanted, size_t(wantedLength)) != 0 || name[wantedLength] != '\0')
            continue;
        if (!inFile(h))
            return r; // the section is there but its bytes are not: no block
        r.found = true;
        r.offset = qsizetype(h.offset);
        r.size = qsizetype(h.size);
        return r;
    }
    return r;
}

} // namespace

VersionInfo::VersionInfo(const QString &fileName)
{
    setFileName(fileName);
}

void VersionInfo::setFileName(const QString &fileName)
{
    m_fileName = fileName;
    m_fields.clear();
    // Regular files only: a device or a pipe has no size to check and may never end.
    QFile file(fileName);
    // The size is tested before any byte is read. The old fields are already cleared, so leaving
    // here means no fields.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
        return;
    const QByteArray bytes = file.read(file.size());
    m_fields = parseFile(bytes.constData(), bytes.size());
}

QString VersionInfo::field(const QString &name) const
{
    for (const auto &[key, value] : m_fields) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QList<QPair<QString, QString>> VersionInfo::parseFile(const char *data, qsizetype size)
{
    if (!data || size <= 0)
        return {};
    const SectionLookup section = findElfSection(data, size, sectionName);
    if (section.usable)
        return section.found ? parseBlock(data + section.offset, section.size)
                             : QList<QPair<QString, QString>> {};

    // Not ELF, or no readable section table: the first occurrence of the magic that starts a
    // valid block. The reader's own copy of the magic is followed by no valid block.
    const QByteArrayView haystack(data, size);
    const QByteArrayView needle(magic, sizeof magic);
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
        auto fields = parseBlock(data + at, size - at);
        // A block with no records looks the same as an invalid one here, so the search goes on
        // behind it.
        if (!fields.isEmpty())
            return fields;
    }
    return {};
}

QList<QPair<QString, QString>> VersionInfo::parseBlock(const char *data, qsizetype size)
{
    if (!data || size < headerBytes || std::memcmp(data, magic, sizeof magic) != 0)
        return {};
    if (le(data + 8, 2) != formatVersion)
        return {};
    const quint64 count = le(data + 10, 2);
    const quint64 payload = le(data + 12, 4);
    // Only a payload longer than the buffer is refused; bytes after it are fine, since the magic
    // search passes everything up to the end of the file.
    if (payload > quint64(size - headerBytes))
        return {};

    QList<QPair<QString, QString>> fields;
    const char *p = data + headerBytes;
    const char *const end = p + payload;
    // Takes one length-prefixed string and moves p past it. The view points into the caller's
    // buffer, so nothing is copied until the record is accepted.
    auto takeString = [&](QByteArrayView *out) {
        if (end - p < 2)
            return false;
        const qsizetype n = qsizetype(le(p, 2));
        p += 2;
        if (end - p < n)
            return false;
        *out = QByteArrayView(p, n);
        p += n;
        return true;
    };
    for (quint64 i = 0; i < count; ++i) {
        QByteArrayView name, value;
        if (!takeString(&name) || !takeString(&value))
            return {};
        if (!isFieldName(name.data(), name.size()))
            return {};
        QString text;
        if (!decodeUtf8(value.data(), value.size(), &text))
            return {};
        fields.append({QString::fromLatin1(name.data(), name.size()), text});
    }
    // Bytes left over after the last record mean that count and payload length disagree, which
    // voids the records already read.
    if (p != end)
        return {};
    return fields;
}
