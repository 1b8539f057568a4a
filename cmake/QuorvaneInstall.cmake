# Install rules, the CMake package, the pkg-config file and, on Windows, the
# zip built with CPack. The install components: lib (the shared library),
# dev (what a build against it needs), tool (the command-line tool) and
# license (the licence in the install tree and the zip; the Debian packages
# of debian/ carry it as their copyright file instead).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvane)
set(QUORVANE_SUMMARY "Derives fixed 15-character codes from byte strings and moves files")

# quorvane_install_strip_sections(TARGET DIR COMPONENT): a stripping install
# (cmake --install --strip) also drops the compiler's .comment and
# .note sections from the installed binary, which plain strip keeps.
function(quorvane_install_strip_sections target dir component)
  if(WIN32)
    return()
  endif()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/$<TARGET_FILE_NAME:${target}>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT ${component})
endfunction()

# quorvane_gzip(INPUT OUTPUT): OUTPUT is INPUT compressed at build time, as
# Debian compresses documentation (-9, no name or time stamp).
function(quorvane_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${input} > ${output}
    DEPENDS ${input}
    VERBATIM)
  get_filename_component(name ${output} NAME)
  add_custom_target(quorvane_gzip_${name} ALL DEPENDS ${output})
endfunction()

set_target_properties(quorvane PROPERTIES EXPORT_NAME Quorvane)
install(TARGETS quorvane EXPORT QuorvaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
quorvane_install_strip_sections(quorvane ${CMAKE_INSTALL_LIBDIR} lib)
install(FILES include/quorvane.h include/quorvane_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

if(NOT WIN32)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane COMPONENT license)
endif()

if(TARGET quorvane_cli)
  install(TARGETS quorvane_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  quorvane_install_strip_sections(quorvane_cli ${CMAKE_INSTALL_BINDIR} tool)
  if(NOT WIN32)
    quorvane_gzip(${PROJECT_SOURCE_DIR}/cli/quorvane.1 ${PROJECT_BINARY_DIR}/quorvane.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/quorvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
      COMPONENT tool)
    install(FILES cli/quorvane.bash RENAME quorvane
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tool)
  endif()
  # The help texts are the same on every platform; the native build checks them.
  if(QUORVANE_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME cli.help_matches_manpage
      COMMAND sh ${PROJECT_SOURCE_DIR}/tests/help_manpage.sh
        $<TARGET_FILE:quorvane_cli> ${PROJECT_SOURCE_DIR}/cli/quorvane.1)
    add_test(NAME cli.completion_covers_help
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/completion.sh
        $<TARGET_FILE:quorvane_cli> ${PROJECT_SOURCE_DIR}/cli/quorvane.bash)
    # Lines typed into an interactive bash on a terminal, completed with Tab.
    find_program(QUORVANE_PYTHON3 python3)
    if(QUORVANE_PYTHON3)
      add_test(NAME cli.completion_in_bash
        COMMAND ${QUORVANE_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/completion_typed.py
          ${PROJECT_SOURCE_DIR}/cli/quorvane.bash)
    else()
      message(WARNING "no python3: the completion is not tried in an interactive bash")
    endif()
  endif()
endif()

install(EXPORT QuorvaneTargets NAMESPACE Quorvane:: DESTINATION ${QUORVANE_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(cmake/QuorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuorvaneConfig.cmake
  INSTALL_DESTINATION ${QUORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvaneConfig.cmake
  ${PROJECT_BINARY_DIR}/QuorvaneConfigVersion.cmake
  DESTINATION ${QUORVANE_CMAKE_DIR} COMPONENT dev)

if(WIN32)
  # Beside MinGW's import library (the target's): the names and ordinals
  # for hosts that make their own, and the import library for MSVC-style
  # linkers where it is made; the zip's README.txt lists what it holds.
  install(FILES ${PROJECT_BINARY_DIR}/Quorvane.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  set(QUORVANE_WINDOWS_MSVC_LIB "")
  set(QUORVANE_WINDOWS_MSVC_USE "")
  if(TARGET quorvane_msvc_import_library)
    install(FILES ${PROJECT_BINARY_DIR}/Quorvane.lib DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
    set(QUORVANE_WINDOWS_MSVC_LIB
      "lib/Quorvane.lib          import library for MSVC-style linkers (link.exe, lld-link)\r\n")
    set(QUORVANE_WINDOWS_MSVC_USE "MSVC:   cl host.c /I include lib\\Quorvane.lib\r\n")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QUORVANE_WINDOWS_NAME "64-bit Windows (x86-64)")
    set(QUORVANE_WINDOWS_CALL "Both use the x64 calling convention.")
  else()
    set(QUORVANE_WINDOWS_NAME "32-bit Windows (x86)")
    set(QUORVANE_WINDOWS_CALL "Both are __stdcall (the callee removes\r\nthe arguments).")
  endif()
  set(QUORVANE_WINDOWS_TOOL "")
  if(TARGET quorvane_cli)
    set(QUORVANE_WINDOWS_TOOL "bin/quorvane.exe          the command-line tool: quorvane --help\r\n")
  endif()
  # The lines these values add end in CRLF themselves: configure_file
  # converts only the line ends of the template.
  configure_file(cmake/README-windows.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt COPYONLY)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .
    COMPONENT license)
else()
  # The .pc file names the prefix the tree is installed under, known only
  # when installing (cmake --install --prefix): the prefix
  # stays a placeholder here and is filled in by the install script.
  set(QUORVANE_PC_PREFIX @QUORVANE_PC_PREFIX@)
  configure_file(cmake/quorvane.pc.in quorvane.pc.in @ONLY)
  install(CODE "
    set(QUORVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/quorvane.pc.in\" \"${PROJECT_BINARY_DIR}/quorvane.pc\" @ONLY)"
    COMPONENT dev)
  install(FILES ${PROJECT_BINARY_DIR}/quorvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)
endif()

if(NOT (WIN32 AND PROJECT_IS_TOP_LEVEL))
  return()
endif()

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Quorvane authors")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME Quorvane-${PROJECT_VERSION}-${QUORVANE_ZIP_NAME})
include(CPack)
