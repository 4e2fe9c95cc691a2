#!/usr/bin/env bash
# Batch benchmark: a folder run (`restor -i DIR -j 2`, one forked worker per file) against the
# baseline of one restor process per file (`find DIR -name '*.pdf' | xargs -P2 -n1 restor -i`),
# in alternating runs, on 400 generated one-page letters and on the end-to-end corpus; then the
# time and supervisor memory to resume a finished batch of 100,000 listed files.
# Prints medians of wall time, files per second, CPU use (user+sys over wall) and peak memory.
# Usage: bench/batch_bench.sh [runs (default 5)] [listed files for the resume (default 100000)]
# BENCH_PARTS picks parts (default "letters corpus resume").
# RESTOR and BATCH_INPUTS name a restor and a batch_inputs_bench already built (otherwise a
# Release build in build-bench/ is made); CORPUS an end-to-end corpus folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/bench_common.sh"
runs="${1:-5}"
listed="${2:-100000}"
if [[ -n "${RESTOR:-}" ]]; then
    restor="$RESTOR"
    inputs_tool="${BATCH_INPUTS:?BATCH_INPUTS must name batch_inputs_bench when RESTOR is given}"
else
    bench_build restor batch_inputs_bench
    restor="$dir/src/restor"
    inputs_tool="$dir/bench/batch_inputs_bench"
fi
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One timed run: "<wall> <cpu> <peak KB>" appended to file $1; the command follows. Its standard
# output is kept in $scratch/last.out.
timed() {
    local record="$1"
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$scratch/time" "$@" >"$scratch/last.out" 2>/dev/null || true
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$scratch/time" >>"$record"
}

# The supervisor's own peak memory (KB) from the summary line of the last folder run.
supervisor_peak() {
    python3 -c 'import json, sys
for line in open(sys.argv[1]):
    if line.startswith("{\"summary"): print(json.loads(line)["summary"].get("supervisor_peak_kb", 0))' \
        "$scratch/last.out"
}

# compare <name> <folder>: alternating runs of the two ways over the PDFs of <folder>.
compare() {
    local name="$1" source="$2"
    local n
    n="$(find "$source" -iname '*.pdf' | wc -l)"
    rm -rf "$scratch/in" "$scratch/base" "$scratch/out"
    cp -r "$source" "$scratch/in"
    cp -r "$source" "$scratch/base"
    : >"$scratch/$name.batch"
    : >"$scratch/$name.xargs"
    : >"$scratch/$name.supervisor"
    for ((r = 0; r <= runs; r++)); do # the first pair warms the caches and is not counted
        rm -rf "$scratch/out"
        timed "$scratch/$name.batch.all" "$restor" -i "$scratch/in" -o "$scratch/out" -j 2 --json-out
        supervisor_peak >>"$scratch/$name.supervisor.all"
        find "$scratch/base" -name '*.pdfa.pdf' -delete
        timed "$scratch/$name.xargs.all" sh -c "find '$scratch/base' -name '*.pdf' | xargs -P2 -n1 '$restor' -i"
        if ((r > 0)); then
            tail -n 1 "$scratch/$name.batch.all" >>"$scratch/$name.batch"
            tail -n 1 "$scratch/$name.xargs.all" >>"$scratch/$name.xargs"
            tail -n 1 "$scratch/$name.supervisor.all" >>"$scratch/$name.supervisor"
        fi
    done
    local bw bc bm xw xc xm sp
    bw="$(cut -d' ' -f1 "$scratch/$name.batch" | median)"
    bc="$(cut -d' ' -f2 "$scratch/$name.batch" | median)"
    bm="$(cut -d' ' -f3 "$scratch/$name.batch" | median)"
    xw="$(cut -d' ' -f1 "$scratch/$name.xargs" | median)"
    xc="$(cut -d' ' -f2 "$scratch/$name.xargs" | median)"
    xm="$(cut -d' ' -f3 "$scratch/$name.xargs" | median)"
    sp="$(median <"$scratch/$name.supervisor")"
    awk -v name="$name" -v n="$n" -v bw="$bw" -v bc="$bc" -v bm="$bm" -v xw="$xw" -v xc="$xc" \
        -v xm="$xm" -v sp="$sp" -v runs="$runs" 'BEGIN {
        printf "%s: %d PDFs, medians of %d alternating runs\n", name, n, runs
        printf "  restor -i DIR -j 2 : %6.2f s wall, %6.1f files/s, CPU %.2f cores, peak %d KB (largest process), supervisor %d KB\n", bw, n / bw, bc / bw, bm, sp
        printf "  xargs -P2 -n1      : %6.2f s wall, %6.1f files/s, CPU %.2f cores, peak %d KB\n", xw, n / xw, xc / xw, xm
        printf "  throughput ratio (folder run / xargs): %.2f x\n", xw / bw
    }'
}

parts=" ${BENCH_PARTS:-letters corpus resume} "
"$inputs_tool" "$scratch/letters" 400
[[ "$parts" == *" letters "* ]] && compare letters "$scratch/letters"

if [[ "$parts" == *" corpus "* ]]; then
    corpus="${CORPUS:-$root/build/tests/e2e/work/corpus}"
    if [[ ! -s "$corpus/.stamp" && -z "${CORPUS:-}" ]]; then
        corpus="$dir/corpus"
        [[ -s "$corpus/lo_letter.pdf" ]] || bash "$root/tests/e2e/make_corpus.sh" "$corpus" >/dev/null
    fi
    rm -rf "$scratch/corpus"
    mkdir -p "$scratch/corpus"
    find "$corpus" -maxdepth 1 -iname '*.pdf' -exec cp {} "$scratch/corpus/" \;
    compare corpus "$scratch/corpus"
fi
[[ "$parts" == *" resume "* ]] || exit 0

# Resume of a finished batch: $listed files (hard links to one letter, as are their outputs)
# and a journal saying each was converted; the run must find nothing to do without reading them.
big="$scratch/big"
mkdir -p "$big/in" "$big/out" "$big/one"
cp "$scratch/letters/anno2000/lettera0.pdf" "$big/one/one.pdf"
echo "$big/one/one.pdf" >"$big/one.txt"
"$restor" --list "$big/one.txt" -o "$big/template" --json-out 2>/dev/null | grep '^{"path"' >"$big/template.json"
python3 - "$big" "$listed" <<'PY'
import json, os, shutil, sys
big, n = sys.argv[1], int(sys.argv[2])
template = json.load(open(os.path.join(big, "template.json")))
one, converted = os.path.join(big, "one", "one.pdf"), os.path.join(big, "template", "one.pdf")
# A file system caps the links to one file (65,000 on ext4): a fresh copy (same size and
# modification time) every 10,000 files.
def source(path, i):
    copy = "%s.%d" % (path, i // 10000)
    if not os.path.exists(copy):
        shutil.copy2(path, copy)
    return copy
with open(os.path.join(big, "list.txt"), "w") as listing, \
        open(os.path.join(big, "journal.jsonl"), "w") as journal:
    for i in range(n):
        rel = "cartella%03d/documento %06d.pdf" % (i % 100, i)
        for root, original in (("in", one), ("out", converted)):
            path = os.path.join(big, root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.link(source(original, i), path)
        listing.write(os.path.join(big, "in", rel) + "\n")
        record = dict(template, path=rel, output=os.path.join(big, "out", rel))
        journal.write(json.dumps(record, ensure_ascii=False) + "\n")
os.makedirs(os.path.join(big, "out", ".restor"), exist_ok=True)
os.replace(os.path.join(big, "journal.jsonl"), os.path.join(big, "out", ".restor", "journal.jsonl"))
PY
sync
: >"$scratch/resume"
for ((r = 0; r < 3; r++)); do
    /usr/bin/time -f "%e %M" -o "$scratch/time" "$restor" --list "$big/list.txt" -o "$big/out" --json-out \
        >"$scratch/resume.out" 2>/dev/null || true
    cat "$scratch/time" >>"$scratch/resume"
done
skipped="$(python3 -c 'import json,sys
for l in open(sys.argv[1]):
    if l.startswith("{\"summary"): print(json.loads(l)["summary"]["skipped_done"])' "$scratch/resume.out")"
printf "resume of %d listed files (all converted before): median %.2f s wall, peak %d KB, %s skipped as done\n" \
    "$listed" "$(cut -d' ' -f1 "$scratch/resume" | median)" "$(cut -d' ' -f2 "$scratch/resume" | median)" "$skipped"
