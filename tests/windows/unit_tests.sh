#!/usr/bin/env bash
# The unit tests of the Windows build (engine, util, command line, desktop start, folder runs)
# run under Wine, one executable after the other; prints one line per executable and a total, and
# fails when a test fails or an executable does not finish.
#   unit_tests.sh <build folder>     (configured with -DNUVRA_BUILD_TESTS=ON for Windows)
# The Wine prefix is the caller's (WINEPREFIX); GTEST_FILTER, when set, narrows every run.
set -euo pipefail
[[ $# == 1 && -d "$1/tests" ]] || { echo "usage: unit_tests.sh <build folder>" >&2; exit 2; }
build="$(cd "$1" && pwd)"
export WINEDEBUG=-all
# The tests name Unix paths (their data, the fonts and Ghostscript files of this machine): Wine
# resolves them on the drive of the working folder, Z: (the Unix root).
cd "$build"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

suites=(engine_tests util_tests cli_tests osutil_tests batch/batch_tests)
failed=0 total=0 passed=0 skipped=0 started=$SECONDS
for suite in "${suites[@]}"; do
    exe="$build/tests/$suite.exe"
    if [[ ! -f "$exe" ]]; then
        echo "windows-unit: $suite.exe is missing (build with --tests)" >&2
        failed=$((failed + 1))
        continue
    fi
    # The executable's own name for its files here (a suite may sit in a sub-folder).
    name="${suite##*/}"
    report="$work/$name.json"
    t0=$SECONDS
    status=0
    # A bound well above the longest suite (the engine's, a few minutes): a hang ends the run.
    timeout 3600 wine "$exe" --gtest_brief=1 --gtest_output="json:Z:${report//\//\\}" \
        ${GTEST_FILTER:+--gtest_filter="$GTEST_FILTER"} >"$work/$name.out" 2>&1 || status=$?
    # Failures, skips and their messages as GoogleTest printed them (without the conversions'
    # progress lines and Wine's notes on a new prefix).
    grep -v -e '^\[==========\]' -e '^\[  PASSED  \]' -e '^$' -e '^restorer: ' \
        -e '^Running main() from ' -e '^wine: ' "$work/$name.out" || true
    if [[ ! -s "$report" ]]; then
        echo "windows-unit: $suite ended with status $status before writing its report" >&2
        tail -n 20 "$work/$name.out" >&2
        failed=$((failed + 1))
        continue
    fi
    read -r n ok skip bad < <(python3 - "$report" <<'EOF'
import json, sys
tests = [t for s in json.load(open(sys.argv[1]))["testsuites"] for t in s["testsuite"]]
ran = [t for t in tests if t.get("status") == "RUN"]
skip = [t for t in ran if t.get("result") == "SKIPPED"]
bad = [t for t in ran if t.get("failures")]
print(len(ran), len(ran) - len(skip) - len(bad), len(skip), len(bad))
EOF
    )
    echo "windows-unit: $suite: $n tests, $ok passed, $skip skipped, $bad failed in $((SECONDS - t0)) s"
    total=$((total + n)) passed=$((passed + ok)) skipped=$((skipped + skip))
    if ((bad > 0 || status != 0)); then
        failed=$((failed + (bad > 0 ? bad : 1)))
    fi
done
echo "windows-unit: $total tests, $passed passed, $skipped skipped, $failed failed in $((SECONDS - started)) s"
((failed == 0))
