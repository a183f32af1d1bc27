// Edge passes: after an exactly rounded window is filled, the one-pixel frame
// around it gets the share of the adjacent window pixel that the mapped
// source region covers.
#include <cmath>
#include <cstddef>

#include "resize/resize_internal.h"
#include "resize/rounding.h"

namespace kresize {
namespace {

// Moves the frame pixel toward the window pixel by the coverage.
struct BlendPixel {
  static uint8_t apply(uint8_t e, uint8_t o, float c) {
    float t = float(int32_t(e) - int32_t(o)) * c + float(o);
    return RoundScalar<uint8_t>::apply(double(t));
  }
};
// Replaces the frame pixel by the window pixel scaled by the coverage.
struct CoveragePixel {
  static uint8_t apply(uint8_t e, uint8_t /*o*/, float c) {
    float t = float(e) * c;
    return RoundScalar<uint8_t>::apply(double(t));
  }
};

inline double frac(double v) { return v - std::trunc(v); }

template <class Pixel>
void edge_pass(uint8_t* origin, int32_t step, int32_t w, int32_t h, double windowLeft,
               double windowRight, double windowTop, double windowBottom) {
  const double ft = frac(windowTop), fl = frac(windowLeft);
  const double fb = frac(windowBottom), fr = frac(windowRight);
  const double top = ft > 1e-10 ? 1 - ft : 0;
  const double left = fl > 1e-10 ? 1 - fl : 0;
  const double bottom = fb + 1e-10 < 1 ? fb : 0;
  const double right = fr + 1e-10 < 1 ? fr : 0;

  auto row = [&](int32_t r) { return origin + ptrdiff_t(r) * step; };
  auto put = [](uint8_t* frame, const uint8_t* window, float c) {
    for (int k = 0; k < 4; ++k) frame[k] = Pixel::apply(window[k], frame[k], c);
  };
  // A frame row next to window row `from`, with its two corners.
  auto frame_row = [&](int32_t frameRow, int32_t from, double coverage) {
    const float c = float(coverage);
    uint8_t* f = row(frameRow);
    const uint8_t* s = row(from);
    for (int32_t j = 0; j < w; ++j) put(f + 4 * j, s + 4 * j, c);
    if (left != 0) put(f - 4, s, float(coverage * left));
    if (right != 0) put(f + 4 * w, s + 4 * (w - 1), float(coverage * right));
  };

  if (top != 0) frame_row(-1, 0, top);
  if (bottom != 0) frame_row(h, h - 1, bottom);
  if (left != 0) {
    const float c = float(left);
    for (int32_t r = 0; r < h; ++r) put(row(r) - 4, row(r), c);
  }
  if (right != 0) {
    const float c = float(right);
    for (int32_t r = 0; r < h; ++r) put(row(r) + 4 * w, row(r) + 4 * (w - 1), c);
  }
}

}  // namespace

void edge_blend_pass(uint8_t* windowOrigin, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                     double windowLeft, double windowRight, double windowTop, double windowBottom) {
  edge_pass<BlendPixel>(windowOrigin, dstStep, dstWidth, dstHeight, windowLeft, windowRight,
                        windowTop, windowBottom);
}

void edge_coverage_pass(uint8_t* windowOrigin, int32_t dstStep, int32_t dstWidth,
                        int32_t dstHeight, double windowLeft, double windowRight, double windowTop,
                        double windowBottom) {
  edge_pass<CoveragePixel>(windowOrigin, dstStep, dstWidth, dstHeight, windowLeft, windowRight,
                           windowTop, windowBottom);
}

}  // namespace kresize
