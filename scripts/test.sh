#!/usr/bin/env bash
# Installs what is missing (the test tools included), builds, and runs every test (unit, widget
# and end-to-end) with ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/bootstrap.sh" --tests
bash "$root/scripts/build.sh" "$root/build" RelWithDebInfo -DNUVRA_BUILD_TESTS=ON
# Tests never write into the user's real folders.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" TMPDIR="$scratch/tmp"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
