#!/bin/sh
# The module files, in a clean login shell: `module load gridmorph` puts the
# program and both man pages in reach without hiding the system's pages, and
# `module unload gridmorph` leaves PATH and MANPATH byte for byte as they
# were (set or unset alike), and gridmorph and its pages as the system has
# them (none, or an installed package's).  The install is a home-folder prefix that is
# then moved (the module files find the prefix from their own place), made
# by `cmake --install BUILD_DIR` or unpacked from TARBALL.  Run with Lmod
# (its profile script) and with Environment Modules when its modulecmd.tcl
# is given (Debian's package conflicts with lmod, so .ci/run uses it
# unpacked).  One row per module system and MANPATH a cluster may have:
# unset (man derives its path from PATH), empty, the system's pages alone
# (set by another module: man searches MANPATH only), and Lmod's own with
# an empty element at either end (man's search path added there).
#   check_modulefile.sh BUILD_DIR SOURCE_DIR [MODULECMD_TCL] [TARBALL]
# (MODULECMD_TCL empty: Lmod only.)  BUILD_DIR's gridmorph converts the
# example for comparison.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
modulecmd=${3-}
tarball=${4-}
test -f /etc/profile.d/lmod.sh || { echo "skipped: Lmod is missing (apt-get install lmod)"; exit 77; }
systems=lmod
if [ -n "$modulecmd" ]; then systems="lmod $(cd "$(dirname "$modulecmd")" && pwd)/$(basename "$modulecmd")"; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$tarball" ]; then
  mkdir "$work/unpacked"
  tar -xzf "$tarball" -C "$work/unpacked"
  set -- "$work/unpacked"/*
  if [ $# -ne 1 ] || [ ! -d "$1" ]; then echo "$tarball does not hold one top folder"; exit 1; fi
  mv "$1" "$work/installed"
else
  cmake --install "$build" --prefix "$work/installed" > /dev/null
fi
mkdir "$work/home" "$work/home/sw" "$work/run"
mv "$work/installed" "$work/home/sw/gridmorph"
cp "$source/examples/coord" "$work/run/coord"
(cd "$work/run" && "$build/gridmorph" "$source/examples/water.plt" > built.cube)

failed=0
for system in $systems; do
for manpath in unset '' /usr/share/man /usr/share/lmod/lmod/share/man: :/usr/share/lmod/lmod/share/man; do
# Lmod's set-up comes with the login shell; Environment Modules' is the
# session's module function.
login=--login
if [ "$system" != lmod ]; then login=--noprofile; fi
env -i HOME="$work/home" PATH=/usr/bin:/bin TERM=dumb bash $login -s "$source/examples/water.plt" "$manpath" "$system" <<'SESSION' || failed=$((failed + 1))
set -eu
plot=$1 manpath=$2 system=$3
label=Lmod
if [ "$system" != lmod ]; then label="Environment Modules"; fi
row="$label, MANPATH='$manpath'"
if [ "$manpath" = unset ]; then row="$label, MANPATH unset"; fi
fail() { echo "FAILED $row: $*"; exit 1; }
if [ "$system" != lmod ]; then
  # Environment Modules' own bash set-up, in short: eval what modulecmd.tcl prints.
  module() { commands=$(tclsh "$system" bash "$@") || return; eval "$commands"; }
fi
# (Lmod's profile script sets a MANPATH of its own.)
if [ "$manpath" = unset ]; then unset MANPATH; else export MANPATH=$manpath; fi
prefix=$HOME/sw/gridmorph
module use "$prefix/share/modulefiles"
# What the system has without the module: nothing, or an installed
# package's program and pages (a machine that builds the next version).
program_before=$(command -v gridmorph || true)
pages_before=$(man -w gridmorph gridmorph-batch 2> /dev/null || true)
case "$program_before $pages_before" in *"$prefix/"*) fail "the module's gridmorph found before module load" ;; esac
# The variables as they were, "unset" told apart from empty.
path_before=$PATH manpath_before=${MANPATH+set:$MANPATH}
module load gridmorph
test "$(command -v gridmorph)" = "$prefix/bin/gridmorph" || fail "PATH: $PATH"
test "$(command -v gridmorph-batch)" = "$prefix/bin/gridmorph-batch" || fail "no gridmorph-batch on PATH"
test "$(man -w gridmorph gridmorph-batch | tr '\n' ' ')" = \
  "$prefix/share/man/man1/gridmorph.1.gz $prefix/share/man/man1/gridmorph-batch.1.gz " || fail "man pages not found: MANPATH=${MANPATH-(unset)}"
man -w ls > /dev/null || fail "the system's man pages are hidden: MANPATH=${MANPATH-(unset)}"
cd "$HOME/../run"
gridmorph "$plot" > module.cube
cmp module.cube built.cube || fail "the module's gridmorph converted differently"
gridmorph-batch --help > /dev/null || fail "the moved install's gridmorph-batch does not find its package"
module unload gridmorph
test "$PATH" = "$path_before" || fail "PATH after module unload: $PATH, before: $path_before"
test "${MANPATH+set:$MANPATH}" = "$manpath_before" ||
  fail "MANPATH after module unload: ${MANPATH+set:$MANPATH}, before: $manpath_before"
test -z "${GRIDMORPH_MODULE_MANPATH+set}" || fail "GRIDMORPH_MODULE_MANPATH left set after module unload"
test "$(command -v gridmorph || true)" = "$program_before" ||
  fail "after module unload gridmorph is $(command -v gridmorph), before load ${program_before:-none}"
test "$(man -w gridmorph gridmorph-batch 2> /dev/null || true)" = "$pages_before" ||
  fail "after module unload the pages are $(man -w gridmorph gridmorph-batch 2>&1 | tr '\n' ' '), before load ${pages_before:-none}"
man -w ls > /dev/null || fail "the system's man pages are hidden after module unload: MANPATH=${MANPATH-(unset)}"
echo "ok $row: load gave the moved install's program and pages, unload restored PATH and MANPATH"
SESSION
done
done
test "$failed" -eq 0 || { echo "$failed cases failed"; exit 1; }
