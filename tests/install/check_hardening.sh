#!/bin/sh
# Checks a build's program with hardening-check (devscripts): PIE, stack
# protector, fortified functions, RELRO and immediate binding.  The
# control-flow line is replaced by a check of the project's own objects,
# since the program's marking is the AND over every linked object and
# Debian 12's C library start files carry none (every program built there
# reads "no"): each object must carry IBT and SHSTK on x86-64, BTI and PAC
# on aarch64.
#   check_hardening.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
command -v hardening-check > /dev/null || { echo "skipped: hardening-check is missing (apt-get install devscripts)"; exit 77; }
hardening-check --nocfprotection "$build/gridmorph" 2> /dev/null
case "$(readelf -h "$build/gridmorph" | sed -n 's/^ *Machine: *//p')" in
  *X86-64*) marking='x86 feature: IBT, SHSTK' ;;
  AArch64) marking='AArch64 feature: BTI, PAC' ;;
  *) echo "no control-flow marking on this processor"; exit 0 ;;
esac
objects=$(find "$build/CMakeFiles" -path '*/gridmorph*.dir/*' -name '*.o')
test -n "$objects"
for object in $objects; do
  readelf -n "$object" | grep -q "$marking" || { echo "$object lacks $marking"; exit 1; }
done
echo "$(echo "$objects" | wc -l) objects of the program marked $marking"
