#include "parameter_fixup.h"

#include <string_view>

namespace kestrova {
namespace {

// Whether a fixed text field holds exactly `text`; the field is read only up
// to its capacity, with or without a terminator.
bool field_equals(const char16_t* field, size_t capacity, std::u16string_view text) {
  if (text.size() > capacity) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (field[i] != text[i]) return false;
  return text.size() == capacity || field[text.size()] == 0;
}

// Whether the output file's name (after its last '/') ends in ".3g2" in any
// case: without a named format the encoder takes the container from it.
bool path_names_3g2(const char16_t* path, size_t capacity) {
  size_t end = 0;
  while (end < capacity && path[end] != 0) ++end;
  size_t name = end;
  while (name > 0 && path[name - 1] != u'/') --name;
  if (end - name < 4 || path[end - 4] != u'.') return false;
  const char16_t* ext = path + end - 3;
  return ext[0] == u'3' && (ext[1] == u'g' || ext[1] == u'G') && ext[2] == u'2';
}

}  // namespace

void fix_codec_parameter(CodecParameter& params) {
  const bool format_3g2 = field_equals(params.format, 64, u"3g2") ||
                          (params.format[0] == 0 && path_names_3g2(params.output_path, 256));
  if (field_equals(params.audio_codec, 66, u"libopencore_amrnb") || format_3g2) params.channels = 1;
}

}  // namespace kestrova
