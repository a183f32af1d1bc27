/*
 * Checks the rule that cuts a conversion's audio to one channel, by running fix_codec_parameter on
 * records built field by field. One table pairs codec, format and output path with the channel
 * count expected afterwards, and compares the rest of the record byte for byte. A second test
 * fills the text fields to the brim to check that reading stops at their ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parameter_fixup.h"

using kestrova::fix_codec_parameter;

namespace {

// The default path ends in .mp4, so a row that names no path cannot be changed by its extension;
// that is why the row with empty codec and format stays at 2.
struct FixupCase {
  const char* name;
  std::u16string audio_codec;
  std::u16string format;
  int32_t channels_after;
  std::u16string output_path = u"/media/out.mp4";
};

// capacity counts 16-bit units, hence the doubling to bytes. Text that fills the field leaves no
// room for a terminator, which the last test relies on.
void put(char16_t* field, size_t capacity, const std::u16string& text) {
  memset(field, 0, capacity * 2);
  memcpy(field, text.data(), std::min(text.size(), capacity) * 2);
}

}  // namespace

TEST(ParameterFixup, ExactCaseSensitiveNamesOrA3g2Extension) {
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
      // Without a named format the container comes from the extension.
      {"3g2 by extension", u"aac", u"", 1, u"/media/out.3g2"},
      {"extension in capitals", u"aac", u"", 1, u"/media/OUT.3G2"},
      {"named format before the extension", u"aac", u"mp4", 2, u"/media/out.3g2"},
      {"3g2 only in a folder name", u"aac", u"", 2, u"/media.3g2/out"},
      {"3g2 without a dot", u"aac", u"", 2, u"/media/out3g2"},
      {"the name is the extension", u"aac", u"", 1, u".3g2"},
  };
  for (const FixupCase& c : cases) {
    CodecParameter params;
    memset(&params, 0, sizeof params);
    put(params.audio_codec, 66, c.audio_codec);
    put(params.format, 64, c.format);
    put(params.output_path, 256, c.output_path);
    // Starts at 2, so a 1 afterwards can only come from the fix-up.
    params.channels = 2;
    CodecParameter before = params;
    fix_codec_parameter(params);
    EXPECT_EQ(params.channels, c.channels_after) << c.name;
    // Puts the one permitted change back, so that any remaining difference is a failure.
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
  // The 17 letters of the name are followed by 49 x, filling all 66 units. The codec is then a
  // longer name and no match, just as the format is 3g2 with 61 y behind it, so the channels stay
  // at 2.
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
