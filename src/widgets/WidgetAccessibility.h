// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Installs, once per process, the accessibility factory that gives NumberLabel and AnalogSlider
// a value text (the shown number with its unit). The widgets call it from their constructors.
void InstallWidgetAccessibility();

// A top-level QWidget with this dynamic property set to true is announced as a window (a frame),
// named after its title, rather than as a filler. QMainWindow and QDialog are announced so
// already.
inline constexpr char WindowRoleProperty[] = "spikariumWindow";
