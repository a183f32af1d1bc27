// Per-pixel models of the cubic resize of 8-bit four-channel pictures: the
// exact single-precision arithmetic of every frame layer and of the interior
// (written out pixel by pixel, without maps or work rows), and a
// double-precision cubic with clamped taps.
#pragma once

#include <algorithm>
#include <cmath>

#include "../core/linear_model.h"

namespace kresize_test {

// The kernel of a cubic kind at distance d, in the fixed evaluation order.
inline double cubic_kernel(uint32_t kind, double d) {
  // The kernel reaches two pixels to each side. A distance of exactly 1 belongs to the outer
  // branch. The bracketing is part of the result: regrouping the terms can change the last bits
  // and so the rounded weight.
  if (d >= 2) return 0;
  const bool in = d < 1;
  switch (kind) {
    case kresize::INTERP_CUBIC_LAGRANGE:
      return in ? ((((1.0 / 2 * d) * d) - d) - 1.0 / 2) * d + 1
                : ((((-1.0 / 6 * d) * d) + d) - 11.0 / 6) * d + 1;
    case kresize::INTERP_CUBIC_BSPLINE:
      return in ? (((1.0 / 2 * d) * d) - d) * d + 2.0 / 3
                : ((((-1.0 / 6 * d) * d) + d) * d) + ((4.0 / 3 - d) - d);
    case kresize::INTERP_CUBIC_CATMULL_ROM:
      return in ? (((3.0 / 2 * d) - 5.0 / 2) * d) * d + 1
                : (((-1.0 / 2 * d) + 5.0 / 2) * d - 4) * d + 2;
    default:
      return in ? (((19.0 / 20 * d) - 17.0 / 10) * d) * d + 5.0 / 6
                : (((-23.0 / 60 * d) + 2) * d - 17.0 / 5) * d + 28.0 / 15;
  }
}

struct Weights4 {
  float w[4];
};
// Weights for the taps at -1, 0, +1 and +2 around the floor of the position, where t is the
// fraction. For t = 0.25 the distances are 1.25, 0.25, 0.75 and 1.75. The distance is formed in
// single precision, the kernel is evaluated in double, and the result is narrowed.
inline Weights4 model_weights(uint32_t kind, float t) {
  const float a = -1.0f - t;
  Weights4 r;
  for (int k = 0; k < 4; ++k) r.w[k] = float(cubic_kernel(kind, std::fabs(a + float(k))));
  return r;
}

// Limiting the position to -1..n keeps its floor a small integer, however far a shift moves the
// pixel outside the source.
inline double model_cubic_position(int32_t d, double factor, double shift, int32_t n) {
  return std::fmin(std::fmax(model_position(d, factor, shift), -1.0), double(n));
}

inline uint8_t border_round(float v) {
  const double r = std::trunc(double(v) + 0.5000001);
  return uint8_t(std::clamp(r, 0.0, 255.0));
}
// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. This
// differs from border_round, so the two cannot be swapped.
inline uint8_t interior_round(float v) {
  return uint8_t(std::clamp(std::nearbyint(v), 0.0f, 255.0f));
}

// Value of channel k of destination pixel (x, y) by the exact arithmetic.
inline uint8_t cubic_model_pixel(const Picture& src, const ResizeCall& c, uint32_t kind,
                                 int32_t x, int32_t y, int k) {
  const int32_t w = src.width, h = src.height;
  const double px = model_cubic_position(x, c.xFactor, c.xShift, w);
  const double py = model_cubic_position(y, c.yFactor, c.yShift, h);
  const int32_t ci = int32_t(std::floor(px)), ri = int32_t(std::floor(py));
  const Weights4 cwv = model_weights(kind, float(px - std::floor(px)));
  const Weights4 rwv = model_weights(kind, float(py - std::floor(py)));
  const float* cw = cwv.w;
  const float* rw = rwv.w;
  auto s = [&](int32_t row, int32_t col) { return float(src.pixel(col, row)[k]); };
  auto clampc = [&](int32_t col) { return std::clamp(col, 0, w - 1); };
  // Whole-row layers: taps clamped one by one, order +1, 0, +2, -1.
  auto H = [&](int32_t q) {
    return ((s(q, clampc(ci + 1)) * cw[2] + s(q, clampc(ci)) * cw[1]) + s(q, clampc(ci + 2)) * cw[3]) +
           s(q, clampc(ci - 1)) * cw[0];
  };
  // The row layers come first and therefore own the corners. With py in [-1, 0) the taps are rows
  // -2, -1, 0 and 1; the first three clamp to row 0, so their weights are added before the
  // product. H(2) and h - 3 below rely on a source of at least 4 rows.
  if (py < 0) return border_round(((rw[0] + rw[1]) + rw[2]) * H(0) + H(1) * rw[3]);
  if (py < 1) return border_round(((rw[0] + rw[1]) * H(0) + H(1) * rw[2]) + H(2) * rw[3]);
  if (py >= h - 2) {
    const bool last = py >= h - 1;
    // For h = 10 and py = 8.3 the taps are rows 7, 8, 9 and 10, the last clamped to 9. For py =
    // 9.3 they are 8, 9, 9 and 9.
    const int32_t q0 = last ? h - 2 : h - 3, q1 = last ? h - 1 : h - 2;
    return border_round(((H(q0) * rw[0] + H(q1) * rw[1]) + H(h - 1) * rw[2]) + H(h - 1) * rw[3]);
  }
  // From here on 1 <= py < h - 2, so rows ri - 1 to ri + 2 all exist and need no clamping.
  auto V = [&](auto G) {
    return ((G(ri - 1) * rw[0] + G(ri) * rw[1]) + G(ri + 1) * rw[2]) + G(ri + 2) * rw[3];
  };
  if (px < 0)
    return border_round(V([&](int32_t q) { return s(q, 0) * ((cw[0] + cw[1]) + cw[2]) + s(q, 1) * cw[3]; }));
  if (px < 1)
    return border_round(V([&](int32_t q) {
      return (s(q, 0) * (cw[0] + cw[1]) + s(q, 1) * cw[2]) + s(q, 2) * cw[3];
    }));
  // This test must precede the one for w - 2, which would also accept these positions.
  if (px >= w - 1)
    return border_round(V([&](int32_t q) { return s(q, w - 2) * cw[0] + s(q, w - 1) * ((cw[1] + cw[2]) + cw[3]); }));
  if (px >= w - 2)
    return border_round(V([&](int32_t q) {
      return (s(q, w - 3) * cw[0] + s(q, w - 2) * cw[1]) + s(q, w - 1) * (cw[2] + cw[3]);
    }));
  // Interior: horizontal sums of the four rows, then the vertical sum.
  auto hs = [&](int32_t q) {
    // Outer taps are paired, then inner ones, unlike the running sums of the border layers. Float
    // addition is not associative, so the grouping has to stay as it is for an exact match.
    return (s(q, ci - 1) * cw[0] + s(q, ci + 2) * cw[3]) + (s(q, ci) * cw[1] + s(q, ci + 1) * cw[2]);
  };
  return interior_round((hs(ri - 1) * rw[0] + hs(ri) * rw[1]) + (hs(ri + 1) * rw[2] + hs(ri + 2) * rw[3]));
}

// Only pixels of the window are written; with an empty window dst stays as it was.
inline void cubic_model(const Picture& src, Picture& dst, const ResizeCall& c, uint32_t kind) {
  const ModelWindow w = model_window(src, c);
  if (w.empty) return;
  for (int32_t y = w.y0; y < w.y1; ++y)
    for (int32_t x = w.x0; x < w.x1; ++x)
      for (int k = 0; k < 4; ++k) dst.pixel(x, y)[k] = cubic_model_pixel(src, c, kind, x, y, k);
}

// Double-precision cubic of channel k, taps clamped to the picture.
inline double cubic_reference_raw(const Picture& src, const ResizeCall& c, uint32_t kind, int32_t x,
                              int32_t y, int k) {
  const double px = model_cubic_position(x, c.xFactor, c.xShift, src.width);
  const double py = model_cubic_position(y, c.yFactor, c.yShift, src.height);
  const double fx = std::floor(px), fy = std::floor(py);
  double sum = 0;
  for (int i = -1; i <= 2; ++i)
    for (int j = -1; j <= 2; ++j) {
      const int32_t row = std::clamp(int32_t(fy) + i, 0, src.height - 1);
      const int32_t col = std::clamp(int32_t(fx) + j, 0, src.width - 1);
      // The two kernels multiply into one weight for each of the 16 taps. Distances use the
      // unclamped tap position, so a clamped edge pixel gathers the weights of all taps beyond it.
      sum += cubic_kernel(kind, std::fabs(py - (fy + i))) * cubic_kernel(kind, std::fabs(px - (fx + j))) *
             src.pixel(col, row)[k];
    }
  return sum;
}

// The same limited to 0..255.
inline double cubic_reference(const Picture& src, const ResizeCall& c, uint32_t kind, int32_t x,
                              int32_t y, int k) {
  // The unlimited form stays separate because other element types apply their own limits after
  // conversion.
  return std::clamp(cubic_reference_raw(src, c, kind, x, y, k), 0.0, 255.0);
}

}  // namespace kresize_test
