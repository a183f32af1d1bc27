/*
 * Takes a shared lock on each path and moves each descriptor it gets into the converter's
 * input_locks, which owns it from then on.
 */
#include "input_files.h"

#include "converter.h"
#include "path_checks.h"

namespace kestrova {

void hold_input_files(ConverterObj& c, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    kplat::Descriptor lock(kplat::file_lock_shared(path));
    if (lock) c.input_locks.push_back(std::move(lock));
  }
}

void hold_item_files(ConverterObj& c, const SourceItem* items, int32_t count) {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < count; ++i) {
    // The bound counts char16_t units, not bytes; unset or empty paths are skipped.
    const std::optional<std::string> path = field_text(items[i].path, sizeof items[i].path / sizeof(char16_t));
    if (path && !path->empty()) paths.push_back(*path);
  }
  hold_input_files(c, paths);
}

}  // namespace kestrova
