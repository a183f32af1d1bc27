#include "segment_path.h"

#include <string>

namespace kestrova {

bool make_segment_path(char16_t* out, size_t capacity, const char16_t* base, size_t base_capacity, int32_t number) {
  std::u16string name;
  for (size_t i = 0; i < base_capacity && base[i]; ++i) name += base[i];
  // The dot is looked for only after the last folder separator.
  size_t file_start = name.find_last_of(u"/\\");
  file_start = file_start == std::u16string::npos ? 0 : file_start + 1;
  size_t dot = name.rfind(u'.');
  std::string digits = "_" + std::to_string(number);
  std::u16string insert(digits.begin(), digits.end());
  if (dot == std::u16string::npos || dot < file_start || dot == file_start) {
    name += insert;  // no extension: the number goes at the end
  } else {
    name.insert(dot, insert);
  }
  if (name.size() + 1 > capacity) return false;
  name.copy(out, name.size());
  out[name.size()] = 0;
  return true;
}

}  // namespace kestrova
