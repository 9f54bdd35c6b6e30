# Every target of the project gets the same warning set; CI turns warnings into errors.
option(TALVORE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(talvore_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TALVORE_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
