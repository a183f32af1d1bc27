// A plain scalar transcription of the super-sampling rules, written step by
// step without the engines' shared code, to hold the engines against.
#pragma once

#include <cstdint>

namespace refsuper {

struct EngineArgs {
  int32_t srcStep, dstStep, srcSpan, dstWidth, dstHeight;
  int32_t topEdge, bottomEdge, leftEdge, rightEdge;
  double xFraction, yFraction, xRatio, yRatio, areaFactor;
  int32_t channels;  // 4, 3 or 1
  int32_t stride;    // elements per pixel: 4, 3 or 4, 1
};

// Fractional-ratio engine of any element type.
template <class T>
void fractional(const T* pSrc, T* pDst, const EngineArgs& a);

// Integer-ratio engine of any element type (one-channel floats take the
// power-of-two kernels where they apply).
template <class T>
void integer(const T* pSrc, T* pDst, const EngineArgs& a);

}  // namespace refsuper
