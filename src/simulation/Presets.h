// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NeuronModel.h"

#include <array>
#include <cstdint>
#include <string_view>

// The neuron types the menus offer. Eight are modelled: loading one sets the current range and
// value, the whole parameter set, the time base and the phase-portrait axes. Five more are only
// named; choosing one changes the window caption and nothing else.
//
// Units: potentials in mV, currents in pA, time in ms. Parameter and current values are the
// floats nearest the decimals the types are published with; axis ranges are doubles.
struct NeuronPreset
{
    const char *code; // short code of the type, as in its menu text: "RS", "IB", ...
    const char *menuText; // the menu item's caption, "Regular Spiking [RS]"
    const char *caption; // the window caption it sets; exact, blanks included

    // Current range of the current slider and the value it is set to (the slider snaps it).
    float MaxCurrent;
    float MinCurrent;
    float SliderValue;

    // Model parameters, in the order a load writes them.
    float vpeak;
    float Cap;
    float Vr;
    float Vt;
    float k;
    float a;
    float b;
    float c;
    float d;
    std::int32_t T; // time base, ms
    std::int32_t tau; // step, ms

    // Phase-portrait axes: x is the membrane potential (mV), y the recovery variable (pA).
    double Scale4XLow;
    double Scale4XHigh;
    double Scale4YLow;
    double Scale4YHigh;
};

// The types in menu order: RS, IB, CH, FS, LTS, LS (Cortex), TC, RTN (Thalamus).
const std::array<NeuronPreset, 8> &NeuronPresets();

// The modelled type with this short code, compared case-insensitively ("rs", "Rtn"); nullptr for
// anything else, including the placeholder types.
const NeuronPreset *FindPreset(std::string_view code);

// A type that is named in the menus but not modelled.
struct PlaceholderType
{
    const char *menuText; // "Hippocampal [CA1]"
    const char *caption; // "Spikarium: - Hippocampal is TBD"
};

// In menu order: Hippocampal, Basal Ganglia, Brainstem, Entorhinal Cortex, Olfactory Bulb.
const std::array<PlaceholderType, 5> &PlaceholderTypes();

// Step 5 of loading a type: writes vpeak, Cap, Vr, Vt, k, a, b, c, d, then T and tau, in that
// order. It neither touches the rest state nor the running state; the panel's ResetModel follows.
void WritePresetParameters(NeuronModel &model, const NeuronPreset &preset);
