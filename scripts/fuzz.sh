#!/usr/bin/env bash
# Fuzzes the whole conversion (target "convert") or the PDF/A-2 check of any file (target "check")
# with libFuzzer (clang 19, ASan + UBSan) for the given time.
# Seeds: the end-to-end corpus (when generated), the hand-made edge files, the damaged and unusual
# files of fuzz/make_seeds.py, the small fixtures of tests/data and every earlier finding in
# fuzz/regressions. New crashes, time-outs (> 10 s) and
# memory blow-ups are written to build-fuzz/findings/; copy each one into fuzz/regressions/ once
# fixed, where the engine tests replay it.
# Usage: scripts/fuzz.sh [seconds (default 600)] [jobs (default 1)] [convert|check (default convert)]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
jobs="${2:-1}"
target="${3:-convert}"
case "$target" in
    convert | check) ;;
    *) echo "fuzz: unknown target $target (convert or check)" >&2; exit 2 ;;
esac
dir="$root/build-fuzz"

for tool in clang-19 clang++-19; do
    command -v "$tool" >/dev/null || { echo "fuzz: $tool missing (apt-get install clang-19 libclang-rt-19-dev)" >&2; exit 1; }
done
CC=clang-19 CXX=clang++-19 cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNUVRA_FUZZ=ON -DNUVRA_BUILD_UI=OFF -DNUVRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target "${target}_fuzzer" -- -j2 --quiet

corpus="$dir/corpus-$target"
seeds="$dir/seeds"
mkdir -p "$corpus" "$seeds" "$dir/findings"
python3 "$root/tests/e2e/make_edge_pdfs.py" "$seeds"
python3 "$root/fuzz/make_seeds.py" "$seeds"
cp "$root"/fuzz/regressions/* "$seeds/" 2>/dev/null || true
cp "$root"/tests/data/*.pdf "$seeds/" 2>/dev/null || true
# Real-producer files from an earlier end-to-end run, when there is one (small ones only).
find "$root"/build*/tests/e2e/work/corpus -maxdepth 1 -name '*.pdf' -size -400k \
    -exec cp {} "$seeds/" \; 2>/dev/null || true

# The engine logs every step to standard output: silence it (-close_fd_mask=1).
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
parallel=()
((jobs > 1)) && parallel=(-jobs="$jobs" -workers="$jobs") # each job logs to findings/fuzz-N.log
cd "$dir/findings"
"$dir/fuzz/${target}_fuzzer" "$corpus" "$seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -max_len=262144 -close_fd_mask=1 -print_final_stats=1 "${parallel[@]}" \
    -artifact_prefix="$dir/findings/"
