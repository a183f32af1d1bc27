#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parameter_fixup.h"

using kestrova::fix_codec_parameter;

namespace {

struct FixupCase {
  const char* name;
  std::u16string audio_codec;
  std::u16string format;
  int32_t channels_after;
};

void put(char16_t* field, size_t capacity, const std::u16string& text) {
  memset(field, 0, capacity * 2);
  memcpy(field, text.data(), std::min(text.size(), capacity) * 2);
}

}  // namespace

TEST(ParameterFixup, ExactCaseSensitiveNames) {
  const FixupCase cases[] = {
      {"amr codec", u"libopencore_amrnb", u"3gp", 1},
      {"3g2 format", u"aac", u"3g2", 1},
      {"both", u"libopencore_amrnb", u"3g2", 1},
      {"codec in capitals", u"LIBOPENCORE_AMRNB", u"3gp", 2},
      {"format in capitals", u"aac", u"3G2", 2},
      {"codec with a suffix", u"libopencore_amrnb2", u"3gp", 2},
      {"codec prefix only", u"libopencore_amr", u"3gp", 2},
      {"format with a suffix", u"aac", u"3g2 ", 2},
      {"empty", u"", u"", 2},
      {"3gp", u"aac", u"3gp", 2},
  };
  for (const FixupCase& c : cases) {
    CodecParameter params;
    memset(&params, 0, sizeof params);
    put(params.audio_codec, 66, c.audio_codec);
    put(params.format, 64, c.format);
    params.channels = 2;
    CodecParameter before = params;
    fix_codec_parameter(params);
    EXPECT_EQ(params.channels, c.channels_after) << c.name;
    params.channels = before.channels;
    EXPECT_EQ(memcmp(&params, &before, sizeof params), 0) << c.name << ": only channels may change";
  }
}

TEST(ParameterFixup, FieldsWithoutTerminatorAreReadOnlyToTheirEnd) {
  CodecParameter params;
  memset(&params, 0, sizeof params);
  // "libopencore_amrnb" followed by text to the end of the field, no NUL;
  // the bytes after the field (audio_bitrate) are not part of it.
  std::u16string full = u"libopencore_amrnb";
  full.resize(66, u'x');
  put(params.audio_codec, 66, full);
  std::u16string format = u"3g2";
  format.resize(64, u'y');
  put(params.format, 64, format);
  params.audio_bitrate = 0;
  params.channels = 2;
  fix_codec_parameter(params);
  EXPECT_EQ(params.channels, 2);
}
