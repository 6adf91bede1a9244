// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>

// Cohen-Sutherland: clips the segment to the box; false when nothing of it is inside. Works on
// pixel coordinates that may be far outside the image, so that the rasteriser only ever sees small
// numbers. A clipped end is placed exactly on the box edge, which keeps its precision even when
// the other end lies 1e300 pixels away.
inline bool ClipSegment(double &x0, double &y0, double &x1, double &y1, double left, double top,
                        double right, double bottom)
{
    enum { Left = 1, Right = 2, Top = 4, Bottom = 8 };
    auto code = [&](double x, double y) {
        return (x < left        ? Left
                    : x > right ? Right
                                : 0)
            | (y < top          ? Top
                   : y > bottom ? Bottom
                                : 0);
    };
    // Inside by the codes is not always inside in value: with ends near 1e35 pixels the
    // intersection sums lose every digit. The callers convert to int, so the result is pinned to
    // the box.
    auto pinned = [&] {
        x0 = std::clamp(x0, left, right);
        x1 = std::clamp(x1, left, right);
        y0 = std::clamp(y0, top, bottom);
        y1 = std::clamp(y1, top, bottom);
        return true;
    };
    int c0 = code(x0, y0);
    int c1 = code(x1, y1);
    for (int round = 0; round < 8; ++round) {
        if (!(c0 | c1))
            return pinned();
        if (c0 & c1)
            return false;
        const int out = c0 ? c0 : c1;
        double x;
        double y;
        if (out & Left) {
            x = left;
            y = y0 + (y1 - y0) * ((left - x0) / (x1 - x0));
        } else if (out & Right) {
            x = right;
            y = y0 + (y1 - y0) * ((right - x0) / (x1 - x0));
        } else if (out & Top) {
            y = top;
            x = x0 + (x1 - x0) * ((top - y0) / (y1 - y0));
        } else {
            y = bottom;
            x = x0 + (x1 - x0) * ((bottom - y0) / (y1 - y0));
        }
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        if (out == c0) {
            x0 = x;
            y0 = y;
            c0 = code(x0, y0);
        } else {
            x1 = x;
            y1 = y;
            c1 = code(x1, y1);
        }
    }
    return !(c0 | c1) && pinned();
}
