# The Debian package and the tarball: in a release build,
#   cpack -G DEB   makes gridmorph_<version>_<Debian architecture>.deb
#   cpack -G TGZ   makes gridmorph-<version>-Linux-<processor>.tar.gz
set(CPACK_PACKAGE_NAME gridmorph)
set(CPACK_PACKAGE_VENDOR "The gridmorph developers")
set(CPACK_PACKAGE_CONTACT "gridmorph developers <gridmorph@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert quantum-chemistry plot files to cube files")
set(CPACK_PACKAGE_DESCRIPTION
    "gridmorph turns a binary plot file of volume data on a 3-D grid (a density,
an orbital, a potential) and the atoms of the coord file in the current
directory into a cube file on standard output, exactly, quickly and with a
fixed exit status for every failure.  gridmorph-batch converts many plot
files with GNU parallel, on one machine, over ssh or in Slurm job arrays.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
# The Debian package's last touches in its staging folder (no module file,
# no .comment section, the architecture for dpkg-shlibdeps):
# packaging/deb_staging.cmake.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_staging.cmake)
set(CPACK_GRIDMORPH_MODULEFILE_DIR ${GRIDMORPH_MODULEFILE_DIR})
set(CPACK_GRIDMORPH_PROGRAM ${CMAKE_INSTALL_BINDIR}/gridmorph)
set(CPACK_GRIDMORPH_OBJCOPY ${CMAKE_OBJCOPY})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Home page: the project's URL (CMAKE_PROJECT_HOMEPAGE_URL).
if(CMAKE_CROSSCOMPILING)
  # Debian's name for the target processor; dpkg-shlibdeps then needs that
  # architecture's libraries installed (multiarch) and is told to use them
  # by packaging/deb_staging.cmake.
  set(debian_architectures aarch64=arm64 x86_64=amd64 s390x=s390x)
  foreach(pair IN LISTS debian_architectures)
    if(pair MATCHES "^${CMAKE_SYSTEM_PROCESSOR}=(.*)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# gridmorph-batch's modules compiled when the package is configured and
# their compiled files removed before it goes (py3compile, py3clean).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/maintainer_scripts/postinst
    ${CMAKE_CURRENT_LIST_DIR}/maintainer_scripts/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# gridmorph-batch is a Python 3 program; it runs conversions on ssh hosts
# with GNU parallel.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= 3.9), parallel")

include(CPack)
