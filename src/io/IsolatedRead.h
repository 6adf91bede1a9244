// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingReader.h"

#include <functional>
#include <string>

// Runs a reader that calls into a library we cannot make safe against damaged files (libbiosig
// and HDF5 both crash on some) in a child process, so that a crash there costs the read, not the
// program. The child sends its progress and then the result through a pipe; the parent rebuilds
// the RecordingFile from it. A child that crashes, or says nothing for a minute, fails the read
// with one line naming `library`; cancelling through progress kills the child.
//
// The child only runs `read` and leaves with _exit: no Qt, no handlers of the parent. Internal to
// src/io.
RecordingReadResult
ReadIsolated(const std::function<RecordingReadResult(const RecordingProgress &)> &read,
             const RecordingProgress &progress, const std::string &library);

// The wire form of a read's result, for the child and the parent (and the tests).
std::string SerializeRecording(const RecordingFile &file);
std::optional<RecordingFile> DeserializeRecording(const std::string &bytes);
