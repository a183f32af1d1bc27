// Direct calls of linear row kernels: a source plane of any element type and
// layout (rows stored top-down or bottom-up), interior maps of a chosen kind
// (enlargement with repeated rows, reduction with jumps, mixed), and the
// weight arrays each kernel family reads.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "../common/picture.h"
#include "resize/kernel_table.h"
#include "resize/linear_arith.h"

namespace kresize_test {

template <class T>
T random_element(std::mt19937& rng) {
  if constexpr (std::is_floating_point_v<T>)
    return T(std::uniform_real_distribution<double>(-1000, 1000)(rng));
  else
    return T(rng());
}

// Every element random, padding included.
template <class T>
void fill_random(PictureOf<T>& p, std::mt19937& rng) {
  T* v = reinterpret_cast<T*>(p.bytes.data());
  for (size_t i = 0; i < p.bytes.size() / sizeof(T); ++i) v[i] = random_element<T>(rng);
}

// Interior maps: tap column x0 / row y0 (the other tap is the next one) and
// the fractions, for an interior of width x height pixels.
struct InteriorMaps {
  int32_t srcWidth, srcHeight, width, height;
  std::vector<int32_t> x0, y0;
  std::vector<double> fx, fy;
};

enum class RowWalk { Enlarge, Reduce, Mixed };

inline double random_fraction(std::mt19937& rng) {
  const uint32_t pick = rng() % 8;
  if (pick == 0) return 0.0;
  if (pick == 1) return 0.5;
  return std::uniform_real_distribution<double>(0, 1)(rng);
}

inline InteriorMaps make_maps(std::mt19937& rng, int32_t srcWidth, int32_t srcHeight,
                              int32_t width, int32_t height, RowWalk walk) {
  InteriorMaps m{srcWidth, srcHeight, width, height, {}, {}, {}, {}};
  for (int32_t j = 0; j < width; ++j) {
    m.x0.push_back(int32_t(rng() % uint32_t(srcWidth - 1)));
    m.fx.push_back(random_fraction(rng));
  }
  int32_t y = int32_t(rng() % uint32_t(srcHeight - 1));
  for (int32_t r = 0; r < height; ++r) {
    if (r > 0) {
      int32_t step = 0;
      switch (walk) {
        case RowWalk::Enlarge: step = int32_t(rng() % 2); break;    // 0 or 1
        case RowWalk::Reduce: step = 2 + int32_t(rng() % 3); break;  // 2 .. 4
        case RowWalk::Mixed: step = int32_t(rng() % 4); break;       // 0 .. 3
      }
      y = std::min(y + step, srcHeight - 2);
    }
    m.y0.push_back(y);
    m.fy.push_back(random_fraction(rng));
  }
  return m;
}

// Weight arrays of one kernel family.
template <class RowW, class ColW>
struct Weights {
  std::vector<RowW> rows;
  std::vector<ColW> columns;
};

// Q14: 8u and the alternative 16-bit kernels.
inline Weights<uint16_t, kresize::Q14Pair> q14_weights(const InteriorMaps& m) {
  Weights<uint16_t, kresize::Q14Pair> w;
  for (double f : m.fy) w.rows.push_back(kresize::q14_weight(f));
  for (double f : m.fx) {
    const uint16_t q = kresize::q14_weight(f);
    w.columns.push_back({uint16_t(0x4000 - q), q});
  }
  return w;
}

// Fractions as float (32f) or double (64f).
template <class F>
Weights<F, F> fraction_weights(const InteriorMaps& m) {
  Weights<F, F> w;
  for (double f : m.fy) w.rows.push_back(F(f));
  for (double f : m.fx) w.columns.push_back(F(f));
  return w;
}

// Calls a kernel on the interior: the source plane with `channels` channels
// in pixels of src.stride elements, into dst (width x height pixels, same stride).
template <class T, class RowW, class ColW>
void run_kernel(kresize::LinearRowKernel kernel, const PictureOf<T>& src, PictureOf<T>& dst,
                const InteriorMaps& m, const Weights<RowW, ColW>& w, int32_t channels) {
  std::vector<int32_t> rowOffsets, columnIndices;
  for (int32_t y : m.y0) rowOffsets.push_back(y * src.element_step());
  for (int32_t x : m.x0) columnIndices.push_back(x * src.stride);
  // Work rows of at most 8-byte values, 16-byte aligned, with a canary gap.
  const size_t workBytes = size_t(m.width) * 4 * 8 + 64;
  std::vector<uint8_t> work(2 * workBytes + 64);
  uint8_t* a = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(work.data()) + 31) &
                                          ~uintptr_t(31));
  uint8_t* b = a + workBytes;
  kernel(src.origin(), dst.origin(), src.element_step(), dst.element_step(), m.width, m.height,
         rowOffsets.data(),
         columnIndices.data(), w.rows.data(), w.columns.data(), a, b, src.stride, channels);
}

}  // namespace kresize_test
