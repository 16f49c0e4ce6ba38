# The tarballs, made by CPack from what `cmake --install` installs: a tree to
# unpack anywhere (bin, share/man, share/doc, share/modulefiles), for
# clusters and systems where the Debian package does not fit.  The .deb
# files come from debian/ alone (dpkg-buildpackage, -aarm64 for arm64): one
# recipe, the one a distribution builds from, and reproducible.
#
# GRIDMORPH_STATIC links the C and C++ libraries into the program, as a
# static PIE (address randomisation kept), so that it needs no shared
# library and runs on older systems than the one that built it; the
# tarball is then gridmorph-<version>-linux-<processor>-static.tar.gz.
option(GRIDMORPH_STATIC "Link gridmorph statically (static PIE), for the tarballs" OFF)
set(tarball_system linux-${CMAKE_SYSTEM_PROCESSOR})
if(GRIDMORPH_STATIC)
  # In place of the -pie that the position-independent build links with
  # (a -static-pie before it would be overridden).
  set(CMAKE_CXX_LINK_OPTIONS_PIE -fPIE -static-pie)
  string(APPEND tarball_system -static)
endif()

set(CPACK_PACKAGE_NAME gridmorph)
set(CPACK_PACKAGE_VENDOR "The gridmorph developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR TGZ)
set(CPACK_SYSTEM_NAME ${tarball_system})
include(CPack)
