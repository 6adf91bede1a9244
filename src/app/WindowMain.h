// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <type_traits>

// The window mode's entry point: the part spikarium_window, found by its C name. Takes main's
// arguments (QApplication reads Qt's own options from them) and returns the program's exit code.
using WindowEntry = int (*)(int argc, char *argv[]);
inline constexpr const char *WindowPart = "spikarium_window";
inline constexpr const char *WindowSymbol = "SpikariumWindowMain";

extern "C" int SpikariumWindowMain(int argc, char *argv[]);
static_assert(std::is_same_v<decltype(&SpikariumWindowMain), WindowEntry>);
