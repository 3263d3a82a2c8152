# Installation, packages and the checks of both.
#
# The tool finds its message catalog and its product description file beside
# its own program file, so an install keeps the three together in one tool
# directory, PREFIX/lib/zqbrd26 (TQ_INSTALL_TOOLDIR):
#
#   lib/zqbrd26/zqbrd26                                the program
#   lib/zqbrd26/zqbrd26-check                          its plan and verify companion
#   lib/zqbrd26/locale/en_US/LC_MESSAGES/zqbrd26.mo    its catalog
#   lib/zqbrd26/zqbrd26.inf                            the sample's product description
#   bin/zqbrd26, bin/zqbrd26-check                     scripts that start the programs
#   share/man/man1/zqbrd26.1.gz, zqbrd26-check.1.gz    the manuals
#   share/doc/zqbrd26/                                 CHANGELOG.md, examples/zqbrd26.inf
#
# The rules for the program, the catalog and zqbrd26.inf sit with their
# targets (branding/, sample/); this file adds the rest.  bin/zqbrd26 is not
# a symbolic link: the tool takes its directory from the path it was started
# with, and for a link that is the link's directory.

# bin/zqbrd26 finds the tool directory relative to itself, so an install
# (and the tarball) can be moved anywhere.
file(RELATIVE_PATH TQ_TOOLDIR_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${TQ_INSTALL_TOOLDIR})
# The manual pages, compressed as Debian installs manual pages.
find_program(GZIP gzip REQUIRED)
set(TQ_MANUAL ${CMAKE_SOURCE_DIR}/man/zqbrd26.1)
set(TQ_CHECK_MANUAL ${CMAKE_SOURCE_DIR}/man/zqbrd26-check.1)
set(_man_gzs)
foreach(TQ_PROGRAM zqbrd26 zqbrd26-check)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/zqbrd26.in ${CMAKE_BINARY_DIR}/packaging/${TQ_PROGRAM} @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/${TQ_PROGRAM} DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(_man ${CMAKE_SOURCE_DIR}/man/${TQ_PROGRAM}.1)
  set(_man_gz ${CMAKE_BINARY_DIR}/man/${TQ_PROGRAM}.1.gz)
  add_custom_command(
    OUTPUT ${_man_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${_man} ${CMAKE_BINARY_DIR}/man/${TQ_PROGRAM}.1
    COMMAND ${GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/man/${TQ_PROGRAM}.1
    DEPENDS ${_man}
    COMMENT "Compressing the manual page ${TQ_PROGRAM}.1")
  list(APPEND _man_gzs ${_man_gz})
endforeach()
add_custom_target(zqbrd26_manual ALL DEPENDS ${_man_gzs})
install(FILES ${_man_gzs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Packages: a Debian package (installed under /usr) and a relocatable
# tarball, both versioned by project(VERSION).
set(CPACK_PACKAGE_NAME zqbrd26)
set(CPACK_PACKAGE_VENDOR "Kestrelyne")
set(CPACK_PACKAGE_CONTACT "Kestrelyne driver packaging <packaging@kestrelyne.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OEM branding tool for an installed Kestrelyne ODBC driver set")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary above is the package's one-line description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zqbrd26 writes a branded copy of every file of an installed driver set:
the maker's prefix in file names becomes the vendor's registered prefix,
and inside the files the library names, version strings and the
error-message prefix are rewritten without changing any length.
zqbrd26-check tells beforehand what a run will do and checks the branded
set afterwards.  See zqbrd26(1) and zqbrd26-check(1).")
# The product description file is the vendor's to replace: as a
# configuration file, an edited copy survives upgrades and removal (only a
# purge deletes it).
set(_conffiles ${CMAKE_BINARY_DIR}/packaging/conffiles)
file(WRITE ${_conffiles} "/usr/${TQ_INSTALL_TOOLDIR}/zqbrd26.inf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_conffiles})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)

if(TQ_BUILD_TESTS)
  # An install into a scratch prefix: the layout, the tool started every way
  # a user starts it, and a branding run of the sample driver set.
  add_test(NAME Install.LayoutAndSampleRun
           COMMAND ${CMAKE_COMMAND} -E env TQ_CMAKE=${CMAKE_COMMAND}
                   sh ${CMAKE_SOURCE_DIR}/packaging/install_test.sh ${CMAKE_BINARY_DIR}
                   ${TQ_INSTALL_TOOLDIR} ${TQ_SAMPLE_DIR} $<TARGET_FILE:brandcheck>)
  # The manual renders without a single warning.
  add_test(NAME Manual.RendersWithoutWarnings
           COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/manual_test.sh ${TQ_MANUAL})
  add_test(NAME Manual.CheckRendersWithoutWarnings
           COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/manual_test.sh ${TQ_CHECK_MANUAL})
  # The manual, the changelog and the catalog agree with the build.
  add_test(NAME Manual.MatchesVersionAndCatalog
           COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DSOURCE=${CMAKE_SOURCE_DIR}
                   -P ${CMAKE_SOURCE_DIR}/packaging/check_docs.cmake)
  set_tests_properties(Install.LayoutAndSampleRun Manual.RendersWithoutWarnings
                       Manual.CheckRendersWithoutWarnings Manual.MatchesVersionAndCatalog
                       PROPERTIES TIMEOUT 120)
endif()
