// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingReader.h"

#include <cstdint>
#include <functional>
#include <string>

// Runs a reader that calls into a library we cannot make safe against damaged files (libbiosig
// and HDF5 both crash on some, or ask for gigabytes a damaged header makes them believe in) in a
// child process, so that such a file costs the read, not the program or the machine. The child is
// bounded before the library is called: its address space may grow by ChildMemoryBytes plus
// ChildMemoryPerByte times the file's size (inputBytes), and it may spend ChildCpuSeconds of CPU
// time; a request beyond that fails inside the library, which ends in a refusal. Its standard
// output and error go to a pipe the parent reads, never to the terminal (or the batch mode's CSV):
// a crash's last line becomes part of the one-line message, the rest is dropped. The child sends
// its progress and then the result through another pipe; the parent rebuilds the RecordingFile
// from it. A child that crashes, runs out of time or says nothing for SilenceLimitMs fails the
// read with one line naming `library`; cancelling through progress kills the child.
//
// The child only runs `read` and leaves with _exit: no Qt, no handlers of the parent. Internal to
// src/io.
constexpr std::int64_t ChildMemoryBytes = std::int64_t(384) << 20;
constexpr std::int64_t ChildMemoryPerByte = 8;
constexpr int ChildCpuSeconds = 20;

RecordingReadResult
ReadIsolated(const std::function<RecordingReadResult(const RecordingProgress &)> &read,
             const RecordingProgress &progress, const std::string &library,
             std::int64_t inputBytes);

// The wire form of a read's result, for the child and the parent (and the tests).
std::string SerializeRecording(const RecordingFile &file);
std::optional<RecordingFile> DeserializeRecording(const std::string &bytes);
