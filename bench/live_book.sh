#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the book's model costs the live program: bench/live.sh twice on Chattering [CH] with the
# time base of 3000 ms, once in the book's model (four 0.25 ms steps, four samples drawn per
# tick) and once in the program's (one step per tick). Prints both runs' figures, then as its last
# line:
#   cpu_share_ratio=  cpu_share with the book's model / with the program's   (goal <= 1.15)
# Usage: bench/live_book.sh [spikarium binary] [assets dir] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/dev/src/app/spikarium}
assets=${2:-$here/../assets}
run_s=${3:-20}

run() { # LIVE_BOOK value
    LIVE_BOOK=$1 LIVE_REFERENCE=/nonexistent "$here/live.sh" "$bin" "$assets" "$run_s"
}
echo "== the book's model"
book_out=$(run 1)
echo "$book_out"
echo "== the program's model"
program_out=$(run 0)
echo "$program_out"
book=$(sed -n 's/^cpu_share=//p' <<<"$book_out")
program=$(sed -n 's/^cpu_share=//p' <<<"$program_out")
awk -v a="$book" -v b="$program" 'BEGIN {
    r = (b > 0 ? a / b : 0)
    printf "goal: cpu_share_ratio %s\n", (r <= 1.15 ? "met" : "MISSED")
    printf "cpu_share_ratio=%.4f\n", r
}'
