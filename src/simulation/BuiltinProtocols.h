// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Protocol.h"

#include <optional>
#include <string>
#include <vector>

// The stimuli the Stimulus window offers ready-made, each a protocol of the classic experiments:
// the step of the sliders, a family of steps, a hyperpolarising pre-pulse, a ramp, a pulse pair,
// a pulse train, a sine, a chirp, noise on a step, and the book's thalamic rebound (TC, RTN).
// Wherever it makes sense the current follows the current slider and the epoch the current-on
// window, so the main window's controls keep working under them. Shared by the window, the batch
// mode and the tests.

// The names in the order the window lists them; the last, "Waveform from file…", stands for a
// waveform read from a CSV file and has no protocol of its own.
const std::vector<std::string> &BuiltinProtocolNames();
// The name of the entry that reads a waveform from a file.
const std::string &WaveformFromFileName();
// The protocol of a name; nullopt for an unknown name and for the waveform from a file.
std::optional<Protocol> BuiltinProtocol(const std::string &name);
