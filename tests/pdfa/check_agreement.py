#!/usr/bin/env python3
"""Compares the verdicts of `restor --check` with Apache PDFBox Preflight's (as preflight.py classes
its codes) on a set of files.

Each file is given as PATH or PATH:LEVEL (level b, u or a; b when not given). Preflight's verdicts
come from a report preflight.py already wrote (--preflight-report, its PASS/FAIL lines), or from
one run of preflight.py on all the files. A file where one tool finds a fault and the other none is
a disagreement; check_disagreements.tsv beside this script lists the known ones, each with the tool
that is right and why. Preflight validates PDF/A-1b and stops at the first fatal fault of a file,
so only the verdicts are compared, not the rules.

Usage: check_agreement.py --restor RESTOR [--preflight-report FILE] [--jobs N] FILE[:LEVEL]...
  prints "AGREE <file>" or "DISAGREE <file>: ..." (with "[known: ...]" when listed) per file.
Exit status: 0 when every disagreement is listed, 1 otherwise, 2 when a tool cannot run.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load_known(path):
    """Rows "file regex<TAB>ours<TAB>preflight<TAB>right<TAB>why": ours/preflight PASS or FAIL."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if (len(cols) != 5 or cols[1] not in ("PASS", "FAIL") or cols[2] not in ("PASS", "FAIL")
                    or cols[3] not in ("restor", "preflight") or not cols[4]):
                sys.exit(f"check_agreement: {path}:{n}: want file regex, ours, preflight, right, why")
            rows.append((re.compile(cols[0]), cols[1], cols[2], cols[3], cols[4]))
    return rows


def preflight_verdicts(report_text):
    verdicts, current = {}, None
    for line in report_text.splitlines():
        m = re.match(r"^(PASS|FAIL) (.*)$", line)
        if m:
            current = os.path.abspath(m.group(2))
            verdicts[current] = [m.group(1), []]
        elif current and line.startswith("  ") and not line.endswith("]"):
            verdicts[current][1].append(line.strip().split(" ")[0])
    return verdicts


def our_verdict(restor, path, level):
    proc = subprocess.run([restor, "--check", path, "-l", level, "--json-out"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for line in proc.stdout.splitlines():
        if line.startswith("{"):
            doc = json.loads(line)
            if doc.get("error"):
                return "FAIL", ["unreadable: " + doc["error"][:120]]
            return ("PASS" if doc["conforms"] else "FAIL"), [v["rule"] for v in doc["violations"]]
    sys.exit(f"check_agreement: restor --check printed no result for {path} (status {proc.returncode})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--restor", required=True)
    parser.add_argument("--preflight-report")
    parser.add_argument("--known", default=os.path.join(HERE, "check_disagreements.tsv"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    known = load_known(args.known)
    files = []
    for item in args.files:
        path, _, level = item.rpartition(":") if re.search(r":[bua]$", item) else (item, "", "b")
        files.append((os.path.abspath(path), level))

    if args.preflight_report:
        with open(args.preflight_report, encoding="utf-8", errors="replace") as f:
            theirs = preflight_verdicts(f.read())
    else:
        proc = subprocess.run([sys.executable, os.path.join(HERE, "preflight.py")] + [p for p, _ in files],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        if proc.returncode == 2:
            sys.exit("check_agreement: preflight.py cannot run: " + proc.stdout[-300:])
        theirs = preflight_verdicts(proc.stdout)

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        ours = list(pool.map(lambda f: our_verdict(args.restor, f[0], f[1]), files))

    unexplained = 0
    for (path, level), (verdict, rules) in zip(files, ours):
        if path not in theirs:
            sys.exit(f"check_agreement: no Preflight verdict for {path}")
        their_verdict, codes = theirs[path]
        if verdict == their_verdict:
            print(f"AGREE {path}")
            continue
        detail = (f"restor {verdict} ({', '.join(rules[:6]) or 'no rule'}) at level {level.upper()}, "
                  f"Preflight {their_verdict} ({', '.join(codes[:6]) or 'no fault'})")
        row = next((r for r in known if r[0].search(path) and r[1] == verdict and r[2] == their_verdict),
                   None)
        if row:
            print(f"DISAGREE {path}: {detail} [known: {row[3]} is right: {row[4]}]")
        else:
            unexplained += 1
            print(f"DISAGREE {path}: {detail}")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
