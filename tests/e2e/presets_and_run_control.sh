#!/usr/bin/env bash
# Start-up, the neuron-type menus and the run buttons, as a user sees them: the window title after
# each choice, and the traces in the chart moving, standing still, going on and starting over.
# Usage: presets_and_run_control.sh <spikarium binary> <assets dir>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_require_tools
e2e_start_xvfb
e2e_start_app "$1" "$2" QT_QPA_PLATFORM=xcb

e2e_expect_title "Spikarium:  - Regular Spiking [RS]"
sleep 1
s="$E2E_TMP"
e2e_shot "$s/start.png"
blue=$(e2e_count "$s/start.png" "$RG_PLOT" '#0000FF')
red=$(e2e_count "$s/start.png" "$RG_PLOT" '#FF0000')
green=$(e2e_count "$s/start.png" "$RG_PLOT" '#008000')
echo "start-up: blue $blue, red $red, green $green pixels in the plot"
e2e_assert "membrane trace (blue) drawn at start-up" test "$blue" -gt 40
e2e_assert "current trace (red) drawn at start-up" test "$red" -gt 40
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

# Stop: the chart stands still.
sleep 0.8
e2e_click $PT_BTN_STOP
sleep 0.3
e2e_shot "$s/stop1.png"
sleep 0.6
e2e_shot "$s/stop2.png"
e2e_assert "chart still after Stop" e2e_same "$s/stop1.png" "$s/stop2.png" "$RG_PLOT"

# The "Paused" button after Stop: the traces go on from where they stood, without clearing.
e2e_click $PT_BTN_RESUME
sleep 0.6
e2e_shot "$s/goon.png"
e2e_assert "traces go on after Stop and the Paused button" \
    e2e_differ "$s/stop2.png" "$s/goon.png" "$RG_PLOT"
stopped=$(e2e_rightmost "$s/stop2.png" "$RG_PLOT" '#0000FF')
goon=$(e2e_rightmost "$s/goon.png" "$RG_PLOT" '#0000FF')
echo "membrane trace ends at x $stopped when stopped, at $goon after going on"
e2e_assert "the trace continues to the right, not from the start" test "$goon" -gt "$stopped"

# ReStart clears the chart and starts again at time 0.
e2e_click $PT_BTN_START
sleep 0.2
e2e_shot "$s/restart.png"
restart=$(e2e_rightmost "$s/restart.png" "$RG_PLOT" '#0000FF')
echo "membrane trace ends at x $restart right after ReStart"
e2e_assert "ReStart starts the sweep over" test "$restart" -lt "$goon"

# Pause: still again.
e2e_click $PT_BTN_RESUME
sleep 0.3
e2e_shot "$s/pause1.png"
sleep 0.5
e2e_shot "$s/pause2.png"
e2e_assert "chart still after Pause" e2e_same "$s/pause1.png" "$s/pause2.png" "$RG_PLOT"
e2e_finish
