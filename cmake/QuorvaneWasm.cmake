# The WebAssembly modules of the JavaScript package: the core and the
# module's entry (module/Wasm.cpp), nothing of the operating system.
# quorvane.wasm runs on every engine; quorvane-simd.wasm adds the SIMD128
# lanes engine for the many-records entry, for engines that validate it.
# Both are copied into js/ for the package.

# The module has no start-up code and imports nothing: malloc, memcpy and
# memset come from wasi-libc, which needs no system interface for them.
# The stack (far more than the derivation's few dozen KiB) lies below the
# data, so that running past its end traps instead of overwriting memory.
set(quorvane_wasm_link -nostartfiles "LINKER:--no-entry" "LINKER:--gc-sections"
  "LINKER:--strip-all" "LINKER:--stack-first" "LINKER:-z,stack-size=262144"
  "LINKER:--initial-memory=1048576")
set(quorvane_wasm_compile -fno-exceptions -fno-rtti)

set_target_properties(quorvane_core PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_options(quorvane_core PRIVATE ${quorvane_wasm_compile})

# The same core compiled for SIMD128, with the lanes engine, which the
# dispatch then takes (QUORVANE_SIMD128_ENGINE).
add_library(quorvane_core_simd STATIC $<TARGET_PROPERTY:quorvane_core,SOURCES>
  digest/Md5Simd128.cpp derivation/MixLanesSimd128.cpp derivation/DeriveLanes.cpp)
target_compile_definitions(quorvane_core_simd PRIVATE QUORVANE_SIMD128_ENGINE=1)
set_target_properties(quorvane_core_simd PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_include_directories(quorvane_core_simd PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_options(quorvane_core_simd PRIVATE ${quorvane_wasm_compile} -msimd128)
quorvane_warnings(quorvane_core_simd)

foreach(variant scalar simd)
  if(variant STREQUAL "scalar")
    set(name quorvane)
    set(core quorvane_core)
  else()
    set(name quorvane-simd)
    set(core quorvane_core_simd)
  endif()
  add_executable(${name}_wasm module/Wasm.cpp)
  target_link_libraries(${name}_wasm PRIVATE ${core})
  target_compile_options(${name}_wasm PRIVATE ${quorvane_wasm_compile})
  if(variant STREQUAL "simd")
    target_compile_options(${name}_wasm PRIVATE -msimd128)
  endif()
  target_link_options(${name}_wasm PRIVATE ${quorvane_wasm_link})
  set_target_properties(${name}_wasm PROPERTIES OUTPUT_NAME ${name} SUFFIX .wasm
    POSITION_INDEPENDENT_CODE OFF)
  quorvane_warnings(${name}_wasm)
  add_custom_command(TARGET ${name}_wasm POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}_wasm> ${PROJECT_SOURCE_DIR}/js/${name}.wasm
    VERBATIM)
endforeach()
