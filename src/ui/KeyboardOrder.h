// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// The main window as keyboard users meet it.
//
// SetUpKeyboardOrder makes every control of the window that the mouse can work a Tab stop, in
// reading order: the menu bar, the chart, the current slider, the range slider, the run buttons,
// the roll-out's button, then the panel from top to bottom (the four switching readouts and the
// nine parameter bars). The controls are found by their object names; one that is missing is left
// out. Disabled controls and those of the rolled-in panel are passed over, as Tab always does.
//
// The menu bar is a stop of its own: reached with Tab or Shift+Tab it highlights its first menu,
// as Alt does (Left and Right move along the menus, Down, Enter or Space open one), and the next
// Tab or Shift+Tab leaves it for the neighbouring stop instead of walking along the menus.
// Reached with Alt it behaves as Qt's menu bars always do. Either way the title that has the
// keyboard carries the style's focus frame, which the style itself does not draw there. The
// parameter bars, which Qt's style draws without any focus indication, get the style's focus frame
// painted over them, and their arrow keys step as the bar reads: Right and Down up, Left and Up
// down (Qt's scroll bars would step Right down).
//
// The window opens with the focus on the chart, the first control of its client area.
void SetUpKeyboardOrder(QWidget *mainWindow);

// Moves window left so that the whole width of its frame lies in the available area of the
// screen it is on; a window wider than that area is aligned with its left edge. The vertical
// place is left as it is.
void KeepOnScreen(QWidget *window);
