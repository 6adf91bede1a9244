#!/usr/bin/env bash
# Builds Spikarium and runs every test. Installs the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev
cmake --build --preset dev -j"$(nproc)"
ctest --preset dev --output-on-failure
