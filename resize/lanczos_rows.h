// The passes a Lanczos row kernel of element type T calls, and how it calls
// them for its layout. Shared by the interior kernels and the
// edge-replicating (alternative) kernels.
#pragma once

#include <type_traits>

#include "resize/lanczos_passes.h"

namespace kresize {

// Work values: double for 64-bit float pictures, float otherwise.
template <class T>
using LanczosWork = std::conditional_t<std::is_same_v<T, double>, double, float>;

template <class T>
struct LanczosPassSet {
  using W = LanczosWork<T>;
  void (*horizontal4)(const T*, const int32_t*, const W*, W*, int32_t);
  void (*horizontal3)(const T*, int32_t, const int32_t*, const W*, W*, int32_t);
  void (*horizontal1)(const T*, const int32_t*, const W*, W*, int32_t);
  void (*vertical)(T*, int32_t, const W*, const W*, const W*, const W*, const W*, const W*,
                   const W*);
  void (*verticalAc4)(T*, int32_t, const W*, const W*, const W*, const W*, const W*, const W*,
                      const W*);

  // One source row into a work row. Ch 4, 3 (pixelStride 3 or 4) or 1.
  template <int Ch>
  void resample(const T* srcRow, int32_t pixelStride, const int32_t* columnIndices,
                const W* columnWeights, W* workRow, int32_t width) const {
    if constexpr (Ch == 4)
      horizontal4(srcRow, columnIndices, columnWeights, workRow, width);
    else if constexpr (Ch == 3)
      horizontal3(srcRow, pixelStride, columnIndices, columnWeights, workRow, width);
    else
      horizontal1(srcRow, columnIndices, columnWeights, workRow, width);
  }
  // Six work rows (source rows n-2 ... n+3) into one destination row: the
  // plain pass when every element of a pixel is a channel, else the
  // three-of-four pass.
  template <int Ch>
  void combine(T* dstRow, int32_t width, int32_t pixelStride, const W* rowWeights,
               W* const* rows) const {
    if (Ch != 3 || pixelStride == 3)
      vertical(dstRow, width * Ch, rowWeights, rows[0], rows[1], rows[2], rows[3], rows[4],
               rows[5]);
    else
      verticalAc4(dstRow, width, rowWeights, rows[0], rows[1], rows[2], rows[3], rows[4],
                  rows[5]);
  }
};

template <class T>
inline constexpr LanczosPassSet<T> lanczos_pass_set{};

#define KRESIZE_LANCZOS_PASS_SET(sfx, T)                                                 \
  template <>                                                                            \
  inline constexpr LanczosPassSet<T> lanczos_pass_set<T>{                                \
      resize_lanczos_hpass_##sfx##_c4, resize_lanczos_hpass_##sfx##_c3,                  \
      resize_lanczos_hpass_##sfx##_c1, resize_lanczos_vpass_##sfx,                       \
      resize_lanczos_vpass_##sfx##_ac4};
KRESIZE_LANCZOS_PASS_SET(8u, uint8_t)
KRESIZE_LANCZOS_PASS_SET(16u, uint16_t)
KRESIZE_LANCZOS_PASS_SET(16s, int16_t)
KRESIZE_LANCZOS_PASS_SET(32f, float)
KRESIZE_LANCZOS_PASS_SET(64f, double)
#undef KRESIZE_LANCZOS_PASS_SET

// The edge-replicating horizontal passes of the alternative kernels:
// (source row, [pixelStride,] columnIndices, columnWeights, work row, width,
// leftReadable, srcWidth).
#define KRESIZE_LANCZOS_ALT_PASSES(sfx, T)                                                   \
  void resize_lanczos_alt_hpass_##sfx##_c4(const T* srcRow, const int32_t* columnIndices,    \
                                           const float* columnWeights, float* workRow,       \
                                           int32_t width, int32_t leftReadable,              \
                                           int32_t srcWidth);                                \
  void resize_lanczos_alt_hpass_##sfx##_c3(const T* srcRow, int32_t pixelStride,             \
                                           const int32_t* columnIndices,                     \
                                           const float* columnWeights, float* workRow,       \
                                           int32_t width, int32_t leftReadable,              \
                                           int32_t srcWidth);                                \
  void resize_lanczos_alt_hpass_##sfx##_c1(const T* srcRow, const int32_t* columnIndices,    \
                                           const float* columnWeights, float* workRow,       \
                                           int32_t width, int32_t leftReadable,              \
                                           int32_t srcWidth);
KRESIZE_LANCZOS_ALT_PASSES(8u, uint8_t)
KRESIZE_LANCZOS_ALT_PASSES(16u, uint16_t)
KRESIZE_LANCZOS_ALT_PASSES(32f, float)
#undef KRESIZE_LANCZOS_ALT_PASSES

}  // namespace kresize
