# Debian g++-s390x-linux-gnu, programs run under qemu-s390x-static.
set(GRIDMORPH_CROSS_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
