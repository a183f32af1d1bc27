// The Lanczos interior kernels (8u, 16u, 16s, 32f with float work rows; 64f
// with double work rows): one row driver over element type and layout.
#include <algorithm>
#include <cstddef>

#include "resize/kernel_table.h"
#include "resize/lanczos_rows.h"

namespace kresize {
namespace {

// Keeps six work rows holding source rows n-2 ... n+3 of the current
// destination row. When n advances by d rows, the min(d, 6) rows new to the
// window are resampled into the rows that leave it (newest first) and the
// window is rotated; an unchanged n costs only the vertical pass. Advances
// are counted in source rows, so a negative source step walks upward alike.
template <class T, int Ch>
void row_lanczos(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,
                 int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,
                 const LanczosWork<T>* rowWeights, const LanczosWork<T>* columnWeights,
                 void* const* work, int32_t pixelStride) {
  using W = LanczosWork<T>;
  const LanczosPassSet<T>& passes = lanczos_pass_set<T>;
  const T* src = static_cast<const T*>(pSrc);
  T* dst = static_cast<T*>(pDst);
  const ptrdiff_t step = srcStep;
  W* window[6];
  for (int k = 0; k < 6; ++k) window[k] = static_cast<W*>(work[k]);
  auto resample = [&](ptrdiff_t offset, W* out) {
    passes.template resample<Ch>(src + offset, pixelStride, columnIndices, columnWeights, out,
                                 width);
  };

  // Rows n-2 ... n+2 of the first row into work rows 1-5; row 0 is free and
  // the first row advances by one.
  const ptrdiff_t first = rowOffsets[0];
  for (int k = 0; k < 5; ++k) resample(first + (k - 2) * step, window[k + 1]);

  for (int32_t i = 0; i < height; ++i) {
    const ptrdiff_t o = rowOffsets[i];
    ptrdiff_t d = 1;
    if (i > 0) d = step != 0 ? (o - rowOffsets[i - 1]) / step : 0;
    if (d != 0) {
      // Rows never move back in the engine's maps; should one, all six are
      // resampled.
      const int n = (d < 0 || d > 6) ? 6 : int(d);
      std::rotate(window, window + n, window + 6);
      for (int q = 0; q < n; ++q) resample(o + (3 - q) * step, window[5 - q]);
    }
    passes.template combine<Ch>(dst + ptrdiff_t(i) * dstStep, width, pixelStride,
                                rowWeights + 6 * ptrdiff_t(i), window);
  }
}

}  // namespace

#define KRESIZE_ROW_LANCZOS(name, T, Wt, body)                                                 \
  void name(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,     \
            int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,          \
            const Wt* rowWeights, const Wt* columnWeights, void* work1, void* work2,           \
            void* work3, void* work4, void* work5, void* work6,                                \
            [[maybe_unused]] int32_t pixelStride, [[maybe_unused]] int32_t channelCount) {    \
    void* const work[6] = {work1, work2, work3, work4, work5, work6};                          \
    body;                                                                                      \
  }
#define KRESIZE_ARGS pSrc, pDst, srcStep, dstStep, width, height, rowOffsets, columnIndices, rowWeights, columnWeights, work
// Interleaved: three channels (pixelStride 3 or 4) or four.
#define KRESIZE_CN(T)                                                   \
  if (channelCount == 3)                                                \
    row_lanczos<T, 3>(KRESIZE_ARGS, pixelStride);                       \
  else                                                                  \
    row_lanczos<T, 4>(KRESIZE_ARGS, 4)
#define KRESIZE_C1(T) row_lanczos<T, 1>(KRESIZE_ARGS, 1)

KRESIZE_ROW_LANCZOS(resize_row_lanczos_8u_cn, uint8_t, float, KRESIZE_CN(uint8_t))
KRESIZE_ROW_LANCZOS(resize_row_lanczos_16u_cn, uint16_t, float, KRESIZE_CN(uint16_t))
KRESIZE_ROW_LANCZOS(resize_row_lanczos_32f_cn, float, float, KRESIZE_CN(float))
KRESIZE_ROW_LANCZOS(resize_row_lanczos_16s_cn, int16_t, float, KRESIZE_CN(int16_t))
KRESIZE_ROW_LANCZOS(resize_row_lanczos_8u_c1, uint8_t, float, KRESIZE_C1(uint8_t))
KRESIZE_ROW_LANCZOS(resize_row_lanczos_16u_c1, uint16_t, float, KRESIZE_C1(uint16_t))
KRESIZE_ROW_LANCZOS(resize_row_lanczos_32f_c1, float, float, KRESIZE_C1(float))
KRESIZE_ROW_LANCZOS(resize_row_lanczos_16s_c1, int16_t, float, KRESIZE_C1(int16_t))
KRESIZE_ROW_LANCZOS(resize_row_lanczos_64f_c1, double, double, KRESIZE_C1(double))
KRESIZE_ROW_LANCZOS(resize_row_lanczos_64f_cn, double, double, KRESIZE_CN(double))
#undef KRESIZE_ROW_LANCZOS
#undef KRESIZE_ARGS
#undef KRESIZE_CN
#undef KRESIZE_C1

}  // namespace kresize
