# CPack runs this after installing into its staging folder.  For the Debian
# package it
# - leaves the module files out: the programs are on the system PATH already,
#   and `module unload` would take /usr/bin off PATH again;
# - removes the compiler's .comment section from the stripped program, as
#   Debian's own packaging does (lintian's binary-has-unneeded-section);
# - for a cross build, tells dpkg-shlibdeps, which runs next, to look up the
#   libraries of the package's architecture (installed with multiarch).
if(CPACK_GENERATOR STREQUAL "DEB")
  if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  endif()
  set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
  set(modulefiles ${root}/${CPACK_GRIDMORPH_MODULEFILE_DIR})
  file(REMOVE_RECURSE ${modulefiles})
  # and its parent, share/modulefiles, once empty
  get_filename_component(parent ${modulefiles} DIRECTORY)
  file(GLOB left ${parent}/*)
  if(NOT left)
    file(REMOVE_RECURSE ${parent})
  endif()
  execute_process(COMMAND ${CPACK_GRIDMORPH_OBJCOPY} --remove-section=.comment ${root}/${CPACK_GRIDMORPH_PROGRAM}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
