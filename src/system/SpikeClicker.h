// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Decides, once per tick, whether the spike click sounds. Kept apart from the audio output so
// that the decision can be checked without a sound device.

// Where a click goes. The window plays it on its click stream; tests count the calls.
class ClickPlayer
{
public:
    virtual ~ClickPlayer() = default;
    virtual void Play() = 0; // must return at once, without waiting for the sound
};

class SpikeClicker
{
public:
    explicit SpikeClicker(ClickPlayer &player);

    // V, Vt and c in mV. One click when the potential rises strictly above the threshold Vt; the
    // next one only after it has fallen strictly below the reset level c. With the sound switched
    // off nothing happens, and ClickFired keeps its value.
    void SpikeClick(bool soundChecked, float V, float Vt, float c);

    // True from a click until the potential falls below c. False at start.
    bool ClickFired = false;

private:
    ClickPlayer &player;
};
