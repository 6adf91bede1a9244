// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the program icon: a membrane-potential trace with three spikes over a dark rounded tile,
// with a small neuron in the corner. Written as a PNG with transparency.
//
//   make_icon <output.png> [size]      (size in pixels, 128 by default)
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The trace in a 100 x 100 design space: slow rise, sharp spike, reset, repeat.
QPainterPath trace()
{
    QPainterPath path;
    double x = 8, y = 70;
    path.moveTo(x, y);
    for (int spike = 0; spike < 3; ++spike) {
        const double rise = 20;
        path.cubicTo(x + rise * 0.4, y, x + rise * 0.7, y - 4, x + rise, y - 12);
        x += rise;
        path.lineTo(x + 2, 14); // the spike
        path.lineTo(x + 4.5, 78); // the reset below rest
        x += 4.5;
        y = 78;
        path.cubicTo(x + 2, 72, x + 4, 70, x + 6, 70);
        x += 6;
        y = 70;
    }
    path.lineTo(92, 70);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_icon <output.png> [size]\n");
        return 2;
    }
    const int size = argc == 3 ? std::atoi(argv[2]) : 128;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "make_icon: size must be 16 to 1024\n");
        return 2;
    }

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 100.0, size / 100.0);

    QLinearGradient tile(0, 0, 0, 100);
    tile.setColorAt(0, QColor(24, 52, 84));
    tile.setColorAt(1, QColor(10, 24, 44));
    p.setPen(QPen(QColor(192, 220, 192), 1.5));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(3, 3, 94, 94), 16, 16);

    // Faint grid, like the chart behind a sweep.
    p.setPen(QPen(QColor(255, 255, 255, 28), 0.6));
    for (int i = 1; i < 5; ++i) {
        p.drawLine(QLineF(8, 8 + i * 17, 92, 8 + i * 17));
        p.drawLine(QLineF(8 + i * 17, 8, 8 + i * 17, 92));
    }

    // The trace with a soft glow.
    const QPainterPath path = trace();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(120, 255, 140, 70), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(QColor(150, 255, 160), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);

    // A neuron: soma with a few dendrites, lower right.
    p.setPen(QPen(QColor(255, 200, 90), 1.8, Qt::SolidLine, Qt::RoundCap));
    const QPointF soma(80, 86);
    for (double angle : {200.0, 240.0, 290.0, 330.0}) {
        const double a = angle * std::acos(-1.0) / 180.0;
        p.drawLine(soma, soma + QPointF(10 * std::cos(a), 10 * std::sin(a)));
    }
    QRadialGradient glow(soma, 6);
    glow.setColorAt(0, QColor(255, 236, 170));
    glow.setColorAt(1, QColor(240, 160, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(soma, 5, 5);
    p.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
