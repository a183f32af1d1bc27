// One template for all eight linear border engines.
#include "resize/linear_border.h"

#include <cstddef>

namespace kresize {
namespace {

// Ch: 4 (four channels, stride 4), 3 (three channels at pixelStride 3 or 4,
// the fourth element kept) or 1 (one channel or one plane).
template <class Arith>
using LinearBorderArgs =
    BorderArgs<typename Arith::Elem, typename Arith::RowWeight, typename Arith::ColumnWeight>;

// Writes a frame and leaves the interior untouched. The top and bottom bands span the full width,
// corners included; the left and right strips cover just the rows between them.
template <class Arith, int Ch>
void border_linear(const LinearBorderArgs<Arith>& a, int32_t pixelStride) {
  using Elem = typename Arith::Elem;
  const int32_t ps = Ch == 3 ? pixelStride : Ch;
  // Offsets count elements, not pixels: 5 source pixels at stride 3 put the last one at 12.
  const int32_t lastColumn = (a.srcWidth - 1) * ps;

  // Horizontal interpolation in one source row, taps clamped to the picture.
  auto band_row = [&](const Elem* srcRow, Elem* dstRow) {
    for (int32_t j = 0; j < a.dstWidth; ++j) {
      const int32_t c = a.columnIndices[j];
      int32_t left = c, right = c + ps;
      // A pixel outside gets the same tap twice, so its weight has no effect and the edge value
      // comes through. With srcWidth 5 and stride 3, c = 9 still blends offsets 9 and 12, while c
      // = 12 would read 15 and is clamped to 12 twice. A source one pixel wide also ends up with
      // both taps at 0.
      if (c < 0) {
        left = right = 0;
      } else if (c > (a.srcWidth - 2) * ps) {
        left = right = lastColumn;
      }
      Elem* out = dstRow + ptrdiff_t(j) * ps;
      // Stops at Ch, not at the stride, so the fourth element of a three-channel pixel at stride 4
      // is not written.
      for (int k = 0; k < Ch; ++k)
        out[k] = Arith::border(srcRow[left + k], srcRow[right + k], a.columnWeights[j]);
    }
  };
  // Vertical interpolation in one source column for rows [from, to).
  auto side = [&](int32_t column, int32_t firstDst, int32_t count, int32_t from, int32_t to) {
    for (int32_t r = from; r < to; ++r) {
      const Elem* upper = a.src + a.rowOffsets[r] + column;
      // The lower tap is not clamped, so rows passed in must have both source rows inside the
      // picture; the bands take the others.
      const Elem* lower = upper + a.srcStep;
      const auto weight = Arith::side_weight(a.rowWeights[r]);
      Elem* out = a.dst + ptrdiff_t(r) * a.dstStep + ptrdiff_t(firstDst) * ps;
      for (int32_t j = 0; j < count; ++j, out += ps)
        for (int k = 0; k < Ch; ++k) out[k] = Arith::border(upper[k], lower[k], weight);
    }
  };

  const int32_t top = a.rows.outsideLow, bottom = a.rows.outsideHigh;
  const int32_t left = a.columns.outsideLow, right = a.columns.outsideHigh;
  for (int32_t r = 0; r < top; ++r) band_row(a.src, a.dst + ptrdiff_t(r) * a.dstStep);
  const int32_t sideEnd = a.dstHeight - bottom;
  // Skips the strips when the bands already cover the full height.
  if (top < sideEnd) {
    if (left > 0) side(0, 0, left, top, sideEnd);
    if (right > 0) side(lastColumn, a.dstWidth - right, right, top, sideEnd);
  }
  // Widened before multiplying, so a tall picture or a large step does not overflow 32 bits.
  const Elem* lastRow = a.src + ptrdiff_t(a.srcHeight - 1) * a.srcStep;
  for (int32_t r = sideEnd; r < a.dstHeight; ++r) band_row(lastRow, a.dst + ptrdiff_t(r) * a.dstStep);
}

}  // namespace

#define KRESIZE_BORDER(sfx, T)                                                          \
  void resize_border_linear_##sfx##_cn(const LinearBorderArgs<LinearArith<T>>& a,       \
                                       int32_t pixelStride, int32_t channelCount) {     \
    if (channelCount == 3)                                                              \
      border_linear<LinearArith<T>, 3>(a, pixelStride);                                 \
    else                                                                                \
      border_linear<LinearArith<T>, 4>(a, 4);                                           \
  }                                                                                     \
  void resize_border_linear_##sfx##_c1(const LinearBorderArgs<LinearArith<T>>& a) {     \
    border_linear<LinearArith<T>, 1>(a, 1);                                             \
  }
// LinearArith selects Q14 integers for uint8_t and float fractions for the other three types,
// which fixes the weight arrays each engine expects.
KRESIZE_BORDER(8u, uint8_t)
KRESIZE_BORDER(16u, uint16_t)
KRESIZE_BORDER(16s, int16_t)
KRESIZE_BORDER(32f, float)
#undef KRESIZE_BORDER

}  // namespace kresize
