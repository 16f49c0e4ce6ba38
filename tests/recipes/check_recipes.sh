#!/usr/bin/env bash
# Runs the README's recipes on a tree of calculation directories, some of
# them broken in each way a conversion can fail (a status-0 message stop
# among them), and checks that exactly the broken ones are reported and that
# the good ones give the same cube files as a plain conversion.
#   check_recipes.sh GRIDMORPH_BINARY SOURCE_DIR
set -euo pipefail
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p bin && ln -s "$binary" bin/gridmorph
export PATH="$work/bin:$PATH"

example() { mkdir -p "$1"; cp "$source/examples/water.plt" "$1/dens.plt"; cp "$source/examples/coord" "$1/coord"; }
example calc/good-1
example "calc/good 2"                                       # a blank in the name
example calc/no-coord && rm calc/no-coord/coord             # status 0, message on stderr
example calc/short-grid && truncate -s 1000 calc/short-grid/dens.plt   # status 0, message on stderr
example calc/not-a-plot && echo "just text" > calc/not-a-plot/dens.plt  # status 2, message on stdout
example calc/bad-atom && printf '$coord\n1 2 x o\n$end\n' > calc/bad-atom/coord  # status 59
expected_failures="calc/bad-atom/dens.plt calc/no-coord/dens.plt calc/not-a-plot/dens.plt calc/short-grid/dens.plt"
(cd calc/good-1 && gridmorph dens.plt > ../../reference.cube)

check_batch() {  # $1: how the recipe was called; the rest of its output in report.txt
  local failed
  failed=$(sed -n 's/^FAILED \([^ ]*\) (status.*/\1/p' report.txt | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$failed" = "$expected_failures" ] || { echo "$1: reported [$failed]"; cat report.txt; exit 1; }
  grep -q '^converted 2 of 6; failed: 4' report.txt || { echo "$1: wrong summary"; cat report.txt; exit 1; }
  cmp calc/good-1/dens.cube reference.cube
  cmp "calc/good 2/dens.cube" reference.cube
  for bad in $expected_failures; do
    test -s "${bad%.plt}.err" || grep -q . "${bad%.plt}.cube.failed" || { echo "$1: no trace of $bad"; exit 1; }
    test ! -e "${bad%.plt}.cube" || { echo "$1: $bad left a .cube"; exit 1; }
  done
  rm -f calc/*/dens.cube calc/*/dens.cube.failed calc/*/dens.err convert_many.log
  rm -f calc/no-coord/coord   # the run creates an empty one
}

# Thousands of files: the names as arguments, from standard input, and with
# the work handed out through --sshlogin (here the local machine, ":").
if "$source/examples/convert_many.sh" calc/*/dens.plt > report.txt; then echo "batch: status 0"; exit 1; fi
check_batch "names as arguments"
if find calc -name dens.plt | "$source/examples/convert_many.sh" - > report.txt; then exit 1; fi
check_batch "names on standard input"
if PARALLEL="--sshlogin 2/: --workdir ." "$source/examples/convert_many.sh" calc/*/dens.plt > report.txt; then exit 1; fi
check_batch "through --sshlogin"

# One file, as the README shows it.
for dir in calc/good-1 calc/no-coord calc/not-a-plot; do
  verdict=$(cd "$dir" && {
    gridmorph dens.plt > dens.cube 2> dens.err
    status=$?
    [ "$status" -eq 0 ] && [ ! -s dens.err ] || echo "dens.plt failed with status $status"
  })
  case $dir in
    calc/good-1) [ -z "$verdict" ] || { echo "one file: $verdict"; exit 1; } ;;
    *) [ -n "$verdict" ] || { echo "one file: $dir not reported"; exit 1; } ;;
  esac
done
echo "the recipes report exactly the 4 broken inputs of 6"
