/*
 * Pins down how names and presets become FFmpeg choices: a codec name and media type lead to an
 * encoder, a target name to format, codec, bitrate and picture size, a channel count to a layout
 * the encoder takes. The target tests pass one options object in and out, so what is set before
 * the call shows what a preset must not replace. The cases need an FFmpeg built with libx264 and
 * libmp3lame.
 */
#include "codec_choice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using velto::EncodeSize;
using velto::VeltoOptions;

struct NameCase {
  const char* name;
  AVMediaType type;
  const char* encoder;  // nullptr: none
};

void PrintTo(const NameCase& k, std::ostream* os) { *os << k.name; }

class EncoderNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EncoderNames, FindTheEncoder) {
  const NameCase& k = GetParam();
  const AVCodec* codec = velto::find_encoder(k.name, k.type);
  if (!k.encoder) {
    // The message is evaluated only when the check fails, and then codec is not null, so its name
    // can be read.
    EXPECT_EQ(codec, nullptr) << codec->name;
  } else {
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->name, k.encoder);
  }
}

// Names match without regard to case, and aliases lead to one encoder: x264 and h264 both give
// libx264. The type must fit too, so aac asked for as video finds nothing.
INSTANTIATE_TEST_SUITE_P(Velto, EncoderNames,
                         ::testing::Values(NameCase{"mpeg4", AVMEDIA_TYPE_VIDEO, "mpeg4"},
                                           NameCase{"MPEG4", AVMEDIA_TYPE_VIDEO, "mpeg4"},
                                           NameCase{"x264", AVMEDIA_TYPE_VIDEO, "libx264"},
                                           NameCase{"h264", AVMEDIA_TYPE_VIDEO, "libx264"},
                                           NameCase{"divx", AVMEDIA_TYPE_VIDEO, "mpeg4"},
                                           NameCase{"mpeg2", AVMEDIA_TYPE_VIDEO, "mpeg2video"},
                                           NameCase{"mp3", AVMEDIA_TYPE_AUDIO, "libmp3lame"},
                                           NameCase{"aac", AVMEDIA_TYPE_AUDIO, "aac"},
                                           NameCase{"pcm", AVMEDIA_TYPE_AUDIO, "pcm_s16le"},
                                           NameCase{"aac", AVMEDIA_TYPE_VIDEO, nullptr},  // wrong kind
                                           NameCase{"mpeg4", AVMEDIA_TYPE_AUDIO, nullptr},
                                           NameCase{"", AVMEDIA_TYPE_VIDEO, nullptr},
                                           NameCase{"nosuchcodec", AVMEDIA_TYPE_AUDIO, nullptr}));

TEST(VeltoTargets, PresetFillsWhatTheCommandLineLeftOpen) {
  VeltoOptions o;
  // A period of 1001/30000 s is 29.97 pictures a second, which picks the NTSC height of 480. The
  // video codec and bitrate are left unset for the preset to fill.
  o.period_num = 1001;
  o.period_den = 30000;
  o.audio_codec = "mp2";
  o.audio_bitrate = 192000;
  EncodeSize size;
  ASSERT_TRUE(velto::apply_target("dvd", &o, &size));  // no prefix, NTSC period
  EXPECT_EQ(o.format, "dvd");
  EXPECT_EQ(o.video_codec, "mpeg2video");
  EXPECT_EQ(o.video_bitrate, 6000000);
  EXPECT_EQ(o.audio_codec, "mp2");  // given ones stay
  EXPECT_EQ(o.audio_bitrate, 192000);
  EXPECT_EQ(size.width, 720);
  EXPECT_EQ(size.height, 480);
  EXPECT_EQ(size.sample_rate, 48000);
}

TEST(VeltoTargets, NormFromPrefixOrPeriod) {
  struct Case {
    const char* target;
    int num, den;
    int width, height;
  };
  // A prefix outranks the period: pal-svcd gets 576 lines despite the NTSC period, ntsc-vcd 240
  // despite 1/25. Without a prefix the period decides, so VCD at 1/25 gets 288.
  for (const Case& c : {Case{"pal-svcd", 1001, 30000, 480, 576}, Case{"ntsc-vcd", 1, 25, 352, 240},
                        Case{"film-dvd", 1, 24, 720, 480}, Case{"VCD", 1, 25, 352, 288}}) {
    VeltoOptions o;
    o.format = "mpeg";
    o.period_num = c.num;
    o.period_den = c.den;
    EncodeSize size;
    ASSERT_TRUE(velto::apply_target(c.target, &o, &size)) << c.target;
    EXPECT_EQ(o.format, "mpeg") << c.target;
    EXPECT_EQ(size.width, c.width) << c.target;
    EXPECT_EQ(size.height, c.height) << c.target;
  }
}

TEST(VeltoTargets, EmptyChangesNothingAndUnknownIsRefused) {
  VeltoOptions o;
  EncodeSize size;
  EXPECT_TRUE(velto::apply_target("", &o, &size));
  EXPECT_EQ(size.width, 0);
  EXPECT_TRUE(o.format.empty());
  // A norm prefix with no target behind it is refused like a wrong name, while the empty name
  // above counts as success.
  EXPECT_FALSE(velto::apply_target("pal-", &o, &size));
  EXPECT_FALSE(velto::apply_target("laserdisc", &o, &size));
}

TEST(VeltoChannelLayouts, TheDefaultLayoutOrTheNearestTheCodecTakes) {
  struct Case {
    const char* codec;
    int channels;
    const char* layout;
  } cases[] = {
      {"pcm_s16le", 4, "4.0"},  {"pcm_s16le", 6, "5.1"},        {"flac", 8, "7.1"},
      {"ac3", 6, "5.1"},        {"ac3", 4, "4.0"},              {"ac3", 1, "mono"},
      {"alac", 8, "7.1(wide)"}, {"alac", 7, "6.1(back)"},      {"mp2", 6, "stereo"},
      {"mp2", 2, "stereo"},     {"libmp3lame", 8, "stereo"},    {"libmp3lame", 1, "mono"},
      {"ac3", 8, "5.1(side)"},
  };
  // Where the encoder lacks a layout for the count, a smaller one is expected: 6 channels for mp2
  // become stereo, 8 for ac3 become 5.1(side).
  for (const Case& c : cases) {
    const AVCodec* codec = avcodec_find_encoder_by_name(c.codec);
    ASSERT_NE(codec, nullptr) << c.codec;
    // Starts zeroed and is released at the end of each turn, since a layout can own memory.
    AVChannelLayout layout{};
    velto::choose_channel_layout(codec, c.channels, &layout);
    char name[64] = {};
    av_channel_layout_describe(&layout, name, sizeof name);
    EXPECT_STREQ(name, c.layout) << c.codec << " with " << c.channels << " channels";
    av_channel_layout_uninit(&layout);
  }
}

}  // namespace
