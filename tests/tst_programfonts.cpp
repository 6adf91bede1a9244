// SPDX-License-Identifier: GPL-3.0-or-later
// The families the window declares, as this machine shows them: always an installed proportional
// face, whichever fonts the machine has. Run it also under a fontconfig file that lists only the
// font packages the program depends on (FONTCONFIG_FILE), as on a newly installed machine.
#include "ProgramFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QtTest>

class tst_ProgramFonts : public QObject
{
    Q_OBJECT
private slots:
    void resolvesToAnInstalledProportionalFace_data();
    void resolvesToAnInstalledProportionalFace();
    void keepsAnInstalledFamily();
    void applicationFont();
};

void tst_ProgramFonts::resolvesToAnInstalledProportionalFace_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    // The window's and the about box's declared fonts; generic names as the platform gives them.
    QTest::newRow("MS Sans Serif") << "MS Sans Serif" << 13 << false << false;
    QTest::newRow("MS Sans Serif bold") << "MS Sans Serif" << 13 << true << false;
    QTest::newRow("MS Sans Serif bold italic") << "MS Sans Serif" << 11 << true << true;
    QTest::newRow("Tahoma") << "Tahoma" << 11 << false << false;
    QTest::newRow("Arial") << "Arial" << 19 << false << false;
    QTest::newRow("Mathematica7Mono italic") << "Mathematica7Mono" << 19 << false << true;
    QTest::newRow("Sans Serif") << "Sans Serif" << 12 << false << false;
    QTest::newRow("sans-serif") << "sans-serif" << 12 << false << false;
    QTest::newRow("no family") << "" << 12 << false << false;
}

void tst_ProgramFonts::resolvesToAnInstalledProportionalFace()
{
    QFETCH(QString, declared);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    const QString family = ProgramFonts::Family(declared);
    QVERIFY2(QFontDatabase::families().contains(family, Qt::CaseInsensitive), qPrintable(family));

    const QFont font = ProgramFonts::Pixel(declared, pixels, bold, italic);
    QCOMPARE(font.pixelSize(), pixels);
    QCOMPARE(font.bold(), bold);
    QCOMPARE(font.italic(), italic);
    // What is drawn, not only what is asked for: that family, proportional.
    const QFontInfo shown(font);
    QCOMPARE(shown.family(), family);
    QVERIFY2(!shown.fixedPitch(), qPrintable(shown.family()));
    QCOMPARE(shown.pixelSize(), pixels);

    // Arial's stand-in has Arial's metrics, so the window's Arial texts keep their widths.
    if (declared == QLatin1String("Arial")
        && !QFontDatabase::families().contains(declared, Qt::CaseInsensitive)
        && QFontDatabase::families().contains(QStringLiteral("Liberation Sans")))
        QCOMPARE(family, QStringLiteral("Liberation Sans"));
}

void tst_ProgramFonts::keepsAnInstalledFamily()
{
    // A family the machine has is shown as declared, proportional or not (fonts-liberation, which
    // the program depends on, brings both).
    for (const QString &family :
         {QStringLiteral("Liberation Serif"), QStringLiteral("Liberation Mono")}) {
        if (!QFontDatabase::families().contains(family))
            QSKIP("fonts-liberation is not installed");
        QCOMPARE(ProgramFonts::Family(family), family);
    }
}

void tst_ProgramFonts::applicationFont()
{
    const QFont before = QApplication::font();
    ProgramFonts::ResolveApplicationFont();
    const QFont after = QApplication::font();
    QCOMPARE(after.family(), ProgramFonts::Family(before.family()));
    QCOMPARE(after.pointSizeF(), before.pointSizeF());
    QCOMPARE(after.pixelSize(), before.pixelSize());
    QVERIFY(!QFontInfo(after).fixedPitch());
}

QTEST_MAIN(tst_ProgramFonts)
#include "tst_programfonts.moc"
