# Shared by the recipe tests: an input tree, the one-machine reference run, and the comparison of
# a distributed run's output folder with it (merged summary, file list, bytes with dates and IDs
# masked). Expects $RESTOR, $MAKE_TREE and $work.

make_reference() { # -> $work/in (the tree) and $work/reference (one restor on this machine)
    "$MAKE_TREE" "$work/in" 12 >/dev/null
    "$RESTOR" -i "$work/in" -o "$work/reference" -j 2 >"$work/reference.log" 2>&1 || true
}

# Compares output folder $1 with the reference; prints what differs and fails.
same_as_reference() {
    local out="$1"
    "$RESTOR" --summary "$out" --json-out >"$work/summary-dist.json" 2>&1 || true
    "$RESTOR" --summary "$work/reference" --json-out >"$work/summary-ref.json" 2>&1 || true
    python3 - "$work/reference" "$out" "$work/summary-ref.json" "$work/summary-dist.json" <<'PY'
import json, os, re, sys
ref, out, ref_summary, dist_summary = sys.argv[1:5]
def summary(path):
    for line in open(path, encoding="utf-8"):
        if line.startswith("{"):
            s = json.loads(line)["summary"]
            return {k: s[k] for k in ("finished", "outcomes", "errors", "bytes_in", "bytes_out")}
    sys.exit("no summary in " + path)
def files(root):
    found = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d != ".restor"]
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return sorted(found)
patterns = [rb"\(D:[0-9]{14}[^)]*\)", rb"<[0-9a-fA-F]{32}>",
            rb"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}([.][0-9]+)?(Z|[+-][0-9]{2}:[0-9]{2})?",
            rb"uuid:[0-9a-fA-F-]{36}"]
def masked(path):
    data = open(path, "rb").read()
    for p in patterns:
        data = re.sub(p, b"#", data)
    return data
problems = []
if summary(ref_summary) != summary(dist_summary):
    problems.append("summaries differ:\n %s\n %s" % (summary(ref_summary), summary(dist_summary)))
if files(ref) != files(out):
    problems.append("files differ: %s vs %s" % (files(ref), files(out)))
else:
    problems += ["bytes differ: " + f for f in files(ref)
                 if masked(os.path.join(ref, f)) != masked(os.path.join(out, f))]
if summary(ref_summary)["outcomes"]["converted"] < 12:
    problems.append("too few conversions in the reference run")
if problems:
    sys.exit("\n".join(problems))
PY
}
