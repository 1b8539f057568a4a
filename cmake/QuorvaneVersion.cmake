# The version, read from include/quorvane_version.h, the one place that
# defines it. Included, this file sets QUORVANE_VERSION ("4.2.1.1"); run as a
# script it prints it, for the shell scripts and debian/rules:
#   cmake -P cmake/QuorvaneVersion.cmake
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/quorvane_version.h QUORVANE_VERSION
  REGEX "^#define QUORVANE_VERSION_STRING \"[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\"$")
if(NOT QUORVANE_VERSION MATCHES "\"([0-9.]+)\"$")
  message(FATAL_ERROR "include/quorvane_version.h defines no QUORVANE_VERSION_STRING \"N.N.N.N\"")
endif()
set(QUORVANE_VERSION ${CMAKE_MATCH_1})
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${QUORVANE_VERSION})
endif()
