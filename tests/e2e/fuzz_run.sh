#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one libFuzzer target for a bounded time from the seed corpus in the repository.
# Usage: fuzz_run.sh <source dir> <fuzz build dir> <target> <corpus name> <seconds>
# New inputs go to a scratch corpus in the build dir, so the repository's seeds stay as they are;
# a crash leaves its input there (crash-*) and fails the test.
set -euo pipefail
src=$1 build=$2 target=$3 corpus=$4 seconds=$5

bin="$build/$target"
[ -x "$bin" ] || { echo "$bin not built: fuzz targets skipped"; exit 77; }
work="$build/corpus-$corpus"
mkdir -p "$work"
cd "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# libFuzzer reports a crash with exit code 77 unless told otherwise, which ctest would take for
# the skip code above: a crash must fail.
"$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -error_exitcode=1 \
    -print_final_stats=1 -artifact_prefix="$build/$target-" "$work" "$src/fuzz/corpus/$corpus"
