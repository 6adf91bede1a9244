// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TmkRangeSlider: a two-thumb slider that selects the sub-range [MinPosition, MaxPosition] of an
// integer range [Min, Max]. The Min thumb sits just before its value, the Max thumb just after
// its value, both hanging off a sunken ruler bar with tick marks.
//
// Painting model. The control composes its whole look in one off-screen image (the buffer):
// background, ruler with ticks, then both thumbs. A position change does not recompose: it puts
// back the pixels the thumb covered at its last place (kept in the thumb's Bkg), saves the pixels
// under the new place, draws the thumb there, and asks Qt to repaint only the union of the old and
// new thumb rectangles; paintEvent copies the dirty part of the buffer to the screen. Range,
// frequency, style and palette changes, resizes and EndLoading() recompose the buffer.
//
// With the keyboard focus the style's focus frame is drawn over the picture, never into the
// buffer, so the look without focus is exactly the composed one. The arrow keys move the thumbs
// (DoKeyDown).
//
// Colours come from the widget's QPalette (active group, whatever the widget's state): background
// Window, ruler face Midlight, dark bevel and tick outline Dark, light bevel Light, thumb face
// Button, tick fill black. Pure red (#ff0000) is the transparent key of the thumb images and is
// never shown.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>

class TmkThumbBitmap;

// Raised for an invalid range ("Min >= Max", "Max <= Min") and by a thumb drawn without a slider
// ("Slider not assigned to bitmap"). Carries only its message.
class EmkRangeSlider : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A thumb polygon in the thumb's own pixel coordinates, and its hotspot: the pixel that is placed
// on the ruler's centre line at the thumb's value.
struct TmkPointsArray
{
    QPoint Origin;
    QVector<QPoint> Points;
};

class TmkRangeSlider : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Min READ Min WRITE WriteMinProperty)
    Q_PROPERTY(int Max READ Max WRITE WriteMaxProperty)
    Q_PROPERTY(int MinPosition READ MinPosition WRITE WriteMinPositionProperty)
    Q_PROPERTY(int MaxPosition READ MaxPosition WRITE WriteMaxPositionProperty)
    Q_PROPERTY(int Frequency READ Frequency WRITE WriteFrequencyProperty)
    Q_PROPERTY(TmkOrientation Orientation READ Orientation WRITE WriteOrientationProperty)
    Q_PROPERTY(TmkTickStyle TickStyle READ TickStyle WRITE WriteTickStyleProperty)
    Q_PROPERTY(TmkThumbStyle ThumbStyle READ ThumbStyle WRITE WriteThumbStyleProperty)

public:
    enum TmkOrientation : quint8 { rsHorizontal, rsVertical };
    Q_ENUM(TmkOrientation)
    // How the thumb shapes are turned and mirrored; the ticks look the same for both.
    enum TmkTickStyle : quint8 { rsBottomRight, rsTopLeft };
    Q_ENUM(TmkTickStyle)
    enum TmkThumbStyle : quint8 { rsStandard, rsTriangle, rsCorner, rsArrow };
    Q_ENUM(TmkThumbStyle)

    // The OnGetRullerLength event as a callback. It is called whenever the ruler is measured
    // (construction excepted: style and orientation changes, resizes, full repaints, range and
    // frequency changes of a hidden control, EndLoading) with the ruler length in pixels of the
    // previous measurement; the handler may overwrite it to dictate the length, and the control
    // then resizes itself along its direction of travel to fit. A result below 30 is raised to 30.
    // An empty function lets the length follow the control's size. An exception thrown by the
    // handler reaches the caller of the setter that measured; during a paint or a resize it is
    // dropped (the paint then shows the background only).
    using TmkGetRullerLength = std::function<void(TmkRangeSlider *Sender, int &Value)>;

    // Range 0 to 10, positions 0 and 10, horizontal, rsBottomRight, rsStandard, automatic tick
    // step, 200 x 32 pixels, Qt::StrongFocus. No signal is emitted.
    explicit TmkRangeSlider(QWidget *parent = nullptr);
    ~TmkRangeSlider() override;

    int Min() const { return FMin; }
    int Max() const { return FMax; }
    int MinPosition() const { return FMinPosition; }
    int MaxPosition() const { return FMaxPosition; }
    // Tick step in value units; 0 picks the smallest of 1, 2, 5, 10, 20, 50 ... that keeps ticks
    // at least 5 pixels apart.
    int Frequency() const { return FFrequency; }
    TmkOrientation Orientation() const { return FOrientation; }
    TmkTickStyle TickStyle() const { return FTickStyle; }
    TmkThumbStyle ThumbStyle() const { return FThumbStyle; }

    // The ruler bar in client coordinates. Its x(), y(), width() and height() are the bar's; as
    // with any QRect, right() and bottom() are the last pixel inside, so the exclusive right and
    // bottom edges are x() + width() and y() + height() (for a new control (13, 6) to (187, 17)).
    QRect RullerRect() const { return FRullerRect; }
    // Length of the ruler bar in pixels along the direction of travel; always at least 1.
    int RullerLength() const { return FRullerLength; }
    // Pixels per value unit, as of the last ruler computation.
    double PixelsPerStep() const { return FPixelsPerStep; }

    // Offset in pixels from the ruler's start (RullerRect().x() when horizontal, y() when
    // vertical) of Value; exact halves round to the even neighbour. ValueToPix(Min()) is 0 and
    // ValueToPix(Max()) is RullerLength().
    int ValueToPix(int Value) const;
    // The value at offset Pix from the ruler's start, rounded the same way; not clamped, so
    // offsets outside the ruler give values outside [Min, Max] (saturated to the int range).
    int PixToValue(int Pix) const;

    // Setters. Min and Max throw EmkRangeSlider ("Min >= Max" / "Max <= Min") and change nothing
    // when the range would become empty; they keep both positions inside the new range without
    // emitting the position signals. Setting a position to its current value does nothing; any
    // other value is clamped (MinPosition to [Min, MaxPosition], MaxPosition to [MinPosition,
    // Max]) and emits its position signal, then OnChange. A negative Frequency is ignored.
    // Signal order: OnBeforeChange (Min and Max: after storing; positions: before storing),
    // then OnMinPosChange / OnMaxPosChange / OnMinChange / OnMaxChange, then OnChange.
    void SetMin(int Value);
    void SetMax(int Value);
    void SetMinPosition(int Value);
    void SetMaxPosition(int Value);
    void SetFrequency(int Value);
    // Outside loading, a change of orientation also swaps width and height (the minimum size of
    // the old orientation still applies to the swapped size).
    void SetOrientation(TmkOrientation Value);
    void SetTickStyle(TmkTickStyle Value);
    void SetThumbStyle(TmkThumbStyle Value);
    // Plain store; the new handler is first called at the next ruler computation (style change,
    // resize or repaint).
    void SetOnGetRullerLength(TmkGetRullerLength Handler);

    // Loading state, for the owner applying initial values. Between BeginLoading() and the
    // matching EndLoading() (calls nest):
    //  - SetMinPosition / SetMaxPosition store what they are given, unclamped, and emit nothing;
    //  - SetMin / SetMax still throw on an empty range, otherwise store without clamping the
    //    positions and emit nothing;
    //  - SetFrequency, SetTickStyle, SetThumbStyle run in full (signals included);
    //  - SetOrientation runs in full but does not swap width and height.
    // EndLoading() makes no final pass over the values (the stored positions stand as given); it
    // only recomputes the ruler and repaints.
    void BeginLoading();
    void EndLoading();
    bool IsLoading() const { return FLoading > 0; }

    // Scoped BeginLoading() / EndLoading().
    class LoadingScope
    {
    public:
        explicit LoadingScope(TmkRangeSlider *Slider)
            : FSlider(Slider)
        {
            FSlider->BeginLoading();
        }
        ~LoadingScope() { FSlider->EndLoading(); }
        LoadingScope(const LoadingScope &) = delete;
        LoadingScope &operator=(const LoadingScope &) = delete;

    private:
        TmkRangeSlider *FSlider;
    };

    // Acts as if Key (a Qt::Key) had been pressed with the given modifiers. The arrow keys step a
    // thumb by one value unit: Left/Down -1 and Up/Right +1 when horizontal, the opposite when
    // vertical (Min is at the top); Shift moves both thumbs (only if both stay in range), else
    // Ctrl the Max thumb, else the Min thumb. Every key, arrow or not, re-enables OnChange for
    // code changes. Returns true when the key was an arrow and was handled.
    bool DoKeyDown(int Key, Qt::KeyboardModifiers Shift);

    // The message of the last exception caught by a property write through QObject::setProperty,
    // or empty when the last such write succeeded. See WriteMinProperty.
    QString LastPropertyError() const { return FLastPropertyError; }

    // One tick mark: its value, its offset from the ruler's start (pixels, as ValueToPix) and
    // whether it is a major (long) tick.
    struct TmkTickMark
    {
        int Value;
        int Pix;
        bool Major;
        bool operator==(const TmkTickMark &Other) const
        {
            return Value == Other.Value && Pix == Other.Pix && Major == Other.Major;
        }
    };
    // The tick step in value units: Frequency(), or when that is 0 the automatic step for the
    // present ruler length and range.
    qint64 TickStep() const;
    // The ticks a full repaint draws, in increasing value: every multiple of TickStep() from the
    // last one at or before Min (after it for a negative Min) up to, not including, Max. Major
    // ticks fall on multiples of 10, 100 or 1000 for steps of 1-9, 10-99 and 100 or more.
    QVector<TmkTickMark> TickMarks() const;

    // The thumb images (for inspection; the control owns them).
    const TmkThumbBitmap *MinThumb() const { return FMinThumb.get(); }
    const TmkThumbBitmap *MaxThumb() const { return FMaxThumb.get(); }

    // The unscaled base polygon of a thumb style (rsStandard for anything else).
    static TmkPointsArray LoadThumbPoints(TmkThumbStyle Style);
    // Mirrors (negates X and reverses the point order), turns by QuarterTurns quarters (one
    // quarter is clockwise on screen), moves the polygon to non-negative coordinates and scales;
    // the origin follows every step but takes no part in the move's minimum.
    static TmkPointsArray TransformPoints(const TmkPointsArray &Source, bool Mirror, int Scale,
                                          int QuarterTurns);

    // The constructed size, 200 x 32 (32 x 200 when vertical), for layouts.
    QSize sizeHint() const override;

signals:
    void OnMinPosChange(int Value);
    void OnMaxPosChange(int Value);
    void OnMinChange(int Value);
    void OnMaxChange(int Value);
    void OnChange();
    void OnBeforeChange();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class TmkThumbBitmap;

    // Property writers used by QObject::setProperty: they run the setter and catch whatever it
    // throws, so no exception crosses Qt's meta-object code. A refused write leaves the control
    // exactly as before (the setters throw before changing anything) and its message is kept in
    // LastPropertyError(); setProperty itself still returns true. Direct C++ calls of the setters
    // throw as documented.
    void WriteMinProperty(int Value);
    void WriteMaxProperty(int Value);
    void WriteMinPositionProperty(int Value);
    void WriteMaxPositionProperty(int Value);
    void WriteFrequencyProperty(int Value);
    void WriteOrientationProperty(TmkOrientation Value);
    void WriteTickStyleProperty(TmkTickStyle Value);
    void WriteThumbStyleProperty(TmkThumbStyle Value);
    template<typename F> void GuardedPropertyWrite(F &&Write);

    void UpdateRuller();
    void UpdateThumbs();
    void RenderThumbs();
    void ClampPositions();
    void Refresh();
    void ComposeBuffer();
    void DrawRuller(QImage &Canvas);
    void DrawTicks(QImage &Ruller);
    qint64 AutoFrequency() const;
    void DrawMinThumb();
    void DrawMaxThumb();
    void MoveThumbs(int Which, int Delta);
    void UpdateAccessibleText();

    int FMaxPosition = 10;
    int FMinPosition = 0;
    int FMax = 10;
    int FMin = 0;
    TmkOrientation FOrientation = rsHorizontal;
    TmkTickStyle FTickStyle = rsBottomRight;
    int FFrequency = 0;
    TmkThumbStyle FThumbStyle = rsStandard;
    int FRullerWidth = 11;
    TmkGetRullerLength FOnGetRullerLength;
    bool FDragging = false;
    int FDragOffset = 0;
    TmkThumbBitmap *FDragThumb = nullptr;
    int FOldMinPos = 0;
    int FOldMaxPos = 0;
    bool FGenerateChangeEvent = true;
    int FScaleFactor = 3;
    std::unique_ptr<TmkThumbBitmap> FMinThumb;
    std::unique_ptr<TmkThumbBitmap> FMaxThumb;
    TmkPointsArray ThumbPoints;
    QRect FRullerRect;
    double FPixelsPerStep = 0.0;
    int FRullerLength = 0;

    int FLoading = 0;
    QImage FBuffer;
    bool FBufferValid = false;
    bool FInUpdateRuller = false;
    QString FLastPropertyError;
};

// The enumerations under their plain names, as the owner's code writes them.
using TmkOrientation = TmkRangeSlider::TmkOrientation;
using TmkTickStyle = TmkRangeSlider::TmkTickStyle;
using TmkThumbStyle = TmkRangeSlider::TmkThumbStyle;
inline constexpr TmkOrientation rsHorizontal = TmkRangeSlider::rsHorizontal;
inline constexpr TmkOrientation rsVertical = TmkRangeSlider::rsVertical;
inline constexpr TmkTickStyle rsBottomRight = TmkRangeSlider::rsBottomRight;
inline constexpr TmkTickStyle rsTopLeft = TmkRangeSlider::rsTopLeft;
inline constexpr TmkThumbStyle rsStandard = TmkRangeSlider::rsStandard;
inline constexpr TmkThumbStyle rsTriangle = TmkRangeSlider::rsTriangle;
inline constexpr TmkThumbStyle rsCorner = TmkRangeSlider::rsCorner;
inline constexpr TmkThumbStyle rsArrow = TmkRangeSlider::rsArrow;

// One thumb: its image with pure red as the transparent key, its hotspot, and the pixels it
// covers at its last place, so that a move can put them back.
class TmkThumbBitmap
{
public:
    TmkThumbBitmap();

    // The slider whose ruler rectangle places the thumb; not owned.
    void SetSlider(TmkRangeSlider *Slider) { FSlider = Slider; }
    TmkRangeSlider *Slider() const { return FSlider; }

    QPoint Origin() const { return FOrigin; }
    void SetOrigin(QPoint Value) { FOrigin = Value; }
    // The next Draw goes to a freshly composed canvas: it saves the background without putting
    // back an old one.
    void SetInitialDrawing(bool Value) { FInitialDrawing = Value; }

    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    // ARGB32 image; the red key pixels are fully transparent.
    const QImage &Image() const { return FImage; }
    // The (scaled, transformed) polygon the image was painted from.
    const TmkPointsArray &Shape() const { return FShape; }
    // Where the thumb was drawn last, in the canvas' coordinates; also its hit area.
    QRect BkgRect() const { return FBkgRect; }

    // Renders Shape in the given colours: face and bevel. Sets the image size and Origin.
    void Paint(const TmkPointsArray &Shape, QRgb Face, QRgb Highlight, QRgb Shadow);

    // Draws the thumb with its hotspot at offset Value along the slider's ruler, first putting
    // back what it covered at its last place (unless InitialDrawing) and saving what it is about
    // to cover. Returns the union of the old and new places (the area to show again). Throws
    // EmkRangeSlider "Slider not assigned to bitmap", before drawing, without a slider.
    QRect Draw(QImage &Canvas, int Value, TmkOrientation Orientation);

    // True when (X, Y) lies in BkgRect (the whole image, transparent corners included).
    bool MyPoint(int X, int Y) const;

private:
    QRect ThumbRect(int Value, TmkOrientation Orientation) const;
    void SaveBackground(const QImage &Canvas, int Value, TmkOrientation Orientation);

    TmkRangeSlider *FSlider = nullptr;
    QPoint FOrigin;
    QImage Bkg;
    QRect FBkgRect;
    bool FInitialDrawing = false;
    QImage FImage;
    TmkPointsArray FShape;
};
