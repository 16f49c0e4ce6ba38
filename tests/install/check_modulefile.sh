#!/bin/sh
# Installs the build into a home-folder prefix, moves the install elsewhere
# (the module files find the prefix from their own place), and checks in a
# clean login shell that `module load gridmorph` puts the program and both
# man pages in reach without hiding the system's pages, and that `module
# unload gridmorph` takes them away again: with Lmod (its profile script),
# and with Environment Modules when its modulecmd.tcl is given (Debian's
# package conflicts with lmod, so .ci/run uses it unpacked); each once with
# MANPATH unset (man then derives its path from PATH) and once set to the
# system's pages alone, as on a cluster where another module has set it (man
# then searches MANPATH only).
#   check_modulefile.sh BUILD_DIR SOURCE_DIR [MODULECMD_TCL]
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
test -f /etc/profile.d/lmod.sh || { echo "skipped: Lmod is missing (apt-get install lmod)"; exit 77; }
if command -v gridmorph > /dev/null || man -w gridmorph > /dev/null 2>&1; then
  echo "skipped: a gridmorph is installed system-wide (the check needs it absent)"; exit 77
fi
systems=lmod
if [ $# -ge 3 ]; then systems="lmod $(cd "$(dirname "$3")" && pwd)/$(basename "$3")"; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/installed" > /dev/null
mkdir "$work/home" "$work/home/sw" "$work/run"
mv "$work/installed" "$work/home/sw/gridmorph"
cp "$source/examples/coord" "$work/run/coord"
(cd "$work/run" && "$build/gridmorph" "$source/examples/water.plt" > built.cube)

for system in $systems; do
for manpath in unset /usr/share/man; do
# Lmod's set-up comes with the login shell; Environment Modules' is the
# session's module function.
login=--login
if [ "$system" != lmod ]; then login=--noprofile; fi
env -i HOME="$work/home" PATH=/usr/bin:/bin TERM=dumb bash $login -s "$source/examples/water.plt" "$manpath" "$system" <<'SESSION'
set -eu
plot=$1 manpath=$2 system=$3
label=Lmod
if [ "$system" != lmod ]; then label="Environment Modules"; fi
fail() { echo "module check ($label, MANPATH $manpath): $*"; exit 1; }
if [ "$system" != lmod ]; then
  # Environment Modules' own bash set-up, in short: eval what modulecmd.tcl prints.
  module() { commands=$(tclsh "$system" bash "$@") || return; eval "$commands"; }
fi
# (Lmod's profile script sets a MANPATH of its own.)
if [ "$manpath" = unset ]; then unset MANPATH; else export MANPATH=$manpath; fi
prefix=$HOME/sw/gridmorph
module use "$prefix/share/modulefiles"
command -v gridmorph > /dev/null && fail "gridmorph found before module load"
module load gridmorph
test "$(command -v gridmorph)" = "$prefix/bin/gridmorph" || fail "PATH: $PATH"
test "$(command -v gridmorph-batch)" = "$prefix/bin/gridmorph-batch" || fail "no gridmorph-batch on PATH"
test "$(man -w gridmorph gridmorph-batch | tr '\n' ' ')" = \
  "$prefix/share/man/man1/gridmorph.1.gz $prefix/share/man/man1/gridmorph-batch.1.gz " || fail "MANPATH: ${MANPATH-}"
man -w ls > /dev/null || fail "the system's man pages are hidden: MANPATH=${MANPATH-}"
cd "$HOME/../run"
gridmorph "$plot" > module.cube
cmp module.cube built.cube || fail "the module's gridmorph converted differently"
gridmorph-batch --help > /dev/null || fail "the moved install's gridmorph-batch does not find its package"
module unload gridmorph
command -v gridmorph > /dev/null && fail "gridmorph still on PATH after module unload"
man -w gridmorph > /dev/null 2>&1 && fail "gridmorph's page still found after module unload"
man -w gridmorph-batch > /dev/null 2>&1 && fail "gridmorph-batch's page still found after module unload"
command -v ls > /dev/null || fail "module unload took the system PATH away"
man -w ls > /dev/null || fail "the system's man pages are hidden after module unload: MANPATH=${MANPATH-}"
echo "$label, MANPATH $manpath: module load gridmorph gave the moved install's program and pages, module unload took them away"
SESSION
done
done
