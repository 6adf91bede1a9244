#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Live performance of the real program: starts the built binary under a private X server, picks
# "Chattering [CH]" from the Cortex menu, rolls the status panel out, steps the time base to
# 3000 ms, restarts the run (Stop, ReStart) so that one sweep spans the whole measurement, and lets
# it run 20 s. Prints details, then as its last four lines:
#   tick_rate=     ticks delivered per second / 100 over the 20 s      (goal >= 0.99)
#   cpu_share=     the program's CPU time / wall time over the 20 s    (goal <= 0.03 of one core)
#   rss_growth=    resident memory at 20 s / at 5 s                    (goal <= 1.02)
#   first_tick_ms= from exec to the chart's first paint after the first tick
# The tick count comes from the program's SPIKARIUM_TICK_LOG hook (see src/app/WindowMain.cpp). The X
# server's own drawing work is not counted in cpu_share.
# Then, on the same X server and for as long, it runs the reference program (live_reference.cpp:
# a bare Qt window doing the three small repaints of a tick 100 times a second) and prints its CPU
# share and the simulator's as a multiple of it: on a shared virtual machine the share of the
# same work varies by half from run to run, the ratio much less.
# Usage: bench/live.sh [spikarium binary] [assets dir] [seconds]
# LIVE_REFERENCE=<binary> is the reference program (default: beside the built benchmarks; the run
# skips it when it is not there).
# LIVE_FOLDED=1 folds the status panel again before the run (to see what the readouts cost).
# LIVE_DRAG=1 then, still on the same run, opens the Analysis window (Ctrl+Shift+A on the main
# window) and drags the "d" bar back and forth for 10 s with the middle button (which grabs the
# thumb where it presses), pausing at each end long enough for the f–I curve to be recomputed, and
# prints one more line at the very end:
#   tick_rate_while_dragging=  ticks per second / 100 over the drag     (goal >= 0.99)
# LIVE_PARAMS=<parameter file> starts the program with that file instead of picking CH and
# stepping the time base (the file sets the type, time base and stimulus), and LIVE_WARMUP=<s>
# lets the run go that long after ReStart before the measurement starts; the check that one sweep
# spans the run is then left out. bench/live_family.sh uses both to compare a family's sweeps
# overlaid with none.
# LIVE_BOOK=1 switches to the book's model after CH is picked (the chart's context menu, "Model" >
# "Book (2007)", by keyboard), so that the run is the book's CH; bench/live_book.sh compares it
# with the program's.
# LIVE_ENV="VAR=value ..." adds environment variables for the program (to compare settings).
# LIVE_PROFILE=<file> records a profile of the program over the run with perf, by default with
# frame-pointer call graphs; LIVE_PERF_OPTS replaces those options (for example
# "--call-graph dwarf"). The recording itself costs CPU, so the run's figures are then not
# comparable.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/dev/src/app/spikarium}
assets=${2:-$here/../assets}
run_s=${3:-20}
source "$here/../tests/e2e/lib.sh"
e2e_require_tools

now_ms() { echo $(($(date +%s%N) / 1000000)); }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; } # utime + stime
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$APP_PID/status"; }
log_value() { sed -n "s/^$1=//p" "$ticklog"; }
clk_tck=$(getconf CLK_TCK)

e2e_start_xvfb
ticklog="$E2E_TMP/ticks.log"
exec_ms=$(now_ms)
params=${LIVE_PARAMS:-}
if [ -n "$params" ]; then
    E2E_APP_ARGS=("$(realpath "$params")")
fi
e2e_start_app "$bin" "$assets" QT_QPA_PLATFORM=xcb ${LIVE_ENV:-} SPIKARIUM_TICK_LOG="$ticklog"

if [ -z "$params" ]; then
    e2e_menu 1 2
    e2e_expect_title "Spikarium:  - Chattering [CH] "
fi
if [ "${LIVE_BOOK:-0}" = 1 ]; then
    # The context menu's last two entries are "Model" and "Results": Up twice reaches "Model",
    # Right opens it on "Program's model", Down is "Book (2007)".
    e2e_move $PT_CHART_MIDDLE
    sleep 0.05
    xdotool click 3
    sleep 0.3
    xdotool key Up Up Right
    sleep 0.2
    xdotool key Down Return
    sleep 0.3
fi
e2e_click $PT_ROLL_STRIP
sleep 0.4
e2e_geometry
if [ -z "$params" ]; then
    e2e_move $PT_SBT_RIGHT_ARROW
    xdotool click --delay 60 --repeat 25 1
    sleep 0.2
fi
if [ "${LIVE_FOLDED:-0}" = 1 ]; then # diagnostic: the readouts folded away during the run
    e2e_click $PT_ROLL_STRIP
    sleep 0.4
    e2e_geometry
fi
e2e_click $PT_BTN_STOP
sleep 0.1
e2e_click $PT_BTN_START
# Park the mouse on the window's own surface, where it raises no hint changes.
e2e_move 660 5
sleep 0.3
sleep "${LIVE_WARMUP:-0}"

# The run: samples at its start, at 5 s and at its end. Tick counts are taken from the log, which
# the program rewrites every second with the time of writing.
start_ms=$(now_ms)
cpu0=$(cpu_ticks)
if [ -n "${LIVE_PROFILE:-}" ]; then
    perf record -q -F 999 ${LIVE_PERF_OPTS:--g} -p "$APP_PID" -o "$LIVE_PROFILE" -- sleep "$run_s" >/dev/null 2>&1 &
fi
sleep 1.05
ticks_a=$(log_value ticks) at_a=$(log_value written_epoch_ms)
sleep $((5 - 1)).0
rss5=$(rss_kb)
sleep "$((run_s - 5))"
end_ms=$(now_ms)
cpu1=$(cpu_ticks)
rss20=$(rss_kb)
ticks_b=$(log_value ticks) at_b=$(log_value written_epoch_ms)
first_ms=$(log_value first_tick_epoch_ms)
e2e_assert "the program is still running" kill -0 "$APP_PID"

e2e_shot "$E2E_TMP/end.png"
blue=$(e2e_count "$E2E_TMP/end.png" "$RG_PLOT" '#0000FF')
# The sweep must span the whole run: at 100 ticks/s the trace ends about two thirds across.
right=$(e2e_rightmost "$E2E_TMP/end.png" "$RG_PLOT" '#0000FF')
if [ -z "$params" ]; then
    e2e_assert "one 3000 ms sweep spans the run (trace ends at x $right)" \
        test "$right" -gt $((62 + 413 * run_s * 100 / 3000 / 2)) -a "$right" -lt $((62 + 413 * (run_s * 100 + 200) / 3000))
fi
# A file's short sweeps draw less at any moment than the long sweep does.
e2e_assert "the membrane trace was drawn" test "$blue" -gt "$([ -n "$params" ] && echo 50 || echo 1000)"

drag_rate=
if [ "${LIVE_DRAG:-0}" = 1 ]; then
    e2e_click $PT_CHART_MIDDLE
    xdotool key ctrl+shift+a
    for i in $(seq 50); do
        xdotool search --onlyvisible --name '^Spikarium: Analysis$' >/dev/null 2>&1 && break
        sleep 0.1
    done
    xdotool search --onlyvisible --name '^Spikarium: Analysis$' >/dev/null 2>&1 \
        || e2e_fail "the Analysis window did not open"
    sleep 2 # its first f–I curve
    drag_y=371 drag_from=715 drag_to=795 # the "d" bar's groove, client coordinates
    sleep 1.05
    ticks_c=$(log_value ticks) at_c=$(log_value written_epoch_ms)
    e2e_shot "$E2E_TMP/before_drag.png"
    e2e_move $drag_from $drag_y
    xdotool mousedown 2
    drag_end=$(($(now_ms) + 10000))
    x=$drag_from step=4 turns=0
    while [ "$(now_ms)" -lt "$drag_end" ]; do
        x=$((x + step))
        if [ "$x" -ge "$drag_to" ] || [ "$x" -le "$drag_from" ]; then
            step=$((-step)) turns=$((turns + 1))
            sleep 0.6 # resting: the debounced recomputation starts
        fi
        e2e_move "$x" "$drag_y"
        sleep 0.03
    done
    xdotool mouseup 2
    sleep 1.05
    ticks_d=$(log_value ticks) at_d=$(log_value written_epoch_ms)
    e2e_assert "the program is still running after the drag" kill -0 "$APP_PID"
    e2e_shot "$E2E_TMP/after_drag.png"
    lbld_region=$(e2e_region "70x16+820+363") # the "d" bar's label
    changed=$(compare -metric AE "$E2E_TMP/before_drag.png[$lbld_region]" \
        "$E2E_TMP/after_drag.png[$lbld_region]" null: 2>&1 || true)
    e2e_assert "the drag moved the d bar (label pixels changed: $changed)" test "${changed%% *}" -gt 0
    drag_rate=$(awk -v tb="$ticks_d" -v ta="$ticks_c" -v wb="$at_d" -v wa="$at_c" \
        'BEGIN { printf "%.4f", (tb - ta) / ((wb - wa) / 1000) / 100 }')
    echo "drag: $turns turns of the d bar ($changed pixels of its label changed), $((ticks_d - ticks_c)) ticks in $((at_d - at_c)) ms"
fi

kill "$APP_PID" && wait "$APP_PID" 2>/dev/null || true
APP_PID=

reference=${LIVE_REFERENCE:-$here/../build/dev/bench/bench_live_reference}
ref_share=
if [ -x "$reference" ]; then
    "$reference" >/dev/null 2>&1 &
    REF_PID=$!
    sleep 2
    ref_c0=$(awk '{print $14 + $15}' "/proc/$REF_PID/stat")
    ref_s=$(now_ms)
    sleep "$run_s"
    ref_c1=$(awk '{print $14 + $15}' "/proc/$REF_PID/stat")
    ref_e=$(now_ms)
    kill "$REF_PID" && wait "$REF_PID" 2>/dev/null || true
    ref_share=$(awk -v c1="$ref_c1" -v c0="$ref_c0" -v hz="$clk_tck" -v e="$ref_e" -v s="$ref_s" \
        'BEGIN { printf "%.4f", ((c1 - c0) / hz) / ((e - s) / 1000) }')
fi

echo "binary: $bin"
timebase="3000 ms"
if [ -n "$params" ]; then
    echo "parameters: $params, measured from ${LIVE_WARMUP:-0} s after ReStart"
    timebase="as the file sets it"
fi
echo "run: Chattering [CH], T = $timebase, status panel $([ "${LIVE_FOLDED:-0}" = 1 ] && echo folded || echo rolled out), ${run_s} s from ReStart"
echo "ticks: $((ticks_b - ticks_a)) in $((at_b - at_a)) ms; CPU $(((cpu1 - cpu0) * 1000 / clk_tck)) ms in $((end_ms - start_ms)) ms"
echo "RSS: ${rss5} kB at 5 s, ${rss20} kB at ${run_s} s; membrane trace at the end: $blue pixels, up to x $right"
awk -v tb="$ticks_b" -v ta="$ticks_a" -v wb="$at_b" -v wa="$at_a" \
    -v c1="$cpu1" -v c0="$cpu0" -v hz="$clk_tck" -v e="$end_ms" -v s="$start_ms" \
    -v r5="$rss5" -v r20="$rss20" -v f="$first_ms" -v x="$exec_ms" -v ref="$ref_share" 'BEGIN {
        rate = (tb - ta) / ((wb - wa) / 1000) / 100
        cpu = ((c1 - c0) / hz) / ((e - s) / 1000)
        growth = r20 / r5
        if (ref != "")
            printf "reference (bare repaints, 100/s): cpu_share %.4f; the simulator spends %.2f times that\n",
                ref, (ref > 0 ? cpu / ref : 0)
        printf "goals: tick_rate %s, cpu_share %s, rss_growth %s\n",
            (rate >= 0.99 ? "met" : "MISSED"), (cpu <= 0.03 ? "met" : "MISSED"),
            (growth <= 1.02 ? "met" : "MISSED")
        printf "tick_rate=%.4f\ncpu_share=%.4f\nrss_growth=%.4f\nfirst_tick_ms=%d\n",
            rate, cpu, growth, f - x
    }'
if [ -n "$drag_rate" ]; then
    echo "tick_rate_while_dragging=$drag_rate"
fi
