#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Spikarium and runs every test: the normal build first, then the same suite built with the
# address and undefined-behaviour sanitizers. Installs the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev
cmake --build --preset dev -j"$(nproc)"
ctest --preset dev --output-on-failure
scripts/test-asan.sh
