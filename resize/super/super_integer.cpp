// Integer-ratio super-sampling engines: one instance of the family per element
// type and layout. One-channel float pictures without edges whose ratios are
// both 2, 4, 8 or 16 go to the fixed power-of-two kernels instead.
#include <cmath>

#include "resize/super/super_engines.h"

namespace kresize {
namespace {

// The power-of-two kernel for a window without edges, or null.
SuperPow2Kernel pow2_kernel(int32_t topEdge, int32_t bottomEdge, int32_t leftEdge,
                            int32_t rightEdge, double xRatio, double yRatio) {
  if (topEdge != 0 || bottomEdge != 0 || leftEdge != 0 || rightEdge != 0) return nullptr;
  const double rx = std::floor(xRatio), ry = std::floor(yRatio);
  if (rx > 16 || ry > 16) return nullptr;
  const int32_t mx = super_ratio_map[int32_t(rx)], my = super_ratio_map[int32_t(ry)];
  if (mx < 0 || my < 0) return nullptr;
  return super_pow2_table[mx + 4 * my];
}

// Shared by every instance: fast paths for one-channel floats (fixed
// power-of-two kernels) and four-channel bytes (the vector forms).
template <class T, int C>
void integer_engine(const T* pSrc, T* pDst, int32_t srcStep, int32_t dstStep, int32_t srcSpan,
                    int32_t dstWidth, int32_t dstHeight, int32_t topEdge, int32_t bottomEdge,
                    int32_t leftEdge, int32_t rightEdge, double xRatio, double yRatio,
                    double areaFactor, int32_t stride, void* pBuffer) {
  if constexpr (std::is_same_v<T, uint8_t> && C == 4) {
    for_this_cpu(super_8u_c4_int_forms)({pSrc, pDst, srcStep, dstStep, srcSpan, dstWidth,
                                         dstHeight, topEdge, bottomEdge, leftEdge, rightEdge, 0,
                                         0, xRatio, yRatio, areaFactor, 4, pBuffer});
    return;
  }
  if constexpr (std::is_same_v<T, float> && C == 1) {
    if (SuperPow2Kernel k = pow2_kernel(topEdge, bottomEdge, leftEdge, rightEdge, xRatio, yRatio)) {
      k(pSrc, pDst, srcStep, dstStep, srcSpan, dstHeight, areaFactor, pBuffer);
      return;
    }
  }
  super::resize_integer<T, C>(pSrc, pDst, srcStep, dstStep, srcSpan, dstWidth, dstHeight, topEdge,
                              bottomEdge, leftEdge, rightEdge, xRatio, yRatio, areaFactor, stride,
                              pBuffer);
}

}  // namespace

constinit const LevelTable<decltype(&resize_super_8u_c4_int_sse2)> super_8u_c4_int_forms =
    level_table(&resize_super_8u_c4_int_sse2, CPU_LEVEL_AVX2, &resize_super_8u_c4_int_avx2);

#define KRESIZE_INTEGER_ENGINE(name, T, C, stride)                                           \
  void name(const SuperArgs<T>& a) {                                                         \
    integer_engine<T, C>(a.src, a.dst, a.srcStep, a.dstStep, a.srcSpan, a.dstWidth,          \
                         a.dstHeight, a.topEdge, a.bottomEdge, a.leftEdge, a.rightEdge,      \
                         a.xRatio, a.yRatio, a.areaFactor, stride, a.buffer);                \
  }
// Three channels at a stride of 4, or 3 for any other stride.
#define KRESIZE_INTEGER_ENGINE_C3(name, T) \
  KRESIZE_INTEGER_ENGINE(name, T, 3, a.pixelStride == 4 ? 4 : 3)
#define KRESIZE_INTEGER_TYPE(type, T)                              \
  KRESIZE_INTEGER_ENGINE(resize_super_##type##_c4_int, T, 4, 4)    \
  KRESIZE_INTEGER_ENGINE_C3(resize_super_##type##_c3_int, T)       \
  KRESIZE_INTEGER_ENGINE(resize_super_##type##_c1_int, T, 1, 1)

KRESIZE_INTEGER_TYPE(8u, uint8_t)
KRESIZE_INTEGER_TYPE(16u, uint16_t)
KRESIZE_INTEGER_TYPE(16s, int16_t)
KRESIZE_INTEGER_TYPE(32f, float)

}  // namespace kresize
