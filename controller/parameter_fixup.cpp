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

}  // namespace

void fix_codec_parameter(CodecParameter& params) {
  if (field_equals(params.audio_codec, 66, u"libopencore_amrnb") || field_equals(params.format, 64, u"3g2"))
    params.channels = 1;
}

}  // namespace kestrova
