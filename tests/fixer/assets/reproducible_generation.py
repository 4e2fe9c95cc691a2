#!/usr/bin/python3
"""Checks that the font catalogue's build-time files depend on their inputs only, so that two
builds of one commit embed the same bytes:

- the symbol and dingbats TrueType files (otf_to_ttf.py), converted again here at two far-apart
  times (SOURCE_DATE_EPOCH, which fontTools reads for the time it writes) and with other hash
  seeds, must equal each other and the files of the build;
- the generated assembler file and its list of fonts must not name the build folder, which
  differs between builds.

Usage: reproducible_generation.py <src/fixer/fonts/tools> <build folder of src/fixer/assets>
Run with the Python that has fontTools (the build's NUVRA_PYTHON3).
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

URW_DIR = Path("/usr/share/fonts/opentype/urw-base35")
CONVERSIONS = [("symbol", "StandardSymbolsPS"), ("dingbats", "D050000L")]
# Far apart (1970 and 2033), so that any time written into a file differs between the runs.
RUNS = [{"SOURCE_DATE_EPOCH": "0", "PYTHONHASHSEED": "1"},
        {"SOURCE_DATE_EPOCH": "2000000000", "PYTHONHASHSEED": "2"}]

tools_dir, assets_build = Path(sys.argv[1]), Path(sys.argv[2])
failures = []

with tempfile.TemporaryDirectory() as scratch:
    for kind, name in CONVERSIONS:
        outputs = []
        for n, settings in enumerate(RUNS):
            output = Path(scratch, "%s.%d.ttf" % (name, n))
            subprocess.run([sys.executable, str(tools_dir / "otf_to_ttf.py"), kind,
                            str(URW_DIR / (name + ".otf")), str(output)],
                           env={**os.environ, **settings}, check=True)
            outputs.append(output.read_bytes())
        built = (assets_build / "converted" / (name + ".ttf")).read_bytes()
        if outputs[0] != outputs[1]:
            failures.append("%s: converting at two different times gives different files" % name)
        if outputs[0] != built:
            failures.append("%s: converting again gives a file other than the build's" % name)

build_folder = str(assets_build.resolve()).encode()
for generated in ("font_set.S", "font_set.inc"):
    if build_folder in (assets_build / generated).read_bytes():
        failures.append("%s names the build folder %s" % (generated, build_folder.decode()))

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
