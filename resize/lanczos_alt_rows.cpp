// The edge-replicating Lanczos row kernels (kernel_table slots 49-54). Like
// the interior kernels they keep six work rows, but taps outside the
// readable source are replaced by the nearest readable column or row, so
// they also serve destination columns and rows next to the source edges.
//
// Readable source: columns -L ... srcWidth - 1 and rows v0 - T ... srcHeight - 1,
// with L = leftReadable and T = topReadable (0, 1, anything else 2) and v0
// the base row of the first destination row.
#include <algorithm>
#include <cstddef>

#include "resize/kernel_table.h"
#include "resize/lanczos_rows.h"
#include "resize/utilities.h"

namespace kresize {
namespace {

// Resamples pictures with a six-tap filter in two passes: alt_hpass turns one source row into
// floats, and row_lanczos_alt keeps six such rows in a sliding window and combines them into each
// destination row. Taps outside the readable area take the nearest edge, by summed weights across
// and by limited row numbers down. Interior columns and the vertical combine go to
// lanczos_pass_set. The exported kernels gather the caller's six work pointers into an array and
// pick the channel count; in the interleaved ones, a channelCount other than 3 runs as four
// channels with stride 4.
int32_t readable_margin(int32_t v) { return v == 0 ? 0 : v == 1 ? 1 : 2; }

// Horizontal pass with the edge columns folded: the weights of taps that
// land on the edge column are added first (in tap order) and multiply it
// once; the inner run goes to the interior pass in one call.
template <class T, int Ch>
void alt_hpass(const T* srcRow, int32_t pixelStride, const int32_t* columnIndices,
               const float* columnWeights, float* workRow, int32_t width, int32_t leftReadable,
               int32_t srcWidth) {
  const int32_t L = readable_margin(leftReadable);
  const int32_t W = srcWidth;
  // Source elements per pixel. Three channels may sit in four-element pixels, in which case the
  // fourth element is skipped; work rows stay packed at Ch floats per pixel.
  const ptrdiff_t tap = Ch == 3 ? (pixelStride == 3 ? 3 : 4) : Ch;
  // columnIndices holds element offsets, so dividing by tap gives the pixel column: offset 21 with
  // tap 3 is column 7. The six taps of base c cover columns c-2 to c+3.
  auto base = [&](int32_t j) { return int32_t(columnIndices[j] / tap); };
  auto s = [&](int32_t x, int m) { return float(srcRow[ptrdiff_t(x) * tap + m]); };
  auto each = [&](int32_t j, auto value) {
    const float* w = columnWeights + 6 * ptrdiff_t(j);
    for (int m = 0; m < Ch; ++m) workRow[ptrdiff_t(j) * Ch + m] = value(w, m);
  };

  int32_t j = 0;
  // With no readable column left of 0, bases 0 and 1 need folding. These loops consume a prefix of
  // the row, so the bases must not decrease with j.
  if (L == 0) {
    for (; j < width && base(j) <= 0; ++j)
      each(j, [&](const float* w, int m) {
        // Base 0 has taps -2 to 3; the first three land on column 0 and share one multiplication.
        // The parentheses fix the order of the float additions, and regrouping them can change the
        // rounding.
        return ((w[0] + w[1]) + w[2]) * s(0, m) + ((w[3] * s(1, m) + w[4] * s(2, m)) + w[5] * s(3, m));
      });
    // Base 1 has taps -1 to 4, so only the first two fold onto column 0.
    for (; j < width && base(j) == 1; ++j)
      each(j, [&](const float* w, int m) {
        return (w[0] + w[1]) * s(0, m) +
               (((w[2] * s(1, m) + w[3] * s(2, m)) + w[4] * s(3, m)) + w[5] * s(4, m));
      });
  } else if (L == 1) {
    // Column -1 is readable here, so at base 0 only tap -2 is out of reach and joins it. Base 1
    // starts at column -1 and needs no fold; with a margin of 2, base 0 needs none either.
    for (; j < width && base(j) <= 0; ++j)
      each(j, [&](const float* w, int m) {
        return (w[0] + w[1]) * s(-1, m) +
               (((w[2] * s(0, m) + w[3] * s(1, m)) + w[4] * s(2, m)) + w[5] * s(3, m));
      });
  }

  // A base is interior while its last tap, base + 3, is at most W - 1. With W = 10 that allows
  // bases up to 6; bases 7, 8 and 9 fold on the right.
  int32_t end = j;
  while (end < width && base(end) < W - 3) ++end;
  // Indices, weights and output all move to column j, but srcRow does not, because the indices are
  // offsets from the start of the row.
  if (end > j)
    lanczos_pass_set<T>.template resample<Ch>(srcRow, pixelStride, columnIndices + j,
                                              columnWeights + 6 * ptrdiff_t(j),
                                              workRow + ptrdiff_t(j) * Ch, end - j);

  // Everything from the first base at or beyond W - 3 is handled here, which again relies on bases
  // that do not decrease.
  for (j = end; j < width; ++j) {
    const int32_t c = base(j);
    // With W = 10 and base 7 the taps are 5 to 10; tap 10 does not exist, so w[5] joins w[4] on
    // column 9.
    if (c == W - 3)
      each(j, [&](const float* w, int m) {
        return (w[4] + w[5]) * s(W - 1, m) +
               (((w[0] * s(W - 5, m) + w[1] * s(W - 4, m)) + w[2] * s(W - 3, m)) + w[3] * s(W - 2, m));
      });
    else if (c == W - 2)
      each(j, [&](const float* w, int m) {
        // One column further, three taps land on the last column: for W = 10 and base 8 these are
        // 9, 10 and 11.
        return ((w[3] + w[4]) + w[5]) * s(W - 1, m) +
               ((w[0] * s(W - 4, m) + w[1] * s(W - 3, m)) + w[2] * s(W - 2, m));
      });
    else
      each(j, [&](const float* w, int m) {
        // The final case treats a base of W - 1 or more as W - 1, leaving just two taps inside the
        // last column.
        return (((w[2] + w[3]) + w[4]) + w[5]) * s(W - 1, m) + (w[0] * s(W - 3, m) + w[1] * s(W - 2, m));
      });
  }
}

// Vertical driver. Both steps count elements of T, not bytes, and each work row must hold width *
// Ch floats. Their contents on entry do not matter.
template <class T, int Ch>
void row_lanczos_alt(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep,
                     int32_t width, int32_t height, const int32_t* rowOffsets,
                     const int32_t* columnIndices, const float* rowWeights,
                     const float* columnWeights, void* const* work, int32_t leftReadable,
                     int32_t topReadable, int32_t srcWidth, int32_t srcHeight,
                     int32_t singleRowAdvance, int32_t pixelStride) {
  // Must come before base_row(0), which reads rowOffsets[0].
  if (height <= 0 || width <= 0) return;
  const T* src = static_cast<const T*>(pSrc);
  T* dst = static_cast<T*>(pDst);
  const ptrdiff_t step = srcStep;
  // Only these pointers are rotated, never the row data. While a row is combined, window[k] holds
  // source row v - 2 + k, limited to the readable range.
  float* window[6];
  for (int k = 0; k < 6; ++k) window[k] = static_cast<float*>(work[k]);
  const int32_t rowFloats = width * Ch;
  auto resample = [&](ptrdiff_t row, float* out) {
    alt_hpass<T, Ch>(src + row * step, pixelStride, columnIndices, columnWeights, out, width,
                     leftReadable, srcWidth);
  };
  auto copy = [&](const float* from, float* to) { copy_32bit_bytewise(from, to, rowFloats); };
  // Base rows: a zero step leaves every row at row 0 (and divides by nothing).
  auto base_row = [&](int32_t i) -> ptrdiff_t { return step != 0 ? rowOffsets[i] / step : 0; };

  const ptrdiff_t v0 = base_row(0);
  // top is fixed by the first base row, so later rows cannot reach above it either. If top ever
  // exceeds bottom, limit returns top.
  const ptrdiff_t top = v0 - readable_margin(topReadable), bottom = ptrdiff_t(srcHeight) - 1;
  auto limit = [&](ptrdiff_t y) { return std::max(top, std::min(y, bottom)); };

  // First window: rows v0-2 ... v0+2 limited to the readable rows in work
  // rows 1-5; a repeated row is a copy of the work row it repeats.
  ptrdiff_t firstRows[5];
  // With v0 = 0, no top margin and ten source rows, the wanted rows -2 to 2 become 0, 0, 0, 1, 2:
  // row 0 is resampled once and copied twice.
  for (int k = 0; k < 5; ++k) {
    firstRows[k] = limit(v0 - 2 + k);
    int same = -1;
    for (int q = 0; q < k && same < 0; ++q)
      if (firstRows[q] == firstRows[k]) same = q;
    if (same >= 0)
      copy(window[same + 1], window[k + 1]);
    else
      resample(firstRows[k], window[k + 1]);
  }

  // Starting one row behind makes the first pass see d = 1, so the ordinary advance moves the five
  // prepared rows to slots 0-4 and loads v0 + 3 into slot 5.
  ptrdiff_t p = v0 - 1;
  for (int32_t i = 0; i < height; ++i) {
    // Destination rows sharing a base row give d = 0 and reuse the window as it is; only the row
    // weights change.
    const ptrdiff_t v = base_row(i);
    const ptrdiff_t d = v - p;
    // This mode shifts by one row whatever the size of d, so it relies on base rows rising by at
    // most one at a time.
    if (d != 0 && singleRowAdvance != 0 && d > 0) {
      std::rotate(window, window + 1, window + 6);
      if (v + 3 <= bottom)
        resample(v + 3, window[5]);
      else
        copy(window[4], window[5]);
      p = v;
    } else if (d != 0) {
      // Base rows do not move back; should one, all six rows are resampled.
      const int n = (d < 0 || d > 6) ? 6 : int(d);
      // With d = 2, slots 0-3 keep rows v-2 to v+1, and the loop below refills slot 5 with v+3 and
      // slot 4 with v+2. With n = 6 the rotation changes nothing and every slot is refilled.
      std::rotate(window, window + n, window + 6);
      for (int q = 0; q < n; ++q) resample(limit(v + 3 - q), window[5 - q]);
      p = v;
    }
    lanczos_pass_set<T>.template combine<Ch>(dst + ptrdiff_t(i) * dstStep, width, pixelStride,
                                             rowWeights + 6 * ptrdiff_t(i), window);
  }
}

}  // namespace

// Exposes the horizontal pass alone per element type. Only the three-channel form takes
// pixelStride, since the others fix it at their channel count.
#define KRESIZE_ALT_PASSES(sfx, T)                                                              \
  void resize_lanczos_alt_hpass_##sfx##_c4(const T* srcRow, const int32_t* columnIndices,       \
                                           const float* columnWeights, float* workRow,          \
                                           int32_t width, int32_t leftReadable,                 \
                                           int32_t srcWidth) {                                  \
    alt_hpass<T, 4>(srcRow, 4, columnIndices, columnWeights, workRow, width, leftReadable,      \
                    srcWidth);                                                                  \
  }                                                                                             \
  void resize_lanczos_alt_hpass_##sfx##_c3(const T* srcRow, int32_t pixelStride,                \
                                           const int32_t* columnIndices,                        \
                                           const float* columnWeights, float* workRow,          \
                                           int32_t width, int32_t leftReadable,                 \
                                           int32_t srcWidth) {                                  \
    alt_hpass<T, 3>(srcRow, pixelStride, columnIndices, columnWeights, workRow, width,          \
                    leftReadable, srcWidth);                                                    \
  }                                                                                             \
  void resize_lanczos_alt_hpass_##sfx##_c1(const T* srcRow, const int32_t* columnIndices,       \
                                           const float* columnWeights, float* workRow,          \
                                           int32_t width, int32_t leftReadable,                 \
                                           int32_t srcWidth) {                                  \
    alt_hpass<T, 1>(srcRow, 1, columnIndices, columnWeights, workRow, width, leftReadable,      \
                    srcWidth);                                                                  \
  }
KRESIZE_ALT_PASSES(8u, uint8_t)
KRESIZE_ALT_PASSES(16u, uint16_t)
KRESIZE_ALT_PASSES(32f, float)
#undef KRESIZE_ALT_PASSES

#define KRESIZE_ROW_LANCZOS_ALT(name, body)                                                      \
  void name(const void* pSrc, void* pDst, int32_t srcStep, int32_t dstStep, int32_t width,       \
            int32_t height, const int32_t* rowOffsets, const int32_t* columnIndices,            \
            const float* rowWeights, const float* columnWeights, void* work1, void* work2,       \
            void* work3, void* work4, void* work5, void* work6, int32_t leftReadable,            \
            int32_t topReadable, int32_t srcWidth, int32_t srcHeight, int32_t singleRowAdvance,  \
            [[maybe_unused]] int32_t pixelStride, [[maybe_unused]] int32_t channelCount) {      \
    void* const work[6] = {work1, work2, work3, work4, work5, work6};                            \
    body;                                                                                        \
  }
#define KRESIZE_ARGS(ps)                                                                        \
  pSrc, pDst, srcStep, dstStep, width, height, rowOffsets, columnIndices, rowWeights,           \
      columnWeights, work, leftReadable, topReadable, srcWidth, srcHeight, singleRowAdvance, ps
#define KRESIZE_CN(T)                                              \
  if (channelCount == 3)                                           \
    row_lanczos_alt<T, 3>(KRESIZE_ARGS(pixelStride));              \
  else                                                             \
    row_lanczos_alt<T, 4>(KRESIZE_ARGS(4))
#define KRESIZE_C1(T) row_lanczos_alt<T, 1>(KRESIZE_ARGS(1))

KRESIZE_ROW_LANCZOS_ALT(resize_row_lanczos_alt_8u_cn, KRESIZE_CN(uint8_t))
KRESIZE_ROW_LANCZOS_ALT(resize_row_lanczos_alt_16u_cn, KRESIZE_CN(uint16_t))
KRESIZE_ROW_LANCZOS_ALT(resize_row_lanczos_alt_32f_cn, KRESIZE_CN(float))
KRESIZE_ROW_LANCZOS_ALT(resize_row_lanczos_alt_8u_c1, KRESIZE_C1(uint8_t))
KRESIZE_ROW_LANCZOS_ALT(resize_row_lanczos_alt_16u_c1, KRESIZE_C1(uint16_t))
KRESIZE_ROW_LANCZOS_ALT(resize_row_lanczos_alt_32f_c1, KRESIZE_C1(float))
#undef KRESIZE_ROW_LANCZOS_ALT
#undef KRESIZE_ARGS
#undef KRESIZE_CN
#undef KRESIZE_C1

}  // namespace kresize
