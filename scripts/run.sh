#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Spikarium and starts it. Installs the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target spikarium -j"$(nproc)"
# The spike click is looked up in the working directory first.
cd assets && exec ../build/dev/src/app/spikarium "$@"
