#!/usr/bin/env python3
"""Writes small damaged and unusual PDFs as fuzzing seeds: the structures the engine bounds or
repairs (object and cross-reference streams, inherited and oversized page boxes, object numbers at
the top of the range) and the damaged-stream classes readers recover from.

Usage: make_seeds.py <output-dir>
Each file is a few kilobytes so that mutations stay fast; none is a bomb itself (the fuzzer finds
its way to larger decoded sizes from them).
"""
import os
import struct
import sys
import zlib

CATALOG = b"<< /Type /Catalog /Pages 2 0 R >>"
TEXT = b"BT /F1 12 Tf 20 100 Td (Hello) Tj ET"
FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def classic(objects, trailer=b"/Root 1 0 R"):
    """objects: {number: body}; a cross-reference table and trailer holding `trailer`."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n" % size
    for i in range(size):
        out += b"%010d 00000 n \n" % offsets[i] if i in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d " % size + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def with_xref_stream(objects, packed):
    """objects written plainly; packed: {number: (object stream, index)}; a compressed
    cross-reference stream numbered after them."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    me = max(list(objects) + list(packed)) + 1
    offsets[me] = len(out)
    rows = b""
    for i in range(me + 1):
        if i in offsets:
            rows += struct.pack(">BIH", 1, offsets[i], 0)
        elif i in packed:
            rows += struct.pack(">BIH", 2, packed[i][0], packed[i][1])
        else:
            rows += struct.pack(">BIH", 0, 0, 65535 if i == 0 else 0)
    data = zlib.compress(rows)
    out += b"%d 0 obj\n" % me + stream(
        b"/Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode" % (me + 1), data)
    out += b"\nendobj\nstartxref\n%d\n%%%%EOF\n" % offsets[me]
    return bytes(out)


def one_page(content, page_extra=b"", extra=None, media=b"/MediaBox [0 0 200 200]"):
    objects = {1: CATALOG, 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R " + media +
                  b" /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R" + page_extra + b" >>",
               4: content, 5: FONT}
    objects.update(extra or {})
    return classic(objects)


def object_stream():
    members = [b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
               b"<< /Producer (seed) /Title (object stream) >>", b"[1 2 3 /a (b) <0c>]"]
    header = b""
    body = b""
    for index, member in enumerate(members):
        header += b"%d %d " % (5 + index, len(body))
        body += member + b"\n"
    objects = {1: CATALOG, 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font "
                  b"<< /F1 5 0 R >> >> /Contents 4 0 R >>",
               4: stream(b"", TEXT),
               8: stream(b"/Type /ObjStm /N %d /First %d /Filter /FlateDecode"
                         % (len(members), len(header)), zlib.compress(header + body))}
    return with_xref_stream(objects, {5 + i: (8, i) for i in range(len(members))})


def node_box_overridden():
    return classic({1: CATALOG,
                    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 2 2] >>",
                    3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                    4: stream(b"", b"0 0 1 rg 20 20 160 160 re f")})


def oversized_page():
    return classic({1: CATALOG,
                    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 20000 300] >>",
                    3: b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R /CropBox [0 0 30000 300] "
                       b"/Resources << /Pattern << /P0 5 0 R >> >> /Annots [6 0 R] >>",
                    4: stream(b"", b"/Pattern cs /P0 scn 100 50 19800 200 re f"),
                    5: stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 100] "
                              b"/XStep 100 /YStep 100 /Resources << >>", b"0 0 50 50 re f"),
                    6: b"<< /Type /Annot /Subtype /Ink /Rect [19000 100 19500 200] /F 4 "
                       b"/InkList [[19000 100 19500 200]] >>"})


def top_of_range():
    body = classic({1: CATALOG + b"", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"})
    # One more section numbered at the top of the range, appended as an update.
    start = len(body)
    update = b"2147483647 0 obj\n<< /Note (top) >>\nendobj\n"
    xref = start + len(update)
    prev = int(body.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
    update += (b"xref\n2147483647 1\n%010d 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R /Prev %d >>"
               b"\nstartxref\n%d\n%%%%EOF\n" % (start, prev, xref))
    return body + update


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    flate = zlib.compress(TEXT)
    seeds = {
        "object_stream.pdf": object_stream(),
        "node_box_overridden.pdf": node_box_overridden(),
        "oversized_page.pdf": oversized_page(),
        "top_of_range.pdf": top_of_range(),
        "cut_flate.pdf": one_page(stream(b"/Filter /FlateDecode", flate[: len(flate) // 2])),
        "unknown_filter.pdf": one_page(stream(b"/Filter /NoSuchDecode", TEXT)),
        "lzw_content.pdf": one_page(stream(b"/Filter /LZWDecode", b"\x80\x0b\x60\x50\x22\x0c")),
        "open_string.pdf": one_page(stream(b"", TEXT + b" BT (open")),
        "stray_hash.pdf": one_page(stream(b"", b"/F#1 12 Tf " + TEXT)),
        "nul_in_name.pdf": one_page(stream(b"", b"/F\x001 12 Tf " + TEXT)),
        "inline_image_cut.pdf": one_page(stream(b"", b"BI /W 4 /H 4 /BPC 8 /CS /G ID \x00\x01")),
        "no_size_trailer.pdf": one_page(stream(b"", TEXT)).replace(b"/Size 6 ", b"/Sise 6 "),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
