#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds the libFuzzer targets (fuzz/) with clang into <build dir>.
# Usage: fuzz_build.sh <source dir> <build dir>
# Exits 77 (the test is skipped) when clang or its libFuzzer runtime is missing.
set -euo pipefail
src=$1 build=$2

cxx=$(command -v clang++ || true)
[ -n "$cxx" ] || { echo "clang++ not found: fuzz targets skipped"; exit 77; }
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' \
    >"$probe/p.cpp"
if ! "$cxx" -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2>"$probe/err"; then
    echo "clang++ cannot link libFuzzer: fuzz targets skipped"
    cat "$probe/err"
    exit 77
fi

cmake -S "$src/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2
