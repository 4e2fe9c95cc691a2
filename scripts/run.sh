#!/usr/bin/env bash
# Installs what building and running need (no test tools), builds restor and its desktop module
# (Release, without the tests) and runs restor with the given options.
# Without options it converts the sample shipped in examples/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/bootstrap.sh"
bash "$root/scripts/build.sh" "$root/build" Release -DNUVRA_BUILD_TESTS=OFF
if (($# == 0)); then
    set -- -i "$root/examples/sample.pdf" -o "$root/examples/sample.pdfa.pdf"
fi
exec "$root/build/src/restor" "$@"
