// The decoder's colour and turning rules: which matrix and range a source's
// tags choose, which quarter turns a display matrix asks for, and the
// turning of BGRA pictures.
#include "bgra_converter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/display.h>
}

#include <array>
#include <vector>

namespace {

using zarnu::source_colour;

struct ColourCase {
  const char* name;
  int colorspace, range, format, width, height;
  int matrix;
  bool full_range;
};

TEST(SourceColour, FollowsTheTagsElseThePictureSize) {
  const ColourCase cases[] = {
      {"tagged_709_sd", AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, 640, 480, SWS_CS_ITU709, false},
      {"tagged_601_hd", AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, 1920, 1080, SWS_CS_ITU601, false},
      {"tagged_470bg", AVCOL_SPC_BT470BG, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P, 720, 576, SWS_CS_ITU601, false},
      {"tagged_2020", AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P10LE, 3840, 2160, SWS_CS_BT2020, false},
      {"tagged_240m", AVCOL_SPC_SMPTE240M, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, 1920, 1080, SWS_CS_SMPTE240M, false},
      {"untagged_576p", AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P, 720, 576, SWS_CS_ITU601,
       false},
      {"untagged_1280_wide", AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P, 1280, 544,
       SWS_CS_ITU709, false},
      {"untagged_577_high", AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P, 720, 578,
       SWS_CS_ITU709, false},
      {"full_range_tag", AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUV420P, 1280, 720, SWS_CS_ITU709, true},
      {"full_range_format", AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUVJ420P, 640, 480,
       SWS_CS_ITU601, true},
  };
  for (const ColourCase& c : cases) {
    const zarnu::SourceColour got = source_colour(c.colorspace, c.range, c.format, c.width, c.height);
    EXPECT_EQ(got.matrix, c.matrix) << c.name;
    EXPECT_EQ(got.full_range, c.full_range) << c.name;
  }
}

// A display matrix that turns the picture clockwise by `clockwise` degrees.
std::array<int32_t, 9> rotation(double clockwise, bool mirrored = false) {
  std::array<int32_t, 9> m{};
  av_display_rotation_set(m.data(), clockwise);
  if (mirrored) av_display_matrix_flip(m.data(), 1, 0);
  return m;
}

TEST(DisplayQuarterTurns, QuarterTurnsOnlyAndNeverMirrored) {
  struct Case {
    double clockwise;
    bool mirrored;
    int turns;
  };
  const Case cases[] = {{0, false, 0},    {90, false, 1},   {-90, false, 3}, {180, false, 2},
                        {-180, false, 2}, {270, false, 3},  {450, false, 1}, {90.4, false, 1},
                        {45, false, -1},  {100, false, -1}, {0, true, -1},   {90, true, -1}};
  for (const Case& c : cases) {
    const auto m = rotation(c.clockwise, c.mirrored);
    EXPECT_EQ(zarnu::display_quarter_turns(m.data()), c.turns) << c.clockwise << (c.mirrored ? " mirrored" : "");
  }
  const std::array<int32_t, 9> empty{};
  EXPECT_EQ(zarnu::display_quarter_turns(empty.data()), -1);
}

TEST(TurnBgra, TurnsClockwiseByQuarters) {
  // A 3 x 2 picture whose pixels are numbered 0..5 row by row.
  const std::vector<uint32_t> picture = {0, 1, 2, 3, 4, 5};
  struct Case {
    int turns;
    int width;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {{0, 3, {0, 1, 2, 3, 4, 5}},
                        {1, 2, {3, 0, 4, 1, 5, 2}},
                        {2, 3, {5, 4, 3, 2, 1, 0}},
                        {3, 2, {2, 5, 1, 4, 0, 3}}};
  for (const Case& c : cases) {
    std::vector<uint32_t> got(6, 99);
    zarnu::turn_bgra(reinterpret_cast<const uint8_t*>(picture.data()), 12, 3, 2, c.turns,
                     reinterpret_cast<uint8_t*>(got.data()), c.width * 4);
    EXPECT_EQ(got, c.want) << c.turns << " turns";
  }
}

}  // namespace
