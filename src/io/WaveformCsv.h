// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProtocolFile.h"

#include <QByteArray>
#include <QString>

// A current waveform from a CSV file (another program's recording, a script's output): the
// header line "t_ms,I_pA", then one row per sample, the time (ms, strictly increasing) and the
// current (pA). It becomes a protocol of one waveform epoch that starts at the first row's time,
// its samples shifted to start at 0; the holding current (1 pA) applies before and after it.
// Blank lines and a trailing carriage return are allowed; anything else is refused with one line
// naming the line of the file.

// The header's text.
extern const char WaveformCsvHeader[];

ProtocolFileResult ParseWaveformCsv(const QByteArray &text);
// Reads and parses a file, size-limited as protocol files are; errors begin with the quoted path.
ProtocolFileResult ReadWaveformCsv(const QString &path);
