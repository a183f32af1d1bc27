// The source maps of one resize, carved from the caller's work buffer.
#pragma once

#include <cstdint>

namespace kresize {

// Edge counts of one axis: destination rows (or columns) whose source
// position p lies where the taps of a kind leave the picture of size n.
struct AxisEdges {
  int32_t outsideLow = 0;   // p < 0
  int32_t outsideHigh = 0;  // p >= n - 1
  int32_t borderLow = 0;    // p < 1       (cubic)
  int32_t borderHigh = 0;   // p >= n - 2  (cubic)
  int32_t lanczosLow = 0;   // p < 2
  int32_t lanczosHigh = 0;  // p >= n - 3

  void count(double p, int32_t n) {
    outsideLow += p < 0;
    borderLow += p < 1;
    lanczosLow += p < 2;
    outsideHigh += p >= n - 1;
    borderHigh += p >= n - 2;
    lanczosHigh += p >= n - 3;
  }
};

struct ResampleMaps {
  int32_t* columnIndices;  // dstWidth entries: floor(x) (times pixelStride when interleaved)
  int32_t* rowOffsets;     // dstHeight entries: floor(y) times the source step in elements
  AxisEdges columns;       // left / right
  AxisEdges rows;          // top / bottom
};

}  // namespace kresize
