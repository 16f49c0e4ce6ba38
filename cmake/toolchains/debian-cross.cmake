# Cross build with Debian's cross g++ for GRIDMORPH_CROSS_PROCESSOR (set by
# the processor's own toolchain file).  The test builds link statically, so
# that qemu-user runs them without the target's libraries;
# GRIDMORPH_CROSS_STATIC=OFF links against the shared libraries, as the
# package does, and qemu-user then takes them from the cross compiler's folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${GRIDMORPH_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${GRIDMORPH_CROSS_PROCESSOR}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${GRIDMORPH_CROSS_PROCESSOR}-linux-gnu-g++)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GRIDMORPH_CROSS_STATIC)
if(NOT DEFINED GRIDMORPH_CROSS_STATIC OR GRIDMORPH_CROSS_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${GRIDMORPH_CROSS_PROCESSOR}-static)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${GRIDMORPH_CROSS_PROCESSOR}-static -L /usr/${GRIDMORPH_CROSS_PROCESSOR}-linux-gnu)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${GRIDMORPH_CROSS_PROCESSOR}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
