# Every target of the project gets the same warning set; CI turns warnings into errors.
option(TALVORE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(talvore_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # g++'s sanitizer instrumentation makes -Wmaybe-uninitialized report moves out of
  # std::optional<std::string> that are sound; plain builds keep the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(TALVORE_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
