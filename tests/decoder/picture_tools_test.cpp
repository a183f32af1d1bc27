/*
 * Checks the picture helpers against small inputs whose results can be worked out by hand. The
 * tests share no state: each passes plain numbers, byte buffers or text and compares what comes
 * back. For the filter, a helper turns a list of row values into a narrow plane and reads the
 * result back as a list, so one expected number stands for a whole row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "picture_tools.h"

namespace {

using zarnu::PictureSize;

struct DisplayCase {
  int w, h, sar_num, sar_den;
  PictureSize expected;
};

// Pixels wider than high stretch the width, narrower ones the height, so neither side shrinks: 480
// * 9 / 8 = 540, and 720 * 16 / 11 = 1047 is made even as 1046. A ratio that cannot be used leaves
// both sides as the decoder gave them.
TEST(DisplaySize, FollowsTheSampleAspectRule) {
  const DisplayCase cases[] = {
      {720, 480, 8, 9, {720, 540}},        // narrower pixels: height grows
      {720, 576, 16, 11, {1046, 576}},     // wider pixels: width grows, made even
      {721, 481, 0, 1, {721, 481}},        // unknown: decoder size, odd kept
      {721, 481, 1, 1, {721, 481}},
      {720, 480, 3, 0, {720, 480}},        // broken ratio
      {720, 480, -4, 3, {720, 480}},
      {4000, 2000, 1000000, 999999, {4000, 2000}},  // would overflow 32 bits
      {720, 480, 1000000, 1, {720, 480}},  // beyond the bound: decoder size
      {720, 480, 1, 1000000, {720, 480}},
      {0, 480, 4, 3, {0, 480}},
  };
  for (const auto& c : cases) {
    const PictureSize got = zarnu::display_size(c.w, c.h, c.sar_num, c.sar_den);
    EXPECT_EQ(got.width, c.expected.width) << c.w << "x" << c.h << " " << c.sar_num << ":" << c.sar_den;
    EXPECT_EQ(got.height, c.expected.height) << c.w << "x" << c.h << " " << c.sar_num << ":" << c.sar_den;
  }
}

// One column of an 8-row plane through the filter.
std::vector<int> deinterlace_column(const std::vector<int>& column) {
  const int h = static_cast<int>(column.size());
  // The target starts as 0xEE, so a row the filter failed to write shows up as 238.
  std::vector<uint8_t> src(h * 4), dst(h * 4, 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 4; ++x) src[y * 4 + x] = static_cast<uint8_t>(column[y]);
  zarnu::deinterlace_plane(src.data(), 4, dst.data(), 4, 4, h);
  std::vector<int> out(h);
  for (int y = 0; y < h; ++y) {
    out[y] = dst[y * 4];
    // The four samples of a row go in equal and the filter works down the columns only, so they
    // must come out equal.
    for (int x = 1; x < 4; ++x) EXPECT_EQ(dst[y * 4 + x], dst[y * 4]);
  }
  return out;
}

// Row 3 of the ramp shows the taps: (-0 + 4 * 20 + 2 * 30 + 4 * 40 - 50 + 4) >> 3 = 254 >> 3 = 31.
TEST(Deinterlace, FiltersOddRowsWithFiveTapsAndClampsAtTheEdges) {
  // Even rows copied; odd row r = (-p[r-3] + 4p[r-1] + 2p[r] + 4p[r+1] - p[r+2] + 4) >> 3,
  // rows outside the plane taken from the nearest edge row.
  EXPECT_EQ(deinterlace_column({0, 10, 20, 30, 40, 50, 60, 70}),
            (std::vector<int>{0, 9, 20, 31, 40, 51, 60, 69}));
  // Results are limited to 0..255 (row 3 of the first column would be -32).
  EXPECT_EQ(deinterlace_column({255, 0, 0, 0, 0, 0, 0, 0}), (std::vector<int>{255, 96, 0, 0, 0, 0, 0, 0}));
  // The upper limit: (4 * 255 + 2 * 255 + 4 * 255 + 4) >> 3 is 319, which a byte would wrap to 63
  // without the clamp.
  EXPECT_EQ(deinterlace_column({0, 0, 255, 255, 255, 0, 0, 0})[3], 255);
  EXPECT_EQ(deinterlace_column({0, 0, 0, 0, 255, 0, 0, 0})[5], 128);
  EXPECT_EQ(deinterlace_column({0, 255, 0, 0, 0, 0, 0, 0})[1], 64);
  // Row 7 gives (-0 + 4 * 255 + 2 * 10 + 4 * 10 - 10 + 4) >> 3 = 1074 >> 3 = 134.
  EXPECT_EQ(deinterlace_column({0, 0, 0, 0, 0, 0, 255, 10})[7], 134);  // last row: p[r+1], p[r+2] = p[r]
  // A picture without vertical change stays as it is.
  EXPECT_EQ(deinterlace_column({77, 77, 77, 77}), (std::vector<int>{77, 77, 77, 77}));
}

TEST(Deinterlace, RefusesFormatsAndSizesItDoesNotHandle) {
  EXPECT_TRUE(zarnu::can_deinterlace(AV_PIX_FMT_YUV420P, 192, 96));
  EXPECT_TRUE(zarnu::can_deinterlace(AV_PIX_FMT_GRAY8, 4, 4));
  EXPECT_TRUE(zarnu::can_deinterlace(AV_PIX_FMT_YUV422P, 720, 576));
  // Refused are interleaved chroma, samples of more than one byte and packed colours, then sides
  // that are no multiple of four (190 and 98 each leave 2) and an empty picture.
  EXPECT_FALSE(zarnu::can_deinterlace(AV_PIX_FMT_NV12, 192, 96));
  EXPECT_FALSE(zarnu::can_deinterlace(AV_PIX_FMT_YUV420P10LE, 192, 96));
  EXPECT_FALSE(zarnu::can_deinterlace(AV_PIX_FMT_BGRA, 192, 96));
  EXPECT_FALSE(zarnu::can_deinterlace(AV_PIX_FMT_YUV420P, 190, 96));
  EXPECT_FALSE(zarnu::can_deinterlace(AV_PIX_FMT_YUV420P, 192, 98));
  EXPECT_FALSE(zarnu::can_deinterlace(AV_PIX_FMT_YUV420P, 0, 0));

  // A 4:2:0 picture: all three planes filtered, chroma at half size.
  const int w = 8, h = 8;
  // Luma alternates between 40 and 200 by row, as combing does, while each chroma plane is flat
  // and must keep its value.
  std::vector<uint8_t> y(w * h), u(w * h / 4, 100), v(w * h / 4, 200);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) y[r * w + x] = static_cast<uint8_t>(r % 2 ? 200 : 40);
  const uint8_t* src[4] = {y.data(), u.data(), v.data(), nullptr};
  const int src_step[4] = {w, w / 2, w / 2, 0};
  std::vector<uint8_t> storage;
  uint8_t* dst[4];
  int dst_step[4];
  ASSERT_TRUE(zarnu::deinterlace_picture(src, src_step, AV_PIX_FMT_YUV420P, w, h, storage, dst, dst_step));
  EXPECT_EQ(dst_step[0], w);
  EXPECT_EQ(dst_step[1], w / 2);
  EXPECT_EQ(dst[0][0], 40);
  // Row 3 comes to 484 >> 3 = 60, close to the 40 of its neighbours instead of 200.
  EXPECT_EQ(dst[0][w * 3], (-40 + 4 * 40 + 2 * 200 + 4 * 40 - 200 + 4) >> 3);  // combing removed
  // With a chroma step of 4, index 5 is row 1, column 1: an odd row, so one that was filtered and
  // not just copied.
  EXPECT_EQ(dst[1][5], 100);
  EXPECT_EQ(dst[2][w / 2 * 3 + 1], 200);
  EXPECT_FALSE(zarnu::deinterlace_picture(src, src_step, AV_PIX_FMT_NV12, w, h, storage, dst, dst_step));
}

TEST(BmpHeader, DescribesATopDown32BitPicture) {
  const auto h = zarnu::bmp_header(2, 2);
  // The file size is 54 header bytes plus 2 * 2 * 4 = 16 of pixels, 70 in all. The height is
  // stored as -2 (FE FF FF FF), which in a BMP means that the top row comes first.
  const uint8_t expected[54] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                2,   0,   0,  0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 32, 0, 0, 0, 0, 0,
                                16,  0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(h.data(), expected, 54));
}

TEST(HandleArgument, AcceptsDecimalDigitsOnly) {
  // Leading zeros are accepted and do not mean octal. The limit is INT32_MAX: one more is refused,
  // and so is a number too long even for 64 bits.
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {{"7", true, 7},         {"0012", true, 12}, {"2147483647", true, 2147483647},
               {"", false, 0},         {"-3", false, 0},   {"+3", false, 0},
               {" 12", false, 0},      {"12 ", false, 0},  {"12a", false, 0},
               {"0x10", false, 0},     {"2147483648", false, 0}, {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    int32_t value = -1;
    EXPECT_EQ(zarnu::parse_handle_argument(c.text, &value), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  EXPECT_FALSE(zarnu::parse_handle_argument(nullptr, nullptr));
}

}  // namespace
