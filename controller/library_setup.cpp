// What loading the library does. Text conversions of the C library follow
// the character set of the user's environment; the host's numeric and other
// locale categories are left exactly as the host set them.
#include <clocale>
#include <cstring>

#include "converter.h"

namespace {

__attribute__((constructor)) void kestrova_library_loaded() {
  // The library's identity for what it registers (window classes).
  kestrova::module_instance = reinterpret_cast<void*>(&kestrova_library_loaded);
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (current && (std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0))
    std::setlocale(LC_CTYPE, "");
}

}  // namespace
