// Pictures, exact-size work buffers and the engine/reference runners of the
// super-sampling tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "../common/picture.h"
#include "reference.h"
#include "resize/super/super.h"
#include "resize/super/super_dispatch.h"

namespace supertest {

// The resize tests' picture (padding, bottom-up, stride) with its element type.
template <class T>
using Picture = kresize_test::PictureOf<T>;

// Random elements over the type's range (floats in -1000 .. 1000).
template <class T>
void fill_random(Picture<T>& p, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width * p.stride; ++x) {
      if constexpr (std::is_floating_point_v<T>) {
        p.row(y)[x] = std::uniform_real_distribution<float>(-1000, 1000)(rng);
      } else {
        p.row(y)[x] = T(std::uniform_int_distribution<int32_t>(std::numeric_limits<T>::min(),
                                                               std::numeric_limits<T>::max())(rng));
      }
    }
}

// Exactly `size` heap bytes, so a write past them is caught by
// AddressSanitizer; the engines get the buffer one byte in, so its start is
// never 16-byte aligned and the alignment slack is used in full.
struct WorkBuffer {
  explicit WorkBuffer(int64_t size) : raw(static_cast<uint8_t*>(std::malloc(size_t(size) + 1))) {}
  ~WorkBuffer() { std::free(raw); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  void* get() { return raw + 1; }
  uint8_t* raw;
};

// One geometry of the resize set-up: window and inverse mapping.
struct Window {
  int32_t srcWidth, srcHeight;
  int32_t dstX, dstY, dstWidth, dstHeight;
  double xScaleInv, yScaleInv, xOffsetInv, yOffsetInv;
  double areaFactor() const { return (1 / xScaleInv) * (1 / yScaleInv); }
};

template <class T>
constexpr int32_t data_type() {
  if constexpr (std::is_same_v<T, uint8_t>) return 0;
  else if constexpr (std::is_same_v<T, uint16_t>) return 1;
  else if constexpr (std::is_same_v<T, float>) return 2;
  else return 3;
}

inline refsuper::EngineArgs engine_args(const kresize::SuperGeometry& g, const Window& w,
                                        int32_t srcStep, int32_t dstStep, int32_t channels,
                                        int32_t stride) {
  return refsuper::EngineArgs{srcStep, dstStep, g.srcSpan, w.dstWidth, w.dstHeight,
                              g.topEdge, g.bottomEdge, g.leftEdge, g.rightEdge,
                              g.xFraction, g.yFraction, w.xScaleInv, w.yScaleInv,
                              w.areaFactor(), channels, stride};
}

// Runs the dispatcher on an interleaved or one-channel picture with a work
// buffer of exactly the bytes it claims to need.
template <class T>
kresize::SuperGeometry run_dispatch(const Picture<T>& src, Picture<T>& dst, const Window& w,
                                    int32_t channelCount) {
  const kresize::SuperGeometry g =
      kresize::super_geometry(w.srcWidth, w.srcHeight, w.dstX, w.dstY, w.dstWidth, w.dstHeight,
                              w.xScaleInv, w.yScaleInv, w.xOffsetInv, w.yOffsetInv, data_type<T>());
  WorkBuffer buffer(kresize::super_buffer_need(g, src.stride, channelCount, 0));
  T* origin = dst.row(w.dstY) + w.dstX * dst.stride;
  kresize::resize_super(src.origin(), w.srcWidth, w.srcHeight, src.step, origin, dst.step,
                        w.dstX, w.dstY, w.dstWidth, w.dstHeight, w.xScaleInv, w.yScaleInv,
                        w.xOffsetInv, w.yOffsetInv, w.areaFactor(), buffer.get(), src.stride,
                        channelCount, data_type<T>(), 0);
  return g;
}

// The reference on the same geometry.
template <class T>
void run_reference(const kresize::SuperGeometry& g, const Picture<T>& src, Picture<T>& dst,
                   const Window& w, int32_t channels) {
  const refsuper::EngineArgs a = engine_args(g, w, src.step, dst.step, channels, src.stride);
  const T* first = src.row(g.srcRow) + g.srcColumn * src.stride;
  T* origin = dst.row(w.dstY) + w.dstX * dst.stride;
  if (g.integral) refsuper::integer(first, origin, a);
  else refsuper::fractional(first, origin, a);
}

// Mean of channel c over the source area of destination pixel (j, i) of the
// window, the picture's edge pixels extended outward, in double precision.
template <class T>
double exact_area_mean(const Picture<T>& src, const Window& w, int32_t j, int32_t i, int32_t c) {
  const double x0 = (w.dstX + j) * w.xScaleInv + w.xOffsetInv, x1 = x0 + w.xScaleInv;
  const double y0 = (w.dstY + i) * w.yScaleInv + w.yOffsetInv, y1 = y0 + w.yScaleInv;
  double sum = 0;
  for (int64_t y = int64_t(std::floor(y0)); double(y) < y1; ++y) {
    const double wy = std::min(y1, double(y + 1)) - std::max(y0, double(y));
    if (wy <= 0) continue;
    const int32_t sy = int32_t(std::clamp<int64_t>(y, 0, src.height - 1));
    for (int64_t x = int64_t(std::floor(x0)); double(x) < x1; ++x) {
      const double wx = std::min(x1, double(x + 1)) - std::max(x0, double(x));
      if (wx <= 0) continue;
      const int32_t sx = int32_t(std::clamp<int64_t>(x, 0, src.width - 1));
      sum += wx * wy * double(src.at(sx, sy, c));
    }
  }
  return sum / (w.xScaleInv * w.yScaleInv);
}

}  // namespace supertest
