#!/usr/bin/env bash
# Benchmarks restor against `qpdf in out` (the floor: parse and write) and Ghostscript's PDF/A-2
# conversion on generated inputs of realistic size; prints median wall and CPU times, peak memory
# and the ratios, and writes them to build-bench/bench-results.md. Then the cost per file: the
# start-up and the one-page sample against qpdf, the 250-page file and a large real document
# (time and peak memory against qpdf), and the output bytes of the end-to-end corpus with and
# without --subset-fonts against Ghostscript's PDF/A-2 output of the same files.
# Usage: scripts/bench.sh [runs (default 5)] [ghostscript runs (default 3)]
# The corpus is the end-to-end one (build/tests/e2e/work/corpus when the tests made it, otherwise
# made here with tests/e2e/make_corpus.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_common.sh"
runs="${1:-5}"
gs_runs="${2:-3}"
inputs="$dir/inputs"

# Only what is timed: restor and the input generator, optimised.
bench_build restor generate_inputs_bench run_timed
restor="$dir/src/restor"

# Inputs (kept between runs).
mkdir -p "$inputs"
if [[ ! -s "$inputs/text1000.pdf" || ! -s "$inputs/text250.pdf" || ! -s "$inputs/fonts50.pdf" ]]; then
    "$dir/bench/generate_inputs_bench" "$inputs" >/dev/null
fi
if [[ ! -s "$inputs/lo200.pdf" ]]; then
    (
        cd "$scratch"
        export HOME="$scratch/home"
        convert -size 320x240 plasma:fractal photo.png
        python3 "$root/bench/make_lo_document.py" lo200.fodt photo.png
        soffice -env:UserInstallation="file://$scratch/lo" --headless --norestore \
            --convert-to pdf --outdir "$inputs" lo200.fodt >/dev/null 2>&1
    )
fi

# One timed run: prints "wall cpu peak-kb" (seconds, seconds, kilobytes).
timed() {
    "$dir/bench/run_timed" "$@" || {
        echo "bench: command failed: $*" >&2
        return 1
    }
}
# Median of column <n> of the given lines.
median() {
    awk -v c="$1" '{ print $c }' | sort -g | awk '{ v[NR] = $1 } END {
        if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
measure() { # <name> <count> <command...> -> "wall cpu peak" medians
    local name="$1" count="$2" i
    shift 2
    : >"$scratch/$name.runs"
    for ((i = 0; i < count; i++)); do
        rm -f "$scratch/out.pdf"
        timed "$@" >>"$scratch/$name.runs"
    done
    echo "$(median 1 <"$scratch/$name.runs") $(median 2 <"$scratch/$name.runs") $(median 3 <"$scratch/$name.runs")"
}

report="$dir/bench-results.md"
{
    echo "Benchmark on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%dT%H:%MZ)"
    echo "Medians of $runs runs (Ghostscript: $gs_runs). Wall and CPU (user+sys) in seconds, peak RSS in MB."
    echo
    echo "| input | size MB | restor wall / cpu | qpdf wall / cpu | gs wall / cpu | restor/qpdf cpu | gs/restor cpu | restor MB | qpdf MB | gs MB | restor/qpdf mem |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|"
} >"$report"
for input in text1000 lo200 fonts50; do
    in="$inputs/$input.pdf"
    read -r rw rc rm < <(measure restor "$runs" "$restor" -i "$in" -o "$scratch/out.pdf" -l b)
    read -r qw qc qm < <(measure qpdf "$runs" qpdf "$in" "$scratch/out.pdf")
    read -r gw gc gm < <(measure gs "$gs_runs" gs -dPDFA=2 -dBATCH -dNOPAUSE -dQUIET \
        -sColorConversionStrategy=RGB -sDEVICE=pdfwrite -sOutputFile="$scratch/out.pdf" "$in")
    awk -v n="$input" -v s="$(stat -c %s "$in")" -v rw="$rw" -v rc="$rc" -v rm="$rm" \
        -v qw="$qw" -v qc="$qc" -v qm="$qm" -v gw="$gw" -v gc="$gc" -v gm="$gm" 'BEGIN {
        printf "| %s | %.1f | %.2f / %.2f | %.2f / %.2f | %.2f / %.2f | %.2f | %.1f | %.0f | %.0f | %.0f | %.2f |\n",
            n, s / 1048576, rw, rc, qw, qc, gw, gc, rc / (qc > 0 ? qc : 0.01), gc / (rc > 0 ? rc : 0.01),
            rm / 1024, qm / 1024, gm / 1024, rm / (qm > 0 ? qm : 1) }' >>"$report"
done
cat "$report"

# --- cost per file -------------------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 0.001) }'; }
row() { # <label> <restor command...> -- <qpdf command...>: one table row of medians and ratios
    local label="$1" a=() b=()
    shift
    while [[ "$1" != -- ]]; do a+=("$1"); shift; done
    shift
    b=("$@")
    read -r rw rc rm < <(measure restor "$runs" "${a[@]}")
    read -r qw qc qm < <(measure qpdf "$runs" "${b[@]}")
    echo "| $label | $rw / $rc | $qw / $qc | $(ratio "$rw" "$qw") | $(ratio "$rc" "$qc") | $(awk -v m="$rm" 'BEGIN { printf "%.1f", m / 1024 }') | $(awk -v m="$qm" 'BEGIN { printf "%.1f", m / 1024 }') | $(ratio "$rm" "$qm") |"
}
sample="$root/examples/sample.pdf"
{
    echo
    echo "Cost per file (medians of $runs runs; wall / cpu in seconds, peak RSS in MB):"
    echo
    echo "| run | restor wall / cpu | qpdf wall / cpu | wall ratio | cpu ratio | restor MB | qpdf MB | memory ratio |"
    echo "|---|---|---|---|---|---|---|---|"
    row "start-up: restor --help / qpdf --version" "$restor" --help -- qpdf --version
    row "one page, three fonts (examples/sample.pdf)" "$restor" -i "$sample" -o "$scratch/out.pdf" \
        -- qpdf "$sample" "$scratch/out.pdf"
    row "the same with --subset-fonts" "$restor" -i "$sample" -o "$scratch/out.pdf" --subset-fonts \
        -- qpdf "$sample" "$scratch/out.pdf"
    row "250 pages (text250.pdf)" "$restor" -i "$inputs/text250.pdf" -o "$scratch/out.pdf" \
        -- qpdf "$inputs/text250.pdf" "$scratch/out.pdf"
    row "200-page LibreOffice document (lo200.pdf)" "$restor" -i "$inputs/lo200.pdf" -o "$scratch/out.pdf" \
        -- qpdf "$inputs/lo200.pdf" "$scratch/out.pdf"
} | tee -a "$report"

# Output bytes of the end-to-end corpus: every file the corpus expects to convert, at level B.
corpus="$root/build/tests/e2e/work/corpus"
if [[ ! -s "$corpus/.stamp" ]]; then
    corpus="$dir/corpus"
    [[ -s "$corpus/lo_letter.pdf" ]] || bash "$root/tests/e2e/make_corpus.sh" "$corpus" >/dev/null
fi
total_in=0 total_whole=0 total_subset=0 total_gs=0 count=0
while IFS=$'\t' read -r file _ expect _; do
    [[ -z "$file" || "$file" == \#* || "$expect" != convert || ! -s "$corpus/$file" ]] && continue
    "$restor" -i "$corpus/$file" -o "$scratch/whole.pdf" -l b >/dev/null 2>&1 || continue
    "$restor" -i "$corpus/$file" -o "$scratch/subset.pdf" -l b --subset-fonts >/dev/null 2>&1 || continue
    gs -dPDFA=2 -dBATCH -dNOPAUSE -dQUIET -sColorConversionStrategy=RGB -sDEVICE=pdfwrite \
        -sOutputFile="$scratch/gs.pdf" "$corpus/$file" >/dev/null 2>&1 || continue
    total_in=$((total_in + $(stat -c %s "$corpus/$file")))
    total_whole=$((total_whole + $(stat -c %s "$scratch/whole.pdf")))
    total_subset=$((total_subset + $(stat -c %s "$scratch/subset.pdf")))
    total_gs=$((total_gs + $(stat -c %s "$scratch/gs.pdf")))
    count=$((count + 1))
done <"$root/tests/e2e/corpus.tsv"
{
    echo
    echo "Output bytes of the end-to-end corpus ($count files that all three convert, level B):"
    echo
    echo "| inputs | restor | restor --subset-fonts | Ghostscript -dPDFA=2 | subset / Ghostscript |"
    echo "|---|---|---|---|---|"
    awk -v i="$total_in" -v w="$total_whole" -v s="$total_subset" -v g="$total_gs" 'BEGIN {
        printf "| %.2f MB | %.2f MB | %.2f MB | %.2f MB | %.2f |\n", i / 1e6, w / 1e6, s / 1e6, g / 1e6, s / (g > 0 ? g : 1) }'
} | tee -a "$report"