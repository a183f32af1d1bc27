// The named Lanczos passes that are their scalar templates: three-channel and
// one-channel horizontal passes, three-of-four vertical passes, and every
// 64-bit float pass. (The four-channel horizontal and plain vertical passes
// of the other types are in lanczos_passes_sse2.cpp.)
#include "resize/lanczos_passes.h"

namespace kresize {

// Instantiates the scalar pass templates under fixed names, one set per element type T and work
// type W. The horizontal passes write work rows without gaps, so _c3 stores three values per
// column even at pixelStride 4. The _ac4 vertical pass relies on that packing: pixel 2 is summed
// from work elements 6-8 and stored in destination elements 8-10, leaving 11 untouched.
#define KRESIZE_LANCZOS_SCALAR_PASSES(sfx, T, W)                                                \
  void resize_lanczos_hpass_##sfx##_c3(const T* srcRow, int32_t pixelStride,                    \
                                       const int32_t* columnIndices, const W* columnWeights,    \
                                       W* workRow, int32_t count) {                             \
    lanczos_hpass_scalar<T, W, 3>(srcRow, pixelStride, columnIndices, columnWeights, workRow,   \
                                  count);                                                       \
  }                                                                                             \
  void resize_lanczos_hpass_##sfx##_c1(const T* srcRow, const int32_t* columnIndices,           \
                                       const W* columnWeights, W* workRow, int32_t count) {     \
    lanczos_hpass_scalar<T, W, 1>(srcRow, 1, columnIndices, columnWeights, workRow, count);     \
  }                                                                                             \
  void resize_lanczos_vpass_##sfx##_ac4(T* dstRow, int32_t width, const W* rowWeights,          \
                                        const W* workRow0, const W* workRow1,                   \
                                        const W* workRow2, const W* workRow3,                   \
                                        const W* workRow4, const W* workRow5) {                 \
    const W* rows[6] = {workRow0, workRow1, workRow2, workRow3, workRow4, workRow5};            \
    lanczos_vpass_ac4_scalar<T, W, LanczosInteriorRound<T>::type>(dstRow, width, rowWeights,    \
                                                                  rows);                        \
  }
// W must match the header's list for the same suffix; a different W would define a new overload
// and leave the declared function undefined.
KRESIZE_LANCZOS_SCALAR_PASSES(8u, uint8_t, float)
KRESIZE_LANCZOS_SCALAR_PASSES(16u, uint16_t, float)
KRESIZE_LANCZOS_SCALAR_PASSES(16s, int16_t, float)
KRESIZE_LANCZOS_SCALAR_PASSES(32f, float, float)
KRESIZE_LANCZOS_SCALAR_PASSES(64f, double, double)
#undef KRESIZE_LANCZOS_SCALAR_PASSES

void resize_lanczos_hpass_64f_c4(const double* srcRow, const int32_t* columnIndices,
                                 const double* columnWeights, double* workRow, int32_t count) {
  // Taps are not clamped: each index needs two whole pixels before it and three after, so index 8
  // reads elements 0 to 23.
  lanczos_hpass_scalar<double, double, 4>(srcRow, 4, columnIndices, columnWeights, workRow, count);
}
// count is in elements, not pixels, so interleaved rows need width times channels.
void resize_lanczos_vpass_64f(double* dstRow, int32_t count, const double* rowWeights,
                              const double* workRow0, const double* workRow1,
                              const double* workRow2, const double* workRow3,
                              const double* workRow4, const double* workRow5) {
  // Position k pairs a work row with rowWeights[k], so the oldest source row must come first.
  const double* rows[6] = {workRow0, workRow1, workRow2, workRow3, workRow4, workRow5};
  // RoundNone<double> is also what LanczosInteriorRound picks for the 64f _ac4 pass, so both
  // finish their sums alike.
  lanczos_vpass_scalar<double, double, RoundNone<double>>(dstRow, count, rowWeights, rows);
}

}  // namespace kresize
