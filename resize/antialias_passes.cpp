// Antialias passes, one template over element type, weight type and channel
// layout; the named passes and stores are thin wrappers.
#include "resize/antialias_passes.h"

#include <cstddef>

#include "resize/linear_rows.h"
#include "resize/rounding.h"

namespace kresize {
namespace {

// C channels per pixel, pixels ps values apart (C = 4: ps 4; C = 1: ps 1;
// C = 3: ps 3 or 4, the fourth value of a pixel untouched).
template <class T, class W, int C>
struct AntialiasLayout {
  // Source row resampled to the destination columns, each sum in double in
  // tap order.
  static void horizontal(const T* row, W* out, int32_t dstWidth, int32_t ps, int32_t taps,
                         const int32_t* columnIdx, const W* columnW) {
    horizontal_taps(row, out, dstWidth, ps, taps, taps, columnIdx, columnW);
  }
  // The same with `count` taps of every column's `stride`.
  static void horizontal_taps(const T* row, W* out, int32_t dstWidth, int32_t ps, int32_t stride,
                              int32_t taps, const int32_t* columnIdx, const W* columnW) {
    for (int32_t i = 0; i < dstWidth; ++i) {
      const int32_t* idx = columnIdx + ptrdiff_t(i) * stride;
      const W* w = columnW + ptrdiff_t(i) * stride;
      if constexpr (C == 1) {
        // Even and odd taps in two sums, then the last tap (taps is odd).
        double even = 0, odd = 0;
        int32_t k = 0;
        for (; k + 1 < taps; k += 2) {
          even += double(row[idx[k]]) * double(w[k]);
          odd += double(row[idx[k + 1]]) * double(w[k + 1]);
        }
        out[i] = W((even + odd) + double(row[idx[k]]) * double(w[k]));
      } else {
        for (int32_t e = 0; e < C; ++e) {
          double h = 0;
          for (int32_t k = 0; k < taps; ++k) h += double(row[idx[k] + e]) * double(w[k]);
          out[ptrdiff_t(i) * ps + e] = W(h);
        }
      }
    }
  }

  // accumulation += work row x weight, in the precision of W.
  static void accumulate(W* acc, const W* workRow, W weight, int32_t dstWidth, int32_t ps) {
    if constexpr (C == 3) {
      for (int32_t i = 0; i < dstWidth; ++i)
        for (int32_t e = 0; e < 3; ++e) {
          const ptrdiff_t n = ptrdiff_t(i) * ps + e;
          acc[n] = acc[n] + workRow[n] * weight;
        }
    } else {
      const ptrdiff_t count = ptrdiff_t(dstWidth) * C;
      for (ptrdiff_t n = 0; n < count; ++n) acc[n] = acc[n] + workRow[n] * weight;
    }
  }

  static void store(W* acc, T* dst, int32_t dstWidth, int32_t ps) {
    for (int32_t i = 0; i < dstWidth; ++i)
      for (int32_t e = 0; e < C; ++e) {
        const ptrdiff_t n = ptrdiff_t(i) * ps + e;
        dst[n] = RoundScalar<T>::apply(double(acc[n]));
        acc[n] = 0;
      }
  }

  static void pass(const T* src, T* dst, int32_t srcStep, int32_t dstStep, int32_t dstWidth,
                   int32_t dstHeight, int32_t ps, int32_t columnTaps, int32_t rowTaps,
                   const int32_t* columnIdx, const int32_t* rowIdx, const W* columnW,
                   const W* rowW, const AntialiasWork<W>& work) {
    run(src, dst, srcStep, dstStep, dstWidth, dstHeight, ps, columnTaps, rowTaps, columnIdx,
        rowIdx, columnW, rowW, work, horizontal, accumulate, store);
  }

  // The walk over the destination rows with the given steps.
  template <class H, class A, class S>
  static void run(const T* src, T* dst, int32_t srcStep, int32_t dstStep, int32_t dstWidth,
                  int32_t dstHeight, int32_t ps, int32_t columnTaps, int32_t rowTaps,
                  const int32_t* columnIdx, const int32_t* rowIdx, const W* columnW,
                  const W* rowW, const AntialiasWork<W>& work, H horizontal, A accumulate,
                  S store) {
    const ptrdiff_t rowValues = ptrdiff_t(dstWidth) * ps;
    for (int32_t j = 0; j < dstHeight; ++j) {
      const int32_t* ri = rowIdx + ptrdiff_t(j) * rowTaps;
      const W* rw = rowW + ptrdiff_t(j) * rowTaps;
      for (int32_t k = 0; k < rowTaps; ++k) {
        if (rw[k] == 0) continue;
        const int32_t r = ri[k] / ps;
        const int32_t slot = r % work.rowCount;
        W* workRow = work.rows + slot * rowValues;
        if (work.heldRows[slot] != r) {
          horizontal(src + ptrdiff_t(r) * srcStep, workRow, dstWidth, ps, columnTaps, columnIdx,
                     columnW);
          work.heldRows[slot] = r;
        }
        accumulate(work.accumulation, workRow, rw[k], dstWidth, ps);
      }
      store(work.accumulation, dst + ptrdiff_t(j) * dstStep, dstWidth, ps);
    }
  }
};

}  // namespace

#define KRESIZE_AA_PASS_C4(T, W, sfx)                                                         \
  void resize_aa_##sfx##_c4(const T* src, T* dst, int32_t srcStep, int32_t dstStep,            \
                            int32_t dstWidth, int32_t dstHeight, int32_t,                     \
                            int32_t columnTaps, int32_t rowTaps, const int32_t* columnIdx,    \
                            const int32_t* rowIdx, const W* columnW, const W* rowW,           \
                            const AntialiasWork<W>& work) {                                   \
    AntialiasLayout<T, W, 4>::pass(src, dst, srcStep, dstStep, dstWidth, dstHeight, 4,         \
                                   columnTaps, rowTaps, columnIdx, rowIdx, columnW, rowW,     \
                                   work);                                                     \
  }
#define KRESIZE_AA_PASS(T, W, sfx)                                                            \
  void resize_aa_##sfx##_c3(const T* src, T* dst, int32_t srcStep, int32_t dstStep,            \
                            int32_t dstWidth, int32_t dstHeight, int32_t,                     \
                            int32_t pixelStride, int32_t columnTaps, int32_t rowTaps,         \
                            const int32_t* columnIdx, const int32_t* rowIdx, const W* columnW, \
                            const W* rowW, const AntialiasWork<W>& work) {                    \
    AntialiasLayout<T, W, 3>::pass(src, dst, srcStep, dstStep, dstWidth, dstHeight,            \
                                   pixelStride, columnTaps, rowTaps, columnIdx, rowIdx,       \
                                   columnW, rowW, work);                                      \
  }                                                                                           \
  void resize_aa_##sfx##_c1(const T* src, T* dst, int32_t srcStep, int32_t dstStep,            \
                            int32_t dstWidth, int32_t dstHeight, int32_t,                     \
                            int32_t columnTaps, int32_t rowTaps, const int32_t* columnIdx,    \
                            const int32_t* rowIdx, const W* columnW, const W* rowW,           \
                            const AntialiasWork<W>& work) {                                   \
    AntialiasLayout<T, W, 1>::pass(src, dst, srcStep, dstStep, dstWidth, dstHeight, 1,         \
                                   columnTaps, rowTaps, columnIdx, rowIdx, columnW, rowW,     \
                                   work);                                                     \
  }                                                                                           \
  void resize_aa_store_##sfx##_c4(W* accumulation, T* dst, int32_t dstWidth) {                 \
    AntialiasLayout<T, W, 4>::store(accumulation, dst, dstWidth, 4);                          \
  }                                                                                           \
  void resize_aa_store_##sfx##_c3(W* accumulation, T* dst, int32_t dstWidth,                   \
                                  int32_t pixelStride) {                                      \
    AntialiasLayout<T, W, 3>::store(accumulation, dst, dstWidth, pixelStride);                \
  }                                                                                           \
  void resize_aa_store_##sfx##_c1(W* accumulation, T* dst, int32_t dstWidth) {                 \
    AntialiasLayout<T, W, 1>::store(accumulation, dst, dstWidth, 1);                          \
  }
KRESIZE_AA_PASS(uint8_t, float, 8u)
KRESIZE_AA_PASS(uint16_t, float, 16u)
KRESIZE_AA_PASS(int16_t, float, 16s)
KRESIZE_AA_PASS(float, float, 32f)
KRESIZE_AA_PASS(double, double, 64f)
KRESIZE_AA_PASS_C4(uint16_t, float, 16u)
KRESIZE_AA_PASS_C4(int16_t, float, 16s)
KRESIZE_AA_PASS_C4(float, float, 32f)
KRESIZE_AA_PASS_C4(double, double, 64f)
#undef KRESIZE_AA_PASS
#undef KRESIZE_AA_PASS_C4

void resize_aa_hpass_8u_c4(const uint8_t* row, float* out, int32_t dstWidth, int32_t stride,
                           int32_t taps, const int32_t* columnIdx, const float* columnW) {
  AntialiasLayout<uint8_t, float, 4>::horizontal_taps(row, out, dstWidth, 4, stride, taps,
                                                      columnIdx, columnW);
}

void resize_aa_accumulate_32f(float* acc, const float* workRow, float weight, int32_t count) {
  AntialiasLayout<float, float, 1>::accumulate(acc, workRow, weight, count, 1);
}

constinit const LevelTable<Antialias8uSteps> antialias_8u_steps = level_table(
    Antialias8uSteps{resize_aa_hpass_8u_c4_sse2, resize_aa_accumulate_32f_sse2,
                     resize_aa_store_8u_c4_sse2},
    CPU_LEVEL_AVX2,
    Antialias8uSteps{resize_aa_hpass_8u_c4_avx2, resize_aa_accumulate_32f_avx2,
                     resize_aa_store_8u_c4_avx2});

void resize_aa_8u_c4(const uint8_t* src, uint8_t* dst, int32_t srcStep, int32_t dstStep,
                     int32_t dstWidth, int32_t dstHeight, int32_t, int32_t columnTaps,
                     int32_t rowTaps, const int32_t* columnIdx, const int32_t* rowIdx,
                     const float* columnW, const float* rowW, const AntialiasWork<float>& work) {
  const Antialias8uSteps& s = for_this_cpu(antialias_8u_steps);
  // Taps whose weight is 0 in every column add +-0 to sums that are never
  // -0 (they start at +0), so leaving them out keeps every bit; the kernels
  // put such taps at both ends (distances of the full radius).
  int32_t first = columnTaps, end = 0;
  for (int32_t i = 0; i < dstWidth; ++i) {
    const float* w = columnW + ptrdiff_t(i) * columnTaps;
    for (int32_t k = 0; k < first; ++k)
      if (w[k] != 0) first = k;
    for (int32_t k = columnTaps - 1; k >= end; --k)
      if (w[k] != 0) end = k + 1;
  }
  if (end <= first) first = end = 0;
  AntialiasLayout<uint8_t, float, 4>::run(
      src, dst, srcStep, dstStep, dstWidth, dstHeight, 4, columnTaps, rowTaps, columnIdx, rowIdx,
      columnW, rowW, work,
      [&](const uint8_t* row, float* out, int32_t width, int32_t, int32_t taps,
          const int32_t* idx, const float* w) {
        s.horizontal(row, out, width, taps, end - first, idx + first, w + first);
      },
      [&](float* acc, const float* workRow, float weight, int32_t width, int32_t) {
        s.accumulate(acc, workRow, weight, width * 4);
      },
      [&](float* acc, uint8_t* out, int32_t width, int32_t) { s.store(acc, out, width); });
}

}  // namespace kresize
