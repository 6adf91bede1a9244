// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

// Where the program's windows open, so that all of each is on a laptop's screen (1280 x 800 with
// a panel), and where the user left them.
//
// A window in the program's care opens where it was last closed, at its last size (settings key
// "windows/<objectName>/geometry"), or, the first time, at its preferred size centred over the
// window that owns it; either way it is then moved (and if need be shrunk) just enough to lie
// wholly inside the screen's available area, its title bar included. Its minimum size fits
// 1280 x 720, so that whatever it holds must sit in a scroll area or in tabs. It is also
// announced to assistive technology as a window (a frame), with its title as its name.
namespace WindowPlacement {

// The smallest size any window in the program's care may be made: small enough for every screen
// of 1280 x 720 and up, large enough to use.
QSize MinimumSize();

// frame moved the least distance that puts it inside available; shrunk to available first
// where it is wider or taller. A valid frame inside available comes back unchanged.
QRect FitInto(const QRect &frame, const QRect &available);

// Takes window into the program's care (see above); call it once, from its constructor, with
// its objectName set. preferred is the size of its first opening.
void Manage(QWidget *window, const QSize &preferred);

// The main window: put at its declared place where it fits there, else moved just enough to fit
// (once more when the window manager's frame becomes known). Its size and place are not kept.
void PlaceAt(QWidget *window, const QPoint &declaredTopLeft);

// A widget for window's contents, inside a scroll area that fills window, for a window whose
// contents may be taller or wider than its screen. Lay the contents out on the returned widget.
QWidget *ScrolledContent(QWidget *window);
// The same for a QMainWindow's central widget: content inside a new scroll area.
QScrollArea *Scrolled(QWidget *content);

} // namespace WindowPlacement
