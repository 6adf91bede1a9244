#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the reference trajectories listed in cases.txt with the given build of the program:
#
#   tests/golden/regenerate.sh build/dev/src/spikarium
#
# These files are the check that the numbers never change by accident: tst_golden compares the
# program's output with them byte for byte. Regenerate them only for a change of the numbers that
# is intended, and only after the new values have been checked independently of this code (for
# example against a separate implementation of the step); review the diff of every file before
# committing it. The runs of the book's model and of the features are checked by
# tools/replay_models.py (ctest runs it as replay_models).
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 PATH/TO/spikarium" >&2
    exit 2
fi
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
# Cases name their protocol files relative to this folder.
cd "$here"

# The output must not depend on the caller's locale.
export LC_ALL=C

while read -r name args; do
    case "$name" in '' | '#'*) continue ;; esac
    # The arguments contain no blanks, so word splitting yields them one by one.
    # shellcheck disable=SC2086
    if ! "$binary" $args >"$here/$name.tmp"; then
        rm -f "$here/$name.tmp"
        echo "$0: '$binary $args' failed" >&2
        exit 1
    fi
    mv "$here/$name.tmp" "$here/$name"
    echo "$name: $(($(wc -l <"$here/$name") - 1)) rows"
done <"$here/cases.txt"
