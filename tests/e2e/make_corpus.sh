#!/usr/bin/env bash
# Generates the end-to-end corpus into <out-dir>: PDFs made by real producers (LibreOffice Writer
# and Impress, headless Chromium, Ghostscript from groff and enscript PostScript, qpdf rewrites)
# plus the hand-made edge files of make_edge_pdfs.py. File names match corpus.tsv.
# Usage: make_corpus.sh <out-dir>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$1"
work="$out/.work"
rm -rf "$work"
mkdir -p "$out" "$work/home"
cp "$here"/sources/* "$work/"
cd "$work"
# Producers keep their profiles and caches here, never in the user's home.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"

convert -size 120x90 gradient:orange-navy -fill white \
    -draw "rectangle 10,50 30,85 rectangle 45,30 65,85 rectangle 80,10 100,85" chart.png

# LibreOffice: one call per export setting (start-up is the slow part).
soffice_convert() { # <filter> <out-dir> <inputs...>
    local filter="$1" dir="$2"
    shift 2
    soffice -env:UserInstallation="file://$work/lo-profile" --headless --norestore \
        --convert-to "$filter" --outdir "$dir" "$@" >"$dir.log" 2>&1 || {
        cat "$dir.log" >&2
        return 1
    }
}
mkdir -p lo-plain lo-tagged
soffice_convert pdf lo-plain report.fodt slides.fodp letter.txt
soffice_convert 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}}' \
    lo-tagged report.fodt slides.fodp
cp lo-plain/report.pdf "$out/lo_report.pdf"
cp lo-plain/slides.pdf "$out/lo_slides.pdf"
cp lo-plain/letter.pdf "$out/lo_letter.pdf"
cp lo-tagged/report.pdf "$out/lo_report_tagged.pdf"
cp lo-tagged/slides.pdf "$out/lo_slides_tagged.pdf"

# Chromium print-to-PDF (Skia/PDF, tagged, embedded composite TrueType fonts).
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/chromium" \
    --no-pdf-header-footer --print-to-pdf="$out/web_article.pdf" "file://$work/article.html" \
    >chromium.log 2>&1 || { cat chromium.log >&2; exit 1; }
[[ -s "$out/web_article.pdf" ]] || { echo "chromium wrote no PDF" >&2; cat chromium.log >&2; exit 1; }
# The same file as a Skia/PDF document by its Creator, as some online editors produce it.
python3 - "$out/web_article.pdf" skia-raw.pdf <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
data, n = re.subn(rb"/Creator \((?:[^()\\]|\\.)*\)", b"/Creator (Skia/PDF m156)", data, count=1)
assert n == 1, "no Creator entry found"
open(sys.argv[2], "wb").write(data)
PY
qpdf skia-raw.pdf "$out/web_skia_creator.pdf" 2>/dev/null || [[ $? -eq 3 ]] # 3: repaired offsets

# Ghostscript from PostScript with the standard fonts left unembedded.
groff -ms -Tps memo.ms >memo.ps
ps2pdf -dEmbedAllFonts=false memo.ps "$out/gs_memo.pdf"
enscript -q -p listing.ps listing.txt
ps2pdf -dEmbedAllFonts=false listing.ps "$out/gs_listing.pdf"

# qpdf rewrites: object streams, linearisation, encryption.
qpdf --object-streams=generate "$out/lo_report_tagged.pdf" "$out/qpdf_objstm.pdf"
qpdf --linearize --object-streams=generate "$out/web_article.pdf" "$out/qpdf_linearized.pdf"
qpdf --encrypt "" owner-secret 256 -- "$out/gs_memo.pdf" "$out/qpdf_encrypted_owner.pdf"
qpdf --encrypt user-secret owner-secret 256 -- "$out/lo_letter.pdf" "$out/qpdf_encrypted_user.pdf"

python3 "$here/make_edge_pdfs.py" "$out"
rm -rf "$work"
