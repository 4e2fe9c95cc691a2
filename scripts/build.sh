#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [build-dir] [build-type] [extra cmake args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build}"
type="${2:-Release}"
shift $(( $# > 2 ? 2 : $# ))
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
echo "build: configuring $dir ($type)" >&2
if ! cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "build: configuration failed" >&2
    exit 1
fi
# Progress is told in tenths (a first build takes several minutes); compiler diagnostics and
# failures are shown in full.
echo "build: compiling with $(nproc) jobs" >&2
progress() {
    awk 'match($0, /^\[[0-9]+\/[0-9]+\]/) {
             split(substr($0, 2, RLENGTH - 2), n, "/")
             tenth = int(n[1] * 10 / n[2])
             if (tenth > last) { printf "build: %d of %d steps\n", n[1], n[2] > "/dev/stderr"; last = tenth }
         }'
}
if ! cmake --build "$dir" -- -j"$(nproc)" 2>&1 | tee "$log" | progress; then
    grep -v '^\[[0-9]*/[0-9]*\]' "$log" >&2 || true
    echo "build: compilation failed" >&2
    exit 1
fi
grep -v -e '^\[[0-9]*/[0-9]*\]' -e '^ninja: no work to do' "$log" || true
echo "build: done" >&2
