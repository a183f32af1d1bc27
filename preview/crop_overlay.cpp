/*
 * Paints the crop rectangle straight into the picture's pixels. One dash counter colours the whole
 * border, columns first and then rows, and the handles come last so that they cover the dashes
 * beneath them. Both write through put_pixel, whose bounds test does the clipping.
 */
#include "crop_overlay.h"

#include <algorithm>
#include <cstring>

#include "crop_geometry.h"

namespace kestrova {
namespace {

constexpr uint8_t BLACK[4] = {0, 0, 0, 255};
constexpr uint8_t WHITE[4] = {255, 255, 255, 255};

void put_pixel(uint8_t* picture, int32_t width, int32_t height, int32_t x, int32_t y, const uint8_t* colour) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  // Widened to size_t before the multiplication, so the offset is not computed in 32 bits.
  std::memcpy(picture + (static_cast<size_t>(y) * width + x) * 4, colour, 4);
}

// The dash pattern: one pixel of the second colour, then five of the first
// and seven of the second, over and over.
class DashCounter {
 public:
  DashCounter(const uint8_t* first, const uint8_t* second) : first_(first), second_(second) {}
  const uint8_t* next() {
    // The count goes 0, 1..5, then -6..0 and back to 1, so the pattern repeats every 12 pixels
    // after the first.
    if (count_ >= 1 && count_ <= 5) {
      if (++count_ == 6) count_ = -6;
      return first_;
    }
    ++count_;
    return second_;
  }

 private:
  const uint8_t* first_;
  const uint8_t* second_;
  int32_t count_ = 0;
};

}  // namespace

void draw_crop_handle(uint8_t* picture, int32_t width, int32_t height, int32_t x, int32_t y) {
  // The outline follows the clipped bounds: at x = -6 columns 0..5 remain, and 0 and 5 are black.
  // A handle wholly outside leaves an empty range.
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = std::min(x + CROP_HANDLE_SIZE, width), y1 = std::min(y + CROP_HANDLE_SIZE, height);
  for (int32_t row = y0; row < y1; ++row) {
    const bool edge_row = row == y0 || row == y1 - 1;
    for (int32_t column = x0; column < x1; ++column) {
      const bool edge = edge_row || column == x0 || column == x1 - 1;
      put_pixel(picture, width, height, column, row, edge ? BLACK : WHITE);
    }
  }
}

void draw_crop_overlay(uint8_t* picture, int32_t width, int32_t height, int32_t l, int32_t t, int32_t sw,
                       int32_t sh, int32_t phase) {
  if (!picture || width <= 0 || height <= 0) return;
  const int32_t r = l + sw, b = t + sh;
  DashCounter dashes(phase != 0 ? BLACK : WHITE, phase != 0 ? WHITE : BLACK);
  for (int32_t column = l; column < r; ++column) {
    const uint8_t* colour = dashes.next();
    put_pixel(picture, width, height, column, t, colour);
    put_pixel(picture, width, height, column, b, colour);
  }
  // The counter carries on from the columns. Neither loop reaches pixel (r, b); the handle centred
  // there covers it.
  for (int32_t row = t; row < b; ++row) {
    const uint8_t* colour = dashes.next();
    put_pixel(picture, width, height, l, row, colour);
    put_pixel(picture, width, height, r, row, colour);
  }
  const int32_t half = CROP_HANDLE_SIZE / 2;
  const int32_t centres[8][2] = {{l, t},           {r, t},           {l, b},           {r, b},
                                 {(l + r) / 2, t}, {(l + r) / 2, b}, {l, (t + b) / 2}, {r, (t + b) / 2}};
  for (const auto& centre : centres) draw_crop_handle(picture, width, height, centre[0] - half, centre[1] - half);
}

}  // namespace kestrova
