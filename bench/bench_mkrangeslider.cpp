// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of moving one thumb (restore, save, draw, repaint of the thumb's area) against a full
// repaint of the control (ruler, ticks, both thumbs, the whole area), and the cost of a mouse
// drag step, all on a shown control as in the main window. Prints times per operation and
// their ratios.

#include "MkRangeSlider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <cstdio>

namespace {

TmkRangeSlider *MakeSlider(QWidget *parent)
{
    auto *s = new TmkRangeSlider(parent);
    {
        TmkRangeSlider::LoadingScope loading(s);
        s->SetMin(1);
        s->SetMax(100);
        s->SetMinPosition(100);
        s->SetMaxPosition(100);
        s->SetFrequency(10);
        s->SetTickStyle(rsTopLeft);
        s->resize(468, 32);
    }
    s->SetMax(3000);
    s->SetMinPosition(11);
    s->SetMaxPosition(2990);
    return s;
}

template<typename F> double NanosPerOp(int n, F &&op)
{
    for (int i = 0; i < n / 10; ++i) // warm up
        op(i);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i)
        op(i);
    return double(t.nsecsElapsed()) / n;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    TmkRangeSlider *s = MakeSlider(&window);
    window.resize(468, 32);
    window.show();
    QCoreApplication::processEvents();

    const int n = 4000;
    const double move = NanosPerOp(n, [&](int i) {
        s->SetMinPosition(100 + (i % 2) * 400);
        QCoreApplication::processEvents();
    });
    // The buffer work alone: restore, save and draw; the repaints coalesce into one.
    const double moveBuffer = NanosPerOp(n, [&](int i) { s->SetMinPosition(100 + (i % 2) * 400); });
    QCoreApplication::processEvents();
    const double full = NanosPerOp(n, [&](int i) {
        s->SetFrequency(10 + (i % 2) * 10); // range/frequency/style changes repaint everything
        QCoreApplication::processEvents();
    });
    const QPoint grip = s->MinThumb()->BkgRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(grip), QPointF(grip), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &press);
    const double drag = NanosPerOp(n, [&](int i) {
        const QPointF at(grip.x() + (i % 200), grip.y());
        QMouseEvent ev(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(s, &ev);
        QCoreApplication::processEvents();
    });

    std::printf("thumb move + repaint of its area: %8.0f ns\n", move);
    std::printf("thumb move, buffer work only:     %8.0f ns\n", moveBuffer);
    std::printf("full repaint:                     %8.0f ns\n", full);
    std::printf("drag step + repaint:              %8.0f ns\n", drag);
    std::printf("ratio full repaint / thumb move:  %8.1f\n", full / move);
    std::printf("ratio full repaint / buffer work: %8.1f\n", full / moveBuffer);
    std::printf("ratio full repaint / drag step:   %8.1f\n", full / drag);
    return 0;
}
