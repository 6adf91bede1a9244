#include "NumberLabel.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

class TestNumberLabel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initialState();
    void formatting_data();
    void formatting();
    void overflowDependsOnArea();
    void properties();
    void click();
    void accessibility();
};

void TestNumberLabel::initTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void TestNumberLabel::initialState()
{
    NumberLabel label;
    QCOMPARE(label.Value(), 0.0);
    QCOMPARE(label.NumberText(), QStringLiteral("0.00"));
    QCOMPARE(label.Precision(), 2);
    QCOMPARE(label.LabelWidth(), 80);
    QCOMPARE(label.LeftSpace(), 60);
    QCOMPARE(label.frameShadow(), QFrame::Sunken);
}

void TestNumberLabel::formatting_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("shown");
    QTest::newRow("negative") << -65.4321 << 2 << "-65.43";
    QTest::newRow("rounds up") << 0.125001 << 2 << "0.13";
    QTest::newRow("no plus sign") << 30.0 << 2 << "30.00";
    QTest::newRow("no thousands separator") << 1234.5 << 2 << "1234.50";
    QTest::newRow("precision 0") << 99.6 << 0 << "100";
    QTest::newRow("precision 4") << 1.5 << 4 << "1.5000";
    QTest::newRow("too wide") << 1.0e15 << 2 << "*********";
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 2 << "*********";
    QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << 2 << "*********";
}

void TestNumberLabel::formatting()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(QString, shown);
    NumberLabel label;
    label.SetPrecision(precision);
    label.SetValue(value);
    QCOMPARE(label.NumberText(), shown);
}

void TestNumberLabel::overflowDependsOnArea()
{
    NumberLabel label;
    label.SetValue(-123456.78);
    const int needed = label.fontMetrics().horizontalAdvance(QStringLiteral("-123456.78"));
    label.SetLabelWidth(needed);
    QCOMPARE(label.NumberText(), QStringLiteral("-123456.78"));
    label.SetLabelWidth(needed - 1);
    QCOMPARE(label.NumberText(), NumberLabel::OverflowText);

    // The number is data: a comma locale does not change its digits.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    label.SetLabelWidth(200);
    QCOMPARE(label.NumberText(), QStringLiteral("-123456.78"));
    QLocale::setDefault(QLocale::c());
}

void TestNumberLabel::properties()
{
    NumberLabel label;
    QVERIFY(label.setProperty("Value", 12.5));
    QVERIFY(label.setProperty("LeftText", QStringLiteral("Membrain")));
    QVERIFY(label.setProperty("RightText", QStringLiteral("mV")));
    QCOMPARE(label.Value(), 12.5);
    QCOMPARE(label.property("LeftText").toString(), QStringLiteral("Membrain"));
    QCOMPARE(label.RightText(), QStringLiteral("mV"));
    QCOMPARE(label.NumberText(), QStringLiteral("12.50"));
    // Painting the three areas must not fail at the declared size.
    label.resize(182, 20);
    QVERIFY(!label.grab().isNull());
}

void TestNumberLabel::click()
{
    NumberLabel label;
    label.resize(182, 20);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QSignalSpy spy(&label, &NumberLabel::OnClick);
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, QPoint(90, 10));
    QCOMPARE(spy.count(), 1);
    QTest::mouseClick(&label, Qt::RightButton, Qt::NoModifier, QPoint(90, 10));
    QCOMPARE(spy.count(), 1);
    // Pressed inside, released outside: no click.
    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(90, 10));
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, QPoint(300, 10));
    QCOMPARE(spy.count(), 1);
}

void TestNumberLabel::accessibility()
{
    NumberLabel label;
    label.SetLeftText(QStringLiteral("Current In"));
    label.SetRightText(QStringLiteral("pA"));
    label.SetValue(65);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&label);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Current In"));
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("65.00 pA"));
}

QTEST_MAIN(TestNumberLabel)
#include "tst_numberlabel.moc"
