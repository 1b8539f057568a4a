# Which engines the build has, judged from the compiler's own target: its
# predefined macros and the instructions it accepts, tried on a small
# program each, never from the name of the build machine. A cross compiler
# named by CC and CXX alone is judged rightly.
#
#   QUORVANE_SHA_ENGINE     the mixer's SHA engine (derivation/MixSha.cpp):
#                           x86 targets, 32- and 64-bit.
#   QUORVANE_LANES_ENGINES  the lanes engines (digest/Md5Avx*.cpp,
#                           derivation/MixLanesAvx*.cpp, DeriveLanes.cpp):
#                           x86-64 targets. On Windows GCC keeps the stack
#                           aligned to 16 bytes only, less than the 32- and
#                           64-byte registers they spill; there the
#                           assembler makes every aligned vector move an
#                           unaligned one, whatever the compiler emits
#                           (-muse-unaligned-vector-move, binutils 2.38 on),
#                           and without that option the lanes are left out.
#
# quorvane_engines(TARGET [WITHOUT_LANES]) adds the engines to TARGET, each
# lanes file compiled for its instruction set, and the dispatch, the only
# file told which engines there are (by TARGET's own property
# QUORVANE_LANES_ENGINES, so that targets of one folder may differ).
# WITHOUT_LANES leaves the lanes engines out. With QUORVANE_VECTOR_SCHEDULE
# the portable engine takes its schedule from its vector code on any target.
include(CheckCXXSourceCompiles)

check_cxx_source_compiles([=[
#if !defined(__i386__) && !defined(__x86_64__)
#error "the SHA engine is for x86 targets"
#endif
#include <cpuid.h>
#include <immintrin.h>
[[gnu::target("sha,sse4.1,bmi,bmi2")]] __m128i Rounds(__m128i a, __m128i b) {
    return _mm_sha1rnds4_epu32(a, _mm_sha1nexte_epu32(a, b), 0);
}
int main() {
    unsigned a, b, c, d;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d);
}
]=] QUORVANE_SHA_ENGINE)

set(QUORVANE_AVX2_FLAGS -mavx2)
set(QUORVANE_AVX512_FLAGS -mavx2 -mavx512f -mavx512bw -mavx512vl)
if(WIN32)
  list(APPEND QUORVANE_AVX2_FLAGS -Wa,-muse-unaligned-vector-move)
  list(APPEND QUORVANE_AVX512_FLAGS -Wa,-muse-unaligned-vector-move)
endif()
list(JOIN QUORVANE_AVX512_FLAGS " " CMAKE_REQUIRED_FLAGS)
check_cxx_source_compiles([=[
#if !defined(__x86_64__)
#error "the lanes engines are for x86-64 targets"
#endif
#include <immintrin.h>
int main() {
    const __m512i v = _mm512_maskz_loadu_epi8(1, "x");
    const __m256i w = _mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_set1_epi32(3));
    return _mm512_reduce_add_epi32(_mm512_ternarylogic_epi32(v, v, v, 0xCA)) +
           _mm256_extract_epi32(w, 0);
}
]=] QUORVANE_LANES_ENGINES)
unset(CMAKE_REQUIRED_FLAGS)

function(quorvane_engines target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WITHOUT_LANES" "" "")
  set(root ${PROJECT_SOURCE_DIR})
  set(lanes ${QUORVANE_LANES_ENGINES})
  if(arg_WITHOUT_LANES)
    set(lanes OFF)
  endif()
  set_target_properties(${target} PROPERTIES QUORVANE_LANES_ENGINES "${lanes}")
  target_sources(${target} PRIVATE ${root}/derivation/Dispatch.cpp)
  if(QUORVANE_SHA_ENGINE)
    target_sources(${target} PRIVATE ${root}/derivation/MixSha.cpp)
  endif()
  if(lanes)
    target_sources(${target} PRIVATE ${root}/digest/Md5Avx2.cpp ${root}/digest/Md5Avx512.cpp
      ${root}/derivation/MixLanesAvx2.cpp ${root}/derivation/MixLanesAvx512.cpp
      ${root}/derivation/DeriveLanes.cpp)
    set_source_files_properties(${root}/digest/Md5Avx2.cpp ${root}/derivation/MixLanesAvx2.cpp
      PROPERTIES COMPILE_OPTIONS "${QUORVANE_AVX2_FLAGS}")
    set_source_files_properties(${root}/digest/Md5Avx512.cpp ${root}/derivation/MixLanesAvx512.cpp
      PROPERTIES COMPILE_OPTIONS "${QUORVANE_AVX512_FLAGS}")
  endif()
  if(QUORVANE_VECTOR_SCHEDULE)
    set_source_files_properties(${root}/derivation/MixPortable.cpp PROPERTIES
      COMPILE_DEFINITIONS QUORVANE_VECTOR_SCHEDULE=1)
  endif()
  set_source_files_properties(${root}/derivation/Dispatch.cpp PROPERTIES COMPILE_DEFINITIONS
    "QUORVANE_SHA_ENGINE=$<BOOL:${QUORVANE_SHA_ENGINE}>;QUORVANE_LANES_ENGINES=$<BOOL:$<TARGET_PROPERTY:QUORVANE_LANES_ENGINES>>")
endfunction()
