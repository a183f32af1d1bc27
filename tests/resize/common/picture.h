// The one picture type of the resize tests: width x height pixels of
// `stride` elements of type T, rows `padding` bytes longer than needed.
// A bottom-up picture stores its rows last first and has a negative step,
// as a bottom-up bitmap is passed. Steps are in bytes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "resize/resize.h"

namespace kresize_test {

template <class T>
struct PictureOf {
  int32_t width = 0, height = 0, stride = 4, step = 0;
  bool bottomUp = false;
  std::vector<uint8_t> bytes;

  PictureOf(int32_t w, int32_t h, int32_t padding = 0, bool bottomUp_ = false,
            int32_t stride_ = 4)
      : width(w), height(h), stride(stride_), bottomUp(bottomUp_) {
    const int32_t rowBytes = int32_t(w * stride * sizeof(T)) + padding;
    bytes.assign(size_t(rowBytes) * h, 0);
    step = bottomUp ? -rowBytes : rowBytes;
  }
  // Step in elements (the row kernels' unit); paddings are whole elements there.
  int32_t element_step() const { return step / int32_t(sizeof(T)); }
  T* row(int32_t y) {
    uint8_t* first = bytes.data() + (bottomUp ? size_t(-step) * (height - 1) : 0);
    return reinterpret_cast<T*>(first + ptrdiff_t(y) * step);
  }
  const T* row(int32_t y) const { return const_cast<PictureOf*>(this)->row(y); }
  // First pixel of row 0.
  T* origin() { return row(0); }
  const T* origin() const { return row(0); }
  T* pixel(int32_t x, int32_t y) { return row(y) + ptrdiff_t(x) * stride; }
  const T* pixel(int32_t x, int32_t y) const { return row(y) + ptrdiff_t(x) * stride; }
  T& at(int32_t x, int32_t y, int32_t c) { return pixel(x, y)[c]; }
  T at(int32_t x, int32_t y, int32_t c) const { return pixel(x, y)[c]; }

  // Every byte random, padding included.
  void fill_random(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = uint8_t(rng());
  }
  void fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        T* p = pixel(x, y);
        p[0] = T(b), p[1] = T(g), p[2] = T(r), p[3] = T(a);
      }
  }
  // Same pixels, paddings aside.
  bool same_pixels(const PictureOf& o) const {
    for (int32_t y = 0; y < height; ++y)
      if (std::memcmp(row(y), o.row(y), size_t(width) * stride * sizeof(T)) != 0) return false;
    return true;
  }
};

// The pictures the entry resizes: bytes, four per pixel.
using Picture = PictureOf<uint8_t>;

// The arguments of one resize call.
struct ResizeCall {
  kresize::ResizeRect srcRoi;
  kresize::ResizeRect dstRoi;
  double xFactor, yFactor, xShift, yShift;
  uint32_t interpolation = kresize::INTERP_LINEAR;
};

// The destination window of a call without edge flags, rounded as the entry
// rounds it.
struct ModelWindow {
  int32_t x0, y0, x1, y1;  // destination window [x0, x1) x [y0, y1)
  bool empty;
};

inline ModelWindow model_window(const Picture& src, const ResizeCall& c) {
  const int32_t cw = std::min(c.srcRoi.width, src.width - c.srcRoi.x);
  const int32_t ch = std::min(c.srcRoi.height, src.height - c.srcRoi.y);
  double l = std::max(c.srcRoi.x * c.xFactor + c.xShift, double(c.dstRoi.x));
  double r = std::min((c.srcRoi.x + cw) * c.xFactor + c.xShift, double(c.dstRoi.x + c.dstRoi.width));
  double t = std::max(c.srcRoi.y * c.yFactor + c.yShift, double(c.dstRoi.y));
  double b = std::min((c.srcRoi.y + ch) * c.yFactor + c.yShift, double(c.dstRoi.y + c.dstRoi.height));
  ModelWindow w;
  w.x0 = int32_t(std::trunc(l + 0.4999999999));
  w.y0 = int32_t(std::trunc(t + 0.4999999999));
  w.x1 = int32_t(std::trunc(r + 0.5000000001));
  w.y1 = int32_t(std::trunc(b + 0.5000000001));
  w.empty = w.x0 >= w.x1 || w.y0 >= w.y1;
  return w;
}

}  // namespace kresize_test
