#!/usr/bin/env python3
"""Independent PDF/A-2 check of PDF files with Apache PDFBox Preflight.

Preflight validates PDF/A-1b. What PDF/A-2 allows and PDF/A-1 forbids is listed, with the clause of
ISO 19005-2 that allows it, in pdfa1_only_codes.tsv beside this script; every other finding is a
PDF/A-2 fault. All files are checked in one run of the validator (one Java start-up).

Preflight's own identification checks (part 1, conformance A or B) are replaced by a PDF/A-2 one:
the XMP packet (read with pdfinfo -meta) must declare part 2 and conformance A, B or U.

A row may name a check of the file itself ("code#check"): the finding is then allowed only when
that check, run on the file's objects, finds nothing against the case the clause allows (Preflight's
messages do not say which object they are about).

Usage: preflight.py [--all] [--summary] [--allowed FILE] file.pdf...
  prints one line per file: "PASS <file>" or "FAIL <file>", each FAIL followed by its faults as
  "  <code> <area>: <details> (xN)"; --all also prints the ignored PDF/A-1-only findings;
  --summary ends with the number of failing files per code.
Exit status: 0 when no file has a fault, 1 when some file has one, 2 when the validator cannot run.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"


def ensure_font_tools():
    """The file checks read glyph names with fontTools (python3-fonttools), installed for the
    system's Python: another Python on the PATH without it hands over to that one."""
    try:
        import fontTools  # noqa: F401
    except ImportError:
        if os.path.exists(SYSTEM_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON):
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
        sys.exit("preflight: fontTools is missing (install python3-fonttools)")
JAVA_DIR = "/usr/share/java"
# Preflight and what it needs: PDFBox, FontBox, XmpBox, commons-logging, and the JAXB API with
# javax.activation (no longer part of the Java runtime).
JARS = ["preflight.jar", "pdfbox2.jar", "fontbox2.jar", "xmpbox.jar", "commons-logging.jar",
        "jaxb-api.jar", "javax.activation.jar"]
# Preflight's error families, by the first number of the code.
AREAS = {"1": "syntax", "2": "graphics", "3": "fonts", "4": "transparency", "5": "annotations",
         "6": "actions", "7": "metadata", "8": "processing", "-1": "processing"}


def area_of(code):
    return AREAS.get(code.split(".")[0], "processing")


def load_allowed(path):
    """Rows "code<TAB>details regex<TAB>clause<TAB>why"; an empty regex matches every message.
    A code written "code@B,U" is allowed only in files that declare one of those conformance
    levels (a rule of PDF/A-2's level A that levels B and U do not have); "code#check" only in
    files where the named check of FILE_CHECKS finds no fault."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 4 or not cols[2] or not cols[3]:
                sys.exit(f"preflight: {path}:{n}: want code, details regex, clause and why")
            code, _, check = cols[0].partition("#")
            code, _, levels = code.partition("@")
            if check and check not in FILE_CHECKS:
                sys.exit(f"preflight: {path}:{n}: no file check named {check}")
            rows.append((code, re.compile(cols[1]), cols[2],
                         set(levels.split(",")) if levels else None, check or None))
    return rows


def allowed_by(rows, code, details, conformance, file_check):
    """The clause of the first row that allows the finding; `file_check(name)` runs a check."""
    for row_code, pattern, clause, levels, check in rows:
        if levels is not None and conformance not in levels:
            continue
        if row_code == code and pattern.search(details):
            if check and file_check(check) is not None:
                continue
            return clause
    return None


class PdfObjects:
    """The objects of a PDF file as qpdf's JSON gives them (streams decoded into files)."""

    def __init__(self, path):
        # The decoded streams stay in the folder as long as the object lives.
        self._folder = tempfile.TemporaryDirectory()
        tmp = self._folder.name
        out = os.path.join(tmp, "objects.json")
        proc = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=file",
                               "--json-stream-prefix=" + os.path.join(tmp, "stream"),
                               "--decode-level=generalized", path, out],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if proc.returncode not in (0, 3):
            raise RuntimeError("qpdf cannot read the file: " + proc.stderr.decode()[-300:])
        with open(out, encoding="utf-8") as f:
            self.objects = json.load(f)["qpdf"][1]

    def get(self, value):
        """`value` with a reference ("5 0 R") followed; a stream gives its dictionary."""
        if isinstance(value, str) and re.fullmatch(r"\d+ \d+ R", value):
            entry = self.objects.get("obj:" + value, {})
            if "stream" in entry:
                return entry["stream"]["dict"]
            return entry.get("value")
        return value

    def stream_data(self, ref):
        entry = self.objects.get("obj:" + ref, {}) if isinstance(ref, str) else {}
        datafile = entry.get("stream", {}).get("datafile")
        if not datafile or not os.path.exists(datafile):
            return None
        with open(datafile, "rb") as f:
            return f.read()

    def dictionaries(self):
        for entry in self.objects.values():
            value = entry["stream"]["dict"] if "stream" in entry else entry.get("value")
            if isinstance(value, dict):
                yield value


def agl_name(name):
    """True for a glyph name that the Adobe Glyph List maps to a character: a name of the list,
    or one of the list's uniXXXX / uXXXX[XX] forms."""
    from fontTools import agl
    if name in agl.LEGACY_AGL2UV or name in agl.AGL2UV:
        return True
    m = re.fullmatch(r"uni([0-9A-F]{4})+", name)
    if m:
        return all(not 0xD800 <= int(name[i:i + 4], 16) <= 0xDFFF for i in range(3, len(name), 4))
    m = re.fullmatch(r"u([0-9A-F]{4,6})", name)
    return bool(m) and int(m.group(1), 16) <= 0x10FFFF and not 0xD800 <= int(m.group(1), 16) <= 0xDFFF


def has_windows_unicode_cmap(data):
    import io
    from fontTools.ttLib import TTFont
    try:
        font = TTFont(io.BytesIO(data), lazy=True)
        return any(t.platformID == 3 and t.platEncID == 1 for t in font["cmap"].tables)
    except Exception:  # a program that cannot be read has no map
        return False


def check_nonsymbolic_truetype_encodings(pdf):
    """6.2.11.6: a non-symbolic TrueType font has WinAnsiEncoding or MacRomanEncoding, by name or
    as the BaseEncoding of a dictionary whose Differences name only glyph-list glyphs, the latter
    only when its program has a (3,1) cmap."""
    for font in pdf.dictionaries():
        if font.get("/Type") != "/Font" or font.get("/Subtype") != "/TrueType":
            continue
        descriptor = pdf.get(font.get("/FontDescriptor"))
        if not isinstance(descriptor, dict):
            continue
        flags = pdf.get(descriptor.get("/Flags", 0))
        if not isinstance(flags, int) or flags & 4:
            continue  # symbolic
        name = font.get("/BaseFont", "?")
        encoding = pdf.get(font.get("/Encoding"))
        if encoding in ("/WinAnsiEncoding", "/MacRomanEncoding"):
            continue
        if not isinstance(encoding, dict):
            return f"font {name}: encoding {encoding}"
        if pdf.get(encoding.get("/BaseEncoding")) not in ("/WinAnsiEncoding", "/MacRomanEncoding"):
            return f"font {name}: base encoding {encoding.get('/BaseEncoding')}"
        differences = pdf.get(encoding.get("/Differences", []))
        names = [pdf.get(d)[1:] for d in differences if isinstance(pdf.get(d), str)]
        outside = [n for n in names if not agl_name(n)]
        if outside:
            return f"font {name}: Differences name {outside[0]} is not in the glyph list"
        if names:
            data = pdf.stream_data(descriptor.get("/FontFile2"))
            if data is None or not has_windows_unicode_cmap(data):
                return f"font {name}: Differences without a (3,1) cmap in its program"
    return None


def check_optional_content(pdf):
    """6.9: every optional content configuration has a Name and no AS entry."""
    for entry in pdf.dictionaries():
        if entry.get("/Type") != "/Catalog" or "/OCProperties" not in entry:
            continue
        properties = pdf.get(entry["/OCProperties"])
        if not isinstance(properties, dict):
            return "OCProperties is not a dictionary"
        configs = [properties.get("/D")] + list(pdf.get(properties.get("/Configs", [])) or [])
        for config in (pdf.get(c) for c in configs):
            if not isinstance(config, dict):
                return "an optional content configuration is missing"
            if "/Name" not in config:
                return "an optional content configuration has no Name"
            if "/AS" in config:
                return "an optional content configuration has an AS entry"
    return None


FILE_CHECKS = {
    "nonsymbolic-truetype-encodings": check_nonsymbolic_truetype_encodings,
    "optional-content": check_optional_content,
}


def file_checker(path):
    """A function running a named check on `path` (each at most once), giving None or the fault."""
    results = {}
    pdf = []

    def run(name):
        if name not in results:
            try:
                if not pdf:
                    pdf.append(PdfObjects(path))
                results[name] = FILE_CHECKS[name](pdf[0])
            except Exception as e:  # a file the check cannot read is not allowed anything
                results[name] = f"check {name} failed: {e}"
        return results[name]
    return run


def pdfa2_identification(path):
    """(None when the XMP packet declares PDF/A-2 (part 2, conformance A, B or U), else the fault;
    the declared conformance level)."""
    proc = subprocess.run(["pdfinfo", "-meta", path], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    xmp = proc.stdout.decode("utf-8", "replace")
    found = {}
    for key in ("part", "conformance"):
        m = (re.search(rf"<pdfaid:{key}>\s*([^<]*?)\s*</pdfaid:{key}>", xmp) or
             re.search(rf"pdfaid:{key}\s*=\s*[\"']([^\"']*)[\"']", xmp))
        found[key] = m.group(1) if m else None
    if found["part"] == "2" and found["conformance"] in ("A", "B", "U"):
        return None, found["conformance"]
    return (f"PDF/A-2 identification: part {found['part']}, conformance {found['conformance']}",
            found["conformance"])


def _xml_char_reference(match):
    ref = match.group(1)
    code = int(ref[1:], 16) if ref.startswith("x") else int(ref)
    allowed = code in (0x9, 0xA, 0xD) or 0x20 <= code <= 0xD7FF or 0xE000 <= code <= 0xFFFD or \
        0x10000 <= code <= 0x10FFFF
    return match.group(0) if allowed else "?"


def run_validator(paths):
    """Returns, per path, a list of (code, details, count) as Preflight reports them."""
    missing = [j for j in JARS if not os.path.exists(os.path.join(JAVA_DIR, j))]
    if missing or not shutil.which("java"):
        sys.exit(f"preflight: missing java or {' '.join(missing)} (install scripts/packages-e2e.txt)")
    classpath = ":".join(os.path.join(JAVA_DIR, j) for j in JARS)
    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "files.txt")
        with open(listing, "w", encoding="utf-8") as f:
            f.write("".join(os.path.abspath(p) + "\n" for p in paths))
        proc = subprocess.run(
            ["java", "-Xss8m", "-cp", classpath, "org.apache.pdfbox.preflight.Validator_A1b",
             "xml", "group", listing], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        report = listing + ".preflight.xml"
        if not os.path.exists(report):
            sys.exit(f"preflight: the validator wrote no report (status {proc.returncode}): "
                     f"{proc.stderr.strip()[-500:]}")
        # A damaged input can put characters XML 1.0 does not allow into the report's details
        # (as character references); they are read as "?".
        with open(report, encoding="utf-8", errors="replace") as f:
            text = re.sub(r"&#(x[0-9a-fA-F]+|[0-9]+);", _xml_char_reference, f.read())
        root = ET.fromstring(text)
    results = root.findall("preflight")
    if len(results) != len(paths):
        sys.exit(f"preflight: {len(results)} results for {len(paths)} files")
    found = []
    for path, node in zip(paths, results):
        if node.get("name") != os.path.basename(path):
            sys.exit(f"preflight: result for {node.get('name')} where {path} was expected")
        errors = []
        for e in node.iter("error"):
            errors.append((e.findtext("code", "").strip(), e.findtext("details", "").strip(),
                           int(e.get("count", "1"))))
        # A file the validator could not process is reported without errors but as not valid.
        if not errors and node.findtext("isValid", "").strip() != "true":
            errors.append(("8", "not validated: " + (node.findtext("exceptionThrown", "") or "?"), 1))
        found.append(errors)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--allowed", default=os.path.join(HERE, "pdfa1_only_codes.tsv"))
    parser.add_argument("--all", action="store_true", help="also print ignored findings")
    parser.add_argument("--summary", action="store_true", help="failing files per code")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    ensure_font_tools()
    rows = load_allowed(args.allowed)
    for p in args.files:
        if not os.path.isfile(p):
            sys.exit(f"preflight: no such file: {p}")
    if not shutil.which("pdfinfo"):
        sys.exit("preflight: missing pdfinfo (poppler-utils)")
    any_fault = False
    files_by_code = {}
    for path, errors in zip(args.files, run_validator(args.files)):
        identification, conformance = pdfa2_identification(path)
        if identification:
            errors = errors + [("7.11", identification, 1)]
        merged = {}
        for code, details, count in errors:
            details = re.sub(r"\s+", " ", details)
            details = re.sub(r" on page \d+$", "", details)
            merged[(code, details)] = merged.get((code, details), 0) + count
        faults, ignored = [], []
        check = file_checker(path)
        for (code, details), count in sorted(merged.items()):
            clause = allowed_by(rows, code, details, conformance, check)
            shown = details if len(details) <= 240 else details[:240] + "..."
            line = f"  {code} {area_of(code)}: {shown} (x{count})"
            (ignored if clause else faults).append(line + (f" [allowed: {clause}]" if clause else ""))
        any_fault |= bool(faults)
        print(("FAIL " if faults else "PASS ") + path)
        for line in faults + (ignored if args.all else []):
            print(line)
        for line in faults:
            code = line.split()[0]
            files_by_code.setdefault(code, set()).add(path)
    if args.summary:
        print(f"summary: {len(args.files)} files, "
              f"{len(set().union(*files_by_code.values())) if files_by_code else 0} with faults")
        for code, paths in sorted(files_by_code.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            print(f"summary: {code} {area_of(code)}: {len(paths)} files")
    return 1 if any_fault else 0


if __name__ == "__main__":
    sys.exit(main())
