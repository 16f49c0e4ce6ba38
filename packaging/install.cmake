# What `cmake --install`, the Debian package and the tarball install besides
# the programs: the man pages, the changelog and the README compressed with
# gzip -9n (as Debian policy asks; -n leaves out the name and time stamp, so
# every build gives the same bytes), the copyright file, the README's
# picture and the user's pages it links to, the example to try, and module
# files that put the install on PATH (the man pages come with it).  The
# changelog and the copyright file are the Debian source package's own
# (debian/).

# The changelog's newest entry must name the version being built.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^gridmorph \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog begins \"${changelog_top}\", not version ${PROJECT_VERSION}")
endif()

set(compressed_dir ${PROJECT_BINARY_DIR}/compressed)
set(compressed_files)
function(gridmorph_install_compressed destination)
  foreach(source IN LISTS ARGN)
    get_filename_component(name ${source} NAME)
    set(compressed ${compressed_dir}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/${source} ${compressed}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source}
      VERBATIM)
    install(FILES ${compressed} DESTINATION ${destination})
    list(APPEND compressed_files ${compressed})
  endforeach()
  set(compressed_files ${compressed_files} PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${compressed_dir})
gridmorph_install_compressed(${CMAKE_INSTALL_MANDIR}/man1 docs/gridmorph.1 docs/gridmorph-batch.1)
gridmorph_install_compressed(${CMAKE_INSTALL_DOCDIR} README.md debian/changelog)
add_custom_target(compressed_documents ALL DEPENDS ${compressed_files})

install(FILES debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README shows docs/water-density.png and links to the user's pages in
# docs/, paths that hold beside the installed README too.
install(FILES docs/water-density.png docs/installing.md docs/batch.md docs/performance.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The example, to try the installed program on (README: Your first
# conversion).
install(FILES examples/water.plt examples/coord DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The module files: Lua for Lmod, which takes it over the Tcl one beside it;
# Tcl for Environment Modules, which reads no Lua.
set(GRIDMORPH_MODULEFILE_DIR ${CMAKE_INSTALL_DATADIR}/modulefiles/gridmorph)
configure_file(packaging/modulefile.lua.in ${PROJECT_BINARY_DIR}/modulefile/${PROJECT_VERSION}.lua @ONLY)
configure_file(packaging/modulefile.tcl.in ${PROJECT_BINARY_DIR}/modulefile/${PROJECT_VERSION} @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/modulefile/${PROJECT_VERSION}.lua ${PROJECT_BINARY_DIR}/modulefile/${PROJECT_VERSION}
        DESTINATION ${GRIDMORPH_MODULEFILE_DIR})
