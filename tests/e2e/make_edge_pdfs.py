#!/usr/bin/env python3
"""Writes small hand-made PDFs that exercise cases real producers rarely emit.

Usage: make_edge_pdfs.py <output-dir>
Each file is written byte by byte here (objects, cross-reference table, trailer) so that the
cases stay visible in the source; nothing is produced by the program under test.
"""
import os
import sys
import zlib


def stream(dictionary, data, compress=True):
    if compress:
        data = zlib.compress(data)
        dictionary += b" /Filter /FlateDecode"
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def build(objects, root=1, info=None, extra_trailer=b"", break_xref=False):
    """objects: list of bytes, object i+1 is objects[i]."""
    out = bytearray(b"%PDF-1.6\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % (off + 7 if break_xref else off)
    out += b"trailer\n<< /Size %d /Root %d 0 R" % (len(objects) + 1, root)
    if info:
        out += b" /Info %d 0 R" % info
    out += extra_trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


FILE_ID = b" /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]"
MEDIA = b"/MediaBox [0 0 595 842]"


def page_doc(content, resources, extra_objects=(), catalog_extra=b"", info=b"<< /Title (Edge) >>"):
    """Catalog 1, Pages 2, Page 3, Contents 4, Info 5, then extra objects from 6."""
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R" + catalog_extra + b" >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R " + MEDIA + b" /Resources " + resources
        + b" /Contents 4 0 R >>",
        stream(b"", content),
        info,
    ]
    objs += list(extra_objects)
    return objs


def fonts():
    # Non-embedded simple fonts under names the replacement catalogue knows, one it lacks
    # (Helvetica-Oblique, replaced by class) and a BaseFont written as a literal string.
    content = b"""BT /F1 14 Tf 50 780 Td (Arial,Bold: The quick brown fox) Tj ET
BT /F2 14 Tf 50 750 Td (Helvetica-Oblique by its class) Tj ET
BT /F3 14 Tf 50 720 Td (Calibri written as a string) Tj ET
BT /F4 14 Tf 50 690 Td (Times-Roman 0123456789) Tj ET
BT /F5 14 Tf 50 660 Td (abgdp \\245 \\263 \\326) Tj ET
BT /F7 12 Tf 50 600 Td (Courier-Bold: for i in range) Tj ET"""
    res = b"<< /Font << /F1 6 0 R /F2 7 0 R /F3 8 0 R /F4 9 0 R /F5 10 0 R /F7 12 0 R >> >>"
    extra = [
        b"<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique >>",
        b"<< /Type /Font /Subtype /TrueType /BaseFont (Calibri) /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
        b"null",  # 11, unused
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>",
    ]
    return build(page_doc(content, res, extra), info=5, extra_trailer=FILE_ID)


def dingbats():
    # ZapfDingbats without an encoding: its codes mean the font's own dingbat glyphs.
    content = b"BT /F1 14 Tf 50 780 Td (3456) Tj ET"
    res = b"<< /Font << /F1 6 0 R >> >>"
    extra = [b"<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"]
    return build(page_doc(content, res, extra), info=5, extra_trailer=FILE_ID)


def annotations():
    # An interactive form with a text field, a hidden link, a note, a sound annotation and a
    # free-text annotation with a rollover appearance.
    content = b"BT /F1 12 Tf 50 780 Td (Form and annotations) Tj ET"
    res = b"<< /Font << /F1 6 0 R >> >>"
    ap = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 20]",
                b"0.9 g 0 0 200 20 re f BT /Helv 10 Tf 0 g 2 6 Td (typed value) Tj ET")
    extra = [
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        ap,  # 7
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (typed value) /Rect [50 700 250 720]"
        b" /P 3 0 R /AP << /N 7 0 R >> /F 4 >>",  # 8
        b"<< /Type /Annot /Subtype /Link /Rect [50 650 150 670] /F 2 /Border [0 0 0]"
        b" /A << /S /URI /URI (https://example.org/) >> >>",  # 9
        b"<< /Type /Annot /Subtype /Text /Rect [300 650 320 670] /Contents (A note) >>",  # 10
        stream(b"/Type /Sound /R 8000", b"\x80" * 64),  # 11
        b"<< /Type /Annot /Subtype /Sound /Rect [350 650 370 670] /Sound 11 0 R >>",  # 12
        b"<< /Type /Annot /Subtype /FreeText /Rect [50 600 250 620] /Contents (Free text)"
        b" /DA (/Helv 10 Tf 0 g) /AP << /N 7 0 R /R 7 0 R /D 7 0 R >> >>",  # 13
        b"<< /Fields [8 0 R] /NeedAppearances true /DR << /Font << /Helv 6 0 R >> >> >>",  # 14
    ]
    objs = page_doc(content, res, extra, catalog_extra=b" /AcroForm 14 0 R")
    objs[2] = objs[2][:-2] + b"/Annots [8 0 R 9 0 R 10 0 R 12 0 R 13 0 R] >>"
    return build(objs, info=5, extra_trailer=FILE_ID)


def form_fields():
    # Fields that must stay visible once the form is gone: a text field with an appearance, one
    # with only a value (the reader makes its appearance), a ticked check box, a hidden field;
    # markup annotations without appearances; actions and a transfer function that must go.
    content = b"""q /GS1 gs BT /F1 12 Tf 50 780 Td (Fields and markups) Tj ET Q
BT /F1 11 Tf 60 505 Td (Highlighted words) Tj ET"""
    res = b"<< /Font << /F1 6 0 R >> /ExtGState << /GS1 << /Type /ExtGState /TR /Identity >> >> >>"
    text_ap = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources"
                     b" << /Font << /Helv 6 0 R >> >>",
                     b"/Tx BMC q BT /Helv 10 Tf 0 g 2 6 Td (Ada Lovelace) Tj ET Q EMC")
    tick = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 14 14]",
                  b"0 g 1 w 1 1 12 12 re S 3 7 m 6 3 l 11 11 l S")
    extra = [
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",  # 6
        text_ap,  # 7
        tick,  # 8
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada Lovelace) /F 4"
        b" /Rect [50 700 250 720] /P 3 0 R /AP << /N 7 0 R >> /AA << /K << /S /JavaScript"
        b" /JS (1) >> >> >>",  # 9
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Torino) /F 4 /Q 1"
        b" /DA (/Helv 12 Tf 0 0 0.6 rg) /Rect [50 660 250 680] /P 3 0 R >>",  # 10
        b"<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /F 4"
        b" /Rect [50 620 64 634] /P 3 0 R /AP << /N << /Yes 8 0 R >> /D << /Yes 8 0 R >> >> >>",  # 11
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (secret) /V (hidden value) /F 6"
        b" /Rect [300 700 500 720] /P 3 0 R /AP << /N 7 0 R >> >>",  # 12
        b"<< /Fields [9 0 R 10 0 R 11 0 R 12 0 R] /NeedAppearances false"
        b" /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 0 Tf 0 g) >>",  # 13
        b"<< /Type /Annot /Subtype /Square /Rect [300 600 400 650] /C [1 0 0] /IC [1 1 0.8]"
        b" /BS << /W 2 >> /F 4 >>",  # 14
        b"<< /Type /Annot /Subtype /Ink /Rect [420 600 520 650] /C [0 0 1]"
        b" /InkList [[425 605 470 645 515 605]] /F 4 >>",  # 15
        b"<< /Type /Annot /Subtype /Highlight /Rect [58 500 160 518] /C [1 1 0]"
        b" /QuadPoints [58 518 160 518 58 500 160 500] /F 4 >>",  # 16
        b"<< /Type /Annot /Subtype /Link /Rect [300 550 400 570] /F 4 /Border [0 0 0]"
        b" /A << /S /Launch /F (calc.exe) >> >>",  # 17
        b"<< /Type /Annot /Subtype /Link /Rect [420 550 520 570] /F 4 /Border [0 0 0]"
        b" /A << /S /URI /URI (https://example.org/) /Next << /S /JavaScript /JS (1) >> >> >>",  # 18
    ]
    objs = page_doc(content, res, extra, catalog_extra=b" /AcroForm 13 0 R"
                    b" /OpenAction << /S /JavaScript /JS (app.alert(1)) >>")
    objs[2] = (objs[2][:-2] + b"/Annots [9 0 R 10 0 R 11 0 R 12 0 R 14 0 R 15 0 R 16 0 R"
               b" 17 0 R 18 0 R] /AA << /O << /S /Named /N /Print >> >> >>")
    return build(objs, info=5, extra_trailer=FILE_ID)


def images():
    # Images in colour spaces the image stage accepts as they are (DeviceCMYK, Indexed, DeviceGray
    # with a soft mask lacking its own colour space) and one it replaces (a bare CalRGB name).
    w = h = 16
    cmyk = bytes([0, 200, 200, 0] * (w * h))
    indexed = bytes((x // 4) % 3 for x in range(w * h))
    gray = bytes(range(0, 256, 16)) * h
    rgb = bytes([30, 120, 220] * (w * h))
    mask = bytes(255 if (i % w) < 12 else 0 for i in range(w * h))
    content = b"""q 100 0 0 100 50 650 cm /Im1 Do Q
q 100 0 0 100 200 650 cm /Im2 Do Q
q 100 0 0 100 350 650 cm /Im3 Do Q
q 100 0 0 100 50 500 cm /Im4 Do Q"""
    res = b"<< /XObject << /Im1 6 0 R /Im2 7 0 R /Im3 8 0 R /Im4 10 0 R >> >>"
    img = b"/Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 "
    extra = [
        stream(img + b"/ColorSpace /DeviceCMYK", cmyk),  # 6
        stream(img + b"/ColorSpace [/Indexed /DeviceRGB 2 <ff000000ff000000ff>]", indexed),  # 7
        stream(img + b"/ColorSpace /DeviceGray /SMask 9 0 R", gray),  # 8
        stream(b"/Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8", mask),
        stream(img + b"/ColorSpace /CalRGB", rgb),  # 10
    ]
    return build(page_doc(content, res, extra), info=5, extra_trailer=FILE_ID)


def page_tree():
    # Three pages under nested page-tree nodes, inheriting resources and media box, one rotated;
    # no document information dictionary and no file identifier.
    font = b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>"
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 " + MEDIA
        + b" /Resources << /Font << /F1 10 0 R >> >> >>",
        b"<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
        b"<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /Rotate 90 >>",
        b"<< /Type /Page /Parent 4 0 R /Contents 8 0 R >>",
        b"<< /Type /Page /Parent 4 0 R /Contents 9 0 R /Rotate 0 /MediaBox [0 0 300 300] >>",
        stream(b"", b"BT /F1 24 Tf 50 700 Td (Page one) Tj ET"),
        stream(b"", b"BT /F1 24 Tf 50 700 Td (Page two, rotated) Tj ET"),
        stream(b"", b"BT /F1 24 Tf 20 150 Td (Page three) Tj ET"),
        font,
    ]
    return build(objs)


def type3():
    # A Type 3 font whose glyphs are drawn by content procedures (no BaseFont).
    content = b"BT /T3 40 Tf 50 700 Td (abab) Tj ET"
    res = b"<< /Font << /T3 6 0 R >> >>"
    extra = [
        b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
        b" /CharProcs << /sq 7 0 R /tri 8 0 R >> /Encoding << /Type /Encoding /Differences [97 /sq /tri] >>"
        b" /FirstChar 97 /LastChar 98 /Widths [1000 1000] /Resources << >> >>",
        stream(b"", b"1000 0 0 0 1000 1000 d1 0 0 800 800 re f"),
        stream(b"", b"1000 0 0 0 1000 1000 d1 0 0 m 800 0 l 400 800 l f"),
    ]
    return build(page_doc(content, res, extra), info=5, extra_trailer=FILE_ID)


def composite(notdef=False):
    """A Type0 font with an Identity-H CIDFontType2 descendant that has no font program, next to a
    plain Type 1 font. With `notdef` its text selects glyph 0 (code 0000)."""
    text = b"<00000041> Tj" if notdef else b"<00410042> Tj"
    content = b"BT\n/F1 24 Tf\n50 700 Td\n" + text + b"\nET\nBT /F2 14 Tf 50 650 Td (Plain text stays) Tj ET"
    res = b"<< /Font << /F1 6 0 R /F2 9 0 R >> >>"
    extra = [
        b"<< /Type /Font /Subtype /Type0 /BaseFont /Broken /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
        b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Broken /CIDSystemInfo"
        b" << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 1000 >>",
        b"<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0"
        b" /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    return build(page_doc(content, res, extra), info=5, extra_trailer=FILE_ID)


def cjk_type0():
    """Composite fonts without a font program: Identity-H over Adobe-Japan1 (CIDs 843-847 are the
    hiragana a i u e o), a Unicode CMap (UniGB-UCS2-H) and Identity-H with its own ToUnicode (Hangul)."""
    content = (b"BT /F1 24 Tf 50 760 Td <034B034D034F03510353> Tj ET\n"
               b"BT /F2 24 Tf 50 700 Td <4E2D658765875B57> Tj ET\n"
               b"BT /F3 24 Tf 50 640 Td <00050006> Tj ET\n"
               b"BT /F4 14 Tf 50 580 Td (Latin text next to them) Tj ET")
    res = b"<< /Font << /F1 6 0 R /F2 8 0 R /F3 10 0 R /F4 13 0 R >> >>"
    extra = [
        b"<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo"
        b" << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> /FontDescriptor 12 0 R /DW 1000 >>",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding /UniGB-UCS2-H /DescendantFonts [9 0 R] >>",
        b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SimSun /CIDSystemInfo"
        b" << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> /FontDescriptor 12 0 R /DW 1000 >>",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /Batang /Encoding /Identity-H /DescendantFonts [11 0 R]"
        b" /ToUnicode 14 0 R >>",
        b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Batang /CIDSystemInfo"
        b" << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 12 0 R /DW 1000 >>",
        b"<< /Type /FontDescriptor /FontName /CJK /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0"
        b" /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream(b"", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                    b"1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                    b"2 beginbfchar <0005> <D55C> <0006> <AE00> endbfchar\n"
                    b"endcmap CMapName currentdict /CMap defineresource pop end end"),
    ]
    return build(page_doc(content, res, extra), info=5, extra_trailer=FILE_ID)


def class_fallback():
    # Names the substitution table lacks, served by the catalogue font of their class, and
    # StandardEncoding text (curly quote, ligature, AE, sharp s) of a standard font.
    content = b"""BT /F1 14 Tf 50 780 Td (Helvetica-Oblique text) Tj ET
BT /F2 14 Tf 50 750 Td (TimesNewRomanPS-BoldMT text) Tj ET
BT /F3 14 Tf 50 720 Td (Courier-BoldOblique text) Tj ET
BT /F4 14 Tf 50 690 Td (NotoSans text) Tj ET
BT /F5 14 Tf 50 660 Td (It\251s \256ne: \341 and \373) Tj ET"""
    res = b"<< /Font << /F1 6 0 R /F2 7 0 R /F3 8 0 R /F4 9 0 R /F5 10 0 R >> >>"
    extra = [
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique >>",
        b"<< /Type /Font /Subtype /TrueType /BaseFont /TimesNewRomanPS-BoldMT /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier-BoldOblique >>",
        b"<< /Type /Font /Subtype /TrueType /BaseFont /NotoSans /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    return build(page_doc(content, res, extra), info=5, extra_trailer=FILE_ID)


def tagged_figure():
    # Tagged document whose figure has no alternative text and whose Creator names Skia/PDF;
    # the page text is not marked as content or artifact.
    content = b"BT /F1 12 Tf 50 780 Td (Tagged page) Tj ET\n/Figure << /MCID 0 >> BDC q 100 0 0 50 50 600 cm 0.2 0.4 0.8 rg 0 0 1 1 re f Q EMC"
    res = b"<< /Font << /F1 6 0 R >> >>"
    extra = [
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /StructTreeRoot /K [8 0 R] /ParentTree 10 0 R >>",  # 7
        b"<< /Type /StructElem /S /Document /P 7 0 R /K [9 0 R] >>",  # 8
        b"<< /Type /StructElem /S /Figure /P 8 0 R /Pg 3 0 R /K 0 >>",  # 9
        b"<< /Nums [0 [9 0 R]] >>",  # 10
    ]
    objs = page_doc(content, res, extra,
                    catalog_extra=b" /MarkInfo << /Marked true >> /StructTreeRoot 7 0 R /Lang (en)",
                    info=b"<< /Title (Tagged) /Creator (Skia/PDF m120) >>")
    objs[2] = objs[2][:-2] + b"/StructParents 0 >>"
    return build(objs, info=5, extra_trailer=FILE_ID)


def bad_id():
    # A file identifier with one element: the writer refuses it.
    content = b"BT /F1 12 Tf 50 780 Td (One-element ID) Tj ET"
    res = b"<< /Font << /F1 6 0 R >> >>"
    extra = [b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"]
    return build(page_doc(content, res, extra), info=5,
                 extra_trailer=b" /ID [<00112233445566778899aabbccddeeff>]")


def broken_xref():
    # Every cross-reference offset is wrong; the parser has to reconstruct the table.
    content = b"BT /F1 12 Tf 50 780 Td (Damaged cross-reference table) Tj ET"
    res = b"<< /Font << /F1 6 0 R >> >>"
    extra = [b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"]
    return build(page_doc(content, res, extra), info=5, break_xref=True)


def incremental():
    # An original file plus an incremental update that replaces the page content.
    base = fonts()
    new_content = stream(b"", b"BT /F1 18 Tf 50 700 Td (Updated content) Tj ET")
    prev = int(base.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
    update = bytearray(base)
    off = len(update)
    update += b"4 0 obj\n" + new_content + b"\nendobj\n"
    xref = len(update)
    update += b"xref\n4 1\n%010d 00000 n \n" % off
    update += b"trailer\n<< /Size 13 /Root 1 0 R /Info 5 0 R /Prev %d" % prev + FILE_ID
    update += b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(update)


FILES = {
    "hand_fonts.pdf": fonts,
    "hand_dingbats.pdf": dingbats,
    "hand_annotations.pdf": annotations,
    "hand_form_fields.pdf": form_fields,
    "hand_images.pdf": images,
    "hand_page_tree.pdf": page_tree,
    "hand_type3.pdf": type3,
    "hand_broken_type0.pdf": composite,
    "hand_notdef.pdf": lambda: composite(notdef=True),
    "hand_cjk_type0.pdf": cjk_type0,
    "hand_class_fallback.pdf": class_fallback,
    "hand_tagged_figure.pdf": tagged_figure,
    "hand_bad_id.pdf": bad_id,
    "hand_broken_xref.pdf": broken_xref,
    "hand_incremental.pdf": incremental,
    "hand_empty.pdf": lambda: b"",
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in FILES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(make())


if __name__ == "__main__":
    main()
