/*
 * Rewrites relative paths in the host's records in place, so that their later use no longer
 * depends on the working folder. The functions for whole records go field by field and stop at the
 * first failure, with earlier fields already rewritten. Empty, unterminated and already absolute
 * fields stay as they are and count as success.
 */
#include "host_paths.h"

#include <cstring>

#include "kernel/kernel.h"
#include "log.h"
#include "path_checks.h"
#include "record_limits.h"

namespace kestrova {

std::string absolute_host_path(const std::string& path, const std::string& what) {
  const std::string absolute = kplat::absolute_path(path);
  if (absolute.empty() && !path.empty())
    log_write(3, "Refused %s %s: the working folder cannot be read\n", what.c_str(), path.c_str());
  return absolute;
}

bool path_fits(const std::string& path, size_t capacity, const std::string& what) {
  // Strictly less keeps one byte for the terminator: a capacity of 260 takes at most 259 bytes.
  if (path.size() < capacity) return true;
  log_write(3, "Refused %s %s: the path is too long (%zu bytes, at most %zu)\n", what.c_str(), path.c_str(),
            path.size(), capacity - 1);
  return false;
}

bool make_field_absolute(char16_t* field, size_t capacity, const std::string& what) {
  const std::optional<std::string> text = field_text(field, capacity);
  // A field without its terminator is refused by the checks that follow.
  if (!text || text->empty() || text->front() == '/') return true;
  const std::string absolute = absolute_host_path(*text, what);
  if (absolute.empty()) return false;
  if (kplat::copy_utf16(field, capacity, kplat::utf8_to_utf16(absolute))) return true;
  log_write(3, "Refused %s %s: the path is too long (%s from the working folder, more than %zu characters)\n",
            what.c_str(), text->c_str(), absolute.c_str(), capacity - 1);
  return false;
}

bool make_conversion_paths_absolute(SourceItem* items, int32_t count, CodecParameter& params) {
  for (int32_t i = 0; i < count; ++i)
    if (!make_field_absolute(items[i].path, sizeof items[i].path / sizeof(char16_t), item_name(i))) return false;
  return make_field_absolute(params.output_path, sizeof params.output_path / sizeof(char16_t), "output_path");
}

bool make_sequence_paths_absolute(ImageSequence& sequence) {
  if (!make_field_absolute(sequence.audio_item.path, sizeof sequence.audio_item.path / sizeof(char16_t),
                           item_name(-1)))
    return false;
  char* pattern = sequence.name_pattern;
  const size_t capacity = sizeof sequence.name_pattern;
  if (!std::memchr(pattern, 0, capacity) || pattern[0] == 0 || pattern[0] == '/') return true;  // checked later
  std::string folder = absolute_host_path(".", "name_pattern");
  if (folder.empty()) return false;
  folder.pop_back();  // "<folder>/."  ->  "<folder>/"
  std::string absolute;
  // A '%' from the folder would be read as part of a conversion, so it is doubled: "/a%b/" becomes
  // "/a%%b/". The pattern's own '%' signs are appended as they are, since they still have to
  // format the picture number.
  for (char ch : folder) absolute += ch == '%' ? "%%" : std::string(1, ch);
  absolute += pattern;
  // Measured after the doubling, so each '%' of the folder counts as two bytes. Passing also
  // guarantees room for the terminator copied below.
  if (!path_fits(absolute, capacity, "name_pattern")) return false;
  std::memcpy(pattern, absolute.c_str(), absolute.size() + 1);
  return true;
}

}  // namespace kestrova
