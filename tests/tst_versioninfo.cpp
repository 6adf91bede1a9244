// SPDX-License-Identifier: GPL-3.0-or-later
// The version block: written into this test's own executable by the build, read back from the
// file; files without it, and damaged blocks, read as no fields at all.
#include "VersionInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that can't be opened gives the same result as an empty one, so callers that need bytes
// check the size themselves, as initTestCase does.
QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if every byte was accepted. Opening with WriteOnly truncates, so a short row leaves no
// tail of a longer one, and the file is closed on return, before a reader opens it by name.
bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Least significant byte first, whatever the host's byte order: 0x0102 in 2 bytes is appended as
// 02 01. Bits above the requested width are dropped.
void putLe(QByteArray &b, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A block as the build writes it; count and payload length can be falsified.
QByteArray block(const QList<QPair<QByteArray, QByteArray>> &records, int version = 1,
                 int countDelta = 0, int lengthDelta = 0)
{
    // Each record is a 2-byte name length, the name, a 2-byte value length and the value.
    // FileVersion with "1.2" takes 2 + 11 + 2 + 3 = 18 bytes.
    QByteArray payload;
    for (const auto &[name, value] : records) {
        putLe(payload, quint32(name.size()), 2);
        payload += name;
        putLe(payload, quint32(value.size()), 2);
        payload += value;
    }
    // The header takes 16 bytes: magic at 0, version at 8, record count at 10, payload length at
    // 12. The garbling rows in noFields_data rely on these offsets.
    QByteArray b("SPKVINFO");
    putLe(b, quint32(version), 2);
    putLe(b, quint32(records.size() + countDelta), 2);
    putLe(b, quint32(payload.size() + lengthDelta), 4);
    return b + payload;
}

// Offset of this executable's block in its file.
qsizetype blockOffset(const QByteArray &exe)
{
    // The magic also occurs in this executable as a plain string literal, so a hit counts only if
    // parseBlock gets fields from it; otherwise the search resumes one byte further on.
    for (qsizetype at = exe.indexOf("SPKVINFO"); at >= 0; at = exe.indexOf("SPKVINFO", at + 1)) {
        if (!VersionInfo::parseBlock(exe.constData() + at, exe.size() - at).isEmpty())
            return at;
    }
    return -1;
}

// The order matters: ownExecutable compares the whole list with the fields as read.
const QStringList tenFields {QStringLiteral("CompanyName"),      QStringLiteral("FileDescription"),
                             QStringLiteral("FileVersion"),      QStringLiteral("InternalName"),
                             QStringLiteral("LegalCopyright"),   QStringLiteral("LegalTrademarks"),
                             QStringLiteral("OriginalFileName"), QStringLiteral("ProductName"),
                             QStringLiteral("ProductVersion"),   QStringLiteral("Comments")};

} // namespace

// Qt Test runs initTestCase first, and each _data slot before the test it feeds. The tests share
// the executable's bytes and damage only copies of them, so no test depends on another having run.
class tst_VersionInfo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void ownExecutable();
    void noFields_data();
    void noFields();
    void blockFoundByScan();
    void blocks_data();
    void blocks();
    void damageNeverCrashes();

private:
    QByteArray exe;
    // Holds the scratch files and is removed with them when the test object is destroyed.
    QTemporaryDir dir;
};

void tst_VersionInfo::initTestCase()
{
    exe = readAll(QCoreApplication::applicationFilePath());
    QVERIFY(exe.size() > 0);
    QVERIFY(dir.isValid());
}

void tst_VersionInfo::ownExecutable()
{
    const VersionInfo info(QCoreApplication::applicationFilePath());
    QVERIFY(info.hasVersionInfo());
    QStringList names;
    for (const auto &field : info.fields())
        names << field.first;
    QCOMPARE(names, tenFields);

    QCOMPARE(info.field(QStringLiteral("CompanyName")), QStringLiteral("Spikarium project"));
    QCOMPARE(info.field(QStringLiteral("FileVersion")), QStringLiteral(SPIKARIUM_VERSION));
    QCOMPARE(info.field(QStringLiteral("ProductVersion")), QStringLiteral(SPIKARIUM_VERSION));
    QCOMPARE(info.field(QStringLiteral("ProductName")), QStringLiteral("Spikarium"));
    QCOMPARE(info.field(QStringLiteral("InternalName")), QStringLiteral("tst_versioninfo"));
    QCOMPARE(info.field(QStringLiteral("OriginalFileName")), QStringLiteral("tst_versioninfo"));
    QCOMPARE(info.field(QStringLiteral("LegalCopyright")),
             QStringLiteral("Copyright © 2026 Spikarium developers"));
    // Replaced for this build, with text beyond ASCII.
    QCOMPARE(info.field(QStringLiteral("Comments")), QStringLiteral("Prüfbau: 10 µs, ½ Takt"));
    // Covers the fields whose text isn't compared above, FileDescription and LegalTrademarks: they
    // must at least not be empty.
    for (const QString &name : tenFields)
        QVERIFY2(!info.field(name).isEmpty(), qPrintable(name));

    // Names match without regard to case; unknown names read empty.
    QCOMPARE(info.field(QStringLiteral("fileversion")), QStringLiteral(SPIKARIUM_VERSION));
    QCOMPARE(info.field(QStringLiteral("COMPANYNAME")), QStringLiteral("Spikarium project"));
    QCOMPARE(info.field(QStringLiteral("PrivateBuild")), QString());

    // Reading another file forgets the block.
    VersionInfo reused(QCoreApplication::applicationFilePath());
    // No test writes a file of this name, so nothing can be read from it.
    reused.setFileName(dir.filePath(QStringLiteral("absent")));
    QVERIFY(!reused.hasVersionInfo());
    QCOMPARE(reused.field(QStringLiteral("FileVersion")), QString());
}

void tst_VersionInfo::noFields_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("path"); // instead of a scratch file with the content

    const qsizetype at = blockOffset(exe);
    QVERIFY(at > 0);

    // A row with a path ignores the other two columns. Reading to the end would never return here,
    // so the reader has to give up without that.
    QTest::newRow("a device that never ends")
        << QByteArray() << false << QStringLiteral("/dev/zero");
    QTest::newRow("a directory") << QByteArray() << false << QStringLiteral("/");
    QTest::newRow("missing file") << QByteArray() << false << QString();
    QTest::newRow("empty file") << QByteArray() << true << QString();
    QTest::newRow("an executable without a block")
        << readAll(QStringLiteral("/bin/true")) << true << QString();
    // The two bytes after the magic, a blank and a b, would make version 0x6220 where a block has
    // 1.
    QTest::newRow("text") << QByteArray("SPKVINFO but no block") << true << QString();
    // Cut inside the block: the section table at the end is gone, and what the scan finds is
    // incomplete.
    QTest::newRow("truncated in the block") << exe.left(at + 40) << true << QString();
    // Writing to the copy detaches it from exe, which stays intact for the following rows.
    QByteArray garbledLength = exe;
    garbledLength[at + 12] = char(garbledLength[at + 12] + 1); // payload one byte longer
    QTest::newRow("payload length off by one") << garbledLength << true << QString();
    QByteArray garbledRecord = exe;
    // The low byte of that length becomes 127, so the name would run far past its real end and
    // every later record would be out of step.
    garbledRecord[at + 16] = '\x7f'; // first name length
    QTest::newRow("record length garbled") << garbledRecord << true << QString();
    QByteArray garbledMagic = exe;
    garbledMagic[at] = 'X';
    QTest::newRow("magic garbled") << garbledMagic << true << QString();
}

void tst_VersionInfo::noFields()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(QString, path);
    QString name = path;
    if (name.isEmpty()) {
        name = dir.filePath(QStringLiteral("probe"));
        // All rows share this name, so the last row's file must go first, or the missing-file row
        // would find it.
        QFile::remove(name);
        if (exists)
            QVERIFY(writeFile(name, content));
    }
    const VersionInfo info(name);
    QVERIFY(!info.hasVersionInfo());
    for (const QString &field : tenFields)
        QCOMPARE(info.field(field), QString());
}

void tst_VersionInfo::blockFoundByScan()
{
    // A file that is not ELF: the first valid block after any number of false starts.
    const QByteArray b = block({{"FileVersion", "9.8.7"}, {"Comments", ""}});
    // Two false starts come before the real block: a bare magic, and a block of version 2 without
    // records. The filler on both sides shows that the block needs no fixed place.
    const QByteArray file
        = QByteArray(1000, '\xAB') + "SPKVINFO\x01\x00" + block({}, 2) + b + QByteArray(100, '\0');
    const auto fields = VersionInfo::parseFile(file.constData(), file.size());
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[0].second, QStringLiteral("9.8.7"));
    QCOMPARE(fields[1].second, QString());
}

void tst_VersionInfo::blocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("fieldCount");
    QTest::addColumn<QString>("fileVersion");

    QTest::newRow("valid") << block({{"FileVersion", "1.2"}, {"ProductName", "P"}}) << 2
                           << QStringLiteral("1.2");
    QTest::newRow("followed by other bytes")
        << block({{"FileVersion", "1.2"}}) + QByteArray("trailing") << 1 << QStringLiteral("1.2");
    // Both records stay in the list, but the lookup ignores case and returns the earlier one.
    QTest::newRow("first of two names wins")
        << block({{"fileversion", "first"}, {"FileVersion", "second"}}) << 2
        << QStringLiteral("first");
    QTest::newRow("empty value kept") << block({{"FileVersion", ""}}) << 1 << QString();
    QTest::newRow("no records") << block({}) << 0 << QString();
    QTest::newRow("other format version") << block({{"FileVersion", "1"}}, 2) << 0 << QString();
    // The header promises two records and the payload holds one.
    QTest::newRow("count too high") << block({{"FileVersion", "1"}}, 1, 1) << 0 << QString();
    // One record is announced, which leaves the second one's 2 + 1 + 2 + 1 = 6 bytes over; the
    // whole block is refused, not just the rest.
    QTest::newRow("count too low, bytes left")
        << block({{"FileVersion", "1"}, {"A", "b"}}, 1, -1) << 0 << QString();
    // The record takes 16 bytes and the header claims 17, one more than the buffer has.
    QTest::newRow("payload beyond buffer")
        << block({{"FileVersion", "1"}}, 1, 0, 1) << 0 << QString();
    QTest::newRow("payload length short")
        << block({{"FileVersion", "1"}}, 1, 0, -1) << 0 << QString();
    QTest::newRow("empty name") << block({{"", "x"}}) << 0 << QString();
    QTest::newRow("name with a blank") << block({{"File Version", "x"}}) << 0 << QString();
    // C3 opens a two-byte sequence, but 28 can't continue one.
    QTest::newRow("value not UTF-8") << block({{"FileVersion", "\xC3\x28"}}) << 0 << QString();
    // The explicit length keeps the zero byte, which would otherwise end the string. The 11 bytes
    // stop in the middle of the record count.
    QTest::newRow("header only") << QByteArray("SPKVINFO\x01\x00\x01", 11) << 0 << QString();
}

void tst_VersionInfo::blocks()
{
    QFETCH(QByteArray, bytes);
    const auto fields = VersionInfo::parseBlock(bytes.constData(), bytes.size());
    QTEST(int(fields.size()), "fieldCount");

    // The same through a file, which is not ELF and so is scanned.
    const QString name = dir.filePath(QStringLiteral("block"));
    // The four bytes in front move the magic away from offset 0, so only a search can find it.
    QVERIFY(writeFile(name, QByteArray("junk") + bytes));
    const VersionInfo info(name);
    QTEST(int(info.fields().size()), "fieldCount");
    QTEST(info.field(QStringLiteral("FileVersion")), "fileVersion");
}

void tst_VersionInfo::damageNeverCrashes()
{
    // Every byte of the ELF header, of the block's start and of the section table's end set to
    // extreme values, and the file cut at many lengths: a result or none, never a read outside the
    // buffer (the sanitizer build watches the reads).
    const qsizetype at = blockOffset(exe);
    QVERIFY(at > 0);
    QVector<qsizetype> positions;
    // 64 offsets in each of three regions, the last counted back from the end of the file: 192
    // positions, each tried with four values.
    for (qsizetype i = 0; i < 64; ++i)
        positions << i << at + i << exe.size() - 1 - i;
    QByteArray damaged = exe;
    for (qsizetype i : std::as_const(positions)) {
        const char original = damaged[i];
        for (char v : {'\0', '\x01', '\x80', '\xff'}) {
            damaged[i] = v;
            const auto fields = VersionInfo::parseFile(damaged.constData(), damaged.size());
            // One changed byte may alter a text or spoil the block, but must never yield just some
            // of the fields.
            QVERIFY(fields.isEmpty() || fields.size() == tenFields.size());
        }
        // Restored so that only one byte is wrong at a time.
        damaged[i] = original;
    }
    for (int k = 0; k <= 40; ++k) {
        // Cuts at every fortieth of the file, from nothing at k = 0 to the whole of it at k = 40.
        const qsizetype n = exe.size() * k / 40;
        VersionInfo::parseFile(exe.constData(), n);
        // The block starts at an offset, so the length is capped at what remains behind it;
        // without the cap the test itself would claim bytes beyond the buffer.
        VersionInfo::parseBlock(exe.constData() + at, std::min(n, exe.size() - at));
    }
    QCOMPARE(VersionInfo::parseFile(nullptr, 0).size(), 0);
}

// Needs no display, but still creates the QCoreApplication that applicationFilePath depends on.
QTEST_GUILESS_MAIN(tst_VersionInfo)
#include "tst_versioninfo.moc"
