// References for the Lanczos resize of 8-bit four-channel pictures:
// - a scalar transcription that classifies each destination pixel by its own
//   source position (not by the engine's counts) and evaluates the band
//   formulas and the interior sums in their fixed order, so it must match
//   the library bit for bit;
// - a direct 6 x 6 sum in double precision with clamped taps, which the
//   library must meet within 1.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "../common/picture.h"
#include "resize/lanczos_weights.h"
#include "resize/resize_internal.h"
#include "resize/rounding.h"

namespace kresize_test {

// Positions, floors and weights of the window of one resize.
struct LanczosAxis {
  // Clamped to [-1, size], so a floor can be as low as -1 and as high as size itself.
  std::vector<double> position;
  std::vector<int32_t> base;
  // The entry of pixel k starts at 6 * k; its tap 2 belongs to base[k], its taps 0 to 5 to base[k]
  // - 2 up to base[k] + 3.
  std::vector<float> weights;  // six per entry
};

// Maps the centres of count destination pixels, starting at first, back to source positions and
// splits each into floor and fraction. With scaleInv 0.325 and offsetInv 0, pixel 0 lands at 0.5 *
// 0.325 - 0.5 = -0.3375, which gives floor -1 and fraction 0.6625.
inline LanczosAxis lanczos_axis(int32_t first, int32_t count, double scaleInv, double offsetInv,
                                int32_t size) {
  LanczosAxis a;
  std::vector<float> fractions;
  for (int32_t k = 0; k < count; ++k) {
    double p = (double(first + k) + 0.5) * scaleInv + (offsetInv - 0.5);
    // At either limit the fraction is 0, so all weight sits on tap 2, and clamping that tap gives
    // the edge pixel. Positions further out therefore need no case of their own.
    p = std::fmin(std::fmax(p, -1.0), double(size));
    const double f = std::floor(p);
    a.position.push_back(p);
    a.base.push_back(int32_t(f));
    // Narrowing to float can round a fraction just below 1 up to exactly 1; the weights then fall
    // wholly on tap 3, the next pixel, so the floor needs no correction.
    fractions.push_back(float(p - f));
  }
  a.weights.resize(6 * size_t(count));
  kresize::weights_lanczos3(fractions.data(), count, a.weights.data(), kresize::lanczos3_table);
  return a;
}

struct LanczosWindow {
  kresize::ResizeSetup setup;
  LanczosAxis x, y;
};

// Derives the window and both axes for one call. The status of the check is not returned, so
// callers must first know that the call is accepted, as check_against_references does.
inline LanczosWindow lanczos_window(const Picture& src, const ResizeCall& call) {
  LanczosWindow w{};
  kresize::resize_check_roi(src.origin(), src.width, src.height, call.srcRoi, src.origin(),
                            call.dstRoi, call.xFactor, call.yFactor, call.xShift, call.yShift,
                            kresize::INTERP_LANCZOS3, src.origin(), &w.setup);
  const kresize::ResizeSetup& s = w.setup;
  // The axes are limited by the size of the whole picture, not by srcRoi, so taps may read pixels
  // outside the source region.
  w.x = lanczos_axis(s.dstX, s.dstWidth, s.xScaleInv, s.xOffsetInv, src.width);
  w.y = lanczos_axis(s.dstY, s.dstHeight, s.yScaleInv, s.yOffsetInv, src.height);
  return w;
}

// Scalar transcription of the 8-bit four-channel Lanczos resize into dst.
inline void lanczos_transcription(const Picture& src, Picture& dst, const LanczosWindow& win) {
  const int32_t W = src.width, H = src.height;
  const kresize::ResizeSetup& s = win.setup;
  auto px = [&](int32_t row, int32_t col, int m) { return float(src.pixel(col, row)[m]); };
  // Six tap indices around class cls, held inside the picture. For size 13, class -1 gives 0 0 0 0
  // 1 2 and class 12 gives 10 11 12 12 12 12.
  auto taps = [](int32_t cls, int32_t size, int32_t* t) {
    for (int k = 0; k < 6; ++k) t[k] = std::clamp(cls - 2 + k, 0, size - 1);
  };
  for (int32_t i = 0; i < s.dstHeight; ++i) {
    const double y = win.y.position[i];
    const int32_t r = win.y.base[i];
    const float* u = &win.y.weights[6 * size_t(i)];
    for (int32_t j = 0; j < s.dstWidth; ++j) {
      const double x = win.x.position[j];
      const int32_t c = win.x.base[j];
      const float* w = &win.x.weights[6 * size_t(j)];
      int32_t C[6];
      // A floor of W occurs only at position W, where the fraction is 0; class W - 1 then still
      // puts the whole weight on the last pixel.
      taps(std::clamp(c, -1, W - 1), W, C);
      uint8_t* out = dst.pixel(s.dstX + j, s.dstY + i);
      for (int m = 0; m < 4; ++m) {
        // Row sum from the centre taps outwards (3, 2, 4, 1, 5, 0), with repeated edge pixels
        // multiplied one by one. Float addition is not associative, so regrouping the terms can
        // change the last bit.
        auto full = [&](int32_t row) {
          return ((((w[3] * px(row, C[3], m) + w[2] * px(row, C[2], m)) + w[4] * px(row, C[4], m)) +
                   w[1] * px(row, C[1], m)) + w[5] * px(row, C[5], m)) + w[0] * px(row, C[0], m);
        };
        // Row sum for the left and right bands: weights whose taps share an edge pixel are added
        // before the multiplication. In class 0, taps 0 to 2 all fall on column 0. The bits can
        // differ from those of full, so the two are not interchangeable.
        auto merged = [&](int32_t row) {
          const int32_t cls = std::clamp(c, -1, W - 1);
          if (cls == -1)
            return ((((w[0] + w[1]) + w[2]) + w[3]) * px(row, 0, m) + w[4] * px(row, 1, m)) + w[5] * px(row, 2, m);
          if (cls == 0)
            return ((((w[0] + w[1]) + w[2]) * px(row, 0, m) + w[3] * px(row, 1, m)) + w[4] * px(row, 2, m)) +
                   w[5] * px(row, 3, m);
          if (cls == 1)
            return ((((w[0] + w[1]) * px(row, 0, m) + w[2] * px(row, 1, m)) + w[3] * px(row, 2, m)) +
                    w[4] * px(row, 3, m)) + w[5] * px(row, 4, m);
          if (cls == W - 3)
            return (((w[0] * px(row, W - 5, m) + w[1] * px(row, W - 4, m)) + w[2] * px(row, W - 3, m)) +
                    w[3] * px(row, W - 2, m)) + (w[4] + w[5]) * px(row, W - 1, m);
          if (cls == W - 2)
            return ((w[0] * px(row, W - 4, m) + w[1] * px(row, W - 3, m)) + w[2] * px(row, W - 2, m)) +
                   ((w[3] + w[4]) + w[5]) * px(row, W - 1, m);
          return (w[0] * px(row, W - 3, m) + w[1] * px(row, W - 2, m)) +
                 (((w[2] + w[3]) + w[4]) + w[5]) * px(row, W - 1, m);
        };
        auto tapwise = [&](auto h, const int32_t* R) {
          return ((((u[0] * h(R[0]) + u[1] * h(R[1])) + u[2] * h(R[2])) + u[3] * h(R[3])) +
                  u[4] * h(R[4])) + u[5] * h(R[5]);
        };
        // Inside these limits the floor is at least 2 and at most size - 4, so taps floor - 2 to
        // floor + 3 exist without clamping. On an axis of 6 pixels only floor 2 qualifies.
        const bool border = y < 2 || y >= H - 3 || x < 2 || x >= W - 3;
        if (!border) {  // interior: pairwise rows, sequential columns, single-precision store
          float v = 0;
          for (int k = 0; k < 6; ++k) {
            const int32_t row = r - 2 + k;
            const float p0 = w[0] * px(row, c - 2, m), p1 = w[1] * px(row, c - 1, m);
            const float p2 = w[2] * px(row, c, m), p3 = w[3] * px(row, c + 1, m);
            const float p4 = w[4] * px(row, c + 2, m), p5 = w[5] * px(row, c + 3, m);
            v = v + u[k] * (((p0 + p1) + (p2 + p3)) + (p4 + p5));
          }
          // This store adds its half in single precision: a sum of 2.49999976 becomes 3. The
          // border pixels use another store below, so the interior test also decides the rounding.
          out[m] = kresize::RoundSingle<uint8_t>::apply(v);
          continue;
        }
        float v;
        // The row bands take precedence over the column bands, so corner pixels use full. At the
        // top the weights of repeated rows are merged, whereas the bottom band multiplies each
        // repeated row separately.
        if (y < 2) {
          const int32_t cls = std::clamp(r, -1, 1);
          if (cls == -1)
            v = ((((u[0] + u[1]) + u[2]) + u[3]) * full(0) + u[4] * full(1)) + u[5] * full(2);
          else if (cls == 0)
            v = ((((u[0] + u[1]) + u[2]) * full(0) + u[3] * full(1)) + u[4] * full(2)) + u[5] * full(3);
          else
            v = ((((u[0] + u[1]) * full(0) + u[2] * full(1)) + u[3] * full(2)) + u[4] * full(3)) +
                u[5] * full(4);
        } else if (y >= H - 3) {
          int32_t R[6];
          // For H = 9 and r = 8 the rows are 6 7 8 8 8 8.
          taps(std::clamp(r, H - 3, H - 1), H, R);
          v = tapwise(full, R);
        } else {
          // Only the column is near an edge here, so all six rows exist and need no clamping.
          const int32_t R[6] = {r - 2, r - 1, r, r + 1, r + 2, r + 3};
          v = tapwise(merged, R);
        }
        out[m] = kresize::RoundScalar<uint8_t>::apply(double(v));
      }
    }
  }
}

// Direct clamped 6 x 6 sum in double of one channel, rounded half up.
inline int lanczos_direct(const Picture& src, const LanczosWindow& win, int32_t i, int32_t j,
                          int m) {
  double v = 0;
  for (int k = 0; k < 6; ++k)
    for (int l = 0; l < 6; ++l) {
      // i and j count from the window's corner, not from the destination's, as the axes do.
      const int32_t row = std::clamp(win.y.base[i] - 2 + k, 0, src.height - 1);
      const int32_t col = std::clamp(win.x.base[j] - 2 + l, 0, src.width - 1);
      // The weights are the same single-precision ones the transcription uses, so this sum checks
      // the summation and the choice of taps but not the weights themselves.
      v += double(win.y.weights[6 * size_t(i) + k]) * double(win.x.weights[6 * size_t(j) + l]) *
           src.pixel(col, row)[m];
    }
  // Negative weights can push the sum below 0 or above 255, hence the clamp after rounding.
  return std::clamp(int(std::floor(v + 0.5)), 0, 255);
}

}  // namespace kresize_test
