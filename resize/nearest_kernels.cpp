// Nearest-neighbour row kernels: the maps already name the source element of
// every destination pixel, so a kernel only gathers bit patterns. One
// template serves every element width and layout.
#include <cstddef>
#include <cstring>

#include "resize/kernel_table.h"

namespace kresize {
namespace {

// E: element of the copied width; Copied: elements per pixel (the fourth
// element of a three-channel pixel at stride 4 keeps its value).
template <class E, int Copied>
void nearest_rows(const void* pSrc, void* pDst, int32_t dstStep, int32_t dstWidth,
                  int32_t dstHeight, const int32_t* rowOffsets, const int32_t* columnIndices,
                  int32_t pixelStride) {
  const E* src = static_cast<const E*>(pSrc);
  E* dst = static_cast<E*>(pDst);
  const ptrdiff_t spacing = Copied == 3 ? pixelStride : Copied;
  for (int32_t i = 0; i < dstHeight; ++i) {
    const E* row = src + rowOffsets[i];
    E* out = dst + ptrdiff_t(i) * dstStep;
    for (int32_t j = 0; j < dstWidth; ++j)
      std::memcpy(out + j * spacing, row + columnIndices[j], sizeof(E) * Copied);
  }
}

}  // namespace

#define KRESIZE_NEAREST(name, E, copied)                                                    \
  void name(const void* pSrc, void* pDst, int32_t dstStep, int32_t dstWidth,               \
            int32_t dstHeight, const int32_t* rowOffsets, const int32_t* columnIndices,   \
            int32_t pixelStride) {                                                        \
    nearest_rows<E, copied>(pSrc, pDst, dstStep, dstWidth, dstHeight, rowOffsets,          \
                            columnIndices, pixelStride);                                  \
  }

KRESIZE_NEAREST(resize_row_nearest_8_c3, uint8_t, 3)
KRESIZE_NEAREST(resize_row_nearest_16_c3, uint16_t, 3)
KRESIZE_NEAREST(resize_row_nearest_32_c3, uint32_t, 3)
KRESIZE_NEAREST(resize_row_nearest_64_c3, uint64_t, 3)
KRESIZE_NEAREST(resize_row_nearest_8_c1, uint8_t, 1)
KRESIZE_NEAREST(resize_row_nearest_16_c1, uint16_t, 1)
KRESIZE_NEAREST(resize_row_nearest_32_c1, uint32_t, 1)
KRESIZE_NEAREST(resize_row_nearest_64_c1, uint64_t, 1)
KRESIZE_NEAREST(resize_row_nearest_8_c4, uint8_t, 4)
KRESIZE_NEAREST(resize_row_nearest_16_c4, uint16_t, 4)
KRESIZE_NEAREST(resize_row_nearest_32_c4, uint32_t, 4)
KRESIZE_NEAREST(resize_row_nearest_64_c4, uint64_t, 4)
#undef KRESIZE_NEAREST

}  // namespace kresize
