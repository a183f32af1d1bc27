// Reads back a conversion's output file: every picture (BGRA) and every
// audio sample (interleaved 16-bit), decoded with FFmpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVFrame;

namespace conversion_test {

struct OutputMedia {
  bool opened = false;
  int width = 0;
  int height = 0;
  double duration = 0;  // seconds, from the container
  std::vector<std::vector<uint8_t>> pictures;  // BGRA, width x height each
  int sample_rate = 0;
  int channels = 0;
  std::string channel_layout;  // FFmpeg's name of the layout the file declares
  std::vector<int16_t> samples;  // interleaved
  int64_t sample_frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

OutputMedia read_output(const std::string& path);

// A decoded picture as BGRA of its own size.
std::vector<uint8_t> picture_bgra(const AVFrame* frame);

// Mean of blue, green and red of the pixel.
struct Colour {
  int b, g, r, a;
};
Colour pixel(const OutputMedia& media, size_t picture, int x, int y);

}  // namespace conversion_test
