#!/usr/bin/env python3
"""Compares the outputs of two end-to-end runs byte for byte, with what changes from run to run
masked: PDF dates (Info CreationDate/ModDate and any other "D:..." date), XMP dates and the file
identifier. A restructuring of the engine must leave every output identical under this masking.
Dates inside compressed streams (an information dictionary in an object stream) are masked in
the decompressed data, so stream lengths and the offsets of the cross-reference data, which
follow from them, are masked too; everything else is compared as written.

Usage: compare_outputs.py <out-dir-a> <out-dir-b>
Each out-dir is the "out" folder of a run_corpus.sh work folder (<file>.<setting>/out.pdf).
Exit status 0 when both runs wrote the same set of outputs and every pair is identical.
"""
import re
import sys
import zlib
from pathlib import Path

# Each mask keeps the length of what it covers, so offsets (and the xref table) stay comparable.
PDF_DATE = re.compile(rb"D:\d{4,14}(?:Z|[+-]\d{2}'?\d{2}'?)?")
XMP_DATE = re.compile(rb"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})?")
FILE_ID = re.compile(rb"/ID\s*\[\s*<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\s*\]")


def blank(match):
    return re.sub(rb"[0-9A-Fa-f]", b"#", match.group(0))


def masked_text(data):
    for pattern in (PDF_DATE, XMP_DATE, FILE_ID):
        data = pattern.sub(blank, data)
    return data


STREAM_START = re.compile(rb">>\s*stream\r?\n")
LENGTH = re.compile(rb"/Length (\d+)")
OFFSETS = re.compile(rb"(startxref\s+)\d+|\d{10} \d{5} [nf]|/Length \d+|/Prev \d+")


def masked(data):
    """The file with dates, identifier, stream lengths and offsets masked, streams decompressed."""
    parts = []
    pos = 0
    while (start := STREAM_START.search(data, pos)) is not None:
        head = data[pos:start.end()]
        dictionary = data[data.rfind(b" obj", 0, start.start()):start.end()]
        length = LENGTH.search(dictionary)
        if length is None:
            parts.append(head)
            pos = start.end()
            continue
        body = data[start.end():start.end() + int(length.group(1))]
        if b"/Type /XRef" in dictionary:
            body = b"(cross-reference stream)"
        elif b"/FlateDecode" in dictionary:
            try:
                body = zlib.decompress(body)
            except zlib.error:
                pass
        parts += [OFFSETS.sub(blank, masked_text(head)), masked_text(body)]
        pos = start.end() + int(length.group(1))
    parts.append(OFFSETS.sub(blank, masked_text(data[pos:])))
    return b"".join(parts)


def outputs(folder):
    return {p.parent.name: p for p in Path(folder).glob("*/out.pdf")}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    a, b = outputs(sys.argv[1]), outputs(sys.argv[2])
    problems = [f"only in {sys.argv[1]}: {name}" for name in sorted(a.keys() - b.keys())]
    problems += [f"only in {sys.argv[2]}: {name}" for name in sorted(b.keys() - a.keys())]
    same = 0
    for name in sorted(a.keys() & b.keys()):
        left, right = masked(a[name].read_bytes()), masked(b[name].read_bytes())
        if left == right:
            same += 1
            continue
        at = next((i for i, (x, y) in enumerate(zip(left, right)) if x != y), min(len(left), len(right)))
        problems.append(f"differs: {name} (sizes {len(left)} and {len(right)}, first difference at byte {at})")
    for line in problems:
        print(line)
    print(f"{same} identical, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
