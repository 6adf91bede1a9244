// SPDX-License-Identifier: GPL-3.0-or-later
// Range slider painting: the composed picture, the thumb placement for every style, the
// incremental thumb redraw and the colours taken from the palette.
//
// With SPIKARIUM_SCREENSHOT_DIR set, the test also writes the main window's configuration as
// rangeslider.png and rangeslider_dark.png (and 4x enlargements) into that folder.

#include "MkRangeSlider.h"
#include "tst_mkrangeslider_support.h"

#include <QDir>
#include <QPaintEvent>
#include <QTest>

namespace {

QRgb Role(const QWidget &w, QPalette::ColorRole role)
{
    return w.palette().color(QPalette::Active, role).rgb();
}

QImage Picture(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Every opaque pixel of the thumb's image is on the picture at the thumb's place.
bool ThumbShown(const QImage &picture, const TmkThumbBitmap &thumb, QString *where)
{
    const QImage &img = thumb.Image();
    const QPoint at = thumb.BkgRect().topLeft();
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qAlpha(c) == 0 || !picture.rect().contains(at + QPoint(x, y)))
                continue;
            if (picture.pixel(at + QPoint(x, y)) != (c | 0xff000000u)) {
                *where = QStringLiteral("thumb pixel %1,%2").arg(x).arg(y);
                return false;
            }
        }
    }
    return true;
}

QPalette DarkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::Button, QColor(0x3c, 0x3f, 0x41));
    p.setColor(QPalette::Light, QColor(0x6a, 0x6d, 0x70));
    p.setColor(QPalette::Midlight, QColor(0x45, 0x48, 0x4a));
    p.setColor(QPalette::Mid, QColor(0x24, 0x24, 0x24));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00));
    return p;
}

// Records the bounding rectangles of the slider's paint events.
class PaintRecorder : public QObject
{
public:
    using QObject::QObject;
    QList<QRect> Rects;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            Rects << static_cast<QPaintEvent *>(event)->region().boundingRect();
        return false;
    }
};

} // namespace

class tst_MkRangeSliderView : public QObject
{
    Q_OBJECT

private slots:
    void mainWindowPixels();
    void newControlLayout();
    void thumbPlacement_data();
    void thumbPlacement();
    void equalPositionsTouch();
    void incrementalRedraw();
    void incrementalRedrawArea();
    void fullRepaintDuringDrag();
    void hiddenControl();
    void thumbWithoutSlider();
    void palette();
    void screenshots();
};

void tst_MkRangeSliderView::mainWindowPixels()
{
    auto s = MakeMainWindowSlider();
    const QImage img = Picture(*s);
    QCOMPARE(img.size(), QSize(468, 32));
    const QRgb window = Role(*s, QPalette::Window);
    const QRgb face = Role(*s, QPalette::Midlight);
    const QRgb dark = Role(*s, QPalette::Dark);
    const QRgb light = Role(*s, QPalette::Light);
    QVERIFY(face != dark && face != light && window != dark);

    QCOMPARE(img.pixel(0, 0), window);
    QCOMPARE(img.pixel(200, 5), window);
    QCOMPARE(img.pixel(200, 25), window);
    // Ruler (13, 9) to (455, 20), its ends hidden under the thumbs: sunken frame, dark top,
    // light bottom.
    QCOMPARE(img.pixel(200, 9), dark);
    QCOMPARE(img.pixel(200, 19), light);
    QCOMPARE(img.pixel(200, 12), face);
    QCOMPARE(img.pixel(200, 8), window);
    QCOMPARE(img.pixel(200, 20), window);
    // The major tick at 100 (offset 44) covers columns 56 and 57, rows 11 to 17.
    for (int y = 11; y <= 17; ++y) {
        QCOMPARE(img.pixel(56, y), dark);
        QCOMPARE(img.pixel(57, y), dark);
    }
    QCOMPARE(img.pixel(56, 10), face);
    QCOMPARE(img.pixel(56, 18), face);
    QCOMPARE(img.pixel(55, 14), face);
    QCOMPARE(img.pixel(58, 14), face);
    // The minor tick at 50 (offset 22) is 2 x 2 on the centre rows 13 and 14.
    QCOMPARE(img.pixel(34, 13), dark);
    QCOMPARE(img.pixel(35, 14), dark);
    QCOMPARE(img.pixel(34, 12), face);
    QCOMPARE(img.pixel(34, 15), face);
    // Min thumb at 11 (offset 4): hotspot one pixel before, in the thumb's last column 16,
    // its dark right edge from row 2 to 23; nothing of it right of that column.
    for (int y = 2; y <= 23; ++y)
        QCOMPARE(img.pixel(16, y), dark);
    QCOMPARE(img.pixel(17, 5), window);
    QCOMPARE(img.pixel(7, 23), dark); // bottom edge
    QCOMPARE(img.pixel(6, 23), window);
    QCOMPARE(s->MinThumb()->BkgRect(), QRect(7, 2, 10, 22));
    // Max thumb at 990 (offset 438): its first column 451 is the light left edge.
    for (int y = 3; y <= 22; ++y)
        QCOMPARE(img.pixel(451, y), light);
    QCOMPARE(img.pixel(450, 5), window);
    QCOMPARE(img.pixel(460, 23), dark);
    QCOMPARE(img.pixel(461, 23), window);
    QCOMPARE(s->MaxThumb()->BkgRect(), QRect(451, 2, 10, 22));
    QString where;
    QVERIFY2(ThumbShown(img, *s->MinThumb(), &where), qPrintable(where));
    QVERIFY2(ThumbShown(img, *s->MaxThumb(), &where), qPrintable(where));
}

void tst_MkRangeSliderView::newControlLayout()
{
    TmkRangeSlider s;
    const QImage img = Picture(s);
    QCOMPARE(img.size(), QSize(200, 32));
    QCOMPARE(s.MinThumb()->BkgRect(), QRect(QPoint(3, 2), QPoint(12, 23)));
    QCOMPARE(s.MaxThumb()->BkgRect(), QRect(QPoint(187, 2), QPoint(196, 23)));
    const QRgb dark = Role(s, QPalette::Dark);
    const QRgb light = Role(s, QPalette::Light);
    const QRgb face = Role(s, QPalette::Midlight);
    const QRgb window = Role(s, QPalette::Window);
    // Ruler bitmap 174 x 11 at (13, 6): ticks at 1 to 9 (17.4 px apart), none at 10.
    QCOMPARE(img.pixel(13 + 17, 10), dark); // tick at 1: offset 17, columns 16 and 17
    QCOMPARE(img.pixel(13 + 16, 11), dark);
    QCOMPARE(img.pixel(13 + 157, 10), dark); // tick at 9: offset 157
    QCOMPARE(img.pixel(13 + 172, 10), face); // no tick at 10
    QCOMPARE(img.pixel(13 + 18, 10), face);
    // The frame: dark left and top, light right and bottom, the bottom-left corner light.
    QCOMPARE(img.pixel(13, 7), dark);
    QCOMPARE(img.pixel(100, 6), dark);
    QCOMPARE(img.pixel(185, 6), dark);
    QCOMPARE(img.pixel(186, 6), light);
    QCOMPARE(img.pixel(186, 16), light);
    QCOMPARE(img.pixel(13, 16), light);
    QCOMPARE(img.pixel(100, 16), light);
    QCOMPARE(img.pixel(100, 5), window);
    QCOMPARE(img.pixel(100, 17), window);
    QCOMPARE(img.pixel(187, 10), light); // the Max thumb's light left edge, on Max's pixel
    QCOMPARE(img.pixel(188, 10), Role(s, QPalette::Button));
}

void tst_MkRangeSliderView::thumbPlacement_data()
{
    QTest::addColumn<TmkOrientation>("orientation");
    QTest::addColumn<TmkTickStyle>("tickStyle");
    QTest::addColumn<TmkThumbStyle>("thumbStyle");

    const char *orientations[] = {"horizontal", "vertical"};
    const char *tickStyles[] = {"bottom-right", "top-left"};
    const char *thumbStyles[] = {"standard", "triangle", "corner", "arrow"};
    for (int o = 0; o < 2; ++o)
        for (int t = 0; t < 2; ++t)
            for (int th = 0; th < 4; ++th)
                QTest::addRow("%s %s %s", orientations[o], tickStyles[t], thumbStyles[th])
                    << TmkOrientation(o) << TmkTickStyle(t) << TmkThumbStyle(th);
}

void tst_MkRangeSliderView::thumbPlacement()
{
    QFETCH(TmkOrientation, orientation);
    QFETCH(TmkTickStyle, tickStyle);
    QFETCH(TmkThumbStyle, thumbStyle);

    TmkRangeSlider s;
    s.SetOrientation(orientation);
    s.SetTickStyle(tickStyle);
    s.SetThumbStyle(thumbStyle);
    s.resize(orientation == rsHorizontal ? QSize(300, 40) : QSize(40, 300));
    s.SetMax(50);
    s.SetMaxPosition(37);
    s.SetMinPosition(13);
    const QImage img = Picture(s);
    const QRect r = s.RullerRect();
    const bool h = orientation == rsHorizontal;
    const int along = h ? r.x() : r.y();
    const TmkThumbBitmap *mn = s.MinThumb();
    const TmkThumbBitmap *mx = s.MaxThumb();

    // Hotspots on the ruler's centre line; the Min thumb one pixel before its value.
    const QPoint minHot = mn->BkgRect().topLeft() + mn->Origin();
    const QPoint maxHot = mx->BkgRect().topLeft() + mx->Origin();
    if (h) {
        QCOMPARE(minHot, QPoint(along + s.ValueToPix(13) - 1, r.y() + r.height() / 2));
        QCOMPARE(maxHot, QPoint(along + s.ValueToPix(37), r.y() + r.height() / 2));
        QCOMPARE(mn->BkgRect().right(), minHot.x());
        QCOMPARE(mx->BkgRect().left(), maxHot.x());
    } else {
        QCOMPARE(minHot, QPoint(r.x() + r.width() / 2, along + s.ValueToPix(13) - 1));
        QCOMPARE(maxHot, QPoint(r.x() + r.width() / 2, along + s.ValueToPix(37)));
        QCOMPARE(mn->BkgRect().bottom(), minHot.y());
        QCOMPARE(mx->BkgRect().top(), maxHot.y());
    }
    QCOMPARE(mn->BkgRect().size(), QSize(mn->Width(), mn->Height()));
    QString where;
    QVERIFY2(ThumbShown(img, *mn, &where), qPrintable(where));
    QVERIFY2(ThumbShown(img, *mx, &where), qPrintable(where));
    // The ruler's frame corner is where the metrics say.
    QCOMPARE(img.pixel(r.topLeft() + QPoint(0, 1)), Role(s, QPalette::Dark));
    QCOMPARE(img.pixel(r.bottomRight()), Role(s, QPalette::Light));
}

void tst_MkRangeSliderView::equalPositionsTouch()
{
    TmkRangeSlider s;
    s.SetMinPosition(5);
    s.SetMaxPosition(5);
    Picture(s);
    const int valuePix = s.RullerRect().x() + s.ValueToPix(5);
    QCOMPARE(s.MinThumb()->BkgRect().right(), valuePix - 1);
    QCOMPARE(s.MaxThumb()->BkgRect().left(), valuePix);
    QVERIFY(!s.MinThumb()->BkgRect().intersects(s.MaxThumb()->BkgRect()));
}

void tst_MkRangeSliderView::incrementalRedraw()
{
    // After a series of moves drawn one thumb at a time, the picture equals a full repaint of
    // the final state: every old place was put back exactly.
    auto s = MakeMainWindowSlider();
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.get()));
    Picture(*s);
    const int moves[][2] = {{40, 990}, {40, 600},   {600, 600}, {1, 600},
                            {1, 1000}, {500, 1000}, {500, 501}, {300, 700}};
    for (const auto &m : moves) {
        s->SetMinPosition(m[0]);
        s->SetMaxPosition(m[1]);
    }
    const QImage incremental = Picture(*s);

    auto fresh = MakeMainWindowSlider();
    fresh->SetMinPosition(300);
    fresh->SetMaxPosition(700);
    QCOMPARE(incremental, Picture(*fresh));
}

void tst_MkRangeSliderView::incrementalRedrawArea()
{
    auto s = MakeMainWindowSlider();
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.get()));
    QCoreApplication::processEvents();
    PaintRecorder recorder;
    s->installEventFilter(&recorder);
    const QRect before = s->MinThumb()->BkgRect();
    s->SetMinPosition(200);
    const QRect after = s->MinThumb()->BkgRect();
    QVERIFY(!before.intersects(after));
    QTRY_VERIFY(!recorder.Rects.isEmpty());
    // Only the old and the new place of the moved thumb are painted again.
    for (const QRect &r : recorder.Rects)
        QVERIFY(before.united(after).contains(r));
    QCOMPARE(recorder.Rects.last(), before.united(after));
}

void tst_MkRangeSliderView::fullRepaintDuringDrag()
{
    auto s = MakeMainWindowSlider();
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.get()));
    const QPoint grip = s->MinThumb()->BkgRect().center();
    QTest::mousePress(s.get(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(s.get(), grip + QPoint(50, 0));
    const int during = s->MinPosition();
    QVERIFY(during > 11);
    s->repaint(); // a window exposure: only copies the picture
    s->SetFrequency(20); // a full repaint: both thumbs redrawn where they are now
    QString where;
    QVERIFY2(ThumbShown(Picture(*s), *s->MinThumb(), &where), qPrintable(where));
    QCOMPARE(s->MinThumb()->BkgRect().right(), 13 + s->ValueToPix(during) - 1);
    // The drag goes on from the newly saved backgrounds.
    QTest::mouseMove(s.get(), grip + QPoint(80, 0));
    QVERIFY(s->MinPosition() > during);
    QTest::mouseRelease(s.get(), Qt::LeftButton, {}, grip + QPoint(80, 0));

    auto fresh = MakeMainWindowSlider();
    fresh->SetFrequency(20);
    fresh->SetMinPosition(s->MinPosition());
    QCOMPARE(Picture(*s), Picture(*fresh));
}

void tst_MkRangeSliderView::hiddenControl()
{
    TmkRangeSlider s;
    PaintRecorder recorder;
    s.installEventFilter(&recorder);
    s.SetMax(100);
    s.SetFrequency(5);
    s.SetMinPosition(30);
    s.SetThumbStyle(rsArrow);
    QCoreApplication::processEvents();
    QVERIFY(recorder.Rects.isEmpty());
    // Metrics follow even while hidden.
    QCOMPARE(s.ValueToPix(100), s.RullerLength());
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    QString where;
    QVERIFY2(ThumbShown(Picture(s), *s.MinThumb(), &where), qPrintable(where));
}

void tst_MkRangeSliderView::thumbWithoutSlider()
{
    TmkThumbBitmap thumb;
    thumb.Paint(
        TmkRangeSlider::TransformPoints(TmkRangeSlider::LoadThumbPoints(rsStandard), false, 3, 0),
        0xffc0c0c0u, 0xffffffffu, 0xff808080u);
    QCOMPARE(thumb.Width(), 10);
    QImage canvas(40, 40, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    const QImage untouched = canvas;
    try {
        thumb.Draw(canvas, 5, rsHorizontal);
        QFAIL("no exception");
    } catch (const EmkRangeSlider &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Slider not assigned to bitmap"));
    }
    QCOMPARE(canvas, untouched);
    QVERIFY(!thumb.MyPoint(0, 0));
}

void tst_MkRangeSliderView::palette()
{
    auto s = MakeMainWindowSlider();
    Picture(*s);
    s->setPalette(DarkPalette());
    const QImage img = Picture(*s);
    QCOMPARE(img.pixel(0, 0), Role(*s, QPalette::Window));
    QCOMPARE(img.pixel(200, 12), Role(*s, QPalette::Midlight));
    QCOMPARE(img.pixel(200, 9), Role(*s, QPalette::Dark));
    QCOMPARE(img.pixel(200, 19), Role(*s, QPalette::Light));
    QCOMPARE(img.pixel(12, 12), Role(*s, QPalette::Button)); // Min thumb face
    QCOMPARE(img.pixel(16, 12), Role(*s, QPalette::Dark));
    QCOMPARE(img.pixel(451, 12), Role(*s, QPalette::Light));
    // A disabled control looks the same.
    s->setEnabled(false);
    QCOMPARE(Picture(*s), img);
    // The red key never shows.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            QVERIFY(img.pixel(x, y) != 0xffff0000u);
}

void tst_MkRangeSliderView::screenshots()
{
    const QString dir = qEnvironmentVariable("SPIKARIUM_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("SPIKARIUM_SCREENSHOT_DIR not set");
    auto s = MakeMainWindowSlider();
    for (bool dark : {false, true}) {
        if (dark)
            s->setPalette(DarkPalette());
        const QImage img = Picture(*s);
        const QString name
            = dark ? QStringLiteral("rangeslider_dark") : QStringLiteral("rangeslider");
        QVERIFY(img.save(QDir(dir).filePath(name + ".png")));
        // Pixel-exact enlargement, for looking at the bevels and ticks.
        QVERIFY(img.scaled(img.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .save(QDir(dir).filePath(name + "_x4.png")));
    }
}

QTEST_MAIN(tst_MkRangeSliderView)
#include "tst_mkrangeslider_view.moc"
