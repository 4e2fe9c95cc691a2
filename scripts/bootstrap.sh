#!/usr/bin/env bash
# Installs the Debian packages that are missing, then the npm-sourced assets.
#   bootstrap.sh          what building and running need: scripts/packages.txt and
#                         scripts/packages-fonts.txt (the catalogue fonts read by the build)
#   bootstrap.sh --tests  that, plus every other scripts/packages-*.txt (test runners, the
#                         real-producer corpus, checkers, benchmarks and fuzzing tools)
# Idempotent and silent when nothing is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

lists=("$here/packages.txt" "$here/packages-fonts.txt")
if [[ "${1:-}" == --tests ]]; then
    for extra in "$here"/packages-*.txt; do
        [[ -e "$extra" && "$extra" != "$here/packages-fonts.txt" ]] && lists+=("$extra")
    done
fi

missing=()
for list in "${lists[@]}"; do
    [[ -e "$list" ]] || continue
    while read -r pkg _; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            [[ " ${missing[*]-} " == *" $pkg "* ]] || missing+=("$pkg")
        fi
    done <"$list"
done

if ((${#missing[@]})); then
    echo "bootstrap: installing ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm-sourced assets (each script is idempotent and quiet when already present).
for step in "$here"/bootstrap.d/*.sh; do
    [[ -e "$step" ]] || continue
    bash "$step" "$root"
done
