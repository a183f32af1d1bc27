// The linear interior kernels: one row driver over element type and layout.
#include <type_traits>
#include <utility>

#include "resize/kernel_table.h"
#include "resize/linear_rows.h"

namespace kresize {
namespace {

// The passes a kernel of element type T calls. A null pair pass means two
// horizontal passes.
template <class T>
struct LinearPassSet {
  using Arith = LinearArith<T>;
  using Work = typename Arith::Work;
  using ColW = typename Arith::ColumnWeight;
  using VWeight = std::conditional_t<std::is_same_v<T, uint8_t>, int32_t, float>;
  void (*horizontal4)(const T*, int32_t, const int32_t*, const ColW*, Work*);
  void (*horizontal3)(const T*, int32_t, int32_t, const int32_t*, const ColW*, Work*);
  void (*horizontal1)(const T*, int32_t, const int32_t*, const ColW*, Work*);
  void (*horizontalPair4)(const T*, const T*, int32_t, const int32_t*, const ColW*, Work*, Work*);
  void (*vertical)(T*, int32_t, VWeight, const Work*, const Work*);
  void (*verticalAc4)(T*, int32_t, VWeight, const Work*, const Work*);
};

template <class T>
const LinearPassSet<T>& linear_passes();

// 8-bit: the AVX2 forms where the processor has them, else SSE2.
template <>
const LinearPassSet<uint8_t>& linear_passes<uint8_t>() {
  static const LinearPassSet<uint8_t> set =
      processor_has_avx2()
          ? LinearPassSet<uint8_t>{resize_linear_hpass_8u_c4_avx2, resize_linear_hpass_8u_c3,
                                   resize_linear_hpass_8u_c1, resize_linear_hpass_8u_c4_pair_avx2,
                                   resize_linear_vpass_8u_avx2, resize_linear_vpass_8u_ac4}
          : LinearPassSet<uint8_t>{resize_linear_hpass_8u_c4, resize_linear_hpass_8u_c3,
                                   resize_linear_hpass_8u_c1, resize_linear_hpass_8u_c4_pair,
                                   resize_linear_vpass_8u, resize_linear_vpass_8u_ac4};
  return set;
}
#define KRESIZE_FLOAT_PASS_SET(sfx, T)                                                     \
  template <>                                                                              \
  const LinearPassSet<T>& linear_passes<T>() {                                             \
    static constexpr LinearPassSet<T> set{                                                 \
        resize_linear_hpass_##sfx##_c4, resize_linear_hpass_##sfx##_c3,                    \
        resize_linear_hpass_##sfx##_c1, nullptr,                                           \
        resize_linear_vpass_##sfx,      resize_linear_vpass_##sfx##_ac4};                  \
    return set;                                                                            \
  }
KRESIZE_FLOAT_PASS_SET(16u, uint16_t)
KRESIZE_FLOAT_PASS_SET(16s, int16_t)
KRESIZE_FLOAT_PASS_SET(32f, float)
#undef KRESIZE_FLOAT_PASS_SET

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
  using Work = typename Arith::Work;
  const LinearPassSet<T>& passes = linear_passes<T>();
  const T* src = static_cast<const T*>(pSrc);
  T* dst = static_cast<T*>(pDst);
  const auto* rowW = static_cast<const typename Arith::RowWeight*>(rowWeights);
  const auto* colW = static_cast<const typename Arith::ColumnWeight*>(columnWeights);
  Work* a = static_cast<Work*>(workA);
  Work* b = static_cast<Work*>(workB);

  auto resample = [&](ptrdiff_t offset, Work* out) {
    if constexpr (Ch == 4)
      passes.horizontal4(src + offset, width, columnIndices, colW, out);
    else if constexpr (Ch == 3)
      passes.horizontal3(src + offset, width, pixelStride, columnIndices, colW, out);
    else
      passes.horizontal1(src + offset, width, columnIndices, colW, out);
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
      if (!beyond(o, prev + srcStep)) {
        resample(o + srcStep, b);
      } else if (Ch == 4 && passes.horizontalPair4) {
        passes.horizontalPair4(src + o, src + o + srcStep, width, columnIndices, colW, a, b);
      } else {
        resample(o + srcStep, b);
        resample(o, a);
      }
      prev = o;
    }
    T* out = dst + ptrdiff_t(r) * dstStep;
    if (plain)
      passes.vertical(out, width * Ch, rowW[r], a, b);
    else
      passes.verticalAc4(out, width, rowW[r], a, b);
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

void resize_linear_hpass_8u_c3(const uint8_t* srcRow, int32_t width, int32_t pixelStride,
                               const int32_t* columnIndices, const Q14Pair* columnWeights,
                               int16_t* out) {
  linear_hpass_scalar<LinearQ14, 3>(srcRow, width, pixelStride, columnIndices, columnWeights, out);
}
void resize_linear_hpass_8u_c1(const uint8_t* srcRow, int32_t width, const int32_t* columnIndices,
                               const Q14Pair* columnWeights, int16_t* out) {
  linear_hpass_scalar<LinearQ14, 1>(srcRow, width, 1, columnIndices, columnWeights, out);
}
void resize_linear_vpass_8u_ac4(uint8_t* dst, int32_t pixels, int32_t weight, const int16_t* a,
                                const int16_t* b) {
  linear_vpass_ac4_scalar<LinearQ14>(dst, pixels, uint16_t(weight), a, b);
}

#define KRESIZE_FLOAT_PASSES(sfx, T)                                                          \
  void resize_linear_hpass_##sfx##_c4(const T* srcRow, int32_t width,                         \
                                      const int32_t* columnIndices,                           \
                                      const float* columnFractions, float* out) {             \
    linear_hpass_scalar<LinearFloat<T>, 4>(srcRow, width, 4, columnIndices, columnFractions,  \
                                           out);                                              \
  }                                                                                           \
  void resize_linear_hpass_##sfx##_c3(const T* srcRow, int32_t width, int32_t pixelStride,    \
                                      const int32_t* columnIndices,                           \
                                      const float* columnFractions, float* out) {             \
    linear_hpass_scalar<LinearFloat<T>, 3>(srcRow, width, pixelStride, columnIndices,         \
                                           columnFractions, out);                             \
  }                                                                                           \
  void resize_linear_hpass_##sfx##_c1(const T* srcRow, int32_t width,                         \
                                      const int32_t* columnIndices,                           \
                                      const float* columnFractions, float* out) {             \
    linear_hpass_scalar<LinearFloat<T>, 1>(srcRow, width, 1, columnIndices, columnFractions,  \
                                           out);                                              \
  }                                                                                           \
  void resize_linear_vpass_##sfx(T* dst, int32_t count, float fraction, const float* a,       \
                                 const float* b) {                                            \
    linear_vpass_scalar<LinearFloat<T>>(dst, count, fraction, a, b);                          \
  }                                                                                           \
  void resize_linear_vpass_##sfx##_ac4(T* dst, int32_t pixels, float fraction, const float* a, \
                                       const float* b) {                                      \
    linear_vpass_ac4_scalar<LinearFloat<T>>(dst, pixels, fraction, a, b);                     \
  }
KRESIZE_FLOAT_PASSES(16u, uint16_t)
KRESIZE_FLOAT_PASSES(16s, int16_t)
KRESIZE_FLOAT_PASSES(32f, float)
#undef KRESIZE_FLOAT_PASSES

bool processor_has_avx2() { return __builtin_cpu_supports("avx2"); }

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
