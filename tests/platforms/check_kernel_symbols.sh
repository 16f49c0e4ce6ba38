#!/bin/sh
# Checks that each kernel object (value_kernel_NAME.cpp compiled for its own
# instruction set) defines no external symbol but its two entry points,
# gridmorph::NAME_kernel_supported and gridmorph::compose_value_columns_NAME.
# Any other, such as an inline function of a shared header emitted there,
# is one the linker may pick for every caller: the portable path would then
# run AVX-512 code and stop with SIGILL on an older processor.
#   check_kernel_symbols.sh OBJECT...
set -eu
[ $# -gt 0 ] || { echo "no kernel objects given" >&2; exit 1; }
failed=0
for object in "$@"; do
  kernel=$(basename "$object" | sed -n 's/^value_kernel_\([a-z0-9]*\)\.cpp\.o$/\1/p')
  if [ -z "$kernel" ]; then
    echo "$object: not a kernel object (value_kernel_NAME.cpp.o)" >&2
    failed=1
    continue
  fi
  # Defined external symbols, demangled, without their parameter lists;
  # not the reference to the exception personality routine that clang
  # emits in every object alike (DW.ref.__gcc_personality_v0 and the like).
  symbols=$(nm -C -g --defined-only "$object" | cut -d' ' -f3- | sed 's/(.*//' |
            grep -v -x -e 'DW\.ref\.__g[a-z]*_personality_v0' | sort -u)
  others=$(printf '%s\n' "$symbols" |
           grep -v -x -e "gridmorph::${kernel}_kernel_supported" \
                      -e "gridmorph::compose_value_columns_${kernel}" || true)
  if [ -n "$others" ]; then
    echo "$object defines symbols other than the $kernel kernel's entry points:" >&2
    printf '%s\n' "$others" | sed 's/^/  /' >&2
    failed=1
  fi
  for entry in "gridmorph::${kernel}_kernel_supported" "gridmorph::compose_value_columns_${kernel}"; do
    if ! printf '%s\n' "$symbols" | grep -q -x -e "$entry"; then
      echo "$object does not define $entry" >&2
      failed=1
    fi
  done
done
[ "$failed" -eq 0 ] && echo "kernel objects define their entry points only: $*"
exit "$failed"
