// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QCustomPlot;

// What the plots of the windows beyond the main window share: legends that cover no data, and a
// look closer with the mouse. The main chart has neither: it keeps its declared "no mouse action".
namespace PlotInteraction {

// Moves the plot's legend out of its plotting area into a row of its own above it, its entries
// side by side (a new line after `columns` of them).
void LegendAbove(QCustomPlot *plot, int columns = 2);

// The wheel zooms (about the pointer), a drag with the left button pans, a double-click returns
// to the ranges the program set. While the user looks closer, ranges the program sets (a refresh,
// new data) become the ones a double-click returns to, and the user's view stays.
void ZoomAndPan(QCustomPlot *plot);

// Whether the last press on the plot has moved far enough to be a drag, not a click.
bool Dragged(const QCustomPlot *plot);
// Whether the user's zoom or pan is in force (until a double-click).
bool Zoomed(const QCustomPlot *plot);

} // namespace PlotInteraction
