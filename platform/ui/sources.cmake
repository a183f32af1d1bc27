# Window, audio and drawing services of the platform layer, built into
# kestrova_platform by platform/CMakeLists.txt.
set(_kplat_ui ${CMAKE_CURRENT_LIST_DIR})
list(APPEND KPLAT_UI_SOURCES
  ${_kplat_ui}/ui_clock.cpp
  ${_kplat_ui}/window_core.cpp
  ${_kplat_ui}/message_queue.cpp
  ${_kplat_ui}/mouse_input.cpp
  ${_kplat_ui}/presented.cpp
  ${_kplat_ui}/surface.cpp
  ${_kplat_ui}/wave_out.cpp
  ${_kplat_ui}/wave_alsa.cpp
  ${_kplat_ui}/wave_test_device.cpp
  ${_kplat_ui}/still_picture.cpp
  ${_kplat_ui}/x11_backing.cpp
  ${_kplat_ui}/host_window.cpp
)
find_package(X11 REQUIRED)
pkg_check_modules(KPLAT_ALSA REQUIRED IMPORTED_TARGET alsa)
find_library(KPLAT_STB_LIBRARY stb REQUIRED)
list(APPEND KPLAT_UI_LIBS X11::X11 PkgConfig::KPLAT_ALSA ${KPLAT_STB_LIBRARY})
unset(_kplat_ui)
