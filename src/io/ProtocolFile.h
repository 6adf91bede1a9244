// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Protocol.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>

// Protocol files (".spikarium-protocol"): a stimulus kept to come back to, hand to the batch mode
// or share. A JSON document that people and scripts can also write by hand:
//
//   {
//     "format": "spikarium-protocol",
//     "version": 1,
//     "holding": 1,
//     "sweeps": 5,
//     "epochs": [
//       {"shape": "step", "start": 100, "duration": 500, "level": 0, "level_delta": 25},
//       {"shape": "sine", "start": "window", "duration": "window", "offset": "slider",
//        "amplitude": 20, "frequency_hz": 8, "phase_deg": 0}
//     ]
//   }
//
// Every epoch names its "shape" and gives "start" and "duration" (ms; "window" follows the
// current-on window) and the shape's fields (see Protocol.h); the current's fields may be
// "slider". Any numeric field may carry "<field>_delta", its change per family sweep. "holding"
// (pA, default 1) and "sweeps" (default 1) may be left out, and so may "phase_deg" and "base"
// (0) and "seed" (0). A waveform epoch gives "samples": [[s_ms, pA], ...] instead of a duration.
// Units: pA, ms, Hz, degrees.
//
// A parameter file carries the same object, without "format" and "version", under "protocol".

struct ProtocolFileResult
{
    std::optional<Protocol> protocol;
    QString error; // empty exactly when protocol holds one
};

// A waveform of 100,000 samples takes a few MB of text.
constexpr qint64 MaxProtocolFileBytes = 16 * 1024 * 1024;

// The protocol object's keys (holding, sweeps, epochs), validated completely. Errors name the
// epoch (from 1) and the key and say what is allowed.
ProtocolFileResult ProtocolFromJson(const QJsonObject &object);
// A protocol document: "format" and "version" first, then the object above. A parameter file
// whose "protocol" is given yields that protocol, so either kind of file can name a stimulus.
ProtocolFileResult ParseProtocol(const QByteArray &document);
// Reads and validates a file; errors begin with the quoted path. Size-limited as above.
ProtocolFileResult ReadProtocolFile(const QString &path);
// The same for a name as the file system holds it: bytes that need not be valid UTF-8.
ProtocolFileResult ReadProtocolFile(const std::string &path);

// A protocol file's document: keys in the order above, one line per epoch, bound fields as their
// strings, deltas only where not 0, numbers in their shortest round-trip form (a protocol written
// and read back is the same protocol, bit for bit), a trailing newline.
QByteArray FormatProtocol(const Protocol &protocol);
// The protocol as a JSON object's text for a parameter file's "protocol" key: its lines after the
// first indented by indent spaces, no trailing newline.
QByteArray FormatProtocolObject(const Protocol &protocol, int indent);

// The whole of a file read from outside, up to limit bytes; an error (with the quoted path) for
// a directory, an unreadable file or one past the limit. Pipes and devices are read up to the
// limit, so process substitution works and /dev/zero does not hang.
std::optional<QByteArray> ReadLimitedFile(const QString &path, qint64 limit, QString &error);
std::optional<QByteArray> ReadLimitedFile(const std::string &path, qint64 limit, QString &error);
