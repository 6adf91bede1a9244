// SPDX-License-Identifier: GPL-3.0-or-later
#include "MkRangeSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The thumb images' transparent key; never a colour of the control's own.
constexpr QRgb KeyRed = 0xffff0000u;
constexpr QRgb Black = 0xff000000u;

// Thumbs never shrink the ruler below this, and the ruler never falls below one pixel, so the
// value/pixel mapping never divides by zero and the automatic tick step always terminates.
constexpr int MinOwnerRullerLength = 30;

int SaturateToInt(double Value)
{
    if (Value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (Value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(Value);
}

int SaturateToInt(qint64 Value)
{
    return static_cast<int>(std::clamp<qint64>(Value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

// Colours of the control's look, taken from its palette.
struct TmkColours
{
    QRgb Background; // control background
    QRgb Face3D; // ruler face
    QRgb Shadow; // dark bevel edges, ruler frame top/left, tick outline
    QRgb Highlight; // light bevel edges, ruler frame bottom/right
    QRgb ButtonFace; // thumb face
};

TmkColours ColoursOf(const QWidget &Widget)
{
    // Always the active group: the look does not change with activation or Enabled (the focus
    // only adds the style's focus frame over it).
    const QPalette &pal = Widget.palette();
    auto colour
        = [&pal](QPalette::ColorRole role) { return pal.color(QPalette::Active, role).rgb(); };
    return {colour(QPalette::Window), colour(QPalette::Midlight), colour(QPalette::Dark),
            colour(QPalette::Light), colour(QPalette::Button)};
}

// Copies every pixel of Source that is not the red key onto Target at (0, 0).
void DrawKeyed(QImage &Target, const QImage &Source)
{
    const int w = std::min(Target.width(), Source.width());
    const int h = std::min(Target.height(), Source.height());
    for (int y = 0; y < h; ++y) {
        const QRgb *src = reinterpret_cast<const QRgb *>(Source.constScanLine(y));
        QRgb *dst = reinterpret_cast<QRgb *>(Target.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (src[x] != KeyRed)
                dst[x] = src[x];
        }
    }
}

void PutPixel(QImage &Image, int X, int Y, QRgb Colour)
{
    if (X >= 0 && Y >= 0 && X < Image.width() && Y < Image.height())
        reinterpret_cast<QRgb *>(Image.scanLine(Y))[X] = Colour;
}

// A closed polygon outlined with a one-pixel pen (every vertex and every edge pixel included)
// and filled even-odd, both in Colour. Rasterised here rather than by QPainter so that the thumb
// images are exact and a mirrored shape gives the mirrored pixels.
void FillPolygon(QImage &Image, const QPolygon &Polygon, QRgb Colour)
{
    const int n = Polygon.size();
    if (n == 0)
        return;
    // Interior: the vertices are pixel centres, so a row is sampled at its own y and a pixel
    // is inside when its x lies between a pair of edge crossings, ends included. This keeps a
    // mirrored polygon's pixels mirrored.
    QVector<double> xs;
    for (int y = 0; y < Image.height(); ++y) {
        xs.clear();
        for (int i = 0; i < n; ++i) {
            const QPoint a = Polygon[i];
            const QPoint b = Polygon[(i + 1) % n];
            if ((a.y() <= y && y < b.y()) || (b.y() <= y && y < a.y()))
                xs.append(a.x() + double(y - a.y()) * (b.x() - a.x()) / double(b.y() - a.y()));
        }
        std::sort(xs.begin(), xs.end());
        for (int k = 0; k + 1 < xs.size(); k += 2) {
            const int from = static_cast<int>(std::ceil(xs[k]));
            const int to = static_cast<int>(std::floor(xs[k + 1]));
            for (int x = from; x <= to; ++x)
                PutPixel(Image, x, y, Colour);
        }
    }
    // Outline: Bresenham lines, both ends included.
    for (int i = 0; i < n; ++i) {
        int x0 = Polygon[i].x();
        int y0 = Polygon[i].y();
        const int x1 = Polygon[(i + 1) % n].x();
        const int y1 = Polygon[(i + 1) % n].y();
        const int dx = std::abs(x1 - x0);
        const int dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1;
        const int sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            PutPixel(Image, x0, y0, Colour);
            if (x0 == x1 && y0 == y1)
                break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
}

// An ellipse inscribed in Rect (right and bottom edges excluded): pen Outline, brush Fill.
void DrawEllipse(QPainter &Painter, const QRect &Rect)
{
    if (Rect.width() <= 0 || Rect.height() <= 0)
        return;
    // With a one-pixel pen, Qt's aliased ellipse covers one pixel more than its rectangle.
    Painter.drawEllipse(QRect(Rect.x(), Rect.y(), Rect.width() - 1, Rect.height() - 1));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TmkThumbBitmap

TmkThumbBitmap::TmkThumbBitmap() = default;

void TmkThumbBitmap::Paint(const TmkPointsArray &Shape, QRgb Face, QRgb Highlight, QRgb Shadow)
{
    int w = 0;
    int h = 0;
    for (const QPoint &pt : Shape.Points) {
        w = std::max(w, pt.x() + 1);
        h = std::max(h, pt.y() + 1);
    }
    FShape = Shape;
    FOrigin = Shape.Origin;
    if (w <= 0 || h <= 0) {
        FImage = QImage();
        return;
    }

    const QPolygon polygon(Shape.Points);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(KeyRed);
    FillPolygon(image, polygon, Face);

    // Each pass leaves a one-pixel strip: the polygon minus itself shifted, i.e. the edges that
    // face against the shift. Later passes win where strips meet.
    struct BevelPass
    {
        int Dx, Dy;
        QRgb Colour;
    };
    const BevelPass passes[]
        = {{0, 1, Highlight}, {1, 0, Highlight}, {0, -1, Shadow}, {-1, 0, Shadow}};
    QImage scratch(w, h, QImage::Format_RGB32);
    for (const BevelPass &pass : passes) {
        scratch.fill(KeyRed);
        FillPolygon(scratch, polygon, pass.Colour);
        FillPolygon(scratch, polygon.translated(pass.Dx, pass.Dy), KeyRed);
        DrawKeyed(image, scratch);
    }

    // Make the key transparent once, so that every later draw is a plain alpha blend.
    FImage = QImage(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const QRgb *src = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QRgb *dst = reinterpret_cast<QRgb *>(FImage.scanLine(y));
        for (int x = 0; x < w; ++x)
            dst[x] = src[x] == KeyRed ? 0u : (src[x] | 0xff000000u);
    }
}

QRect TmkThumbBitmap::ThumbRect(int Value, TmkOrientation Orientation) const
{
    const QRect r = FSlider->FRullerRect;
    const QPoint anchor = Orientation == rsHorizontal
        ? QPoint(r.x() + Value, r.y() + r.height() / 2)
        : QPoint(r.x() + r.width() / 2, r.y() + Value);
    return QRect(anchor - FOrigin, FImage.size());
}

void TmkThumbBitmap::SaveBackground(const QImage &Canvas, int Value, TmkOrientation Orientation)
{
    FBkgRect = ThumbRect(Value, Orientation);
    // Parts outside the canvas come back as zeros and are clipped again when restored.
    Bkg = Canvas.copy(FBkgRect);
}

QRect TmkThumbBitmap::Draw(QImage &Canvas, int Value, TmkOrientation Orientation)
{
    if (!FSlider)
        throw EmkRangeSlider("Slider not assigned to bitmap");

    QRect dirty;
    if (FInitialDrawing) {
        FInitialDrawing = false;
    } else if (!Bkg.isNull()) {
        dirty = FBkgRect;
        QPainter p(&Canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(FBkgRect.topLeft(), Bkg);
    }
    SaveBackground(Canvas, Value, Orientation);
    if (!FImage.isNull()) {
        QPainter p(&Canvas);
        p.drawImage(FBkgRect.topLeft(), FImage);
    }
    return dirty.united(FBkgRect);
}

bool TmkThumbBitmap::MyPoint(int X, int Y) const
{
    return FBkgRect.contains(X, Y);
}

// ---------------------------------------------------------------------------------------------
// TmkRangeSlider: construction, properties, metrics

TmkRangeSlider::TmkRangeSlider(QWidget *parent)
    : QWidget(parent)
    , FMinThumb(std::make_unique<TmkThumbBitmap>())
    , FMaxThumb(std::make_unique<TmkThumbBitmap>())
{
    // Every pixel comes from the buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    resize(200, 32);
    FMinThumb->SetSlider(this);
    FMaxThumb->SetSlider(this);
    UpdateThumbs();
    UpdateRuller();
    setAccessibleName(tr("Range slider"));
    UpdateAccessibleText();
}

TmkRangeSlider::~TmkRangeSlider() = default;

TmkPointsArray TmkRangeSlider::LoadThumbPoints(TmkThumbStyle Style)
{
    switch (Style) {
    case rsTriangle:
        return {QPoint(3, 3), {QPoint(3, 0), QPoint(3, 6), QPoint(0, 3)}};
    case rsCorner:
        return {QPoint(6, 3), {QPoint(0, 0), QPoint(6, 0), QPoint(6, 6)}};
    case rsArrow:
        return {QPoint(7, 4),
                {QPoint(0, 3), QPoint(3, 3), QPoint(3, 0), QPoint(7, 4), QPoint(3, 8), QPoint(3, 5),
                 QPoint(0, 5)}};
    case rsStandard:
    default:
        return {QPoint(3, 3), {QPoint(0, 0), QPoint(3, 0), QPoint(3, 7), QPoint(0, 4)}};
    }
}

TmkPointsArray TmkRangeSlider::TransformPoints(const TmkPointsArray &Source, bool Mirror, int Scale,
                                               int QuarterTurns)
{
    TmkPointsArray result = Source;
    if (Mirror) {
        result.Origin.setX(-result.Origin.x());
        for (QPoint &pt : result.Points)
            pt.setX(-pt.x());
        std::reverse(result.Points.begin(), result.Points.end());
    }

    static const int cosines[4] = {1, 0, -1, 0};
    static const int sines[4] = {0, -1, 0, 1};
    const int r = ((QuarterTurns % 4) + 4) % 4;
    const int c = cosines[r];
    const int s = sines[r];
    auto turn = [c, s](QPoint &pt) {
        const int x = pt.x();
        const int y = pt.y();
        pt = QPoint(c * x + s * y, -s * x + c * y);
    };
    turn(result.Origin);
    for (QPoint &pt : result.Points)
        turn(pt);

    int mx = 0;
    int my = 0;
    for (const QPoint &pt : std::as_const(result.Points)) {
        mx = std::min(mx, pt.x());
        my = std::min(my, pt.y());
    }
    const QPoint shift(mx, my);
    result.Origin = (result.Origin - shift) * Scale;
    for (QPoint &pt : result.Points)
        pt = (pt - shift) * Scale;
    return result;
}

void TmkRangeSlider::UpdateThumbs()
{
    ThumbPoints = LoadThumbPoints(FThumbStyle);
    RenderThumbs();
    if (FOrientation == rsHorizontal) {
        setMinimumWidth(50);
        setMinimumHeight(10);
    } else {
        setMinimumWidth(10);
        setMinimumHeight(50);
    }
}

void TmkRangeSlider::RenderThumbs()
{
    int turns = 0;
    bool minMirrored = false;
    if (FOrientation == rsHorizontal) {
        turns = FTickStyle == rsBottomRight ? 0 : 2;
        minMirrored = FTickStyle != rsBottomRight;
    } else {
        turns = FTickStyle == rsBottomRight ? 3 : 1;
        minMirrored = FTickStyle == rsBottomRight;
    }
    const TmkColours colours = ColoursOf(*this);
    FMinThumb->Paint(TransformPoints(ThumbPoints, minMirrored, FScaleFactor, turns),
                     colours.ButtonFace, colours.Highlight, colours.Shadow);
    FMaxThumb->Paint(TransformPoints(ThumbPoints, !minMirrored, FScaleFactor, turns),
                     colours.ButtonFace, colours.Highlight, colours.Shadow);
}

void TmkRangeSlider::UpdateRuller()
{
    // Resizing to an owner-dictated length comes back here through resizeEvent.
    if (FInUpdateRuller)
        return;
    struct Reentry
    {
        bool &Flag;
        explicit Reentry(bool &F)
            : Flag(F)
        {
            Flag = true;
        }
        ~Reentry() { Flag = false; }
    } reentry(FInUpdateRuller);

    const int thumbWidth = FMinThumb->Width();
    const int thumbHeight = FMinThumb->Height();
    if (FOnGetRullerLength) {
        int requested = FRullerLength;
        FOnGetRullerLength(this, requested);
        // Keep the resulting widget size within what Qt accepts.
        const int thumbs = 2 * std::max(thumbWidth, thumbHeight) + 6;
        FRullerLength = std::clamp(requested, MinOwnerRullerLength, QWIDGETSIZE_MAX - thumbs);
    } else {
        FRullerLength = 0;
    }

    const QPoint origin = FMinThumb->Origin();
    const int half = FRullerWidth / 2;
    if (FOrientation == rsHorizontal) {
        if (FRullerLength <= 0)
            FRullerLength = width() - 2 * thumbWidth - 6;
        else
            resize(2 * thumbWidth + FRullerLength + 6, height());
        FRullerLength = std::max(FRullerLength, 1);
        const int dx = thumbWidth + 3;
        const int dy = half < origin.y() ? origin.y() - half + 2 : 2;
        FRullerRect = QRect(dx, dy, FRullerLength, FRullerWidth);
    } else {
        if (FRullerLength <= 0)
            FRullerLength = height() - 2 * thumbHeight - 6;
        else
            resize(width(), 2 * thumbHeight + FRullerLength + 6);
        FRullerLength = std::max(FRullerLength, 1);
        const int dx = half < origin.x() ? origin.x() - half + 2 : 2;
        const int dy = thumbHeight + 3;
        FRullerRect = QRect(dx, dy, FRullerWidth, FRullerLength);
    }
    // The range may span more than an int: subtract in double.
    FPixelsPerStep = FRullerLength / (static_cast<double>(FMax) - static_cast<double>(FMin));
    FBufferValid = false;
}

int TmkRangeSlider::ValueToPix(int Value) const
{
    return SaturateToInt(
        std::nearbyint((static_cast<double>(Value) - static_cast<double>(FMin)) * FPixelsPerStep));
}

int TmkRangeSlider::PixToValue(int Pix) const
{
    return SaturateToInt(std::nearbyint(Pix / FPixelsPerStep) + static_cast<double>(FMin));
}

void TmkRangeSlider::ClampPositions()
{
    if (FMinPosition < FMin)
        FMinPosition = FMin;
    if (FMaxPosition < FMin)
        FMaxPosition = FMin;
    if (FMinPosition > FMax)
        FMinPosition = FMax;
    if (FMaxPosition > FMax)
        FMaxPosition = FMax;
}

void TmkRangeSlider::Refresh()
{
    FBufferValid = false;
    if (isVisible()) {
        update();
        repaint();
    }
    // Not painted now (hidden, or not yet exposed): the metrics must still follow the change,
    // because the owner's handlers may map values to pixels before the next paint.
    if (!FBufferValid)
        UpdateRuller();
}

void TmkRangeSlider::UpdateAccessibleText()
{
    setAccessibleDescription(tr("From %1 to %2 (range %3 to %4)")
                                 .arg(FMinPosition)
                                 .arg(FMaxPosition)
                                 .arg(FMin)
                                 .arg(FMax));
}

// ---------------------------------------------------------------------------------------------
// Setters

void TmkRangeSlider::SetMinPosition(int Value)
{
    if (Value == FMinPosition)
        return;
    if (IsLoading()) {
        FMinPosition = Value;
        UpdateAccessibleText();
        return;
    }
    emit OnBeforeChange();
    if (Value < FMin)
        FMinPosition = FMin;
    else if (Value > FMaxPosition)
        FMinPosition = FMaxPosition;
    else
        FMinPosition = Value;
    DrawMinThumb();
    UpdateAccessibleText();
    emit OnMinPosChange(FMinPosition);
    if (FGenerateChangeEvent)
        emit OnChange();
}

void TmkRangeSlider::SetMaxPosition(int Value)
{
    if (Value == FMaxPosition)
        return;
    if (IsLoading()) {
        FMaxPosition = Value;
        UpdateAccessibleText();
        return;
    }
    emit OnBeforeChange();
    if (Value < FMinPosition)
        FMaxPosition = FMinPosition;
    else if (Value > FMax)
        FMaxPosition = FMax;
    else
        FMaxPosition = Value;
    DrawMaxThumb();
    UpdateAccessibleText();
    emit OnMaxPosChange(FMaxPosition);
    if (FGenerateChangeEvent)
        emit OnChange();
}

void TmkRangeSlider::SetMin(int Value)
{
    if (Value >= FMax)
        throw EmkRangeSlider("Min >= Max");
    FMin = Value;
    UpdateAccessibleText();
    if (IsLoading())
        return;
    emit OnBeforeChange();
    ClampPositions();
    UpdateAccessibleText();
    Refresh();
    emit OnMinChange(FMin);
    if (FGenerateChangeEvent)
        emit OnChange();
}

void TmkRangeSlider::SetMax(int Value)
{
    if (Value <= FMin)
        throw EmkRangeSlider("Max <= Min");
    FMax = Value;
    UpdateAccessibleText();
    if (IsLoading())
        return;
    emit OnBeforeChange();
    ClampPositions();
    UpdateAccessibleText();
    Refresh();
    emit OnMaxChange(FMax);
    if (FGenerateChangeEvent)
        emit OnChange();
}

void TmkRangeSlider::SetFrequency(int Value)
{
    if (Value == FFrequency || Value < 0)
        return;
    emit OnBeforeChange();
    FFrequency = Value;
    Refresh();
}

void TmkRangeSlider::SetOrientation(TmkOrientation Value)
{
    if (Value == FOrientation)
        return;
    emit OnBeforeChange();
    FOrientation = Value;
    // Swapped while the old orientation's minimum size still applies.
    if (!IsLoading())
        resize(height(), width());
    UpdateThumbs();
    UpdateRuller();
    Refresh();
}

void TmkRangeSlider::SetTickStyle(TmkTickStyle Value)
{
    if (Value == FTickStyle)
        return;
    emit OnBeforeChange();
    FTickStyle = Value;
    UpdateThumbs();
    UpdateRuller();
    Refresh();
}

void TmkRangeSlider::SetThumbStyle(TmkThumbStyle Value)
{
    if (Value == FThumbStyle)
        return;
    emit OnBeforeChange();
    FThumbStyle = Value;
    UpdateThumbs();
    UpdateRuller();
    Refresh();
}

void TmkRangeSlider::SetOnGetRullerLength(TmkGetRullerLength Handler)
{
    FOnGetRullerLength = std::move(Handler);
}

void TmkRangeSlider::BeginLoading()
{
    ++FLoading;
}

void TmkRangeSlider::EndLoading()
{
    if (FLoading <= 0)
        return;
    if (--FLoading > 0)
        return;
    UpdateRuller();
    update();
}

template<typename F> void TmkRangeSlider::GuardedPropertyWrite(F &&Write)
{
    try {
        Write();
        FLastPropertyError.clear();
    } catch (const std::exception &e) {
        FLastPropertyError = QString::fromUtf8(e.what());
    } catch (...) {
        FLastPropertyError = QStringLiteral("Unknown error");
    }
}

void TmkRangeSlider::WriteMinProperty(int Value)
{
    GuardedPropertyWrite([&] { SetMin(Value); });
}

void TmkRangeSlider::WriteMaxProperty(int Value)
{
    GuardedPropertyWrite([&] { SetMax(Value); });
}

void TmkRangeSlider::WriteMinPositionProperty(int Value)
{
    GuardedPropertyWrite([&] { SetMinPosition(Value); });
}

void TmkRangeSlider::WriteMaxPositionProperty(int Value)
{
    GuardedPropertyWrite([&] { SetMaxPosition(Value); });
}

void TmkRangeSlider::WriteFrequencyProperty(int Value)
{
    GuardedPropertyWrite([&] { SetFrequency(Value); });
}

void TmkRangeSlider::WriteOrientationProperty(TmkOrientation Value)
{
    GuardedPropertyWrite([&] { SetOrientation(Value); });
}

void TmkRangeSlider::WriteTickStyleProperty(TmkTickStyle Value)
{
    GuardedPropertyWrite([&] { SetTickStyle(Value); });
}

void TmkRangeSlider::WriteThumbStyleProperty(TmkThumbStyle Value)
{
    GuardedPropertyWrite([&] { SetThumbStyle(Value); });
}

// ---------------------------------------------------------------------------------------------
// Painting

void TmkRangeSlider::ComposeBuffer()
{
    // The ruler first: an owner-dictated length may resize the control.
    UpdateRuller();
    FBufferValid = false;
    if (width() <= 0 || height() <= 0) {
        FBuffer = QImage();
        return;
    }
    if (FBuffer.size() != size())
        FBuffer = QImage(size(), QImage::Format_RGB32);
    FBuffer.fill(ColoursOf(*this).Background);
    DrawRuller(FBuffer);
    FMinThumb->SetInitialDrawing(true);
    FMinThumb->Draw(FBuffer, ValueToPix(FMinPosition) - 1, FOrientation);
    FMaxThumb->SetInitialDrawing(true);
    FMaxThumb->Draw(FBuffer, ValueToPix(FMaxPosition), FOrientation);
    FBufferValid = true;
}

void TmkRangeSlider::DrawRuller(QImage &Canvas)
{
    const bool horizontal = FOrientation == rsHorizontal;
    const int w = horizontal ? FRullerLength : FRullerWidth;
    const int h = horizontal ? FRullerWidth : FRullerLength;
    const TmkColours colours = ColoursOf(*this);

    QImage ruller(w, h, QImage::Format_RGB32);
    ruller.fill(colours.Face3D);
    {
        // Sunken frame: dark along the left and top, light along the right and bottom; the light
        // bottom row takes the bottom-left corner.
        QPainter p(&ruller);
        p.fillRect(QRect(0, 0, 1, h), QColor(colours.Shadow));
        p.fillRect(QRect(0, 0, w - 1, 1), QColor(colours.Shadow));
        p.fillRect(QRect(w - 1, 0, 1, h), QColor(colours.Highlight));
        p.fillRect(QRect(0, h - 1, w, 1), QColor(colours.Highlight));
    }
    DrawTicks(ruller);

    QPainter p(&Canvas);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(FRullerRect.topLeft(), ruller);
}

qint64 TmkRangeSlider::AutoFrequency() const
{
    // 64-bit: with a wide range the product passes 2^31 long before the 5-pixel spacing.
    const qint64 range = static_cast<qint64>(FMax) - static_cast<qint64>(FMin);
    const qint64 length = std::max(FRullerLength, 1);
    const qint64 factors[3] = {1, 2, 5};
    for (qint64 decade = 1;; decade *= 10) {
        for (qint64 factor : factors) {
            const qint64 step = factor * decade;
            if (length * step / range >= 5)
                return step;
        }
    }
}

qint64 TmkRangeSlider::TickStep() const
{
    return FFrequency > 0 ? FFrequency : AutoFrequency();
}

QVector<TmkRangeSlider::TmkTickMark> TmkRangeSlider::TickMarks() const
{
    const qint64 step = TickStep();
    const qint64 major = step >= 100 ? 1000 : (step >= 10 ? 100 : 10);
    // The remainder takes the sign of Min, so the first tick is at or before Min for Min >= 0
    // and after it for a negative Min.
    const qint64 first = static_cast<qint64>(FMin) - static_cast<qint64>(FMin) % step;
    QVector<TmkTickMark> marks;
    for (qint64 v = first; v < FMax; v += step) {
        const int value = static_cast<int>(v);
        marks.append({value, ValueToPix(value), v % major == 0});
    }
    return marks;
}

void TmkRangeSlider::DrawTicks(QImage &Ruller)
{
    const TmkColours colours = ColoursOf(*this);
    const int half = FRullerWidth / 2;
    const int majorLength = FRullerWidth - 4;
    const int t = half - majorLength / 2;
    const bool horizontal = FOrientation == rsHorizontal;

    QPainter p(&Ruller);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(colours.Shadow), 1));
    p.setBrush(QColor(Black));
    for (const TmkTickMark &mark : TickMarks()) {
        const int pix = mark.Pix;
        QRect box;
        if (mark.Major) {
            box = horizontal ? QRect(QPoint(pix - 1, t), QPoint(pix, t + majorLength - 1))
                             : QRect(QPoint(t, pix - 1), QPoint(t + majorLength - 1, pix));
        } else {
            box = horizontal ? QRect(QPoint(pix - 1, half - 1), QPoint(pix, half))
                             : QRect(QPoint(half - 1, pix - 1), QPoint(half, pix));
        }
        DrawEllipse(p, box);
    }
}

void TmkRangeSlider::DrawMinThumb()
{
    if (!FBufferValid) {
        update(); // the next paint composes everything anyway
        return;
    }
    update(FMinThumb->Draw(FBuffer, ValueToPix(FMinPosition) - 1, FOrientation));
}

void TmkRangeSlider::DrawMaxThumb()
{
    if (!FBufferValid) {
        update(); // the next paint composes everything anyway
        return;
    }
    update(FMaxThumb->Draw(FBuffer, ValueToPix(FMaxPosition), FOrientation));
}

QSize TmkRangeSlider::sizeHint() const
{
    return FOrientation == rsHorizontal ? QSize(200, 32) : QSize(32, 200);
}

void TmkRangeSlider::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    try {
        if (!FBufferValid || FBuffer.size() != size())
            ComposeBuffer();
    } catch (...) {
        // An owner's ruler-length handler threw; never let it reach the event loop.
        FBufferValid = false;
    }
    if (FBufferValid)
        p.drawImage(event->rect(), FBuffer, event->rect());
    else
        p.fillRect(event->rect(), QColor(ColoursOf(*this).Background));
    // Over the buffer at every paint, also of a thumb's rectangle alone, so that the frame stays
    // whole and the buffer itself never depends on the focus.
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        option.backgroundColor = QColor(ColoursOf(*this).Background);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void TmkRangeSlider::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FBufferValid = false;
    try {
        UpdateRuller();
    } catch (...) {
        // As in paintEvent: the owner's handler must not throw into Qt.
    }
}

void TmkRangeSlider::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        RenderThumbs();
        FBufferValid = false;
        update();
    }
}

// ---------------------------------------------------------------------------------------------
// Interaction

void TmkRangeSlider::mousePressEvent(QMouseEvent *event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;

    const QPoint pt = event->position().toPoint();
    if (FMinThumb->MyPoint(pt.x(), pt.y())) {
        FDragThumb = FMinThumb.get();
        FDragOffset = ValueToPix(FMinPosition);
    } else if (FMaxThumb->MyPoint(pt.x(), pt.y())) {
        FDragThumb = FMaxThumb.get();
        FDragOffset = ValueToPix(FMaxPosition);
    } else {
        FDragThumb = nullptr;
        return;
    }
    FDragOffset -= FOrientation == rsHorizontal ? pt.x() : pt.y();
    FDragging = true;
    FGenerateChangeEvent = false;
    FOldMinPos = FMinPosition;
    FOldMaxPos = FMaxPosition;
}

void TmkRangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!FDragging)
        return;
    const int m0 = FMinPosition;
    const int M0 = FMaxPosition;
    const QPoint pt = event->position().toPoint();
    const qint64 pix
        = static_cast<qint64>(FOrientation == rsHorizontal ? pt.x() : pt.y()) + FDragOffset;
    const int v = PixToValue(SaturateToInt(pix));
    const bool both = event->modifiers().testFlag(Qt::ShiftModifier);
    auto inRange = [this](qint64 x) { return x >= FMin && x <= FMax; };

    if (FDragThumb == FMinThumb.get()) {
        if (!both) {
            SetMinPosition(v);
        } else {
            // The pair keeps its width and stops at either end of the range.
            const qint64 w = static_cast<qint64>(M0) + (static_cast<qint64>(v) - m0);
            if (inRange(v) && inRange(w)) {
                SetMinPosition(v);
                SetMaxPosition(static_cast<int>(w));
            }
        }
    } else if (FDragThumb == FMaxThumb.get()) {
        if (!both) {
            SetMaxPosition(v);
        } else {
            const qint64 w = static_cast<qint64>(m0) + (static_cast<qint64>(v) - M0);
            if (inRange(v) && inRange(w)) {
                SetMaxPosition(v);
                SetMinPosition(static_cast<int>(w));
            }
        }
    }
}

void TmkRangeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Only the release that ends a drag reports it: a click beside the thumbs must not report
    // changes made meanwhile by code, and a drag that changed nothing must not leave OnChange
    // switched off for later code changes.
    if (!FDragging)
        return;
    FDragging = false;
    FGenerateChangeEvent = true;
    if (FMinPosition != FOldMinPos || FMaxPosition != FOldMaxPos)
        emit OnChange();
}

void TmkRangeSlider::keyPressEvent(QKeyEvent *event)
{
    if (DoKeyDown(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool TmkRangeSlider::DoKeyDown(int Key, Qt::KeyboardModifiers Shift)
{
    FGenerateChangeEvent = true;
    // Vertically Min is at the top, so Up must lower the value.
    const int d = FOrientation == rsHorizontal ? 1 : -1;
    int step = 0;
    switch (Key) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        step = -d;
        break;
    case Qt::Key_Up:
    case Qt::Key_Right:
        step = d;
        break;
    default:
        return false;
    }
    int which = 0;
    if (Shift.testFlag(Qt::ShiftModifier))
        which = 2;
    else if (Shift.testFlag(Qt::ControlModifier))
        which = 1;
    MoveThumbs(which, step);
    return true;
}

void TmkRangeSlider::MoveThumbs(int Which, int Delta)
{
    const qint64 newMin = static_cast<qint64>(FMinPosition) + Delta;
    const qint64 newMax = static_cast<qint64>(FMaxPosition) + Delta;
    switch (Which) {
    case 0:
        SetMinPosition(SaturateToInt(newMin));
        break;
    case 1:
        SetMaxPosition(SaturateToInt(newMax));
        break;
    case 2:
        if (newMin >= FMin && newMin <= FMax && newMax >= FMin && newMax <= FMax) {
            SetMinPosition(static_cast<int>(newMin));
            SetMaxPosition(static_cast<int>(newMax));
        }
        break;
    default:
        break;
    }
}
