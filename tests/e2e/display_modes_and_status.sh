#!/usr/bin/env bash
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
e2e_click $PT_ROLL_STRIP
sleep 0.4
e2e_geometry
echo "window width $folded folded, $WIN_W rolled out"
e2e_assert "rolling out widens the window by the status panel (212 px)" test "$WIN_W" -eq $((folded + 212))

# Recovery on: the green trace joins the blue and red ones.
e2e_click $PT_NL_RECOVERY
sleep 0.6
e2e_shot "$s/recovery.png"
green=$(e2e_count "$s/recovery.png" "$RG_PLOT" '#008000')
echo "recovery shown: green $green pixels"
e2e_assert "recovery trace (green) shown after a click on Recovery" test "$green" -gt 20

# Phase portrait: no time traces, a black trace inside the plotting area instead.
e2e_shot "$s/time.png"
black_time=$(e2e_count "$s/time.png" "$RG_PLOT" '#000000')
e2e_click $PT_NL_PHASE
sleep 0.8
e2e_shot "$s/phase.png"
blue=$(e2e_count "$s/phase.png" "$RG_PLOT" '#0000FF')
red=$(e2e_count "$s/phase.png" "$RG_PLOT" '#FF0000')
green=$(e2e_count "$s/phase.png" "$RG_PLOT" '#008000')
black=$(e2e_count "$s/phase.png" "$RG_PLOT" '#000000')
echo "phase portrait: blue $blue, red $red, green $green, black $black (time course had $black_time)"
e2e_assert "the time traces leave the chart in the phase portrait" test $((blue + red + green)) -eq 0
e2e_assert "the phase portrait (black) is drawn" test "$black" -gt $((black_time + 20))

# Back to the time course: blue, red and, whatever it was before, green.
e2e_click $PT_NL_PHASE
sleep 0.6
e2e_shot "$s/back.png"
blue=$(e2e_count "$s/back.png" "$RG_PLOT" '#0000FF')
green=$(e2e_count "$s/back.png" "$RG_PLOT" '#008000')
echo "time course again: blue $blue, green $green"
e2e_assert "membrane trace back after the phase portrait" test "$blue" -gt 20
e2e_assert "recovery trace shown on leaving the phase portrait" test "$green" -gt 20

# The status bar shows the long hint of the control under the mouse, and nothing over the chart.
status_under() { # status_under <x> <y> <file>
    e2e_move "$1" "$2"
    sleep 0.5
    e2e_shot "$3"
}
status_under $PT_CHART_MIDDLE "$s/hint-chart.png"
status_under $PT_BTN_STOP "$s/hint-stop.png"
status_under $PT_BTN_START "$s/hint-start.png"
status_under $PT_BTN_STOP "$s/hint-stop2.png"
dark_chart=$(e2e_dark "$s/hint-chart.png" "$RG_STATUS_TEXT")
dark_stop=$(e2e_dark "$s/hint-stop.png" "$RG_STATUS_TEXT")
dark_start=$(e2e_dark "$s/hint-start.png" "$RG_STATUS_TEXT")
echo "status bar text pixels: chart $dark_chart, Stop $dark_stop, Start $dark_start"
e2e_assert "no status text over the chart" test "$dark_chart" -eq 0
e2e_assert "status text over the Stop button" test "$dark_stop" -gt 50
# "Start/Restart simulation run" is longer than "Stop update".
e2e_assert "a longer status text over the Start button" test "$dark_start" -gt "$dark_stop"
e2e_assert "the same text again over the Stop button" \
    e2e_same "$s/hint-stop.png" "$s/hint-stop2.png" "$RG_STATUS_TEXT"

# Folding the roll-out again gives the window its width back.
e2e_click $PT_ROLL_STRIP
sleep 0.4
e2e_geometry
e2e_assert "folding narrows the window to its width before" test "$WIN_W" -eq "$folded"
e2e_finish
