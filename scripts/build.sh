#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [build-dir] [build-type] [extra cmake args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build}"
type="${2:-Release}"
shift $(( $# > 2 ? 2 : $# ))
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
cmake --build "$dir" -- -j"$(nproc)" --quiet 2>&1 | grep -v '^\[[0-9]*/[0-9]*\]' || true
cmake --build "$dir" -- --quiet >/dev/null
