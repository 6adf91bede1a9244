#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up, the neuron-type menus and the run buttons, as a user sees them: the window title after
# each choice, and the traces in the chart moving, standing still, going on and starting over.
# Usage: presets_and_run_control.sh <spikarium binary> <assets dir>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_require_tools
e2e_start_xvfb
e2e_start_app "$1" "$2" QT_QPA_PLATFORM=xcb

e2e_expect_title "Spikarium:  - Regular Spiking [RS]"
s="$E2E_TMP"
traces_drawn() {
    e2e_shot "$s/start.png"
    blue=$(e2e_count "$s/start.png" "$RG_PLOT" '#0000FF')
    red=$(e2e_count "$s/start.png" "$RG_PLOT" '#FF0000')
    green=$(e2e_count "$s/start.png" "$RG_PLOT" '#008000')
    [ "$blue" -gt 40 ] && [ "$red" -gt 40 ]
}
e2e_wait_for 5 "membrane (blue) and current (red) traces drawn after start-up" traces_drawn
echo "start-up: blue $blue, red $red, green $green pixels in the plot"
e2e_assert "recovery trace (green) hidden at start-up" test "$green" -eq 0

# Menus: File 0, Cortex 1, Thalamus 2, Other Groups 3, Help 4.
e2e_menu 1 2
e2e_expect_title "Spikarium:  - Chattering [CH] "
e2e_menu 2 1
e2e_expect_title "Spikarium:  - Reticular Thalamic Nucleus (RTN)"
e2e_menu 3 4
e2e_expect_title "Spikarium: - Olfactory Bulb is TBD"
e2e_menu 1 4
e2e_expect_title "Spikarium:  - Low-Threshold Spiking [LTS]"

# still <name>: two shots half a second apart show the same plot. A running sweep draws about
# 50 pixels of trace in that time, so only a stopped or paused run passes.
still() {
    e2e_shot "$s/$1-a.png"
    sleep 0.5
    e2e_shot "$s/$1-b.png"
    e2e_same "$s/$1-a.png" "$s/$1-b.png" "$RG_PLOT"
}

# Stop: the chart stands still.
sleep 0.8
e2e_click $PT_BTN_STOP
e2e_wait_for 5 "chart still after Stop" still stop

# The "Paused" button after Stop: the traces go on from where they stood, without clearing.
cp "$s/stop-b.png" "$s/stop2.png"
stopped=$(e2e_rightmost "$s/stop2.png" "$RG_PLOT" '#0000FF')
going_on() {
    e2e_shot "$s/goon.png"
    goon=$(e2e_rightmost "$s/goon.png" "$RG_PLOT" '#0000FF')
    [ "$goon" -gt $((stopped + 10)) ]
}
e2e_click $PT_BTN_RESUME
e2e_wait_for 5 "the membrane trace goes on to the right after Stop and the Paused button" going_on
echo "membrane trace ends at x $stopped when stopped, at $goon after going on"
e2e_assert "going on keeps what was drawn (no clearing)" \
    test "$(e2e_count "$s/goon.png" "$RG_PLOT" '#0000FF')" -ge "$(e2e_count "$s/stop2.png" "$RG_PLOT" '#0000FF')"

# ReStart clears the chart and starts again at time 0.
restarted() {
    e2e_shot "$s/restart.png"
    restart=$(e2e_rightmost "$s/restart.png" "$RG_PLOT" '#0000FF')
    [ "$restart" -lt $((62 + 30)) ]
}
e2e_click $PT_BTN_START
e2e_wait_for 3 "ReStart starts the sweep over" restarted
echo "membrane trace ends at x $restart right after ReStart"

# Pause: still again.
e2e_click $PT_BTN_RESUME
e2e_wait_for 5 "chart still after Pause" still pause
e2e_finish
