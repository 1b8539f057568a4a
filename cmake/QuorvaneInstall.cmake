# Install rules, the CMake package, the pkg-config file and the packages
# built with CPack: a Debian package on Linux, a zip on Windows.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvane)
set(QUORVANE_SUMMARY "Derives fixed 15-character codes from byte strings and moves files")

set_target_properties(quorvane PROPERTIES EXPORT_NAME Quorvane)
install(TARGETS quorvane EXPORT QuorvaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/quorvane.h include/quorvane_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET quorvane_cli)
  install(TARGETS quorvane_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT WIN32)
    install(FILES cli/quorvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES cli/quorvane.bash RENAME quorvane
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
  # The help texts are the same on every platform; the native build checks them.
  if(QUORVANE_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME cli.help_matches_manpage
      COMMAND sh ${PROJECT_SOURCE_DIR}/tests/help_manpage.sh
        $<TARGET_FILE:quorvane_cli> ${PROJECT_SOURCE_DIR}/cli/quorvane.1)
    add_test(NAME cli.completion_covers_help
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/completion.sh
        $<TARGET_FILE:quorvane_cli> ${PROJECT_SOURCE_DIR}/cli/quorvane.bash)
  endif()
endif()

install(EXPORT QuorvaneTargets NAMESPACE Quorvane:: DESTINATION ${QUORVANE_CMAKE_DIR})
configure_package_config_file(cmake/QuorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuorvaneConfig.cmake
  INSTALL_DESTINATION ${QUORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvaneConfig.cmake
  ${PROJECT_BINARY_DIR}/QuorvaneConfigVersion.cmake
  DESTINATION ${QUORVANE_CMAKE_DIR})

if(WIN32)
  # Beside MinGW's import library (the target's): the one for MSVC-style
  # linkers, and the names and ordinals for hosts that make their own.
  install(FILES ${PROJECT_BINARY_DIR}/Quorvane.lib ${PROJECT_BINARY_DIR}/Quorvane.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QUORVANE_WINDOWS_NAME "64-bit Windows (x86-64)")
    set(QUORVANE_WINDOWS_CALL "Both use the x64 calling convention.")
  else()
    set(QUORVANE_WINDOWS_NAME "32-bit Windows (x86)")
    set(QUORVANE_WINDOWS_CALL "Both are __stdcall (the callee removes\nthe arguments).")
  endif()
  set(QUORVANE_WINDOWS_TOOL "")
  if(TARGET quorvane_cli)
    set(QUORVANE_WINDOWS_TOOL "bin/quorvane.exe          the command-line tool: quorvane --help\n")
  endif()
  configure_file(cmake/README-windows.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt COPYONLY)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
else()
  # The .pc file names the prefix the tree is installed under, known only
  # when installing (cmake --install --prefix, CPack's /usr): the prefix
  # stays a placeholder here and is filled in by the install script.
  set(QUORVANE_PC_PREFIX @QUORVANE_PC_PREFIX@)
  configure_file(cmake/quorvane.pc.in quorvane.pc.in @ONLY)
  install(CODE "
    set(QUORVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/quorvane.pc.in\" \"${PROJECT_BINARY_DIR}/quorvane.pc\" @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/quorvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvane developers")
set(CPACK_PACKAGE_CONTACT "Quorvane developers <quorvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${QUORVANE_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION
  "Quorvane derives a 15-character code from any byte string: six head bytes
chosen by the caller and nine decimal digits computed from the input. It
also moves files by copy-then-delete. This package holds the shared
library, its C header, CMake package and pkg-config file, and the
quorvane command-line tool.")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git(/|$)" "/build/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Quorvane-${PROJECT_VERSION}-${QUORVANE_ZIP_NAME})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The tool links the library of this same package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${CMAKE_INSTALL_LIBDIR})
  # A shlibs entry for packages built against the library, and ldconfig
  # runs after install and removal.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
endif()
include(CPack)
