# Shared set-up of the benchmark scripts (sourced, not run): the optimised build of only what is
# timed, in build-bench/, and a scratch folder removed on exit.
# After sourcing: $root, $dir (the build), $scratch; bench_build <targets...> builds them.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build-bench"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

bench_build() {
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUVRA_BUILD_UI=OFF >/dev/null
    cmake --build "$dir" --target "$@" -- -j2 --quiet
}
