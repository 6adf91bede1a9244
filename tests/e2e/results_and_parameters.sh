#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Keeping results as a user does it: the program started with a parameter file ("spikarium
# FILE.spikarium", as the desktop starts it), then from the chart's context menu through the file
# dialog the chart saved as PNG and PDF, the sweep exported and the settings saved; and a bad file
# on the command line, which shows its message while the window keeps its start-up state.
# Usage: results_and_parameters.sh <spikarium binary> <assets dir>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_require_tools
e2e_start_xvfb
s="$E2E_TMP"
mkdir -p "$s/home" "$s/out"
cat >"$s/ch.spikarium" <<'EOF'
{"format": "spikarium-parameters", "version": 1, "type": "CH",
 "time_base": 500, "window": [50, 450], "current": 400, "b": 2}
EOF

E2E_APP_ARGS=("$s/ch.spikarium")
e2e_start_app "$1" "$2" QT_QPA_PLATFORM=xcb HOME="$s/home"
e2e_expect_title "Spikarium:  - Chattering [CH] "

# chart_command <n> <file>: right-click in the chart, the submenu "Results" (the menu's last
# entry), its n-th entry counted from its end (Right highlights the submenu's first entry, and Up
# from there wraps around to the last), then the file's name in the dialog.
chart_command() {
    e2e_move $PT_CHART_MIDDLE
    sleep 0.1
    xdotool click 3
    sleep 0.4
    xdotool key Up
    xdotool key Right
    sleep 0.3
    local i
    for ((i = 0; i < $1; i++)); do xdotool key Up; done
    xdotool key Return
    sleep 0.8
    xdotool type --delay 5 "$2"
    xdotool key Return
}
# Results from its end: Save Parameters 1, Open Parameters 2, Export Sweep 3, Save Chart Image 4.
sleep 1
chart_command 4 "$s/out/chart.png"
e2e_wait_for 20 "chart saved as PNG" test -s "$s/out/chart.png"
chart_command 4 "$s/out/chart.pdf"
e2e_wait_for 20 "chart saved as PDF" test -s "$s/out/chart.pdf"
chart_command 3 "$s/out/sweep"
e2e_wait_for 20 "sweep exported" test -s "$s/out/sweep.csv"
chart_command 1 "$s/out/saved"
e2e_wait_for 20 "parameters saved" test -s "$s/out/saved.spikarium"

e2e_assert "PNG of the chart's size" \
    test "$(identify -format '%wx%h' "$s/out/chart.png")" = "553x316"
e2e_assert "a PDF" test "$(head -c 5 "$s/out/chart.pdf")" = "%PDF-"
e2e_assert "CSV with the spike column" \
    test "$(head -n 1 "$s/out/sweep.csv")" = "sweep,tick,t_ms,I_pA,v_mV,u_pA,spike"
# The file given on the command line is what the window runs.
for key in '"type": "CH"' '"b": 2' '"current": 400' '"time_base": 500' '"window": [50, 450]'; do
    e2e_assert "saved parameters hold $key" grep -qF "$key" "$s/out/saved.spikarium"
done
e2e_finish
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null || true

# A bad file: its message in a dialog, the window as it starts.
printf '{"format": "spikarium-parameters", "version": 1, "type": "RS", "Cap": 500}\n' >"$s/bad.spikarium"
E2E_APP_ARGS=("$s/bad.spikarium")
e2e_start_app "$1" "$2" QT_QPA_PLATFORM=xcb HOME="$s/home"
message_shown() { xdotool search --onlyvisible --name '^Open Parameters$' >/dev/null 2>&1; }
e2e_wait_for 20 "the bad file's message shown" message_shown
e2e_expect_title "Spikarium:  - Regular Spiking [RS]"
e2e_finish
