#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a family's sweeps overlaid on the chart cost the live program: bench/live.sh twice on
# Chattering [CH] with sweeps of 200 ms, once under a step family of 100 sweeps (measured from 22 s
# after ReStart, when at least 10 of its sweeps are drawn, and more join during the run) and once
# under the same step alone. Prints both runs' figures, then as its last line:
#   family_cpu_ratio=  cpu_share with the family overlaid / without   (goal <= 1.1)
# Usage: bench/live_family.sh [spikarium binary] [assets dir] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/dev/src/app/spikarium}
assets=${2:-$here/../assets}
run_s=${3:-20}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

write_params() { # file sweeps
    cat >"$1" <<JSON
{"format": "spikarium-parameters", "version": 2, "type": "CH", "time_base": 200,
 "protocol": {"holding": 1, "sweeps": $2,
              "epochs": [{"shape": "step", "start": 20, "duration": 150, "level": 200,
                          "level_delta": $([ "$2" -gt 1 ] && echo 5 || echo 0)}]}}
JSON
}
write_params "$tmp/family.spikarium" 100
write_params "$tmp/single.spikarium" 1

run() { # params file
    LIVE_PARAMS=$1 LIVE_WARMUP=22 LIVE_REFERENCE=/nonexistent "$here/live.sh" "$bin" "$assets" "$run_s"
}
echo "== family of 100, at least 10 sweeps overlaid"
family_out=$(run "$tmp/family.spikarium")
echo "$family_out"
echo "== one sweep"
single_out=$(run "$tmp/single.spikarium")
echo "$single_out"
with=$(sed -n 's/^cpu_share=//p' <<<"$family_out")
without=$(sed -n 's/^cpu_share=//p' <<<"$single_out")
awk -v a="$with" -v b="$without" 'BEGIN {
    r = (b > 0 ? a / b : 0)
    printf "goal: family_cpu_ratio %s\n", (r <= 1.1 ? "met" : "MISSED")
    printf "family_cpu_ratio=%.4f\n", r
}'
