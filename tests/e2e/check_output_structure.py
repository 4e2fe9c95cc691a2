#!/usr/bin/env python3
"""Checks the structure of a converted file through qpdf's JSON view of it.

Usage: check_output_structure.py <output.pdf> <ua: 0|1> <xmp-out>
Writes the catalog's metadata packet to <xmp-out> (for xmllint) and prints one line per problem;
exits 1 when there is any. Only qpdf reads the PDF; this script just looks at its JSON.
"""
import json
import subprocess
import sys

REMOVED_ANNOTS = {"/Sound", "/Movie", "/3D", "/JavaScript", "/Widget"}


def main():
    pdf, ua, xmp_out = sys.argv[1], sys.argv[2] == "1", sys.argv[3]
    raw = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-key=pages", pdf],
                         check=True, capture_output=True).stdout
    doc = json.loads(raw)
    objects = doc["qpdf"][1]
    problems = []

    def get(value):
        """Follows an indirect reference; gives the value (dict for streams: their dictionary)."""
        if isinstance(value, str) and value.endswith(" R"):
            entry = objects.get("obj:" + value)
            if entry is None:
                return None
            return entry["value"] if "value" in entry else entry["stream"]["dict"]
        return value

    def is_stream(value):
        return isinstance(value, str) and value.endswith(" R") and "stream" in objects.get(
            "obj:" + value, {})

    trailer = objects["trailer"]["value"]
    file_id = trailer.get("/ID")
    if not (isinstance(file_id, list) and len(file_id) == 2):
        problems.append("trailer ID is not an array of two strings: %r" % (file_id,))
    info = get(trailer.get("/Info")) or {}
    for key in ("/Producer", "/CreationDate", "/ModDate"):
        if key not in info:
            problems.append("information dictionary lacks " + key)

    catalog = get(trailer["/Root"])
    if "/Version" in catalog:
        problems.append("catalog keeps a Version entry")
    if "/AcroForm" in catalog:
        problems.append("catalog keeps the interactive form")

    metadata = catalog.get("/Metadata")
    if not is_stream(metadata):
        problems.append("catalog has no Metadata stream")
    else:
        md = get(metadata)
        if md.get("/Type") != "/Metadata" or md.get("/Subtype") != "/XML":
            problems.append("metadata stream is not /Type /Metadata /Subtype /XML: %r" % md)
        number = metadata.split()[0]
        data = subprocess.run(["qpdf", "--show-object=" + number, "--filtered-stream-data", pdf],
                              check=True, capture_output=True).stdout
        with open(xmp_out, "wb") as f:
            f.write(data)

    intents = get(catalog.get("/OutputIntents"))
    srgb = [get(i) for i in intents or [] if (get(i) or {}).get("/S") == "/GTS_PDFA1"]
    if not srgb:
        problems.append("no GTS_PDFA1 output intent")
    elif not is_stream(srgb[0].get("/DestOutputProfile")):
        problems.append("output intent has no embedded profile")

    for number, page in enumerate(doc["pages"], start=1):
        page_dict = get(page["object"])
        if "/Group" not in page_dict:
            problems.append("page %d has no group attribute" % number)
        for annot_ref in get(page_dict.get("/Annots")) or []:
            annot = get(annot_ref) or {}
            subtype = annot.get("/Subtype")
            if subtype in REMOVED_ANNOTS:
                problems.append("page %d keeps a %s annotation" % (number, subtype))
            flags = annot.get("/F", 0)
            if not isinstance(flags, int) or flags & 4 == 0 or flags & 35:
                problems.append("page %d: %s annotation flags %r" % (number, subtype, flags))
            appearance = get(annot.get("/AP"))
            if isinstance(appearance, dict) and set(appearance) - {"/N"}:
                problems.append("page %d: %s annotation keeps appearances %s"
                                % (number, subtype, sorted(set(appearance) - {"/N"})))

    if ua:
        if (get(catalog.get("/MarkInfo")) or {}).get("/Marked") is not True:
            problems.append("catalog MarkInfo is not Marked true")
        if "/Lang" not in catalog:
            problems.append("catalog has no Lang")
        prefs = catalog.get("/ViewerPreferences")
        if prefs is None or (isinstance(prefs, dict) and prefs.get("/DisplayDocTitle") is not True):
            problems.append("ViewerPreferences lacks DisplayDocTitle true")
        for key, entry in objects.items():
            value = entry.get("value")
            if isinstance(value, dict) and value.get("/S") == "/Figure" and "/Alt" not in value \
                    and value.get("/Type", "/StructElem") == "/StructElem" and "/P" in value:
                problems.append("figure %s has no alternative text" % key[4:])

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
