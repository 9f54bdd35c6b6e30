# One call per test executable: GoogleTest main, project warnings, CTest discovery.
find_package(GTest REQUIRED)
# Tests check trace lines with a real JSON parser.
find_package(nlohmann_json 3 CONFIG REQUIRED)
include(GoogleTest)

function(talvore_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  talvore_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main GTest::gmock)
  if(ARG_INCLUDES)
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# Installs the build tree into a temporary prefix and builds and runs the consumer project in
# `consumer_dir` against it. The consumer is built without sanitizer flags, so the test only runs
# in plain builds.
function(talvore_add_install_test name consumer_dir)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_test(NAME ${name}
      COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/install_consumer_test.sh ${PROJECT_BINARY_DIR}
              ${consumer_dir} ${CMAKE_CXX_COMPILER})
    # Both install the same build tree.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK install_tree)
  endif()
endfunction()
