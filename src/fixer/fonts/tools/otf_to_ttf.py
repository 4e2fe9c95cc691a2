#!/usr/bin/python3
"""Converts a URW base-35 symbol font (CFF outlines, cmap by character code) into a TrueType font
(glyf outlines, quadratic curves) whose Unicode cmap maps each glyph's character, keeping every
advance width, so that it stands in for Symbol or ZapfDingbats with their metrics.

Usage: otf_to_ttf.py <symbol|dingbats> <source.otf> <output.ttf>
"""
import os
import sys

from fontTools import agl
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zapf_dingbats import dingbat_unicode  # noqa: E402

kind, source, output = sys.argv[1:4]
# The output is a function of the source alone: saving keeps the source's created and modified
# times in 'head' instead of writing the time of the build (fontTools' default), so that two
# builds embed the same bytes.
font = TTFont(source, recalcTimestamp=False)
order = font.getGlyphOrder()
glyph_set = font.getGlyphSet()

# Character of each glyph: Symbol glyph names are in the Adobe Glyph List; dingbats are named
# a1, a2, ... and known by their code in the font's own encoding.
code_map = font["cmap"].getcmap(3, 1).cmap
unicode_map = {}
for code, name in code_map.items():
    value = dingbat_unicode(code) if kind == "dingbats" else agl.LEGACY_AGL2UV.get(name, 0)
    if name == "space":
        value = 0x20
    if isinstance(value, (list, tuple)):
        value = value[0]
    if value:
        unicode_map[value] = name
if kind == "symbol":
    for name in order:
        value = agl.LEGACY_AGL2UV.get(name)
        if isinstance(value, (list, tuple)):
            value = value[0]
        if isinstance(value, int) and value not in unicode_map:
            unicode_map[value] = name

glyf = newTable("glyf")
glyf.glyphOrder = order
glyf.glyphs = {}
for name in order:
    pen = TTGlyphPen(glyph_set)
    glyph_set[name].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
    glyf.glyphs[name] = pen.glyph()
font["glyf"] = glyf
font["loca"] = newTable("loca")
del font["CFF "]
font.sfntVersion = "\0\1\0\0"
font["head"].glyphDataFormat = 0
maxp = font["maxp"]
maxp.tableVersion = 0x00010000
for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
              "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions",
              "maxComponentElements", "maxComponentDepth"):
    setattr(maxp, field, 1 if field == "maxZones" else 0)
post = font["post"]
post.formatType = 2.0
post.extraNames = []
post.mapping = {}
post.glyphOrder = order
table = cmap_format_4(4)
table.platformID, table.platEncID, table.language = 3, 1, 0
table.cmap = unicode_map
font["cmap"].tables = [table]
font.save(output)
