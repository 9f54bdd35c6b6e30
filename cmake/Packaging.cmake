# Installs the export set `<package>Targets` with its config and version files, so that outside
# projects find the package with find_package(<package> CONFIG REQUIRED).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

function(talvore_install_package package)
  set(destination ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  install(EXPORT ${package}Targets NAMESPACE ${package}:: DESTINATION ${destination})
  configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/${package}Config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake
    INSTALL_DESTINATION ${destination}
  )
  write_basic_package_version_file(
    ${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMinorVersion
  )
  install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/${package}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${package}ConfigVersion.cmake
    DESTINATION ${destination}
  )
endfunction()

# A library of this project: headers in include/ (installed below `INCLUDE_DIR` of the prefix's
# include directory), sources and private headers in src/, the project's warnings, and installed
# into the export set `EXPORT`. The headers need C++20, so the target requires it of every user.
#   talvore_add_library(<target> ALIAS <ns::name> EXPORT <set> [INCLUDE_DIR <dir>] SOURCES ...)
function(talvore_add_library target)
  cmake_parse_arguments(ARG "" "ALIAS;EXPORT;INCLUDE_DIR" "SOURCES" ${ARGN})
  add_library(${target} ${ARG_SOURCES})
  add_library(${ARG_ALIAS} ALIAS ${target})
  string(REGEX REPLACE "^.*::" "" export_name ${ARG_ALIAS})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
  target_compile_features(${target} PUBLIC cxx_std_20)
  talvore_warnings(${target})
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${ARG_INCLUDE_DIR}>
    PRIVATE
      ${CMAKE_CURRENT_SOURCE_DIR}/src
  )
  install(TARGETS ${target} EXPORT ${ARG_EXPORT}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  )
endfunction()
