// Row helpers shared by the super-sampling engines: padding of the
// accumulation row and column sums of a run of source rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "resize/super/super_element.h"

namespace kresize::super {

// a + b for block sums: integers wrap modulo 2^32, floats add in single
// precision.
template <class S>
inline S sum_add(S a, S b) {
  if constexpr (std::is_floating_point_v<S>) {
    return a + b;
  } else {
    return S(uint32_t(a) + uint32_t(b));
  }
}

// Pads an accumulation row of entries of `width` 4-byte values in place:
// `left` copies of the first entry, the n real entries, `right` copies of the
// last one. Only the first `copied` values of an entry are moved or copied.
inline void pad_row(uint32_t* row, int32_t n, int32_t left, int32_t right, int32_t width,
                    int32_t copied) {
  if (left != 0) {
    for (int32_t k = n - 1; k >= 0; --k)  // last first: the move overlaps
      std::memcpy(row + size_t(k + left) * width, row + size_t(k) * width, 4 * size_t(copied));
    for (int32_t k = 1; k < left; ++k)  // entry 0 still holds the first real entry
      std::memcpy(row + size_t(k) * width, row, 4 * size_t(copied));
  }
  for (int32_t k = n + left; k < n + left + right; ++k)
    std::memcpy(row + size_t(k) * width, row + size_t(k - 1) * width, 4 * size_t(copied));
}

// Column sums of the first n elements of `rows` rows, formed in runs of 32
// columns in type R and stored as S.
template <class R, class T, class S>
void dense_column_sums(const T* src, int32_t srcStep, int32_t n, int32_t rows, S* out) {
  constexpr int32_t kRun = 32;
  for (int32_t e0 = 0; e0 < n; e0 += kRun) {
    const int32_t len = std::min(kRun, n - e0);
    R run[kRun] = {};
    for (int32_t r = 0; r < rows; ++r) {
      const T* p = row_at(src, srcStep, r) + e0;
      for (int32_t i = 0; i < len; ++i) run[i] = sum_add(run[i], R(p[i]));
    }
    for (int32_t i = 0; i < len; ++i) out[e0 + i] = S(run[i]);
  }
}

// Column sums of `rows` rows of `width` pixels of `channels` elements at
// `stride` elements per pixel; out holds `stride` values per pixel, of which
// the first `channels` are written. Every sum starts at 0 and adds the rows
// from the top. Float sums of one-channel rows keep the last width mod 16
// columns in double precision and round once, when stored.
template <class T>
void column_sums(const T* src, int32_t srcStep, int32_t width, int32_t rows, BlockSum<T>* out,
                 int32_t channels, int32_t stride) {
  using S = BlockSum<T>;
  const int32_t n = width * stride;
  int32_t wide = n;  // elements from which on the one-channel float tail runs
  if constexpr (std::is_floating_point_v<T>) {
    if (stride == 1) wide = width - width % 16;
  }
  if (channels == stride) {
    // Dense rows: runs of columns summed over all rows in registers; bytes
    // of up to 257 rows cannot pass 65535, so 16-bit sums are exact there.
    if constexpr (std::is_same_v<T, uint8_t>) {
      if (rows <= 257) {
        dense_column_sums<uint16_t>(src, srcStep, wide, rows, out);
        return;
      }
    }
    dense_column_sums<S>(src, srcStep, wide, rows, out);
  } else {
    for (int32_t e = 0; e < wide; e += stride)
      for (int32_t c = 0; c < channels; ++c) out[e + c] = S(0);
    for (int32_t r = 0; r < rows; ++r) {
      const T* p = row_at(src, srcStep, r);
      for (int32_t e = 0; e < wide; e += stride)
        for (int32_t c = 0; c < channels; ++c) out[e + c] = sum_add(out[e + c], S(p[e + c]));
    }
  }
  for (int32_t e = wide; e < n; ++e) {  // one-channel float tail only
    double s = 0;
    for (int32_t r = 0; r < rows; ++r) s += double(row_at(src, srcStep, r)[e]);
    out[e] = S(s);
  }
}

// Adds one source row of `width` pixels to the accumulation row; whole rows
// add the element as it is, partly covered rows the rounded product.
template <class T>
void add_row(float* acc, const T* src, int32_t width, int32_t channels, int32_t stride,
             double coverage, bool whole) {
  const int32_t n = width * stride;
  if (channels == stride) {  // dense rows: one flat run
    if (whole) {
      for (int32_t e = 0; e < n; ++e) acc[e] += float(src[e]);
    } else {
      for (int32_t e = 0; e < n; ++e) acc[e] += covered(src[e], coverage);
    }
  } else if (whole) {
    for (int32_t e = 0; e < n; e += stride)
      for (int32_t c = 0; c < channels; ++c) acc[e + c] += float(src[e + c]);
  } else {
    for (int32_t e = 0; e < n; e += stride)
      for (int32_t c = 0; c < channels; ++c) acc[e + c] += covered(src[e + c], coverage);
  }
}

// Integer-ratio form: the element widened to the block-sum type.
template <class T>
void add_row(BlockSum<T>* acc, const T* src, int32_t width, int32_t channels, int32_t stride) {
  using S = BlockSum<T>;
  const int32_t n = width * stride;
  if (channels == stride) {
    for (int32_t e = 0; e < n; ++e) acc[e] = sum_add(acc[e], S(src[e]));
    return;
  }
  for (int32_t e = 0; e < n; e += stride)
    for (int32_t c = 0; c < channels; ++c) acc[e + c] = sum_add(acc[e + c], S(src[e + c]));
}

}  // namespace kresize::super
