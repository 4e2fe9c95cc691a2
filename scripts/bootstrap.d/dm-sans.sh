#!/usr/bin/env bash
# Fetches the DM Sans interface fonts (regular, bold, italic, bold italic) from the npm registry
# into third_party/dm-sans/. Idempotent: does nothing when the four files are already there.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
dest="$root/third_party/dm-sans"
package="@expo-google-fonts/dm-sans@0.4.2"
# target name -> path inside the package tarball
declare -A files=(
    [DMSans-Regular.ttf]="package/400Regular/DMSans_400Regular.ttf"
    [DMSans-Bold.ttf]="package/700Bold/DMSans_700Bold.ttf"
    [DMSans-Italic.ttf]="package/400Regular_Italic/DMSans_400Regular_Italic.ttf"
    [DMSans-BoldItalic.ttf]="package/700Bold_Italic/DMSans_700Bold_Italic.ttf"
)

complete=1
for name in "${!files[@]}"; do
    [[ -s "$dest/$name" ]] || complete=0
done
((complete)) && exit 0

# A machine without Node.js gets Debian's npm (only needed while the fonts are missing).
if ! command -v npm >/dev/null 2>&1; then
    echo "bootstrap: installing npm to fetch $package"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
if ! command -v npm >/dev/null 2>&1; then
    echo "bootstrap: npm is needed to fetch $package" >&2
    exit 1
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm pack "$package" --silent >/dev/null 2>&1) || {
    echo "bootstrap: npm pack $package failed" >&2
    exit 1
}
tarball="$(ls "$scratch"/*.tgz)"
tar -xzf "$tarball" -C "$scratch" "${files[@]}"
mkdir -p "$dest"
for name in "${!files[@]}"; do
    install -m 0644 "$scratch/${files[$name]}" "$dest/$name"
done
