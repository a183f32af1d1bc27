// Decoded pictures to upright BGRA at a chosen size, in the colours the
// source declares: the YUV matrix and range of the picture (or the usual
// player guess when it declares none), and the quarter turns its stream's
// display matrix asks for.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace zarnu {

// How a YUV source turns into RGB: a libswscale matrix (SWS_CS_*) and
// whether its samples use the full 0-255 range.
struct SourceColour {
  int matrix;
  bool full_range;
};

// The matrix and range from a picture's tags. An undeclared matrix is BT.709
// for HD pictures (at least 1280 wide or more than 576 high) and BT.601
// otherwise; the range is full when declared so or when the pixel format is
// one of the full-range (J) formats.
SourceColour source_colour(int colorspace, int color_range, int pixel_format, int width, int height);

// Clockwise quarter turns (0-3) that show a picture with this display matrix
// upright; -1 when the matrix mirrors or turns by another angle.
int display_quarter_turns(const int32_t matrix[9]);

// Quarter turns for a stream: from its display matrix, else from a "rotate"
// tag (clockwise degrees). Other angles and mirrored matrices keep the
// pictures as stored (0), with one log line.
int stream_quarter_turns(const AVStream* stream);

// Copies a width x height BGRA picture turned clockwise by `turns` quarter
// turns; `dst` has the turned size (sides swapped for odd turns).
void turn_bgra(const uint8_t* src, int src_step, int width, int height, int turns, uint8_t* dst, int dst_step);

class BgraConverter {
 public:
  BgraConverter() = default;
  ~BgraConverter();
  BgraConverter(const BgraConverter&) = delete;
  BgraConverter& operator=(const BgraConverter&) = delete;

  // Size of the pictures made, as shown (after turning), and the turns.
  void set_output(int width, int height, int turns);
  // Sets up the conversion for pictures like `frame` (kept while they stay
  // alike); false when their format or size cannot be converted.
  bool prepare(const AVFrame* frame);
  // Converts `frame` into `dst`, rows of `dst_step` bytes; writes nothing
  // outside the picture's width x 4 bytes of each row.
  bool convert(const AVFrame* frame, uint8_t* dst, int dst_step);

 private:
  struct Source {
    int width = 0, height = 0, format = -1, colorspace = -1, range = -1;
    bool operator==(const Source&) const = default;
  };
  int out_width_ = 0, out_height_ = 0, turns_ = 0;
  Source source_;
  bool ready_ = false;
  SwsContext* scaler_ = nullptr;  // none when the picture is BGRA already at the size wanted
  std::vector<uint8_t> stored_;   // the picture before turning or copying
};

}  // namespace zarnu
