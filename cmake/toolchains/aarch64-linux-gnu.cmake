# Debian g++-aarch64-linux-gnu, programs run under qemu-aarch64-static.
set(GRIDMORPH_CROSS_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
