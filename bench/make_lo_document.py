#!/usr/bin/env python3
"""Writes a flat OpenDocument text of about 200 pages (headings, body text in several faces,
a table and an image every few pages) for the LibreOffice benchmark input.

Usage: make_lo_document.py <out.fodt> <image.png>
"""
import random
import sys

WORDS = ("archive document format quarterly results the of and conformance level metadata page "
         "report budget review milestone customer invoice delivery contract section figure table "
         "summary").split()

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  xmlns:xlink="http://www.w3.org/1999/xlink"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Times New Roman" svg:font-family="'Times New Roman'"/>
  <style:font-face style:name="Arial" svg:font-family="Arial"/>
  <style:font-face style:name="Courier New" svg:font-family="'Courier New'"/>
 </office:font-face-decls>
 <office:styles>
  <style:style style:name="Standard" style:family="paragraph">
   <style:text-properties style:font-name="Times New Roman" fo:font-size="11pt"/>
  </style:style>
  <style:style style:name="H" style:family="paragraph" style:parent-style-name="Standard">
   <style:paragraph-properties fo:break-before="page"/>
   <style:text-properties style:font-name="Arial" fo:font-size="16pt" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Code" style:family="paragraph" style:parent-style-name="Standard">
   <style:text-properties style:font-name="Courier New" fo:font-size="9pt"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
 </office:automatic-styles>
 <office:body><office:text>
"""


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def main():
    out, image = sys.argv[1], sys.argv[2]
    rng = random.Random(7)
    parts = [HEAD]
    for page in range(1, 201):
        parts.append('<text:h text:style-name="H" text:outline-level="1">Section %d</text:h>\n' % page)
        for para in range(5):
            parts.append('<text:p text:style-name="Standard">%s <text:span text:style-name="B">%s'
                         '</text:span> %s <text:span text:style-name="I">%s</text:span>.</text:p>\n'
                         % (sentence(rng, 40), sentence(rng, 3), sentence(rng, 30), sentence(rng, 4)))
        if page % 5 == 0:
            parts.append('<table:table table:name="T%d"><table:table-column table:number-columns-repeated="3"/>' % page)
            for row in range(4):
                parts.append("<table:table-row>" + "".join(
                    "<table:table-cell><text:p>%s</text:p></table:table-cell>" % sentence(rng, 2)
                    for _ in range(3)) + "</table:table-row>")
            parts.append("</table:table>\n")
        if page % 4 == 0:
            parts.append('<text:p text:style-name="Standard"><draw:frame draw:name="img%d" '
                         'text:anchor-type="as-char" svg:width="5cm" svg:height="3.75cm">'
                         '<draw:image xlink:href="%s" xlink:type="simple" xlink:show="embed" '
                         'xlink:actuate="onLoad"/></draw:frame></text:p>\n' % (page, image))
        parts.append('<text:p text:style-name="Code">value = compute(%d)</text:p>\n' % page)
    parts.append("</office:text></office:body></office:document>\n")
    with open(out, "w", encoding="utf-8") as f:
        f.write("".join(parts))


if __name__ == "__main__":
    main()
