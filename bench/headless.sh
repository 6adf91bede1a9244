#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Headless runs of the real program on one processor (taskset), each timed as a whole process by
# its CPU seconds (user + system, as the shell's time reports them), the best of RUNS runs (default 5; the machine is shared).
# Prints details, then:
#   batch_rows_per_second=       CSV rows of the program's RS (2,000,000 ticks to /dev/null) per
#                                CPU second
#   batch_rows_per_second_book=  the same with the book's RS (rows of doubles)
#   fi_ns_per_step=              --fi of the book's RS over 1000 ms sweeps: the CPU time of 5000
#                                currents minus that of 500, per model step (4500 x 4000 steps)
# Usage: bench/headless.sh [spikarium binary] [cpu]
# With OLD=<another spikarium binary> the same figures of that one follow, and their ratios.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/dev/src/app/spikarium}
cpu=${2:-0}
runs=${RUNS:-5}

# The least CPU seconds of the runs of a command.
cpu_seconds() {
    local best="" t times TIMEFORMAT='%3U %3S'
    times=$(mktemp)
    for ((i = 0; i < runs; ++i)); do
        { time taskset -c "$cpu" "$@" >/dev/null 2>&1; } 2>"$times"
        t=$(awk 'END { print $1 + $2 }' "$times")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$t
        fi
    done
    rm -f "$times"
    echo "$best"
}

figures() {
    local bin=$1 prefix=$2
    local rows rows_book fi_many fi_few
    rows=$(cpu_seconds "$bin" --type RS --ticks 2000000 --output /dev/null)
    rows_book=$(cpu_seconds "$bin" --model book --type RS --ticks 2000000 --output /dev/null)
    fi_many=$(cpu_seconds "$bin" --model book --type RS --time-base 1000 --fi 0:150:5000)
    fi_few=$(cpu_seconds "$bin" --model book --type RS --time-base 1000 --fi 0:150:500)
    echo "${prefix}cpu_seconds: rows $rows, book rows $rows_book, fi 5000 $fi_many, fi 500 $fi_few"
    awk -v p="$prefix" -v r="$rows" -v b="$rows_book" -v m="$fi_many" -v f="$fi_few" 'BEGIN {
        printf "%sbatch_rows_per_second=%.0f\n", p, 2000000 / r
        printf "%sbatch_rows_per_second_book=%.0f\n", p, 2000000 / b
        printf "%sfi_ns_per_step=%.2f\n", p, (m - f) * 1e9 / (4500 * 4000)
    }'
}

new=$(figures "$binary" "")
echo "$new"
if [ -n "${OLD:-}" ]; then
    old=$(figures "$OLD" "old_")
    echo "$old"
    value() { echo "$1" | sed -n "s/^$2=//p"; }
    awk -v n="$(value "$new" batch_rows_per_second)" -v o="$(value "$old" old_batch_rows_per_second)" \
        -v nb="$(value "$new" batch_rows_per_second_book)" \
        -v ob="$(value "$old" old_batch_rows_per_second_book)" \
        -v nf="$(value "$new" fi_ns_per_step)" -v of="$(value "$old" old_fi_ns_per_step)" 'BEGIN {
        printf "batch_rows_ratio=%.2f\nbatch_rows_ratio_book=%.2f\nfi_step_speedup=%.1f\n", n / o, nb / ob, of / nf
    }'
fi
