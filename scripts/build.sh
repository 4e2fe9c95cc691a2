#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [build-dir] [build-type] [extra cmake args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build}"
type="${2:-Release}"
shift $(( $# > 2 ? 2 : $# ))
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "build: configuration failed" >&2
    exit 1
fi
# Quiet progress lines; compiler diagnostics and failures are shown.
if ! cmake --build "$dir" -- -j"$(nproc)" --quiet >"$log" 2>&1; then
    grep -v '^\[[0-9]*/[0-9]*\]' "$log" >&2 || true
    echo "build: compilation failed" >&2
    exit 1
fi
grep -v -e '^\[[0-9]*/[0-9]*\]' -e '^ninja: no work to do' "$log" || true
