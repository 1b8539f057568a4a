# What the Windows builds need beyond the compiler: the names of the target
# architecture, the export table for it and the import libraries made from
# it.

# No time stamp in the headers of the linked files, so that the same sources
# give the same bytes.
add_link_options(LINKER:--no-insert-timestamp)

# The architecture as check_pe.py and llvm-dlltool name it, the compiled
# name of DllMain, clang's target for MSVC-style hosts and the zip's name.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUORVANE_WINDOWS_MACHINE x86-64)
  set(QUORVANE_DLLTOOL_MACHINE i386:x86-64)
  set(QUORVANE_DLLMAIN_SYMBOL DllMain)
  set(QUORVANE_MSVC_TARGET x86_64-pc-windows-msvc)
  set(QUORVANE_ZIP_NAME win64)
else()
  set(QUORVANE_WINDOWS_MACHINE i386)
  set(QUORVANE_DLLTOOL_MACHINE i386)
  set(QUORVANE_DLLMAIN_SYMBOL _DllMain@12)
  set(QUORVANE_MSVC_TARGET i686-pc-windows-msvc)
  set(QUORVANE_ZIP_NAME win32)
endif()

find_program(QUORVANE_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14
  DOC "llvm-dlltool, which makes the import libraries for MSVC-style linkers")

# quorvane_def(SOURCE OUTPUT): writes the .def file SOURCE for the target
# architecture to OUTPUT. The .def files of the source tree are written for
# x86, where a stdcall function's compiled name carries the size of its
# arguments (Name@N); x86-64 has one calling convention and no such
# decoration, and the same table without the @N serves.
function(quorvane_def source output)
  file(READ ${source} text)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    string(REGEX REPLACE "(^|\n);[^\n]*" "" text "${text}")
    string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)@[0-9]+" "\\1" text "${text}")
    get_filename_component(name ${source} NAME)
    string(PREPEND text "; Made from ${name} for x86-64: the names without the x86 Name@N.")
  endif()
  file(GENERATE OUTPUT ${output} CONTENT "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

# quorvane_msvc_import_library(DEF OUTPUT): the command that makes the
# import library OUTPUT for MSVC-style linkers from DEF, as written by
# quorvane_def. On x86 its symbols are Name@N and import Name. Needs
# llvm-dlltool.
function(quorvane_msvc_import_library def output)
  if(NOT QUORVANE_LLVM_DLLTOOL)
    get_filename_component(name ${output} NAME)
    message(FATAL_ERROR "${name}, an import library for MSVC-style linkers, is made with llvm-dlltool "
      "(package llvm), which is not found")
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${QUORVANE_LLVM_DLLTOOL} -m ${QUORVANE_DLLTOOL_MACHINE} -k -d ${def} -l ${output}
    DEPENDS ${def}
    VERBATIM)
endfunction()
