// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's client area as laid out; the roll-out narrows and widens it at run time.
constexpr int DesignClientWidth = 897;
constexpr int DesignClientHeight = 413;
