# The Debian packages, one per install component, split the way Debian
# ships a library: libquorvane<SOVERSION> (the shared library), libquorvane-dev
# (headers, the .so link, the CMake package, quorvane.pc) and quorvane (the
# tool). Build them from the "deb" preset, which installs under /usr with the
# library in the multiarch folder:
#   cmake --preset deb && cmake --build --preset deb && cpack --preset deb
# Each package gets the licence as its copyright file and a changelog; the
# library package gets a symbols file, a shlibs file and the ldconfig
# trigger instead of maintainer scripts.

set(QUORVANE_DEB_MAINTAINER "Quorvane maintainers <maintainers@quorvane.org>" CACHE STRING
  "The Maintainer of the Debian packages, as \"Name <address>\"")
set(QUORVANE_DEB_REVISION 1 CACHE STRING "The Debian revision of the packages' version")
# The first version whose library exported the interface as it is now: the
# lowest version a program built against this one can run with.
set(QUORVANE_DEB_ABI_VERSION 4.2.1.1)

set(deb_version ${PROJECT_VERSION}-${QUORVANE_DEB_REVISION})
set(deb_dir ${PROJECT_BINARY_DIR}/deb)
set(QUORVANE_SONAME libquorvane.so.${PROJECT_VERSION_MAJOR})
set(QUORVANE_LIB_PACKAGE libquorvane${PROJECT_VERSION_MAJOR})

# quorvane_deb_file(NAME CONTENT): writes the file when its content changes.
function(quorvane_deb_file name content)
  if(EXISTS ${deb_dir}/${name})
    file(READ ${deb_dir}/${name} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${deb_dir}/${name} "${content}")
endfunction()

# The copyright file in Debian's machine-readable format, from LICENSE: its
# copyright line, and its text as the licence paragraph.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(copyright_holders ${CMAKE_MATCH_1})
string(REPLACE "\n\n" "\n.\n" license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
quorvane_deb_file(copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quorvane
Upstream-Contact: ${QUORVANE_DEB_MAINTAINER}

Files: *
Copyright: ${copyright_holders}
License: Expat
${license_text}
")

# The changelog. Its newest entry is dated at SOURCE_DATE_EPOCH, else at the
# last commit, else now: rebuilding a commit makes the same packages. Until
# 4.2.1.1-1 one package named quorvane held everything.
set(before_split "quorvane (<< 4.2.1.1-1)")
set(changelog_date_format "%a, %d %b %Y %H:%M:%S +0000")
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(commit_time MATCHES "^[0-9]+$")
  set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  string(TIMESTAMP changelog_date ${changelog_date_format} UTC)
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  string(TIMESTAMP changelog_date ${changelog_date_format} UTC)
endif()
quorvane_deb_file(changelog.Debian
"quorvane (${deb_version}) unstable; urgency=medium

  * Quorvane ${PROJECT_VERSION}, in the packages ${QUORVANE_LIB_PACKAGE}, libquorvane-dev
    and quorvane.

 -- ${QUORVANE_DEB_MAINTAINER}  ${changelog_date}

quorvane (4.2.1.1) unstable; urgency=medium

  * Quorvane 4.2.1.1: the library, its development files and the tool in
    one package.

 -- ${QUORVANE_DEB_MAINTAINER}  Tue, 22 Dec 2026 12:00:00 +0000
")
quorvane_gzip(${deb_dir}/changelog.Debian ${deb_dir}/changelog.Debian.gz)

quorvane_deb_file(symbols
"${QUORVANE_SONAME} ${QUORVANE_LIB_PACKAGE} #MINVER#
* Build-Depends-Package: libquorvane-dev
 ChangFileName@Base ${QUORVANE_DEB_ABI_VERSION}
 Quorvane@Base ${QUORVANE_DEB_ABI_VERSION}
")
quorvane_deb_file(shlibs
  "libquorvane ${PROJECT_VERSION_MAJOR} ${QUORVANE_LIB_PACKAGE} (>= ${QUORVANE_DEB_ABI_VERSION})\n")
quorvane_deb_file(triggers "activate-noawait ldconfig\n")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVANE_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORVANE_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE quorvane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# quorvane_deb_package(COMPONENT NAME SECTION SUMMARY DESCRIPTION
#                      [BINARIES target...] [DEPENDS ...] [BREAKS ...] [CONTROL file...])
# Makes install component COMPONENT the Debian package NAME, with its
# copyright file and changelog. SUMMARY is the one-line synopsis,
# DESCRIPTION the paragraph under it. The package depends on what
# dpkg-shlibdeps finds the BINARIES need, and on DEPENDS; BREAKS are older
# packages whose files it takes over; CONTROL adds control files.
function(quorvane_deb_package)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "COMPONENT;NAME;SECTION;SUMMARY;DESCRIPTION"
    "BINARIES;DEPENDS;BREAKS;CONTROL")
  string(TOUPPER ${arg_COMPONENT} c)
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${arg_COMPONENT} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${arg_NAME} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_DESCRIPTION "${arg_SUMMARY}\n${arg_DESCRIPTION}" PARENT_SCOPE)
  list(JOIN arg_DEPENDS ", " depends)
  set(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  if(arg_BREAKS)
    list(JOIN arg_BREAKS ", " breaks)
    set(CPACK_DEBIAN_${c}_PACKAGE_BREAKS "${breaks}" PARENT_SCOPE)
    set(CPACK_DEBIAN_${c}_PACKAGE_REPLACES "${breaks}" PARENT_SCOPE)
  endif()
  if(arg_BINARIES)
    list(TRANSFORM arg_BINARIES REPLACE "(.+)" "\"$<TARGET_FILE:\\1>\"")
    list(JOIN arg_BINARIES " " binaries)
    set_property(GLOBAL APPEND_STRING PROPERTY QUORVANE_DEB_SHLIBDEPS
      "quorvane_shlibdeps(${c} ${binaries})\n")
  endif()
  set(CPACK_DEBIAN_${c}_PACKAGE_CONTROL_EXTRA ${arg_CONTROL} PARENT_SCOPE)
  install(FILES ${deb_dir}/copyright ${deb_dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${arg_NAME}
    COMPONENT ${arg_COMPONENT} EXCLUDE_FROM_ALL)
endfunction()

set(about "Quorvane derives a 15-character code from any byte string: six head
bytes chosen by the caller and nine decimal digits computed from the input.
It also moves files by copy-then-delete.")
quorvane_deb_package(COMPONENT lib NAME ${QUORVANE_LIB_PACKAGE} SECTION libs BINARIES quorvane
  SUMMARY "library deriving fixed 15-character codes from byte strings"
  DESCRIPTION "${about}\n\nThis package holds the shared library ${QUORVANE_SONAME}."
  CONTROL ${deb_dir}/symbols ${deb_dir}/shlibs ${deb_dir}/triggers)
quorvane_deb_package(COMPONENT dev NAME libquorvane-dev SECTION libdevel
  SUMMARY "development files for the Quorvane code library"
  DESCRIPTION "${about}\n\nThis package holds the C header, the link to the shared library, the CMake
package (find_package(Quorvane)) and the pkg-config file quorvane.pc."
  DEPENDS "${QUORVANE_LIB_PACKAGE} (= ${deb_version})"
  BREAKS "${before_split}")
if(TARGET quorvane_cli)
  quorvane_deb_package(COMPONENT tool NAME quorvane SECTION utils BINARIES quorvane_cli
    SUMMARY "derive fixed 15-character codes and move files from the shell"
    DESCRIPTION "${about}\n\nThis package holds the quorvane command-line tool.")
endif()

# The dependencies are found when cpack runs, once the binaries are built.
# CPack's own scan would add maintainer scripts that call ldconfig (the
# trigger does that) and could take the library for an installed one.
get_property(shlibdeps_calls GLOBAL PROPERTY QUORVANE_DEB_SHLIBDEPS)
configure_file(cmake/QuorvaneDebDepends.cmake.in ${deb_dir}/QuorvaneDebDepends.cmake.in @ONLY)
file(GENERATE OUTPUT ${deb_dir}/QuorvaneDebDepends.cmake
  INPUT ${deb_dir}/QuorvaneDebDepends.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${deb_dir}/QuorvaneDebDepends.cmake)
