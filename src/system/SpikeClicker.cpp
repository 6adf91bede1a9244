// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpikeClicker.h"

SpikeClicker::SpikeClicker(ClickPlayer &player)
    : player(player)
{ }

void SpikeClicker::SpikeClick(bool soundChecked, float V, float Vt, float c)
{
    if (!soundChecked)
        return;
    if (V > Vt && !ClickFired) {
        player.Play();
        ClickFired = true;
    }
    // Checked after the click on purpose: with c above Vt a potential between them clicks and
    // re-arms in the same tick, so the click repeats at the tick rate.
    if (ClickFired && V < c)
        ClickFired = false;
}
