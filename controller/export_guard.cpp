#include "export_guard.h"

#include <exception>
#include <new>

#include "log.h"

namespace kestrova {

void log_export_failure(const char* export_name) noexcept {
  // Out of memory the line may not be written either: the export still
  // returns its failure.
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      log_write(3, "%s failed: out of memory\n", export_name);
    } catch (const std::exception& error) {
      log_write(3, "%s failed: %s\n", export_name, error.what());
    } catch (...) {
      log_write(3, "%s failed: an unknown error\n", export_name);
    }
  } catch (...) {
  }
}

}  // namespace kestrova
