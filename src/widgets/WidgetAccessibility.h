// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Installs, once per process, the accessibility factory that gives NumberLabel and AnalogSlider
// a value text (the shown number with its unit). The widgets call it from their constructors.
void InstallWidgetAccessibility();
