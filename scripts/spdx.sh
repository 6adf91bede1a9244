#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Puts the licence line into every source file that lacks it:
#   // SPDX-License-Identifier: GPL-3.0-or-later     C and C++ under src/ tests/ bench/ fuzz/ tools/
#   # SPDX-License-Identifier: GPL-3.0-or-later      CMake files and shell scripts anywhere
# as the first line, or the second after a "#!" line. A file that already carries an SPDX line
# there (whatever licence it names) is left alone, so running it again changes nothing.
#
#   scripts/spdx.sh [--check] [ROOT]
#
# --check changes nothing: it names each file without the line and exits 1 if there is one.
# ROOT is the source tree (default: the one this script belongs to). In a git work tree the files
# are those git knows or would add (ignored ones such as build/ are skipped); elsewhere a plain
# walk that leaves out build*/ and .git/.
set -euo pipefail

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
root=${1:-"$(dirname "$0")/.."}
cd "$root"

spdx="SPDX-License-Identifier: GPL-3.0-or-later"

list_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard
    else
        find . \( -path ./.git -o -path './build*' \) -prune -o -type f -printf '%P\0'
    fi
}

# The comment leader for a file that needs the line, or nothing for a file that does not.
leader_of() {
    local f=$1
    case "$f" in
    src/* | tests/* | bench/* | fuzz/* | tools/*)
        case "$f" in
        *.cpp | *.cc | *.cxx | *.c | *.h | *.hh | *.hpp | *.hxx | *.inl)
            echo "//"
            return
            ;;
        esac
        ;;
    esac
    case "${f##*/}" in
    CMakeLists.txt | *.cmake | *.sh)
        echo "#"
        return
        ;;
    esac
    # Scripts without an extension (.ci/run): executable and started by a shell. Data files such
    # as the fuzz corpus are never executable scripts.
    local first=""
    IFS= read -r first <"$f" || true
    if [ -x "$f" ] && [[ "$first" =~ ^#!.*[/\ ](ba|da|k|z)?sh([[:space:]]|$) ]]; then
        echo "#"
    fi
}

# Whether the line sits where it belongs: line 1, or line 2 after a "#!" line.
has_line() {
    local f=$1 first second
    {
        IFS= read -r first || true
        IFS= read -r second || true
    } <"$f"
    case "$first" in
    "#!"*) [[ "$second" == *"SPDX-License-Identifier:"* ]] ;;
    *) [[ "$first" == *"SPDX-License-Identifier:"* ]] ;;
    esac
}

missing=0
while IFS= read -r -d '' f; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    leader=$(leader_of "$f")
    [ -n "$leader" ] || continue
    has_line "$f" && continue
    if [ $check -eq 1 ]; then
        echo "no SPDX licence line: $f"
        missing=$((missing + 1))
        continue
    fi
    # Written beside the file and renamed over it, with the file's own mode.
    tmp=$(mktemp "$f.spdx.XXXXXX")
    first=""
    IFS= read -r first <"$f" || true
    if [[ "$first" == "#!"* ]]; then
        { head -n 1 "$f"; echo "$leader $spdx"; tail -n +2 "$f"; } >"$tmp"
    else
        { echo "$leader $spdx"; cat "$f"; } >"$tmp"
    fi
    chmod --reference="$f" "$tmp"
    mv -f "$tmp" "$f"
    echo "added: $f"
done < <(list_files)

if [ $missing -gt 0 ]; then
    echo "$missing file(s) without the SPDX licence line; scripts/spdx.sh adds it" >&2
    exit 1
fi
