// Fractional-ratio super-sampling engines: one instance of the family per
// element type and layout.
#include "resize/super/super_engines.h"

namespace kresize {

#define KRESIZE_FRACTIONAL_ENGINE(name, T, C, stride)                                            \
  void name(const T* pSrc, T* pDst, int32_t srcStep, int32_t dstStep, int32_t srcSpan,           \
            int32_t dstWidth, int32_t dstHeight, int32_t topEdge, int32_t bottomEdge,            \
            int32_t leftEdge, int32_t rightEdge, double xFraction, double yFraction,             \
            double xRatio, double yRatio, double areaFactor, void* pBuffer) {                    \
    super::resize_fractional<T, C>(pSrc, pDst, srcStep, dstStep, srcSpan, dstWidth, dstHeight,   \
                                   topEdge, bottomEdge, leftEdge, rightEdge, xFraction,          \
                                   yFraction, xRatio, yRatio, areaFactor, stride, pBuffer);      \
  }
// Three channels at a stride of 4, or 3 for any other stride.
#define KRESIZE_FRACTIONAL_ENGINE_C3(name, T)                                                    \
  void name(const T* pSrc, T* pDst, int32_t srcStep, int32_t dstStep, int32_t srcSpan,           \
            int32_t dstWidth, int32_t dstHeight, int32_t topEdge, int32_t bottomEdge,            \
            int32_t leftEdge, int32_t rightEdge, double xFraction, double yFraction,             \
            double xRatio, double yRatio, double areaFactor, int32_t pixelStride,                \
            void* pBuffer) {                                                                     \
    super::resize_fractional<T, 3>(pSrc, pDst, srcStep, dstStep, srcSpan, dstWidth, dstHeight,   \
                                   topEdge, bottomEdge, leftEdge, rightEdge, xFraction,          \
                                   yFraction, xRatio, yRatio, areaFactor,                        \
                                   pixelStride == 4 ? 4 : 3, pBuffer);                           \
  }
#define KRESIZE_FRACTIONAL_TYPE(type, T)                        \
  KRESIZE_FRACTIONAL_ENGINE(resize_super_##type##_c4, T, 4, 4)  \
  KRESIZE_FRACTIONAL_ENGINE_C3(resize_super_##type##_c3, T)     \
  KRESIZE_FRACTIONAL_ENGINE(resize_super_##type##_c1, T, 1, 1)

KRESIZE_FRACTIONAL_TYPE(16u, uint16_t)
KRESIZE_FRACTIONAL_TYPE(16s, int16_t)
KRESIZE_FRACTIONAL_TYPE(32f, float)
KRESIZE_FRACTIONAL_ENGINE_C3(resize_super_8u_c3, uint8_t)
KRESIZE_FRACTIONAL_ENGINE(resize_super_8u_c1, uint8_t, 1, 1)

constinit const LevelTable<decltype(&resize_super_8u_c4_sse2)> super_8u_c4_forms =
    level_table(&resize_super_8u_c4_sse2, CPU_LEVEL_AVX2, &resize_super_8u_c4_avx2);

// Four-channel bytes: the vector form of the processor's level.
void resize_super_8u_c4(const uint8_t* pSrc, uint8_t* pDst, int32_t srcStep, int32_t dstStep,
                        int32_t srcSpan, int32_t dstWidth, int32_t dstHeight, int32_t topEdge,
                        int32_t bottomEdge, int32_t leftEdge, int32_t rightEdge,
                        double xFraction, double yFraction, double xRatio, double yRatio,
                        double areaFactor, void* pBuffer) {
  for_this_cpu(super_8u_c4_forms)(pSrc, pDst, srcStep, dstStep, srcSpan, dstWidth, dstHeight,
                                  topEdge, bottomEdge, leftEdge, rightEdge, xFraction, yFraction,
                                  xRatio, yRatio, areaFactor, pBuffer);
}

}  // namespace kresize
