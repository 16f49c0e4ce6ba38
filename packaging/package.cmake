# The Debian package and the tarball: in a release build,
#   cpack -G DEB   makes gridmorph_<version>_<arch>.deb
#   cpack -G TGZ   makes gridmorph-<version>-Linux.tar.gz
set(CPACK_PACKAGE_NAME gridmorph)
set(CPACK_PACKAGE_VENDOR "The gridmorph developers")
set(CPACK_PACKAGE_CONTACT "The gridmorph developers")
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

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# gridmorph-batch runs its conversions with GNU parallel.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= 3.9), parallel")

include(CPack)
