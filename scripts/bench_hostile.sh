#!/usr/bin/env bash
# Times restor on hostile inputs (compression bombs in content, content arrays, font programs,
# copied streams and object streams) and prints wall time, peak memory and the outcome of each;
# the goal is every case under 20 s and 500 MB. Usage: scripts/bench_hostile.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
inputs="$dir/hostile"

bench_build restor hostile_inputs_bench
if [[ ! -s "$inputs/object_stream_bomb.pdf" ]]; then
    "$dir/bench/hostile_inputs_bench" "$inputs" >/dev/null
fi

printf '| input | size | status | wall s | peak MB | result |\n|---|---|---|---|---|---|\n'
for input in "$inputs"/*.pdf; do
    name="$(basename "$input")"
    status=0
    XDG_DATA_HOME="$scratch" /usr/bin/time -f "%e %M" -o "$scratch/time.txt" \
        "$dir/src/restor" -i "$input" -o "$scratch/out.pdf" >"$scratch/out.txt" 2>"$scratch/err.txt" ||
        status=$?
    read -r wall peak <"$scratch/time.txt" || true
    result="$(tail -c 300 "$scratch/err.txt" | tr '\n' ' ' | cut -c1-140)"
    [[ $status -eq 0 ]] && result="converted, $(stat -c %s "$scratch/out.pdf") bytes"
    printf '| %s | %s | %s | %s | %s | %s |\n' "$name" "$(stat -c %s "$input")" "$status" \
        "$wall" "$((peak / 1024))" "$result"
    rm -f "$scratch/out.pdf"
done
