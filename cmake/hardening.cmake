# The defences Debian builds every package with (dpkg-buildflags with
# hardening=+all), for every target of every build: gridmorph reads binary
# files that others hand over, so an overrun of a stack buffer is caught
# (stack protector) and a large frame cannot jump over the guard page
# (stack-clash probes), the C library checks the buffer sizes the compiler
# can see (_FORTIFY_SOURCE), indirect branches land only on marked targets
# (CET on x86-64, PAC and BTI on aarch64), the program is
# position-independent with its relocations read-only from the start, and
# a printf format that is not a literal, with no arguments, is an error.
# Included after GRIDMORPH_PROCESSOR is set.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES CXX)
set(hardening_on)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  list(APPEND hardening_on PIE)
endif()

set(hardening_compile_flags -fstack-protector-strong -fstack-clash-protection)
if(GRIDMORPH_PROCESSOR STREQUAL "x86_64")
  list(APPEND hardening_compile_flags -fcf-protection)
elseif(GRIDMORPH_PROCESSOR STREQUAL "aarch64")
  list(APPEND hardening_compile_flags -mbranch-protection=standard)
endif()
# A flag the compiler or linker lacks (another platform's toolchain) is
# left out rather than failing the build; the status line names what is on.
foreach(flag IN LISTS hardening_compile_flags)
  string(MAKE_C_IDENTIFIER "GRIDMORPH_HAS${flag}" result)
  check_cxx_compiler_flag(${flag} ${result})
  if(${result})
    add_compile_options(${flag})
    list(APPEND hardening_on ${flag})
  endif()
endforeach()
# (g++ and clang have always had these two, which make sense only together.)
add_compile_options(-Wformat -Werror=format-security)
list(APPEND hardening_on -Wformat -Werror=format-security)
check_linker_flag(CXX LINKER:-z,relro,-z,now GRIDMORPH_HAS_RELRO_NOW)
if(GRIDMORPH_HAS_RELRO_NOW)
  add_link_options(LINKER:-z,relro,-z,now)
  list(APPEND hardening_on -Wl,-z,relro,-z,now)
endif()

# _FORTIFY_SOURCE works only with optimisation, so it is for the optimised
# configurations; level 3 (sizes known only at run time too) where the
# compiler and C library have it, else 2.  It is left out under the
# sanitizers, whose interceptors do not see the C library's checked
# functions (false reports and missed ones).  Any level the compiler
# predefines is undefined first.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  message(STATUS "_FORTIFY_SOURCE left out: a sanitizer build")
else()
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
  check_cxx_source_compiles([[
    #include <cstring>
    #if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
    #error no level 3
    #endif
    int main() { return 0; }]] GRIDMORPH_HAS_FORTIFY_3)
  unset(CMAKE_REQUIRED_FLAGS)
  if(GRIDMORPH_HAS_FORTIFY_3)
    set(fortify_level 3)
  else()
    set(fortify_level 2)
  endif()
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify_level}>")
  list(APPEND hardening_on "-D_FORTIFY_SOURCE=${fortify_level} (optimised builds)")
endif()
list(JOIN hardening_on " " hardening_on)
message(STATUS "Hardening: ${hardening_on}")
