#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Headless runs of the real program on one processor (taskset), each timed as a whole process by
# its CPU seconds (user + system, as the shell's time reports them), the best of RUNS runs
# (default 5; the machine is shared). With OLD the two binaries run in turns, run by run, so that
# both meet the same load.
# Prints details, then:
#   batch_rows_per_second=       CSV rows of the program's RS (2,000,000 ticks to /dev/null) per
#                                CPU second
#   batch_rows_per_second_book=  the same with the book's RS (rows of doubles)
#   batch_ns_per_row=            the CPU time of a row at the margin: 2,000,000 ticks of the
#                                program's RS minus 200,000, per row (1,800,000), so without the
#                                process's start-up
#   batch_ns_per_row_book=       the same with the book's RS
#   fi_ns_per_step=              --fi of the book's RS over 1000 ms sweeps: the CPU time of 5000
#                                currents minus that of 500, per model step (4500 x 4000 steps)
# Usage: bench/headless.sh [spikarium binary] [cpu]
# With OLD=<another spikarium binary> the same figures of that one follow, and their ratios
# (batch_row_speedup=: OLD's batch_ns_per_row over this binary's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/dev/src/app/spikarium}
cpu=${2:-0}
runs=${RUNS:-5}

# The CPU seconds of one run of a command.
one_run() {
    local times TIMEFORMAT='%3U %3S'
    times=$(mktemp)
    { time taskset -c "$cpu" "$@" >/dev/null 2>&1; } 2>"$times"
    awk 'END { print $1 + $2 }' "$times"
    rm -f "$times"
}

# The lesser of a best so far (empty: none yet) and a new time.
least() {
    awk -v a="$2" -v b="$1" 'BEGIN { print (b == "" || a < b) ? a : b }'
}

# The runs of each case, the binary's and OLD's in turns, so that on a shared machine both see the
# same load; the least CPU seconds of each.
cases=(rows rows_book rows_few rows_book_few fi_many fi_few)
case_args() {
    case $1 in
    rows) echo "--type RS --ticks 2000000 --output /dev/null" ;;
    rows_book) echo "--model book --type RS --ticks 2000000 --output /dev/null" ;;
    rows_few) echo "--type RS --ticks 200000 --output /dev/null" ;;
    rows_book_few) echo "--model book --type RS --ticks 200000 --output /dev/null" ;;
    fi_many) echo "--model book --type RS --time-base 1000 --fi 0:150:5000" ;;
    fi_few) echo "--model book --type RS --time-base 1000 --fi 0:150:500" ;;
    esac
}
declare -A best_new best_old
for ((i = 0; i < runs; ++i)); do
    for c in "${cases[@]}"; do
        read -r -a args <<<"$(case_args "$c")"
        best_new[$c]=$(least "${best_new[$c]:-}" "$(one_run "$binary" "${args[@]}")")
        if [ -n "${OLD:-}" ]; then
            best_old[$c]=$(least "${best_old[$c]:-}" "$(one_run "$OLD" "${args[@]}")")
        fi
    done
done

# The figures from the least times of one binary.
figures() {
    local prefix=$1 rows=$2 rows_book=$3 fi_many=$4 fi_few=$5 rows_few=$6 rows_book_few=$7
    echo "${prefix}cpu_seconds: rows $rows, book rows $rows_book, fi 5000 $fi_many, fi 500 $fi_few," \
        "rows 200000 $rows_few, book rows 200000 $rows_book_few"
    awk -v p="$prefix" -v r="$rows" -v b="$rows_book" -v m="$fi_many" -v f="$fi_few" \
        -v rf="$rows_few" -v bf="$rows_book_few" 'BEGIN {
        printf "%sbatch_rows_per_second=%.0f\n", p, 2000000 / r
        printf "%sbatch_rows_per_second_book=%.0f\n", p, 2000000 / b
        printf "%sbatch_ns_per_row=%.1f\n", p, (r - rf) * 1e9 / 1800000
        printf "%sbatch_ns_per_row_book=%.1f\n", p, (b - bf) * 1e9 / 1800000
        printf "%sfi_ns_per_step=%.2f\n", p, (m - f) * 1e9 / (4500 * 4000)
    }'
}

new=$(figures "" "${best_new[rows]}" "${best_new[rows_book]}" "${best_new[fi_many]}" "${best_new[fi_few]}" \
    "${best_new[rows_few]}" "${best_new[rows_book_few]}")
echo "$new"
if [ -n "${OLD:-}" ]; then
    old=$(figures "old_" "${best_old[rows]}" "${best_old[rows_book]}" "${best_old[fi_many]}" \
        "${best_old[fi_few]}" "${best_old[rows_few]}" "${best_old[rows_book_few]}")
    echo "$old"
    value() { echo "$1" | sed -n "s/^$2=//p"; }
    awk -v n="$(value "$new" batch_rows_per_second)" -v o="$(value "$old" old_batch_rows_per_second)" \
        -v nb="$(value "$new" batch_rows_per_second_book)" \
        -v ob="$(value "$old" old_batch_rows_per_second_book)" \
        -v nf="$(value "$new" fi_ns_per_step)" -v of="$(value "$old" old_fi_ns_per_step)" \
        -v nr="$(value "$new" batch_ns_per_row)" -v or="$(value "$old" old_batch_ns_per_row)" \
        -v nrb="$(value "$new" batch_ns_per_row_book)" \
        -v orb="$(value "$old" old_batch_ns_per_row_book)" 'BEGIN {
        printf "batch_rows_ratio=%.2f\nbatch_rows_ratio_book=%.2f\nfi_step_speedup=%.1f\n", n / o, nb / ob, of / nf
        printf "batch_row_speedup=%.2f\nbatch_row_speedup_book=%.2f\n", or / nr, orb / nrb
    }'
fi
