// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageText.h"

#include <QtTest>

// Checks the text that QuoteForMessage returns, byte for byte, against a table of inputs. Qt Test
// runs quote() once per row that quote_data() adds, matching the two by the _data suffix. Each row
// holds raw input bytes, a limit in bytes and the full expected result, including the surrounding
// quotes.
class TestMessageText : public QObject
{
    Q_OBJECT

private slots:
    void quote_data();
    void quote();
};

void TestMessageText::quote_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray a200(200, 'a');
    QTest::newRow("plain") << QByteArray("run.csv") << 200 << QByteArray("'run.csv'");
    QTest::newRow("empty") << QByteArray() << 200 << QByteArray("''");
    QTest::newRow("line breaks and tab")
        << QByteArray("a\nb\r\nc\td") << 200 << QByteArray("'a\\nb\\r\\nc\\td'");
    // The explicit length 7 keeps the bytes from the NUL on; without it the array would end after
    // "[2J".
    QTest::newRow("escape sequence, NUL and DEL")
        << QByteArray("\x1b[2J\0x\x7f", 7) << 200 << QByteArray("'\\u{1b}[2J\\u{0}x\\u{7f}'");
    QTest::newRow("single quote") << QByteArray("it's") << 200 << QByteArray("'it\\'s'");
    // The literal is split because a hex escape takes in every following hex digit, so "A" would
    // join \xb5.
    QTest::newRow("UTF-8 kept") << QByteArray("Strom \xc2\xb5"
                                              "A \xe2\x80\x93 \xf0\x9f\xa7\xa0")
                                << 200
                                << QByteArray("'Strom \xc2\xb5"
                                              "A \xe2\x80\x93 \xf0\x9f\xa7\xa0'");
    // Bytes that form no character appear as \x plus the byte, but C2 9B is valid UTF-8 for U+009B
    // and appears as a code point.
    QTest::newRow("broken UTF-8 and C1 control") << QByteArray("x\xff\xe2\x80y\xc2\x9b"
                                                               "1m")
                                                 << 200
                                                 << QByteArray("'x\\xff\\xe2\\x80y\\u{9b}"
                                                               "1m'");
    QTest::newRow("bidirectional controls")
        << QByteArray("cell\xe2\x80\xaevsc.abf \xe2\x81\xa6x") << 200
        << QByteArray("'cell\\u{202e}vsc.abf \\u{2066}x'");
    // The limit is inclusive: 200 bytes at limit 200 get no ellipsis.
    QTest::newRow("exactly the limit") << a200 << 200 << QByteArray("'" + a200 + "'");
    QTest::newRow("long text cut")
        << QByteArray(100000, 'a') << 200 << QByteArray("'" + a200 + "\xe2\x80\xa6'");
    // The limit falls inside the euro sign (3 bytes at 4..6) or the 4-byte emoji.
    QTest::newRow("cut before a 3-byte character")
        << QByteArray("abcd\xe2\x82\xacxyz") << 5 << QByteArray("'abcd\xe2\x80\xa6'");
    QTest::newRow("cut after a whole character")
        << QByteArray("abcd\xe2\x82\xacxyz") << 7 << QByteArray("'abcd\xe2\x82\xac\xe2\x80\xa6'");
    QTest::newRow("cut before a 4-byte character")
        << QByteArray("ab\xf0\x9f\xa7\xa0") << 5 << QByteArray("'ab\xe2\x80\xa6'");
    // Two of four newlines fit, though their escapes take four characters.
    QTest::newRow("cut counts input bytes, not escapes")
        << QByteArray("\n\n\n\n") << 2 << QByteArray("'\\n\\n\xe2\x80\xa6'");
}

void TestMessageText::quote()
{
    QFETCH(QByteArray, text);
    QFETCH(int, limit);
    QFETCH(QByteArray, expected);

    // Passing the size keeps embedded NULs in the view.
    const std::string quoted = QuoteForMessage(
        std::string_view(text.constData(), std::size_t(text.size())), std::size_t(limit));
    QCOMPARE(QByteArray::fromStdString(quoted), expected);
}

QTEST_APPLESS_MAIN(TestMessageText)
#include "tst_messagetext.moc"
