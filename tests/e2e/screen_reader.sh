#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window as a screen reader meets it, over a real accessibility bus: a private X server, a
# private session bus with the AT-SPI bus launcher on it, and the program with Qt's AT-SPI bridge
# switched on. screen_reader.py reads the accessible tree as a screen reader would: the readouts'
# names and texts, how often a changing readout is announced, and the about box as a dialog.
# Skipped (exit 77) without Xvfb, D-Bus, the AT-SPI core or python3-pyatspi.
# Usage: screen_reader.sh <spikarium binary> <assets dir>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_require_tools
reader="$(dirname "$0")/screen_reader.py"
launcher=""
for l in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$l" ] && launcher=$l && break
done
[ -n "$launcher" ] || { echo "at-spi-bus-launcher not installed: skipped"; exit 77; }
command -v dbus-daemon >/dev/null || { echo "dbus-daemon not installed: skipped"; exit 77; }
command -v gdbus >/dev/null || { echo "gdbus not installed: skipped"; exit 77; }
# Debian's own Python, where python3-pyatspi installs.
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "python3-pyatspi not installed: skipped"; exit 77; }

e2e_start_xvfb
BUS_PID="" LAUNCHER_PID=""
a11y_cleanup() {
    set +e
    if [ -n "$APP_PID" ]; then kill "$APP_PID" 2>/dev/null; wait "$APP_PID" 2>/dev/null; APP_PID=""; fi
    if [ -n "$LAUNCHER_PID" ]; then kill "$LAUNCHER_PID" 2>/dev/null; wait "$LAUNCHER_PID" 2>/dev/null; fi
    if [ -n "$BUS_PID" ]; then kill "$BUS_PID" 2>/dev/null; wait "$BUS_PID" 2>/dev/null; fi
    e2e_cleanup
}
trap a11y_cleanup EXIT

# A session bus of our own, so that nothing of the machine's desktop session is touched.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$E2E_TMP/bus" 2>"$E2E_TMP/bus.log" &
BUS_PID=$!
for i in $(seq 100); do [ -s "$E2E_TMP/bus" ] && break; sleep 0.05; done
[ -s "$E2E_TMP/bus" ] || e2e_fail "the session bus did not start: $(cat "$E2E_TMP/bus.log")"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$E2E_TMP/bus")
unset AT_SPI_BUS_ADDRESS

# The accessibility bus, found by clients through org.a11y.Bus on the session bus.
"$launcher" --launch-immediately >"$E2E_TMP/launcher.log" 2>&1 &
LAUNCHER_PID=$!
a11y_bus_up() {
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.a11y.Bus.GetAddress >/dev/null 2>&1
}
e2e_wait_for 10 "the AT-SPI bus came up (see $E2E_TMP/launcher.log)" a11y_bus_up

e2e_start_app "$1" "$2" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
/usr/bin/python3 "$reader" readouts || e2e_fail "the readouts as a screen reader hears them"

# Help > About: the about box, a dialog to assistive technology.
e2e_menu 4 1
/usr/bin/python3 "$reader" about || e2e_fail "the about box as a screen reader meets it"
xdotool key Return # the about box's OK
sleep 0.3

# The chart's menu: Stimulus… and Features…, windows to a screen reader as well.
for entry in 1 2; do
    xdotool windowraise "$WID"
    e2e_move $PT_CHART_MIDDLE
    sleep 0.1
    xdotool click 3
    sleep 0.4
    for ((i = 0; i < entry; i++)); do xdotool key Down; done
    xdotool key Return
    sleep 0.5
done
/usr/bin/python3 "$reader" windows || e2e_fail "the chart menu's windows as a screen reader meets them"
e2e_finish
