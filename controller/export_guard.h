// The library's exports are C functions, and a C host ends where an
// exception reaches it (as does a C++ host at a function it calls as C).
// Every export runs its body through `guarded_export`: whatever the body
// throws is caught there, logged with the export's name, and the export
// returns its failure instead.
#pragma once

#include <type_traits>

namespace kestrova {

// Logs the exception being handled as the failure of `export_name`.
void log_export_failure(const char* export_name) noexcept;

// The body's result, or `failure` (logged) when it throws.
template <typename Result, typename Body>
Result guarded_export(const char* export_name, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    log_export_failure(export_name);
    return failure;
  }
}

// The same for an export that returns nothing.
template <typename Body>
void guarded_export(const char* export_name, Body&& body) noexcept {
  static_assert(std::is_void_v<decltype(body())>);
  try {
    body();
  } catch (...) {
    log_export_failure(export_name);
  }
}

}  // namespace kestrova
