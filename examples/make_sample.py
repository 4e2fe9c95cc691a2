#!/usr/bin/env python3
"""Writes examples/sample.pdf: a one-page PDF that exercises the whole conversion.

It holds text in three non-embedded fonts (Type1 Helvetica and Times-Roman, TrueType Arial), an
8x8 RGB image whose colour space is the bare name CalRGB (not valid as a name, so the converter
replaces it), a link annotation with a URI action and a text form field (AcroForm + Widget).
Only Python's standard library is used; the output is byte-for-byte reproducible.

Usage: python3 examples/make_sample.py [output.pdf]
"""
import os
import sys
import zlib

# Helvetica advance widths for character codes 32..126 (Arial shares these metrics).
ARIAL_WIDTHS = [
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,
]


def stream(dictionary: bytes, data: bytes) -> bytes:
    return dictionary[:-2] + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def image_pixels() -> bytes:
    """An 8x8 colour gradient, three bytes per pixel."""
    out = bytearray()
    for y in range(8):
        for x in range(8):
            out += bytes((x * 32 + 16, y * 32 + 16, 200 - (x + y) * 10))
    return bytes(out)


def build() -> bytes:
    content = b"\n".join([
        b"BT /F1 20 Tf 72 770 Td (Nuvra PDF Fix - documento di esempio) Tj ET",
        b"BT /F1 12 Tf 72 740 Td (Helvetica: testo in un font standard non incorporato.) Tj ET",
        b"BT /F2 12 Tf 72 720 Td (Times-Roman: la qualit\\340 dell'archiviazione PDF/A.) Tj ET",
        b"BT /F3 12 Tf 72 700 Td (Arial \\(TrueType\\): 0123456789 abc ABC.) Tj ET",
        b"q 96 0 0 96 72 580 cm /Im1 Do Q",
        b"BT /F1 12 Tf 0 0 1 rg 72 550 Td (Collegamento: https://example.com/) Tj ET",
        b"BT /F2 12 Tf 0 g 72 508 Td (Nome:) Tj ET",
    ]) + b"\n"
    appearance = b"/Tx BMC q BT /Helv 12 Tf 0 g 2 7 Td (Mario Rossi) Tj ET Q EMC\n"
    widths = b" ".join(b"%d" % w for w in ARIAL_WIDTHS)

    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] "
           b"/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
           b"/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> /XObject << /Im1 8 0 R >> >> "
           b"/Contents 4 0 R /Annots [10 0 R 9 0 R] >>",
        4: stream(b"<< >>", content),
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        6: b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
        7: b"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 "
           b"/Widths [" + widths + b"] /Encoding /WinAnsiEncoding /FontDescriptor 13 0 R >>",
        8: stream(b"<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /CalRGB "
                  b"/BitsPerComponent 8 /Filter /FlateDecode >>", zlib.compress(image_pixels(), 9)),
        9: b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (nome) /V (Mario Rossi) "
           b"/Rect [120 500 320 524] /P 3 0 R /F 4 /DA (/Helv 12 Tf 0 g) /AP << /N 11 0 R >> >>",
        10: b"<< /Type /Annot /Subtype /Link /Rect [72 545 300 565] /Border [0 0 0] "
            b"/A << /S /URI /URI (https://example.com/) >> >>",
        11: stream(b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 24] "
                   b"/Resources << /Font << /Helv 5 0 R >> >> >>", appearance),
        12: b"<< /Title (Nuvra PDF Fix sample) /Creator (make_sample.py) "
            b"/CreationDate (D:20250301120000Z) >>",
        13: b"<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-665 -325 2000 1040] "
            b"/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>",
    }

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number]
    out += (b"trailer\n<< /Size %d /Root 1 0 R /Info 12 0 R "
            b"/ID [<4e757672615044464669782053616d70> <4e757672615044464669782053616d70>] >>\n"
            % size)
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def main() -> None:
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "sample.pdf")
    with open(target, "wb") as f:
        f.write(build())


if __name__ == "__main__":
    main()
