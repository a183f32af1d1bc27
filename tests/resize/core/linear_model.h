// Plain per-pixel models of the linear resize of 8-bit four-channel pictures:
// the exact fixed-point arithmetic (window rounding, positions, Q14 weights,
// border pixels rounded once, interior pixels rounded after each pass), and a
// double-precision bilinear reference with clamped taps.
#pragma once

#include <algorithm>
#include <cmath>

#include "../common/picture.h"
#include "../common/sweep.h"

namespace kresize_test {

inline double model_position(int32_t d, double factor, double shift) {
  return (double(d) + 0.5) * (1 / factor) + ((0 - shift / factor) - 0.5);
}

inline int32_t model_weight(double p) {
  return int32_t((p - std::floor(p)) * 16384.0 + 1e-7);
}

// Writes the window of the exact model into dst.
inline void linear_model(const Picture& src, Picture& dst, const ResizeCall& c) {
  const ModelWindow w = model_window(src, c);
  if (w.empty) return;
  const int32_t sw = src.width, sh = src.height;
  for (int32_t y = w.y0; y < w.y1; ++y) {
    const double py = model_position(y, c.yFactor, c.yShift);
    const int32_t fy = int32_t(std::floor(std::max(py, -1.0)));
    const int32_t wy = model_weight(py);
    for (int32_t x = w.x0; x < w.x1; ++x) {
      const double px = model_position(x, c.xFactor, c.xShift);
      const int32_t fx = int32_t(std::floor(std::max(px, -1.0)));
      const int32_t wx = model_weight(px);
      uint8_t* out = dst.pixel(x, y);
      const bool band = py < 0 || py >= sh - 1;
      const bool side = px < 0 || px >= sw - 1;
      for (int k = 0; k < 4; ++k) {
        int32_t v;
        if (band) {
          const int32_t row = py < 0 ? 0 : sh - 1;
          int32_t l = fx, r = fx + 1;
          if (fx < 0) l = r = 0;
          else if (fx > sw - 2) l = r = sw - 1;
          v = ((0x4000 - wx) * src.pixel(l, row)[k] + wx * src.pixel(r, row)[k] + 0x2000) >> 14;
        } else if (side) {
          const int32_t col = px < 0 ? 0 : sw - 1;
          v = ((0x4000 - wy) * src.pixel(col, fy)[k] + wy * src.pixel(col, fy + 1)[k] + 0x2000) >> 14;
        } else {
          auto h = [&](int32_t row) {
            return ((0x4000 - wx) * src.pixel(fx, row)[k] + wx * src.pixel(fx + 1, row)[k] + 128) >> 8;
          };
          v = ((0x4000 - wy) * h(fy) + wy * h(fy + 1) + 0x80000) >> 20;
        }
        out[k] = uint8_t(v);
      }
    }
  }
}

// Double-precision bilinear value of channel k at the destination pixel.
inline double bilinear_reference(const Picture& src, const ResizeCall& c, int32_t x, int32_t y,
                                 int k) {
  auto clamp = [](double p, int32_t n) { return std::min(std::max(p, 0.0), double(n - 1)); };
  const double px = clamp(model_position(x, c.xFactor, c.xShift), src.width);
  const double py = clamp(model_position(y, c.yFactor, c.yShift), src.height);
  const int32_t x0 = int32_t(px), y0 = int32_t(py);
  const int32_t x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
  const double fx = px - x0, fy = py - y0;
  auto at = [&](int32_t xx, int32_t yy) { return double(src.pixel(xx, yy)[k]); };
  const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
  const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
  return top * (1 - fy) + bottom * fy;
}

// One sweep case against the exact model, and with `reference` against the
// double bilinear value.
inline void check_linear_case(const SweepCase& c, uint32_t seed, bool reference) {
  check_sweep_case(c, seed, linear_model, bilinear_reference, reference);
}

}  // namespace kresize_test
