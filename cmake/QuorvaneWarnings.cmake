# quorvane_warnings(target): the project's warning set, as errors when
# QUORVANE_WERROR is on.
function(quorvane_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${QUORVANE_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
      -Wno-sign-conversion $<$<BOOL:${QUORVANE_WERROR}>:-Werror>)
  endif()
endfunction()
