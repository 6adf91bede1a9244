// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingReader.h"

#include <type_traits>

// The readers of the binary formats that need a library we load only for them (HDF5 for NWB,
// libbiosig for GDF, EDF and the rest; RecordingReader.h says what each reads). ReadRecording
// finds them by their C names (ReadersPart, NwbReaderSymbol, BiosigReaderSymbol) and runs them in
// a child process.
extern "C" {
RecordingReadResult SpikariumReadNwbRecording(const std::string &path,
                                              const RecordingProgress &progress);
RecordingReadResult SpikariumReadBiosigRecording(const std::string &path,
                                                 const RecordingProgress &progress);
}

static_assert(std::is_same_v<decltype(&SpikariumReadNwbRecording), BinaryReader>);
static_assert(std::is_same_v<decltype(&SpikariumReadBiosigRecording), BinaryReader>);
