# Super-sampling engines of the resize library. Included by the library's
# CMakeLists.txt (and by tests that build the engines on their own); adds the
# sources to KRESIZE_SUPER_SOURCES. Float sums must keep their written order,
# so products and additions are never fused.
set(KRESIZE_SUPER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/super_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/super_fractional.cpp
  ${CMAKE_CURRENT_LIST_DIR}/super_integer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/super_pow2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/super_row_helpers.cpp
)
set_source_files_properties(${KRESIZE_SUPER_SOURCES}
  PROPERTIES COMPILE_OPTIONS "-ffp-contract=off;-fno-fast-math")
