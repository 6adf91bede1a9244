// SPDX-License-Identifier: GPL-3.0-or-later
#include "LazyLibrary.h"

#include <QtTest>

// A part is found beside the program's own libraries, whatever the working folder or the library
// search path say; what cannot be loaded is one line naming the part.
class tst_LazyLibrary : public QObject
{
    Q_OBJECT

private slots:
    void symbols_data();
    void symbols();
};

void tst_LazyLibrary::symbols_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("error");

    QTest::newRow("the fit's entry") << "spikarium_fit"
                                     << "SpikariumFitSearch" << true << "";
    QTest::newRow("a reader's entry") << "spikarium_readers"
                                      << "SpikariumReadNwbRecording" << true << "";
    QTest::newRow("no such symbol")
        << "spikarium_fit"
        << "NoSuchEntry" << false << "the program's part spikarium_fit lacks NoSuchEntry";
    QTest::newRow("no such part") << "spikarium_nothing"
                                  << "Anything" << false
                                  << "the program's part spikarium_nothing cannot be loaded: ";
}

void tst_LazyLibrary::symbols()
{
    QFETCH(QString, part);
    QFETCH(QString, symbol);
    QFETCH(bool, found);
    QFETCH(QString, error);

    // Not where the parts are: the folder they are found in is the libraries' own.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    std::string why;
    void *address = PartSymbol(part.toUtf8().constData(), symbol.toUtf8().constData(), &why);
    QCOMPARE(address != nullptr, found);
    QVERIFY2(QString::fromStdString(why).startsWith(error), why.c_str());
    QCOMPARE(why.find('\n'), std::string::npos);
    QCOMPARE(why.empty(), found);
}

QTEST_GUILESS_MAIN(tst_LazyLibrary)
#include "tst_lazylibrary.moc"
