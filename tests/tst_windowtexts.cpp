// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's fixed-size texts (labels, buttons, group captions, the chart's scale fonts)
// read whole with the fonts this machine has. The tests labelled fonts run it again with only the
// packaged fonts and with fonts-liberation alone.
#include "LayerChart.h"
#include "tst_window_fixture.h"

#include <qcustomplot.h>

#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class tst_WindowTexts : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init() { CreateWindow(); }
    void cleanup() { DestroyWindow(); }
    void textsFit();
    void chartFontsAreProportional();
};

void tst_WindowTexts::textsFit()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Shown or rolled in: each must fit once shown.
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (label->text().isEmpty() || label->wordWrap())
            continue;
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text())
                     <= label->contentsRect().width(),
                 qPrintable(label->objectName() + QLatin1String(": ") + label->text()));
    }
    for (const QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->text().isEmpty())
            continue;
        // Room for the text inside the bevel, a few pixels each side.
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 6 <= button->width(),
                 qPrintable(button->objectName() + QLatin1String(": ") + button->text()));
    }
    for (const QGroupBox *box : window->findChildren<QGroupBox *>())
        QVERIFY2(box->fontMetrics().horizontalAdvance(box->title()) < box->width(),
                 qPrintable(box->objectName()));
}

void tst_WindowTexts::chartFontsAreProportional()
{
    QVERIFY(!QFontInfo(window->font()).fixedPitch());
    // What the chart draws with: the tick labels of its plot's axes and its captions (text items).
    auto *plot = child<LayerChart>("Chart")->findChild<QCustomPlot *>();
    QVERIFY(plot);
    int axes = 0;
    for (int i = 0; i < plot->axisRectCount(); ++i) {
        for (const QCPAxis *axis : plot->axisRect(i)->axes()) {
            ++axes;
            QVERIFY(!QFontInfo(axis->tickLabelFont()).fixedPitch());
        }
    }
    int captions = 0;
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (const auto *text = qobject_cast<QCPItemText *>(plot->item(i))) {
            ++captions;
            QVERIFY2(!QFontInfo(text->font()).fixedPitch(), qPrintable(text->text()));
        }
    }
    QVERIFY(axes > 0 && captions > 0);
}

QTEST_MAIN(tst_WindowTexts)
#include "tst_windowtexts.moc"
