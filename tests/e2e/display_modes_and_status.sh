#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The status roll-out, the display switches and the status bar, as a user sees them: the folded
# roll-out opens and the window widens; a click on "Recovery" adds the green trace; a click on
# "Phase" replaces the time course by the black phase portrait and a second click brings the time
# course back with the recovery trace; the status bar follows the control under the mouse.
# Usage: display_modes_and_status.sh <spikarium binary> <assets dir>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_require_tools
e2e_start_xvfb
e2e_start_app "$1" "$2" QT_QPA_PLATFORM=xcb
s="$E2E_TMP"

# The roll-out starts folded: its button "S t a t u s" is the narrow strip at the right edge.
folded=$WIN_W
width_is() { e2e_geometry; [ "$WIN_W" -eq "$1" ]; }
e2e_click $PT_ROLL_STRIP
e2e_wait_for 3 "rolling out widens the window by the status panel (212 px)" width_is $((folded + 212))
echo "window width $folded folded, $WIN_W rolled out"

# Recovery on: the green trace joins the blue and red ones.
recovery_shown() {
    e2e_shot "$s/recovery.png"
    green=$(e2e_count "$s/recovery.png" "$RG_PLOT" '#008000')
    [ "$green" -gt 20 ]
}
e2e_click $PT_NL_RECOVERY
e2e_wait_for 5 "recovery trace (green) shown after a click on Recovery" recovery_shown
echo "recovery shown: green $green pixels"

# Phase portrait: no time traces, a black trace inside the plotting area instead.
e2e_shot "$s/time.png"
black_time=$(e2e_count "$s/time.png" "$RG_PLOT" '#000000')
phase_shown() {
    e2e_shot "$s/phase.png"
    blue=$(e2e_count "$s/phase.png" "$RG_PLOT" '#0000FF')
    red=$(e2e_count "$s/phase.png" "$RG_PLOT" '#FF0000')
    green=$(e2e_count "$s/phase.png" "$RG_PLOT" '#008000')
    black=$(e2e_count "$s/phase.png" "$RG_PLOT" '#000000')
    [ $((blue + red + green)) -eq 0 ] && [ "$black" -gt $((black_time + 20)) ]
}
e2e_click $PT_NL_PHASE
e2e_wait_for 5 "the phase portrait (black) replaces the time traces" phase_shown
echo "phase portrait: blue $blue, red $red, green $green, black $black (time course had $black_time)"

# Back to the time course: blue, red and, whatever it was before, green.
time_course_back() {
    e2e_shot "$s/back.png"
    blue=$(e2e_count "$s/back.png" "$RG_PLOT" '#0000FF')
    green=$(e2e_count "$s/back.png" "$RG_PLOT" '#008000')
    [ "$blue" -gt 20 ] && [ "$green" -gt 20 ]
}
e2e_click $PT_NL_PHASE
e2e_wait_for 5 "membrane and recovery traces shown on leaving the phase portrait" time_course_back
echo "time course again: blue $blue, green $green"

# The status bar shows the long hint of the control under the mouse, and nothing over the chart.
status_text() { # status_text <file> <condition on $dark>
    e2e_shot "$1"
    dark=$(e2e_dark "$1" "$RG_STATUS_TEXT")
    eval "$2"
}
e2e_move $PT_CHART_MIDDLE
e2e_wait_for 3 "no status text over the chart" status_text "$s/hint-chart.png" '[ $dark -eq 0 ]'
e2e_move $PT_BTN_STOP
e2e_wait_for 3 "status text over the Stop button" status_text "$s/hint-stop.png" '[ $dark -gt 50 ]'
dark_stop=$dark
# "Start/Restart simulation run" is longer than "Stop update".
e2e_move $PT_BTN_START
e2e_wait_for 3 "a longer status text over the Start button" \
    status_text "$s/hint-start.png" '[ $dark -gt $dark_stop ]'
dark_start=$dark
echo "status bar text pixels: Stop $dark_stop, Start $dark_start"
e2e_move $PT_BTN_STOP
same_as_before() { e2e_shot "$s/hint-stop2.png" && e2e_same "$s/hint-stop.png" "$s/hint-stop2.png" "$RG_STATUS_TEXT"; }
e2e_wait_for 3 "the same text again over the Stop button" same_as_before

# A highlighted menu item puts its long hint into the status bar; "Sound" (Help) has none.
xdotool mousemove $((WIN_X + 12)) $((WIN_Y + (WIN_H - CLIENT_HEIGHT) / 2))
sleep 0.05
xdotool click 1
sleep 0.2
xdotool key Right # Cortex, opened with "Regular Spiking [RS]" highlighted
e2e_wait_for 3 "the long hint of Regular Spiking [RS] in the status bar" \
    status_text "$s/hint-rs.png" '[ $dark -gt $dark_start ]'
dark_rs=$dark
xdotool key Right Right # Other Groups, with "Hippocampal [CA1]": "Complex spikes 8.4.1"
e2e_wait_for 3 "the long hint of Hippocampal [CA1] in the status bar" \
    status_text "$s/hint-ca1.png" '[ $dark -gt 50 -a $dark -lt $dark_rs ]'
xdotool key Right # Help, with "Sound" highlighted
e2e_wait_for 3 "an empty status bar while Sound is highlighted" \
    status_text "$s/hint-sound.png" '[ $dark -eq 0 ]'
xdotool key Escape Escape
echo "status bar text pixels: Regular Spiking [RS] highlighted $dark_rs, Sound highlighted 0"

# Folding the roll-out again gives the window its width back.
e2e_click $PT_ROLL_STRIP
e2e_wait_for 3 "folding narrows the window to its width before" width_is "$folded"
e2e_finish
