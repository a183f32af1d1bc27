// Test pictures: BGRA buffers with a row step that may be negative, and the
// arguments of one resize call.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "resize/resize.h"

namespace kresize_test {

// A BGRA picture; with bottomUp the rows are stored last first and the step
// is negative, as a bottom-up bitmap is passed.
struct Picture {
  int32_t width = 0, height = 0, step = 0;
  bool bottomUp = false;
  std::vector<uint8_t> bytes;

  Picture(int32_t w, int32_t h, int32_t padding = 0, bool bottomUp_ = false)
      : width(w), height(h), bottomUp(bottomUp_) {
    const int32_t rowBytes = w * 4 + padding;
    bytes.assign(size_t(rowBytes) * h, 0);
    step = bottomUp ? -rowBytes : rowBytes;
  }
  // First pixel of row 0.
  uint8_t* origin() { return bytes.data() + (bottomUp ? size_t(-step) * (height - 1) : 0); }
  const uint8_t* origin() const {
    return bytes.data() + (bottomUp ? size_t(-step) * (height - 1) : 0);
  }
  uint8_t* pixel(int32_t x, int32_t y) { return origin() + ptrdiff_t(y) * step + 4 * x; }
  const uint8_t* pixel(int32_t x, int32_t y) const {
    return origin() + ptrdiff_t(y) * step + 4 * x;
  }
  void fill_random(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = uint8_t(rng());
  }
  void fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = pixel(x, y);
        p[0] = b, p[1] = g, p[2] = r, p[3] = a;
      }
  }
  bool same_pixels(const Picture& o) const {
    for (int32_t y = 0; y < height; ++y)
      if (std::memcmp(pixel(0, y), o.pixel(0, y), size_t(width) * 4) != 0) return false;
    return true;
  }
};

struct ResizeCall {
  kresize::ResizeRect srcRoi;
  kresize::ResizeRect dstRoi;
  double xFactor, yFactor, xShift, yShift;
  uint32_t interpolation = kresize::INTERP_LINEAR;
};

}  // namespace kresize_test
