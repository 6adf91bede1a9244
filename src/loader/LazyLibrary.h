// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The parts of the program that bring heavy libraries with them (the fit with pagmo, the binary
// readers of recordings with libbiosig and HDF5, the window with Qt's GUI) are shared objects of
// their own, loaded the first time a run needs them: a batch run that needs none of them starts
// without loading any (each costs the process milliseconds of relocations and static
// initialisers before its first step).
//
// The address of `symbol` in the program's part `part` (the file lib<part>.so in the folder of
// the program's own libraries, found from this library's own place, so the same in the build
// tree and where the package installs it), loading the part on the first call. nullptr, with
// error set to one line saying why, when the part cannot be loaded or lacks the symbol. A part
// once loaded stays loaded. Thread-safe. Call it before fork(): a child does not load libraries.
void *PartSymbol(const char *part, const char *symbol, std::string *error = nullptr);

// The folder of the program's own libraries.
std::string PartsFolder();
