#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Spikarium with the address and undefined-behaviour sanitizers (preset "asan", build dir
# build/asan) and runs the whole test suite there, the end-to-end tests on the sanitized binary
# included. Benchmarks and the fuzz targets are not part of that build. Call it after
# scripts/test.sh, which installs the packages.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan --output-on-failure
