// The decoder's colour and turning rules: which matrix and range a source's
// tags choose, which quarter turns a display matrix asks for, the turning
// of BGRA pictures, and conversions that write every pixel of the picture
// and nothing beside it.
#include "bgra_converter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/imgutils.h>
}

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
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

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// A width x height red picture in `format` (YUV of BT.601, limited range
// unless the format is a full-range one), as a decoder gives it: rows
// padded, and the padding and the rest of its buffers holding bytes unlike
// the picture.
FramePtr red_frame(int format, int width, int height) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  const bool rgb = d->flags & AV_PIX_FMT_FLAG_RGB;
  // The components are written into cleared bytes.
  for (AVBufferRef* buffer : frame->buf)
    if (buffer) std::memset(buffer->data, 0xEE, buffer->size);
  int row_bytes[4] = {};
  av_image_fill_linesizes(row_bytes, static_cast<AVPixelFormat>(format), width);
  for (int p = 0; p < 4 && frame->data[p]; ++p) {
    const int rows = p == 1 || p == 2 ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
    for (int y = 0; y < rows; ++y) std::memset(frame->data[p] + y * frame->linesize[p], 0, row_bytes[p]);
  }
  const bool full = format == AV_PIX_FMT_YUVJ420P;
  // Components in the descriptor's order: R, G, B, A or Y, U, V, A.
  const int values[4] = {rgb ? 255 : full ? 76 : 81, rgb ? 0 : full ? 85 : 90, rgb ? 0 : full ? 255 : 240, 255};
  for (int c = 0; c < d->nb_components; ++c) {
    const bool chroma = !rgb && (c == 1 || c == 2);
    const int w = chroma ? AV_CEIL_RSHIFT(width, d->log2_chroma_w) : width;
    const int h = chroma ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
    const std::vector<uint16_t> line(w, static_cast<uint16_t>(values[c] << (d->comp[c].depth - 8)));
    for (int y = 0; y < h; ++y) av_write_image_line2(line.data(), frame->data, frame->linesize, d, 0, y, c, w, 2);
  }
  return frame;
}

struct TinyCase {
  int format;
  int width, height;          // the source
  int out_width, out_height;  // as shown
  int turns;
};

// Pictures of any size FFmpeg decodes, converted into a ring slot's layout
// (rows of width x 4 bytes, starting on a 16-byte boundary) with other data
// right behind: each conversion, again and again with the same converter,
// gives every pixel its colour and leaves the bytes behind alone.
TEST(BgraConverter, TinyAndOddPicturesComeOutWholeAndStayInside) {
  const int formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P,   AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                         AV_PIX_FMT_NV12,    AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_RGB24,   AV_PIX_FMT_BGRA};
  const TinyCase sizes[] = {
      {0, 1, 1, 1, 1, 0},   {0, 2, 2, 2, 2, 0},     {0, 2, 4, 2, 4, 0},   {0, 4, 2, 4, 2, 0},
      {0, 3, 3, 3, 3, 0},   {0, 5, 7, 5, 7, 0},     {0, 17, 3, 17, 3, 0}, {0, 30, 2, 30, 2, 0},
      {0, 16, 2, 16, 2, 0}, {0, 2, 2, 64, 64, 0},   {0, 3, 3, 2, 2, 0},   {0, 7, 5, 6, 4, 0},
      {0, 3, 2, 2, 3, 1},   {0, 2, 2, 2, 2, 2},
  };
  const std::array<uint8_t, 3> red = {0, 0, 255};
  constexpr size_t kBehind = 256;
  constexpr uint8_t kUnwritten = 0xA5;
  for (const int format : formats) {
    for (TinyCase c : sizes) {
      c.format = format;
      const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
      SCOPED_TRACE(testing::Message() << d->name << " " << c.width << "x" << c.height << " as " << c.out_width
                                      << "x" << c.out_height << ", " << c.turns << " turns");
      const FramePtr frame = red_frame(format, c.width, c.height);
      ASSERT_TRUE(frame);
      zarnu::BgraConverter converter;
      converter.set_output(c.out_width, c.out_height, c.turns);
      const size_t size = static_cast<size_t>(c.out_width) * c.out_height * 4;
      std::vector<uint8_t> memory(16 + size + kBehind);
      uint8_t* slot = memory.data() + (16 - reinterpret_cast<uintptr_t>(memory.data()) % 16);
      for (int run = 0; run < 3; ++run) {
        std::memset(memory.data(), kUnwritten, memory.size());
        ASSERT_TRUE(converter.convert(frame.get(), slot, c.out_width * 4));
        int wrong = 0;
        for (size_t p = 0; p < size; p += 4)
          if (std::abs(slot[p] - red[0]) > 4 || std::abs(slot[p + 1] - red[1]) > 4 || std::abs(slot[p + 2] - red[2]) > 4)
            ++wrong;
        EXPECT_EQ(wrong, 0) << "run " << run << ", first pixel " << int{slot[0]} << "," << int{slot[1]} << ","
                            << int{slot[2]};
        size_t spoiled = 0;
        for (size_t b = 0; b < kBehind; ++b) spoiled += slot[size + b] != kUnwritten;
        EXPECT_EQ(spoiled, 0u) << "run " << run;
      }
    }
  }
}

}  // namespace
