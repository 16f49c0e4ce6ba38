#!/usr/bin/env bash
# The whole suite once more as a small or borrowed machine runs it: pinned
# to one processor (taskset -c 0, as a one-CPU Slurm task or a build
# container gets), HOME an empty folder (as debhelper sets it), a version
# manager's shims first on the PATH (slow-python: a python3 that starts
# slowly, a python3.8 that cannot run), and whatever is installed
# system-wide (.ci/run runs it with the package installed).  Every test
# must pass, or skip saying why it cannot run here: a skipped test whose
# output gives no reason fails the run, as does any failure.  The log and
# ctest's JUnit report go to BUILD_DIR/constrained-suite.{log,xml}.
#   run_constrained_suite.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
status=0
HOME=$home PATH="$source/tests/load/slow-python:$PATH" taskset -c 0 \
  ctest --test-dir "$build" -j 2 --output-on-failure --test-output-size-passed 1000000 --output-junit "$build/constrained-suite.xml" \
  > "$build/constrained-suite.log" 2>&1 || status=$?
tail -n 25 "$build/constrained-suite.log"
[ "$status" -eq 0 ] || { echo "the suite failed on one processor, HOME empty, shims first on the PATH (status $status; log: $build/constrained-suite.log)"; exit 1; }
# A skip's reason: a script's line "skipped: WHY", GoogleTest's text after "Skipped".
/usr/bin/python3 -IS - "$build/constrained-suite.xml" <<'PYTHON'
import re
import sys
import xml.etree.ElementTree as ElementTree

REASON = re.compile(r"^skipped: (\S.*)|: Skipped\n(\S.*)", re.MULTILINE)
silent = 0
for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("skipped") is None:
        continue
    reasons = [script or google_test for script, google_test in REASON.findall(case.findtext("system-out") or "")]
    if reasons:
        print(f"skipped: {case.get('name')}: {reasons[-1]}")
    else:
        print(f"skipped without saying why: {case.get('name')}")
        silent += 1
sys.exit(1 if silent else 0)
PYTHON
echo "the suite passed on one processor, HOME an empty folder, shims first on the PATH; every skip said why"
