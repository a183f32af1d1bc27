// What a border engine works on: the picture, the window with its maps and
// weights, and both axes' edge counts. Each family reads its own bands of
// the counts: linear the outside counts, cubic also the border counts,
// Lanczos all three layers.
#pragma once

#include <cstdint>

#include "resize/resample_maps.h"

namespace kresize {

template <class T, class RowWeight = float, class ColumnWeight = RowWeight>
struct BorderArgs {
  const T* src;  // first source element; rowOffsets and columnIndices count from it
  T* dst;        // window origin
  int32_t srcStep, dstStep;  // in elements
  int32_t srcWidth, srcHeight;
  int32_t dstWidth, dstHeight;
  const int32_t* rowOffsets;     // dstHeight entries
  const int32_t* columnIndices;  // dstWidth entries
  const RowWeight* rowWeights;
  const ColumnWeight* columnWeights;
  AxisEdges rows;     // top / bottom
  AxisEdges columns;  // left / right
};

}  // namespace kresize
