// Fractional-ratio super-sampling engines: one instance of the family per
// element type and layout.
#include "resize/super/super_engines.h"

namespace kresize {

#define KRESIZE_FRACTIONAL_ENGINE(name, T, C, stride)                                          \
  void name(const SuperArgs<T>& a) {                                                           \
    super::resize_fractional<T, C>(a.src, a.dst, a.srcStep, a.dstStep, a.srcSpan, a.dstWidth,  \
                                   a.dstHeight, a.topEdge, a.bottomEdge, a.leftEdge,           \
                                   a.rightEdge, a.xFraction, a.yFraction, a.xRatio, a.yRatio,  \
                                   a.areaFactor, stride, a.buffer);                            \
  }
// Three channels at a stride of 4, or 3 for any other stride.
#define KRESIZE_FRACTIONAL_ENGINE_C3(name, T) \
  KRESIZE_FRACTIONAL_ENGINE(name, T, 3, a.pixelStride == 4 ? 4 : 3)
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
void resize_super_8u_c4(const SuperArgs<uint8_t>& a) { for_this_cpu(super_8u_c4_forms)(a); }

}  // namespace kresize
