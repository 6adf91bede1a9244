#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that the lanes' kernels are vector code at every width the program chooses: each SSE2
# kernel of LaneStep.cpp does packed double arithmetic (mulpd on xmm), each AVX2 kernel does it on
# ymm, and nothing in the file is a fused multiply-add (the lanes must round as one sweep does).
# A compiler that quietly falls back to scalar code passes every test; this is what catches it.
# Usage: scripts/check-lane-vectors.sh [build dir, build/dev by default]
set -euo pipefail
cd "$(dirname "$0")/.."
object="${1:-build/dev}/src/simulation/CMakeFiles/spikarium_simulation.dir/LaneStep.cpp.o"
[ -f "$object" ] || { echo "no $object: build spikarium_simulation first" >&2; exit 2; }

objdump -d --no-show-raw-insn -C "$object" | awk '
    />:$/ {
        name = ""
        if (match($0, /<[^>]*(Book|Feature)(Run|Set)?(Sse2|Avx2)\(/)) {
            name = substr($0, RSTART + 1, RLENGTH - 2)
            sub(/.*::/, "", name)
            kernels[name] = 1
        }
        next
    }
    /vfn?m(add|sub)[0-9]*[ps][sd]/ { fused++ }
    name ~ /Sse2$/ && /[ \t]mulpd[ \t]+%xmm/ { packed[name]++ }
    name ~ /Avx2$/ && /[ \t]vmulpd[ \t]+.*%ymm/ { packed[name]++ }
    END {
        failed = 0
        split("Book BookRun Feature FeatureRun FeatureSet", families, " ")
        for (f in families)
            for (w = 1; w <= 2; ++w) {
                k = families[f] (w == 1 ? "Sse2" : "Avx2")
                if (!(k in kernels)) { printf "%s: not a function of its own\n", k; failed = 1 }
            }
        for (k in kernels) {
            printf "%s: %d packed multiplies\n", k, packed[k]
            if (packed[k] == 0) failed = 1
        }
        if (fused > 0) { printf "%d fused multiply-adds\n", fused; failed = 1 }
        print failed ? "lane_vectors=fail" : "lane_vectors=ok"
        exit failed
    }'
