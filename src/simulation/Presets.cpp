// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets.h"

#include "AsciiCase.h"

#include <cstddef>

namespace {

// clang-format off
const std::array<NeuronPreset, 8> Presets { {
    // code   menu text                            window caption
    //        Max    Min    slider  vpeak  Cap    Vr    Vt    k     a      b    c    d    T     tau  4X low/high  4Y low/high
    { "RS",  "Regular Spiking [RS]",              "Spikarium:  - Regular Spiking [RS]",
             100,   0,     65,     35,    100,   -60,  -40,  0.7f, 0.03f, -2,  -50, 100, 1000, 1,   -65, 40,     -60, 60 },
    { "IB",  "Intrinsically Bursting [IB]",       "Spikarium: - Intrinsically Bursting [IB]",
             800,   0,     550,    50,    150,   -75,  -45,  1.2f, 0.01f, 5,   -56, 130, 1000, 1,   -85, 10,     -10, 500 },
    { "CH",  "Chattering [CH]",                   "Spikarium:  - Chattering [CH] ",
             800,   0,     400,    35,    50,    -60,  -40,  1.5f, 0.03f, 1,   -40, 150, 1000, 1,   -75, 30,     -230, 1000 },
    { "FS",  "Fast Spiking [FS]",                 "Spikarium:  - Fast Spiking [FS]",
             450,   0,     100,    35,    100,   -55,  -40,  0.7f, 0.03f, -2,  -50, 100, 1000, 1,   -60, 45,     -10, 55 },
    { "LTS", "Low-Threshold Spiking [LTS]",       "Spikarium:  - Low-Threshold Spiking [LTS]",
             350,   0,     125,    50,    150,   -56,  -42,  1.0f, 0.01f, 8,   -56, 130, 1000, 1,   -65, 45,     -10, 350 },
    { "LS",  "Late Spiking [LS]",                 "Spikarium:  - LateSpiking [LS]",
             300,   50,    150,    35,    100,   -60,  -40,  0.7f, 0.03f, -2,  -50, 100, 1000, 1,   -65, 40,     -60, 60 },
    { "TC",  "Thalamacortical (TC)",              "Spikarium:  - Thalamocortical (TC) Relay",
             100,   -100,  65,     35,    200,   -60,  -50,  0.7f, 0.03f, 0,   -35, 100, 1000, 1,   -90, 45,     -250, 110 },
    { "RTN", "Reticular Thalamix Nucleus (RTN)",  "Spikarium:  - Reticular Thalamic Nucleus (RTN)",
             120,   -100,  11,     35,    100,   -60,  -40,  0.7f, 0.03f, 1,   -50, 100, 1000, 1,   -65, 40,     -60, 60 },
} };

// These entries carry only a menu text and a caption. They have no code and no parameters, so
// FindPreset cannot return one and there is nothing to write into a model.
const std::array<PlaceholderType, 5> Placeholders { {
    { "Hippocampal [CA1]", "Spikarium: - Hippocampal is TBD" },
    { "Basal Ganglia",     "Spikarium: - Basal Ganglia is TBD" },
    { "Brainstem [MesV]",  "Spikarium: - Brainstem is TBD" },
    { "Entorhinal Cortex", "Spikarium: - Entorhinal Cortex is TBD" },
    { "Olfactory Bulb",    "Spikarium: - Olfactory Bulb is TBD" },
} };
// clang-format on

} // namespace

const std::array<NeuronPreset, 8> &NeuronPresets()
{
    return Presets;
}

// Returns a pointer into the constant table, so it stays valid while the program runs and must not
// be freed. The whole code has to match apart from case: "rs" finds RS, while "R" gives nullptr.
const NeuronPreset *FindPreset(std::string_view code)
{
    for (const NeuronPreset &preset : Presets) {
        if (EqualsIgnoringCase(code, preset.code))
            return &preset;
    }
    return nullptr;
}

const std::array<PlaceholderType, 5> &PlaceholderTypes()
{
    return Placeholders;
}

// Replaces the whole set-up but none of the running state, so the rest state v keeps its old value
// until SetRestState is called. That matters because NeuronStep picks its gain by comparing Vt
// with v: in a fresh model v is 0, so RS with Vt = -40 would step with gain 7.0, whereas after
// SetRestState v is -60 and the gain is 0.7.
void WritePresetParameters(NeuronModel &model, const NeuronPreset &preset)
{
    // No BarId stands for vpeak, so WriteBarValue cannot change it and a preset's value survives
    // later moves of the nine bars.
    model.vpeak = preset.vpeak;
    model.Cap = preset.Cap;
    model.Vr = preset.Vr;
    model.Vt = preset.Vt;
    model.k = preset.k;
    model.a = preset.a;
    model.b = preset.b;
    model.c = preset.c;
    model.d = preset.d;
    // Copied without a clamp, so a preset's time base has to lie within the T bar's 100 to 3000
    // for the bar to show it unchanged; the 1000 in the table does.
    model.T = preset.T;
    model.tau = preset.tau;
}
