// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>

// The window was designed with Windows families ("MS Sans Serif", "Tahoma", "Arial",
// "Mathematica7Mono") that a Linux machine seldom has. Asked for a family it lacks, fontconfig
// substitutes whatever its configuration ranks first, and with only some font packages installed
// that can be a monospace face (on a machine with nothing but fonts-liberation even the generic
// sans-serif resolves to Liberation Mono), which widens every text and cuts the fixed ones.
//
// These functions ask for a family that is installed instead: the declared one when the machine
// has it, else a proportional face the layout was made with (Liberation Sans, metric-compatible,
// for Arial and Helvetica; DejaVu Sans, Debian's default sans, for the others; the package depends
// on both), else the machine's default sans-serif face or any installed proportional family when
// even those are missing. Pixel sizes and styles stay as declared.
namespace ProgramFonts {

// The installed family that stands for the declared one.
QString Family(const QString &declared);

// A font of the declared family (as resolved by Family), size in pixels and style.
QFont Pixel(const QString &declared, int pixels, bool bold = false, bool italic = false);

// The application's default font with its family replaced by Family(its family), for menus,
// dialogs and every widget that does not set a font of its own. Call once QApplication exists.
void ResolveApplicationFont();

} // namespace ProgramFonts
