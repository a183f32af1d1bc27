# What a host finds after `cmake --install`: kestrova.pc for pkg-config and
# the CMake package KestrovaConfig.cmake (with its version file).
include(CMakePackageConfigHelpers)
set(_kestrova_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrova)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KestrovaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/KestrovaConfig.cmake
  INSTALL_DESTINATION ${_kestrova_package_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR KESTROVA_PROGRAM_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/KestrovaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/KestrovaConfig.cmake
  ${PROJECT_BINARY_DIR}/package/KestrovaConfigVersion.cmake DESTINATION ${_kestrova_package_dir})

# The prefix is found from where the file lies, so the tree can be moved.
file(RELATIVE_PATH KESTROVA_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KESTROVA_PC_TO_PREFIX "${KESTROVA_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrova.pc.in ${PROJECT_BINARY_DIR}/package/kestrova.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/kestrova.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
