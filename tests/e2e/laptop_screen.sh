#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A laptop's screen of 1280 x 800: the program started with a recording of a cell (as the desktop
# opens one), the recording taken in its chooser, then every window of the chart's menu opened:
# the main window and each of them must lie wholly inside the screen. With E2E_SHOTS set to a
# folder, a screenshot of the screen with each window is left there.
# Usage: laptop_screen.sh <spikarium binary> <assets dir>
set -euo pipefail
E2E_SCREEN=1280x800x24
source "$(dirname "$0")/lib.sh"
e2e_require_tools
e2e_start_xvfb
s="$E2E_TMP"
readonly SCREEN_W=1280 SCREEN_H=800

# Three sweeps of 600 ms at 2 kHz: -100, 0 and 100 pA from 100 to 400 ms, the cell firing every
# 100 ms, resting at -70 mV and lower with each sweep.
awk 'BEGIN {
    print "sweep,t_ms,v_mV,I_pA"
    for (s = 0; s < 3; s++)
        for (i = 0; i < 1200; i++) {
            t = i * 0.5
            printf "%d,%g,%d,%d\n", s, t, (i % 200 == 199 ? 25 : -70 - 5 * s),
                (t >= 100 && t < 400 ? -100 + 100 * s : 0)
        }
}' >"$s/cell.csv"

shot() {
    [ -n "${E2E_SHOTS:-}" ] || return 0
    mkdir -p "$E2E_SHOTS"
    import -display "$DISPLAY" -window root "$E2E_SHOTS/$1.png"
}

# on_screen <window id> <what>: the window's place and size within the screen.
on_screen() {
    local X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le $SCREEN_W ] \
        && [ $((Y + HEIGHT)) -le $SCREEN_H ] \
        || e2e_fail "$2 at ${X},${Y}, ${WIDTH} x ${HEIGHT}: not inside the screen"
    echo "$2: ${X},${Y}, ${WIDTH} x ${HEIGHT}"
}

# window_named <title>: the id of the visible window of that title, waiting up to 10 s.
window_named() {
    local id="" i
    for i in $(seq 50); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
        [ -n "$id" ] && break
        sleep 0.2
    done
    [ -n "$id" ] || e2e_fail "no window '$1'"
    echo "$id"
}

E2E_APP_ARGS=("$s/cell.csv")
e2e_start_app "$1" "$2" QT_QPA_PLATFORM=xcb
chooser=$(window_named "Spikarium: Open Recording")
on_screen "$chooser" "the recording's chooser"
xdotool windowfocus --sync "$chooser" 2>/dev/null || true
xdotool key Return
sleep 0.5
on_screen "$WID" "the main window"
shot main

# chart_window <entries down from the menu's top> <title>: opens that window from the chart's
# menu, checks it and brings the main window back to the front for the next.
chart_window() {
    local id i
    xdotool windowraise "$WID"
    sleep 0.2
    e2e_move $PT_CHART_MIDDLE
    sleep 0.1
    xdotool click 3
    sleep 0.4
    for ((i = 0; i < $1; i++)); do xdotool key Down; done
    xdotool key Return
    id=$(window_named "$2")
    sleep 1.5 # drawn, and placed for good
    on_screen "$id" "$2"
    shot "$3"
}
# The menu's entries from its top: Stimulus, Features, Analysis, Show Nullclines, Keep Sweep,
# Clear Kept Sweeps, Open Recording, Close Recording, Fit to Recording.
chart_window 3 "Spikarium: Analysis" analysis
# Down to the window's Recording section: the wheel over a group's title scrolls the window.
analysis=$(window_named "Spikarium: Analysis")
eval "$(xdotool getwindowgeometry --shell "$analysis" | sed 's/^/A_/')"
xdotool mousemove $((A_X + 12)) $((A_Y + 36))
for i in $(seq 30); do xdotool click 5; done
sleep 0.5
shot analysis-recording
chart_window 1 "Spikarium: Stimulus" stimulus
chart_window 2 "Spikarium: Features" features
chart_window 9 "Spikarium: Fit to Recording" fit
e2e_finish
