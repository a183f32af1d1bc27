// A plain transcription of the antialiased resize of 8-bit four-channel
// pictures, written independently of the library: taps per destination
// column and row, every source row resampled into a full-height work area,
// then the vertical sums. The library must give the same bits.
#pragma once

#include <cstdint>
#include <vector>

namespace kresize_test {

struct ReferenceTaps {
  int32_t taps = 0;
  std::vector<int32_t> index;  // source pixel (not multiplied), taps per position
  std::vector<float> weight;
};

// Taps of one axis: count positions from start, source size n.
ReferenceTaps reference_taps(int32_t kind, double scaleInv, double offsetInv, int32_t start,
                             int32_t count, int32_t n);

// Resizes into the window (dstX, dstY, dstWidth, dstHeight) of dst.
void reference_resize_8u_c4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                            int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t dstX,
                            int32_t dstY, int32_t dstWidth, int32_t dstHeight, double xScaleInv,
                            double yScaleInv, double xOffsetInv, double yOffsetInv, int32_t kind);

}  // namespace kresize_test
