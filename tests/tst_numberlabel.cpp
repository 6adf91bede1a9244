// SPDX-License-Identifier: GPL-3.0-or-later
#include "NumberLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QScreen>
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
    void numberDrawnAsText_data();
    void numberDrawnAsText();
    void valueChangeLeavesNoTrace();
    void click();
    void accessibility();
    void keyboardOnlyWhenClickable();
    void nothingForAccessibilityWhenNoneIsActive();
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

void TestNumberLabel::numberDrawnAsText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("negative") << -65.4321 << 13;
    QTest::newRow("zero") << 0.0 << 13;
    QTest::newRow("wide") << 1234.5 << 13;
    QTest::newRow("overflow") << 1.0e15 << 13;
    QTest::newRow("larger font") << -7.25 << 17;
}

// The number is drawn from glyphs looked up once; it must look exactly as the text drawn
// centred in the number's area would.
void TestNumberLabel::numberDrawnAsText()
{
    QFETCH(double, value);
    QFETCH(int, pixelSize);
    NumberLabel label;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    label.setFont(font);
    label.resize(182, 20 + pixelSize - 13);
    label.SetLeftText(QStringLiteral("Membrain"));
    label.SetRightText(QStringLiteral("mV"));
    label.SetValue(value);
    const QImage drawn = label.grab().toImage();

    QImage expected = drawn;
    QPainter painter(&expected);
    painter.setFont(label.font());
    painter.setPen(label.palette().color(QPalette::WindowText));
    painter.fillRect(label.NumberArea(), label.palette().color(QPalette::Window));
    painter.drawText(label.NumberArea(), Qt::AlignCenter, label.NumberText());
    painter.end();

    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            differing += drawn.pixel(x, y) != expected.pixel(x, y);
    QCOMPARE(differing, 0);
    // And something was drawn at all: ink in the number's area.
    const QRgb background = label.palette().color(QPalette::Window).rgb();
    int ink = 0;
    const QRect area = label.NumberArea();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += drawn.pixel(x, y) != background;
    QVERIFY(ink > 20);
}

// A value change repaints only the columns the old and the new number cover: what is on the
// screen afterwards must be what a full repaint draws.
void TestNumberLabel::valueChangeLeavesNoTrace()
{
    NumberLabel label;
    label.SetRightText(QStringLiteral("mV"));
    label.resize(182, 20);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    const double values[] = {-1234.56, 5.0, 1.0e15, -0.25, 70.0};
    for (double v : values) {
        label.SetValue(v);
        QCoreApplication::processEvents();
        const QImage onScreen = label.screen()->grabWindow(label.winId()).toImage();
        const QImage full = label.grab().toImage();
        QCOMPARE(onScreen.convertToFormat(QImage::Format_RGB32),
                 full.convertToFormat(QImage::Format_RGB32));
    }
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
    QCOMPARE(iface->role(), QAccessible::StaticText);
    // The text interface carries what the label shows, which is what AT-SPI passes on.
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("65.00 pA"));
    label.SetRightText(QStringLiteral("OFF"));
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("65.00 OFF"));
    // An owner's name wins over the left text.
    label.setAccessibleName(QStringLiteral("Injected current"));
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Injected current"));

    // A label that switches something can be pressed; one that only reads cannot.
    QVERIFY(!iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    QSignalSpy clicks(&label, &NumberLabel::OnClick);
    QVERIFY(iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicks.count(), 1);
}

void TestNumberLabel::keyboardOnlyWhenClickable()
{
    NumberLabel label;
    QCOMPARE(label.focusPolicy(), Qt::NoFocus);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QVERIFY(!QApplication::sendEvent(&label, &space) || !space.isAccepted());
    {
        QSignalSpy clicks(&label, &NumberLabel::OnClick);
        QCOMPARE(label.focusPolicy(), Qt::StrongFocus);
        for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(&label, Qt::Key(key));
        QTest::keyClick(&label, Qt::Key_Space, Qt::ControlModifier); // not a switch key
        QTest::keyClick(&label, Qt::Key_A);
        QCOMPARE(clicks.count(), 3);
    }
    // The last listener gone, the label is no stop any more.
    QTRY_COMPARE(label.focusPolicy(), Qt::NoFocus);
    auto *listener = new QObject;
    connect(&label, &NumberLabel::OnClick, listener, [] {});
    QCOMPARE(label.focusPolicy(), Qt::StrongFocus);
    disconnect(&label, &NumberLabel::OnClick, listener, nullptr);
    QCOMPARE(label.focusPolicy(), Qt::NoFocus);
    delete listener;
}

void TestNumberLabel::nothingForAccessibilityWhenNoneIsActive()
{
    // The offscreen platform has no accessibility bridge, so this is the state to check here;
    // what a live bridge receives, and how often, the end-to-end screen-reader check watches.
    QVERIFY(!QAccessible::isActive());
    NumberLabel label;
    for (int tick = 0; tick < 50; ++tick)
        label.SetValue(tick);
    label.SetRightText(QStringLiteral("OFF"));
    // Not even the timer that gathers changes exists.
    QVERIFY(label.findChildren<QTimer *>().isEmpty());
}

QTEST_MAIN(TestNumberLabel)
#include "tst_numberlabel.moc"
