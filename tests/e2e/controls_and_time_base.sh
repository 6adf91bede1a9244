#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The input window and the time base, as a user sets them: the range slider's arrow keys move the
# two teal cross-hairs that mark where the current switches on and off (plain arrows the start,
# Ctrl+arrows the end), and the time-base scroll bar, stepped up to 3000 ms with its arrow button,
# rewrites its label and puts the input window back to 10 ms inside each end of the longer sweep.
# Usage: controls_and_time_base.sh <spikarium binary> <assets dir>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_require_tools
e2e_start_xvfb
e2e_start_app "$1" "$2" QT_QPA_PLATFORM=xcb
s="$E2E_TMP"
plot_w=413 # plotting area width, pixels: sweep time 0 to T maps onto it

crosshairs() { # crosshairs <file>: the two cross-hair columns, "x1 x2"
    e2e_shot "$1"
    echo $(e2e_teal_lines "$1" "$RG_PLOT_FULL")
}
near() { # near <value> <expected> <tolerance>
    local d=$(($1 - $2))
    [ "${d#-}" -le "$3" ]
}

read -r c1 c2 < <(crosshairs "$s/start.png")
echo "cross-hairs at x $c1 and $c2 (input window 11 to 990 ms of 1000)"
e2e_assert "two cross-hairs at the input window's ends" test -n "$c1" -a -n "$c2"
e2e_assert "cross-hair 2 at 990 ms" near $((c2 - c1)) $(((990 - 11) * plot_w / 1000)) 2

# Focus the range slider with a click between its thumbs (which moves nothing), then the keys.
e2e_click $PT_RNG_INPUT
sleep 0.1
start_moved() {
    read -r m1 m2 < <(crosshairs "$s/min.png")
    [ -n "$m2" ] && near $((m1 - c1)) $((100 * plot_w / 1000)) 2 && [ "$m2" -eq "$c2" ]
}
xdotool key --delay 5 --repeat 100 Right
e2e_wait_for 15 "Right x 100 moves the start of the window by 100 ms, not its end" start_moved
echo "after 100 x Right: $m1 $m2"
end_moved() {
    read -r n1 n2 < <(crosshairs "$s/max.png")
    [ -n "$n2" ] && near $((c2 - n2)) $((200 * plot_w / 1000)) 2 && [ "$n1" -eq "$m1" ]
}
xdotool key --delay 5 --repeat 200 ctrl+Left
e2e_wait_for 15 "Ctrl+Left x 200 moves the end of the window by 200 ms, not its start" end_moved
echo "after 200 x Ctrl+Left: $n1 $n2"

# The time base: roll the status panel out and step the bar "T" from 1000 up to its end, 3000.
rolled_out() { e2e_geometry; [ "$WIN_W" -gt 800 ]; }
e2e_click $PT_ROLL_STRIP
e2e_wait_for 3 "the status panel rolls out" rolled_out
sleep 0.3
e2e_shot "$s/t1000.png"
e2e_move $PT_SBT_RIGHT_ARROW
xdotool click --delay 60 --repeat 25 1
time_base_3000() {
    read -r t1 t2 < <(crosshairs "$s/t3000.png")
    [ -n "$t2" ] && near $((t1 - 62)) $((11 * plot_w / 3000)) 2 \
        && near $((t2 - 62)) $((2990 * plot_w / 3000)) 2
}
e2e_wait_for 5 "T 3000 puts the window from 11 ms to 10 ms before the end of the sweep" time_base_3000
echo "T = 3000: cross-hairs at $t1 $t2"
e2e_assert "the time-base label changes" e2e_differ "$s/t1000.png" "$s/t3000.png" "$RG_LBL_T"
e2e_finish
