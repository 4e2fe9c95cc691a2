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

# The Windows package, built from Debian's MinGW-w64 and source packages, tested under Wine
# against the Linux build above (the end-to-end corpus that ctest generated is the input).
bash "$root/scripts/build-windows.sh" --tests
version="$(sed -n 's/^project(nuvra_pdf_fix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
bash "$root/tests/windows/run.sh" "$root/build/src/restor" \
    "$root/build-win64/package/restor-$version-win64" "$scratch/windows" \
    "$root/build/tests/e2e/work/corpus"
# The engine, util, command-line and batch unit tests cross-built for Windows, under Wine.
export WINEPREFIX="$scratch/windows-unit" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p600
wineboot --init >/dev/null 2>&1
status=0
bash "$root/tests/windows/unit_tests.sh" "$root/build-win64" || status=$?
wineserver -k 2>/dev/null || true
exit "$status"
