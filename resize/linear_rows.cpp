// The linear interior kernels: one row driver over element type and layout.
#include <utility>

#include "resize/kernel_table.h"
#include "resize/linear_rows.h"

namespace kresize {
namespace {

// Which pass implementation a kernel uses: the scalar reference for every
// type, the SSE2 forms for the 8-bit four-channel horizontal pass and the
// 8-bit plain vertical pass.
template <class Arith>
struct LinearPasses {
  using Elem = typename Arith::Elem;
  using Work = typename Arith::Work;
  template <int Ch>
  static void horizontal(const Elem* row, int32_t width, int32_t pixelStride,
                         const int32_t* columnIndices,
                         const typename Arith::ColumnWeight* columnWeights, Work* out) {
    linear_hpass_scalar<Arith, Ch>(row, width, pixelStride, columnIndices, columnWeights, out);
  }
  // Both tap rows of one destination row.
  template <int Ch>
  static void horizontal_pair(const Elem* upperRow, const Elem* lowerRow, int32_t width,
                              int32_t pixelStride, const int32_t* columnIndices,
                              const typename Arith::ColumnWeight* columnWeights, Work* upper,
                              Work* lower) {
    horizontal<Ch>(lowerRow, width, pixelStride, columnIndices, columnWeights, lower);
    horizontal<Ch>(upperRow, width, pixelStride, columnIndices, columnWeights, upper);
  }
  static void vertical(Elem* dst, int32_t count, typename Arith::RowWeight w, const Work* a,
                       const Work* b) {
    linear_vpass_scalar<Arith>(dst, count, w, a, b);
  }
};

template <>
struct LinearPasses<LinearQ14> {
  template <int Ch>
  static void horizontal(const uint8_t* row, int32_t width, int32_t pixelStride,
                         const int32_t* columnIndices, const Q14Pair* columnWeights,
                         int16_t* out) {
    if constexpr (Ch == 4)
      resize_linear_hpass_8u_c4(row, width, columnIndices, columnWeights, out);
    else
      linear_hpass_scalar<LinearQ14, Ch>(row, width, pixelStride, columnIndices, columnWeights,
                                         out);
  }
  template <int Ch>
  static void horizontal_pair(const uint8_t* upperRow, const uint8_t* lowerRow, int32_t width,
                              int32_t pixelStride, const int32_t* columnIndices,
                              const Q14Pair* columnWeights, int16_t* upper, int16_t* lower) {
    if constexpr (Ch == 4) {
      resize_linear_hpass_8u_c4_pair(upperRow, lowerRow, width, columnIndices, columnWeights,
                                     upper, lower);
    } else {
      horizontal<Ch>(lowerRow, width, pixelStride, columnIndices, columnWeights, lower);
      horizontal<Ch>(upperRow, width, pixelStride, columnIndices, columnWeights, upper);
    }
  }
  static void vertical(uint8_t* dst, int32_t count, uint16_t w, const int16_t* a,
                       const int16_t* b) {
    resize_linear_vpass_8u(dst, count, w, a, b);
  }
};

// Row driver. Keeps work row A = source row y and B = row y + 1 of the
// current destination row, resampling each source row at most once and
// exchanging the roles of the two rows instead of copying. A negative source
// step walks the rows upward.
template <class T, int Ch>
void row_linear(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,
                int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,
                const void* rowWeights, const void* columnWeights, void* workA, void* workB,
                int32_t pixelStride) {
  using Arith = LinearArith<T>;
  using Passes = LinearPasses<Arith>;
  using Work = typename Arith::Work;
  const T* src = static_cast<const T*>(pSrc);
  T* dst = static_cast<T*>(pDst);
  const auto* rowW = static_cast<const typename Arith::RowWeight*>(rowWeights);
  const auto* colW = static_cast<const typename Arith::ColumnWeight*>(columnWeights);
  Work* a = static_cast<Work*>(workA);
  Work* b = static_cast<Work*>(workB);

  auto resample = [&](ptrdiff_t offset, Work* out) {
    Passes::template horizontal<Ch>(src + offset, width, pixelStride, columnIndices, colW, out);
  };
  auto beyond = [srcStep](ptrdiff_t o, ptrdiff_t prev) { return srcStep > 0 ? o > prev : o < prev; };
  const bool plain = Ch != 3 || pixelStride == 3;

  const ptrdiff_t first = rowOffsets[0];
  resample(first, b);
  ptrdiff_t prev = srcStep > 0 ? first - 1 : first + 1;
  for (int32_t r = 0; r < height; ++r) {
    const ptrdiff_t o = rowOffsets[r];
    if (beyond(o, prev)) {
      std::swap(a, b);
      if (beyond(o, prev + srcStep))
        Passes::template horizontal_pair<Ch>(src + o, src + o + srcStep, width, pixelStride,
                                             columnIndices, colW, a, b);
      else
        resample(o + srcStep, b);
      prev = o;
    }
    T* out = dst + ptrdiff_t(r) * dstStep;
    if (plain)
      Passes::vertical(out, width * Ch, rowW[r], a, b);
    else
      linear_vpass_ac4_scalar<Arith>(out, width, rowW[r], a, b);
  }
}

template <class T>
void row_linear_cn(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,
                   int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,
                   const void* rowWeights, const void* columnWeights, void* workA, void* workB,
                   int32_t pixelStride, int32_t channelCount) {
  if (channelCount == 3)
    row_linear<T, 3>(pSrc, pDst, srcStep, dstStep, width, height, rowOffsets, columnIndices,
                     rowWeights, columnWeights, workA, workB, pixelStride);
  else
    row_linear<T, 4>(pSrc, pDst, srcStep, dstStep, width, height, rowOffsets, columnIndices,
                     rowWeights, columnWeights, workA, workB, 4);
}

}  // namespace

#define KRESIZE_ROW_LINEAR(name, body)                                                         \
  void name(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,     \
            int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,          \
            const void* rowWeights, const void* columnWeights, void* workA, void* workB,       \
            [[maybe_unused]] int32_t pixelStride, [[maybe_unused]] int32_t channelCount) {    \
    body(pSrc, pDst, srcStep, dstStep, width, height, rowOffsets, columnIndices, rowWeights,   \
         columnWeights, workA, workB, pixelStride, channelCount);                             \
  }
#define KRESIZE_C1(T)                                                                         \
  [](const void* s, void* d, int32_t ss, int32_t ds, int32_t w, int32_t h, const int32_t* ro, \
     const int32_t* ci, const void* rw, const void* cw, void* wa, void* wb, int32_t,          \
     int32_t) { row_linear<T, 1>(s, d, ss, ds, w, h, ro, ci, rw, cw, wa, wb, 1); }

KRESIZE_ROW_LINEAR(resize_row_linear_8u_cn, row_linear_cn<uint8_t>)
KRESIZE_ROW_LINEAR(resize_row_linear_16u_cn, row_linear_cn<uint16_t>)
KRESIZE_ROW_LINEAR(resize_row_linear_32f_cn, row_linear_cn<float>)
KRESIZE_ROW_LINEAR(resize_row_linear_16s_cn, row_linear_cn<int16_t>)
KRESIZE_ROW_LINEAR(resize_row_linear_8u_c1, KRESIZE_C1(uint8_t))
KRESIZE_ROW_LINEAR(resize_row_linear_16u_c1, KRESIZE_C1(uint16_t))
KRESIZE_ROW_LINEAR(resize_row_linear_32f_c1, KRESIZE_C1(float))
KRESIZE_ROW_LINEAR(resize_row_linear_16s_c1, KRESIZE_C1(int16_t))
#undef KRESIZE_ROW_LINEAR
#undef KRESIZE_C1

}  // namespace kresize
