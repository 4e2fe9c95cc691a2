#!/usr/bin/python3
"""Writes the glyph tables of the font stage as C++ source, from installed Debian data:

- the Adobe Glyph List (python3-fonttools' fontTools.agl, the full legacy list);
- the four PDF base encodings (Ghostscript's Resource/Init/gs_*_e.ps files) and the built-in
  encodings of Symbol and ZapfDingbats (the AFM files of fonts-urw-base35);
- the Unicode characters of the ZapfDingbats glyphs (their codes in the ZapfDingbats encoding
  laid onto the Unicode Dingbats block, which was built from that encoding);
- CID-to-Unicode tables of the four Adobe CJK collections (poppler-data);
- the standard Macintosh glyph order of TrueType 'post' tables (fontTools).

Usage: gen_glyph_tables.py <ghostscript Init dir> <poppler cidToUnicode dir> <URW AFM dir> <output.cpp>
"""
import os
import re
import sys

from fontTools import agl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zapf_dingbats import dingbat_unicode  # noqa: E402

init_dir, cid_dir, afm_dir, out_path = sys.argv[1:5]


def tokens(path):
    text = open(path, encoding="latin-1").read()
    text = re.sub(r"%[^\n]*", "", text)
    return text.split()


def parse_encoding(path, name, known):
    """The 256 glyph names of encoding `name` as written in a Ghostscript resource file."""
    toks = tokens(path)
    start = toks.index("/" + name) + 1
    names = []
    i = start
    while len(names) < 256 and i < len(toks):
        t = toks[i]
        if t.startswith("/"):
            names.append(t[1:])
            i += 1
        elif t in known and i + 3 < len(toks) and toks[i + 3] == "getinterval":
            first, count = int(toks[i + 1]), int(toks[i + 2])
            names.extend(known[t][first:first + count])
            i += 4
        else:
            i += 1
    if len(names) != 256:
        sys.exit("gen_glyph_tables: %s: %d names in %s" % (path, len(names), name))
    return names


known = {}
for encoding, file in [("StandardEncoding", "gs_std_e.ps"), ("ISOLatin1Encoding", "gs_il1_e.ps"),
                       ("WinAnsiEncoding", "gs_wan_e.ps"), ("MacRomanEncoding", "gs_mro_e.ps"),
                       ("MacExpertEncoding", "gs_mex_e.ps")]:
    known[encoding] = parse_encoding(os.path.join(init_dir, file), encoding, known)


def afm_encoding(path):
    names = [".notdef"] * 256
    for line in open(path, encoding="latin-1"):
        m = re.match(r"C (\d+) ;.*? N ([^ ;]+)", line)
        if m and int(m.group(1)) < 256:
            names[int(m.group(1))] = m.group(2)
    return names


known["SymbolEncoding"] = afm_encoding(os.path.join(afm_dir, "StandardSymbolsPS.afm"))
# The URW file also encodes its Apple logo at 0xF0, which the Symbol encoding leaves unassigned.
known["SymbolEncoding"] = [".notdef" if n == "apple" else n for n in known["SymbolEncoding"]]
known["DingbatsEncoding"] = afm_encoding(os.path.join(afm_dir, "D050000L.afm"))

dingbats = {}
for code, name in enumerate(known["DingbatsEncoding"]):
    if name not in (".notdef", "space") and dingbat_unicode(code):
        dingbats[name] = dingbat_unicode(code)


class NameBlock:
    """Every glyph name once, back to back in one character array; the tables refer to a name by
    its offset and length, so they hold no pointers for the loader to relocate."""

    def __init__(self):
        self.text = []
        self.size = 0
        self.offsets = {}

    def ref(self, name):
        if name not in self.offsets:
            self.offsets[name] = self.size
            self.text.append(name)
            self.size += len(name)
        return "{%d, %d}" % (self.offsets[name], len(name))

    def literal(self):
        lines, line = [], ""
        for name in self.text:
            if len(line) + len(name) > 96:
                lines.append('    "%s"\n' % line)
                line = ""
            line += name
        lines.append('    "%s"\n' % line)
        return "".join(lines)


for name in [n for names in known.values() for n in names] + list(dingbats):
    if not re.fullmatch(r"[!-~]+", name) or '"' in name or "\\" in name:
        sys.exit("gen_glyph_tables: unexpected glyph name %r" % name)

def name_hash(name):
    """FNV-1a over the name's bytes, 32 bits: glyphNameHash in glyph_tables.cpp computes the same."""
    h = 0x811C9DC5
    for c in name.encode("ascii"):
        h = ((h ^ c) * 0x01000193) & 0xFFFFFFFF
    return h


def hash_slots(table, entries):
    """An open-addressing table over `entries` (linear probing, at most half full): slot -> entry
    index + 1, 0 for an empty slot. Looking a name up hashes it once and compares one or two names."""
    if len(entries) >= 0xFFFF:
        sys.exit("gen_glyph_tables: too many names for 16-bit slots")
    size = 16
    while size < 2 * len(entries):
        size *= 2
    slots = [0] * size
    for index, (name, _) in enumerate(entries):
        at = name_hash(name) & (size - 1)
        while slots[at]:
            at = (at + 1) & (size - 1)
        slots[at] = index + 1
    out = ["const std::uint16_t %sSlots[%d] = {" % (table, size)]
    out.append(",".join(str(v) for v in slots))
    out.append("};\nconst std::size_t %sSlotCount = %d;\n" % (table, size))
    return "".join(out)


names = NameBlock()
tables = []
# Sorted by name (byte order, as std::string_view compares) for binary search.
entries = sorted((n, u if isinstance(u, int) else u[0]) for n, u in agl.LEGACY_AGL2UV.items())
tables.append("const GlyphNameEntry kGlyphList[] = {\n")
tables.extend("    {%s, 0x%04X},\n" % (names.ref(n), u) for n, u in entries)
tables.append("};\nconst std::size_t kGlyphListSize = %d;\n" % len(entries))
tables.append(hash_slots("kGlyphList", entries) + "\n")
tables.append("const GlyphNameEntry kDingbatNames[] = {\n")
dingbat_entries = sorted(dingbats.items())
tables.extend("    {%s, 0x%04X},\n" % (names.ref(n), u) for n, u in dingbat_entries)
tables.append("};\nconst std::size_t kDingbatNamesSize = %d;\n" % len(dingbats))
tables.append(hash_slots("kDingbatNames", dingbat_entries) + "\n")
tables.append("const NameRef kEncodings[6][256] = {\n")
for encoding in ["StandardEncoding", "WinAnsiEncoding", "MacRomanEncoding", "MacExpertEncoding",
                 "SymbolEncoding", "DingbatsEncoding"]:
    refs = ["{0, 0}" if n == ".notdef" else names.ref(n) for n in known[encoding]]
    tables.append("    {" + ", ".join(refs) + "},\n")
tables.append("};\n\n")

# The 258 standard Macintosh glyph names that 'post' tables of formats 1 and 2 refer to by index.
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder  # noqa: E402
if len(standardGlyphOrder) != 258:
    sys.exit("gen_glyph_tables: %d standard Macintosh glyph names" % len(standardGlyphOrder))
tables.append("const NameRef kMacGlyphOrder[258] = {\n")
tables.append("    " + ", ".join(names.ref(n) for n in standardGlyphOrder) + "\n};\n\n")

collections = ["Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1", "Adobe-Korea1"]
cid_values, cid_ranges = [], []
for collection in collections:
    first = len(cid_values)
    for line in open(os.path.join(cid_dir, collection)):
        fields = line.split()
        cid_values.append(int(fields[0], 16) if fields else 0)
    cid_ranges.append((collection[len("Adobe-"):], first, len(cid_values) - first))
tables.append("const std::uint32_t kCidUnicodes[] = {")
tables.append(",".join("0x%X" % v for v in cid_values))
tables.append("};\n")
tables.append("const CidCollection kCidCollections[4] = {\n")
tables.extend('    {"%s", %d, %d},\n' % r for r in cid_ranges)
tables.append("};\n")

out = []
out.append("// Generated by gen_glyph_tables.py from fontTools.agl, Ghostscript's encoding\n"
           "// resources and poppler-data. Do not edit.\n")
out.append('#include "fixer/fonts/encodings/glyph_tables.h"\n\nnamespace nuvra::fixer::fonts::data {\n\n')
out.append("const char kNames[] =\n" + names.literal() + ";\n\n")
out.extend(tables)
out.append("\n} // namespace nuvra::fixer::fonts::data\n")
tmp = out_path + ".tmp"
with open(tmp, "w") as f:
    f.write("".join(out))
os.replace(tmp, out_path)
