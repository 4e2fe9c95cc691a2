#!/usr/bin/env bash
# The Windows build under Wine, against the Linux build of the same commit:
#   - the end-to-end inputs converted by restor.exe and by restor at several settings give the
#     same exit statuses and the same outputs (dates and file identifiers masked), and every
#     Windows output passes the Linux build's --check and qpdf --check;
#   - a file in a folder with accents, given as a Windows path with a drive letter and back
#     slashes; the diagnostic log in %AppData%\NuvraPDFFix;
#   - a folder run with a file that times out, then a rerun that converts nothing;
#   - --check of a folder gives the Linux verdicts.
# Usage: run.sh <linux restor> <folder holding restor.exe> <work folder> <corpus folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
linux="$1"
package="$2"
work="$3"
corpus="$4"
exe="$package/restor.exe"
[[ -x "$linux" && -f "$exe" && -d "$corpus" ]] || { echo "usage: run.sh <restor> <package> <work> <corpus>" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
failures=0
checks=0
pass() { checks=$((checks + 1)); }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL: $*" >&2; }

# The Windows form of a Unix path: drive Z: is the root of the Unix file system in Wine.
winpath() { local p; p="$(realpath -m "$1")"; echo "Z:${p//\//\\}"; }
# restor.exe under Wine; its standard output and error as the program wrote them.
win() { wine "$exe" "$@"; }

t0=$SECONDS
# One server for the whole run, so that each program start costs a fraction of a second.
mkdir -p "$WINEPREFIX"
wineserver -p600
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot --init >/dev/null 2>&1
echo "windows: Wine prefix ready in $((SECONDS - t0)) s"

# --- start-up: the option listing and a clear message without a window
if win --help >/dev/null 2>"$work/help.err" && grep -q -- "--input" "$work/help.err"; then pass; else fail "--help"; fi
status=0
win >/dev/null 2>"$work/nowindow.err" || status=$?
if [[ $status == 1 ]] && grep -q "usare" "$work/nowindow.err"; then pass; else fail "no arguments: status $status"; fi

# --- the corpus at four settings, each conversion on both systems
settings=("b|-l B" "u-ua|-l U --ua" "a|-l A" "b-subset|-l B --subset-fonts")
jobs_file="$work/jobs.txt"
: >"$jobs_file"
for input in "$corpus"/*.pdf "$root/examples/sample.pdf"; do
    for setting in "${settings[@]}"; do echo "$input|$setting" >>"$jobs_file"; done
done
convert_pair() { # <input>|<name>|<options>
    local input name options file dir status
    IFS='|' read -r input name options <<<"$1"
    file="$(basename "$input")"
    for side in linux windows; do
        dir="$work/$side/$file.$name"
        mkdir -p "$dir"
        status=0
        # shellcheck disable=SC2086
        if [[ $side == linux ]]; then
            "$linux" -i "$input" -o "$dir/out.pdf" $options --json-out >"$dir/stdout" 2>"$dir/stderr" || status=$?
        else
            wine "$exe" -i "$(winpath "$input")" -o "$(winpath "$dir/out.pdf")" $options --json-out \
                >"$dir/stdout" 2>"$dir/stderr" || status=$?
        fi
        echo "$status" >"$dir/status"
        python3 "$here/result_line.py" "$dir/stdout" "$input" "$(winpath "$input")" \
            "$dir/out.pdf" "$(winpath "$dir/out.pdf")" >"$dir/result"
    done
}
export -f convert_pair winpath
export work linux exe here
t0=$SECONDS
xargs -d '\n' -P "$(nproc)" -I{} bash -c 'convert_pair "$1"' _ {} <"$jobs_file"
echo "windows: $(wc -l <"$jobs_file") conversions on each system in $((SECONDS - t0)) s"

while IFS='|' read -r input name _; do
    file="$(basename "$input")"
    l="$work/linux/$file.$name" w="$work/windows/$file.$name"
    if [[ "$(cat "$l/status")" != "$(cat "$w/status")" ]]; then
        fail "$file.$name: exit status $(cat "$l/status") on Linux, $(cat "$w/status") on Windows: $(tail -c 300 "$w/stdout")"
        continue
    fi
    if ! cmp -s "$l/result" "$w/result"; then
        fail "$file.$name: result lines differ: $(cat "$l/result") / $(cat "$w/result")"
        continue
    fi
    pass
    [[ -f "$w/out.pdf" ]] || continue
    level="${name:0:1}"
    if "$linux" --check "$w/out.pdf" -l "$level" >"$w/check.txt" 2>&1; then pass; else fail "$file.$name: --check of the Windows output: $(head -c 300 "$w/check.txt")"; fi
    if qpdf --check "$w/out.pdf" >"$w/qpdf.txt" 2>&1; then pass; else fail "$file.$name: qpdf --check of the Windows output"; fi
done <"$jobs_file"
if python3 "$root/tests/e2e/compare_outputs.py" "$work/linux" "$work/windows" >"$work/compare.txt" 2>&1; then
    pass
    echo "windows: $(tail -n 1 "$work/compare.txt")"
else
    fail "outputs differ between Linux and Windows: $(head -c 2000 "$work/compare.txt")"
fi

# --- a folder with accents, given with a drive letter and back slashes
accents="$work/lettere città"
mkdir -p "$accents"
cp "$root/examples/sample.pdf" "$accents/perché.pdf"
if win -i "$(winpath "$accents/perché.pdf")" >"$work/accents.out" 2>&1 &&
    [[ -f "$accents/perché.pdf.pdfa.pdf" ]] && grep -q "perché.pdf.pdfa.pdf" "$work/accents.out"; then
    pass
else
    fail "accented folder: $(tail -c 500 "$work/accents.out"; ls "$accents")"
fi

# --- the diagnostic log in the roaming application data folder
log="$(find "$WINEPREFIX/drive_c/users" -path "*/AppData/Roaming/NuvraPDFFix/debug.log" | head -1)"
if [[ -n "$log" ]] && grep -q "Inizializzazione Logger" "$log"; then pass; else fail "no debug.log under %AppData%\\NuvraPDFFix"; fi

# --- --check of a folder: the same verdicts as on Linux
check_dir="$work/check-in"
mkdir -p "$check_dir"
for f in "$corpus"/*.pdf; do cp "$f" "$check_dir/"; done
cp "$work/windows/sample.pdf.b/out.pdf" "$check_dir/sample-converted.pdf"
# The same lines once the folder's spelling (Z:\... or /...) is left out.
normalise() { grep -E "^(CONFORME|NON CONFORME|ERRORE)" | sed 's|\\|/|g; s|Z:/|/|g' | sort; }
status_l=0 status_w=0
"$linux" --check "$check_dir" -l B >"$work/check-linux.txt" 2>&1 || status_l=$?
win --check "$(winpath "$check_dir")" -l B >"$work/check-windows.txt" 2>&1 || status_w=$?
if [[ $status_l == "$status_w" ]] && diff <(normalise <"$work/check-linux.txt") <(normalise <"$work/check-windows.txt") >"$work/check.diff"; then
    pass
else
    fail "--check of a folder: status $status_l / $status_w; $(head -c 1500 "$work/check.diff")"
fi

# --- a folder run with a timeout, then a rerun that converts nothing
batch_in="$work/batch-in"
mkdir -p "$batch_in/sub"
cp "$root/examples/sample.pdf" "$batch_in/a.pdf"
cp "$root/examples/sample.pdf" "$batch_in/sub/b.pdf"
cp "$corpus/$(ls "$corpus" | grep -m1 -i writer || ls "$corpus" | head -1)" "$batch_in/sub/c.pdf"
status=0
win -i "$(winpath "$batch_in")" -o "$(winpath "$work/batch-out")" -j 2 --json-out >"$work/batch1.out" 2>"$work/batch1.err" || status=$?
converted="$(grep -c '"outcome":"converted"' "$work/batch1.out" || true)"
if [[ $status == 0 && $converted == 3 && -f "$work/batch-out/sub/b.pdf" ]]; then pass; else fail "folder run: status $status, $converted converted: $(tail -c 800 "$work/batch1.out") $(tail -c 500 "$work/batch1.err")"; fi
status=0
win -i "$(winpath "$batch_in")" -o "$(winpath "$work/batch-out")" -j 2 --json-out >"$work/batch2.out" 2>"$work/batch2.err" || status=$?
if [[ $status == 0 ]] && ! grep -q '"outcome"' "$work/batch2.out"; then pass; else fail "rerun converted again: $(tail -c 800 "$work/batch2.out")"; fi
status=0
win -i "$(winpath "$batch_in")" -o "$(winpath "$work/batch-timeout")" --timeout 0.001 --json-out >"$work/batch3.out" 2>"$work/batch3.err" || status=$?
# A file that ends before the supervisor looks counts as converted; one that is ended leaves nothing.
timeouts="$(grep -c '"outcome":"timeout"' "$work/batch3.out" || true)"
left="$(grep '"outcome":"timeout"' "$work/batch3.out" | sed 's/.*"path":"\([^"]*\)".*/\1/' |
    while read -r path; do [[ -e "$work/batch-timeout/$path" ]] && echo "$path"; done || true)"
if [[ $status == 1 && $timeouts -ge 1 && -z "$left" ]]; then pass; else fail "timeout run: status $status, $timeouts timed out, outputs left: $left: $(tail -c 800 "$work/batch3.out")"; fi

echo "windows: $checks checks, $failures failed"
((failures == 0))
