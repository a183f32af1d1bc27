# Super-sampling engines of the resize library, included by its
# CMakeLists.txt into the library's source list.
set(KRESIZE_SUPER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/super_8u_c4_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/super_8u_c4_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/super_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/super_fractional.cpp
  ${CMAKE_CURRENT_LIST_DIR}/super_integer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/super_pow2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/super_row_helpers.cpp
)
# The element loops are written for the vectoriser; without fast-math it
# keeps every float operation and its order, so results do not change.
set_source_files_properties(${KRESIZE_SUPER_SOURCES} PROPERTIES COMPILE_OPTIONS -O3)
# The AVX2 band steps, chosen at run time on processors that have AVX2.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/super_8u_c4_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "-O3;-mavx2")
