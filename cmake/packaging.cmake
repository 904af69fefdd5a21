# What a user gets: on Linux a .deb and a .tar.gz with both programs
# stripped, their manual pages, the README and the licence; on Windows a
# zip with Quennwick.exe, LICENSE.txt, a README.txt for Windows users and
# Recover.cmd, the recovery run in one step.
# `cmake --workflow --preset package` (Linux) and `--preset windows` make
# them.
set(QUENNWICK_RELEASE_DATE "December 18, 2026")
set(CPACK_PACKAGE_VENDOR "The Quennwick authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "opens a device's built-in Satel radio to its configuration manager")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# MinGW's strip writes the time of day into an exe's header, so the Windows
# release links Quennwick.exe stripped instead (CMakeLists.txt).
if(NOT WIN32)
  set(CPACK_STRIP_FILES ON)
endif()
# Reproducible packages with their checksums, and the sections and the
# signature a release wants (the two scripts say how).
set(CPACK_QUENNWICK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_QUENNWICK_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_pre_build.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_post_build.cmake)

if(WIN32)
  install(TARGETS Quennwick RUNTIME DESTINATION .)
  # Windows users read them in Notepad: CR LF line ends.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt
    @ONLY NEWLINE_STYLE CRLF)
  # README.txt.in's lines that begin with # are notes for the sources (the
  # scenario that shows a row, for the tests): the zip's README.txt leaves
  # them out.
  set(readme_in ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme_in})
  file(READ ${readme_in} readme)
  string(REGEX REPLACE "(^|\n)#[^\n]*" "" readme "${readme}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/README.txt CONTENT "${readme}"
    @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/Recover.cmd
    ${PROJECT_BINARY_DIR}/Recover.cmd @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt ${PROJECT_BINARY_DIR}/README.txt
    ${PROJECT_BINARY_DIR}/Recover.cmd DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "Quennwick-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/quennwick)
install(TARGETS Quennwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The users' page, not the developers' README.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/README.installed.md
  DESTINATION ${doc_dir} RENAME README.md)
# Debian's place and name for the licence.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir}
  RENAME copyright)

# Manual pages and the changelog, compressed as Debian wants them: gzip -9
# with no name or time stamp, so that the package is reproducible.
set(man_pages Quennwick quennwick-sim)
set(compressed "")
foreach(page IN LISTS man_pages)
  set(QUENNWICK_MAN_DATE ${QUENNWICK_RELEASE_DATE})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1.in
    ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.1.gz
    COMMAND gzip -9 -n -f -k ${PROJECT_BINARY_DIR}/man/${page}.1
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1 VERBATIM)
  list(APPEND compressed ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
    > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
add_custom_target(quennwick_docs ALL DEPENDS ${compressed}
  ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME quennwick)
set(CPACK_PACKAGE_FILE_NAME "quennwick-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quennwick authors <authors@quennwick.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quennwick prepares a networked device over TCP port 61969 so that the
configuration manager of its built-in Satel radio (Satel OEM20 or OEM22)
reaches the radio through the device's RCL port, runs the configuration
manager, and restores the device afterwards. quennwick-sim is a simulated
device for trying the tool without hardware.")
# The tarball has no Debian conventions: its licence is LICENSE too. The
# .deb has lintian's overrides, each with its reason.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package_per_generator.cmake)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/tarball_extras)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_BINARY_DIR}/tarball_extras/LICENSE COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  ${PROJECT_BINARY_DIR}/deb_extras/usr/share/lintian/overrides/quennwick COPYONLY)
file(WRITE ${PROJECT_BINARY_DIR}/package_per_generator.cmake "\
if(CPACK_GENERATOR STREQUAL \"TGZ\")
  set(CPACK_INSTALLED_DIRECTORIES [==[${PROJECT_BINARY_DIR}/tarball_extras]==] .)
elseif(CPACK_GENERATOR STREQUAL \"DEB\")
  set(CPACK_INSTALLED_DIRECTORIES [==[${PROJECT_BINARY_DIR}/deb_extras]==] .)
endif()
")
include(CPack)
