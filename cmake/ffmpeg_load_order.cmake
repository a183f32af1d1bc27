# Start-up cost of a program on FFmpeg. A distribution's FFmpeg brings every
# codec and network library it was built with (about 140 on Debian), and the
# dynamic linker binds all of their symbols at load, each lookup walking the
# loaded libraries in order. Most lookups end in a few of them: the C and C++
# runtimes and the crypto and GLib libraries, which bind to their own
# symbols. Naming those first among the program's libraries puts them at the
# head of that walk and saves about a third of the start-up (zarnu and velto
# start at least twice for every converted item).
#
# Only libraries that FFmpeg loads anyway are named (found with ldd at
# configure time), so nothing more is loaded; elsewhere this adds nothing.
# Sanitizer runtimes must come first themselves, so those builds are left
# as they are.

# Sonames, by how many symbols the dynamic linker binds to each.
set(KESTROVA_FFMPEG_BUSY_LIBRARIES
  libc.so libcrypto.so libstdc++.so libglib-2.0.so libsrt-gnutls.so libgio-2.0.so
  libnettle.so libgnutls.so libasound.so libmbedcrypto.so libcodec2.so libunistring.so)

# Links `target` against the busy libraries among those that the FFmpeg
# libraries of the pkg-config prefix `prefix` load, ahead of everything else.
function(kestrova_ffmpeg_load_order target prefix)
  if(KESTROVA_SANITIZE OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  find_program(KESTROVA_LDD ldd)
  if(NOT KESTROVA_LDD)
    return()
  endif()
  set(loaded "")
  foreach(library IN LISTS ${prefix}_LINK_LIBRARIES)
    if(library MATCHES "\\.so")
      execute_process(COMMAND ${KESTROVA_LDD} ${library} OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE failed)
      if(NOT failed)
        string(APPEND loaded "${out}")
      endif()
    endif()
  endforeach()
  set(paths "")
  foreach(name IN LISTS KESTROVA_FFMPEG_BUSY_LIBRARIES)
    string(REPLACE "." "\\." pattern "${name}")
    string(REPLACE "+" "\\+" pattern "${pattern}")
    if(loaded MATCHES "[\t ]${pattern}[^ ]* => (/[^ ]+)")
      list(APPEND paths "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(paths)
    # As a plain link-line prefix: it must precede the libraries CMake adds.
    list(JOIN paths " " joined)
    set_property(TARGET ${target} APPEND_STRING PROPERTY LINK_FLAGS
                 " -Wl,--push-state,--no-as-needed ${joined} -Wl,--pop-state")
  endif()
endfunction()
