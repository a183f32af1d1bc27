// One template for all eight cubic border engines.
//
// Layers, in order: top rows (source row -1 then 0: whole rows, taps clamped
// one by one), the left and right columns of the middle rows (taps on the
// same edge column merged, their weights added first), the bottom rows
// (source row h - 2 then h - 1, taps clamped one by one). Rows and columns
// are told apart by the edge counts, which come from their source
// positions, so the step's sign does not matter.
#include "resize/cubic_border.h"

#include <algorithm>
#include <cstddef>

#include "resize/rounding.h"

namespace kresize {
namespace {

// Ch: 4 (stride 4), 3 (three channels at pixelStride 3 or 4, the fourth
// element kept) or 1 (one channel or one plane).
template <class T, int Ch>
void border_cubic(const BorderArgs<T>& a, int32_t pixelStride) {
  const int32_t ps = Ch == 3 ? pixelStride : Ch;
  const int32_t w = a.srcWidth, h = a.srcHeight;
  const ptrdiff_t lastColumn = ptrdiff_t(w - 1) * ps;
  // Fixed edge rows, clamped so a source below 4 rows still reads inside.
  auto row_at = [&](int32_t q) { return a.src + ptrdiff_t(std::clamp(q, 0, h - 1)) * a.srcStep; };
  auto store = [](T* out, float v) { *out = RoundScalar<T>::apply(double(v)); };

  // Horizontal sum in one source row, each tap clamped to [0, w - 1]; the
  // order is tap +1, tap 0, tap +2, tap -1.
  auto H = [&](const T* row, int32_t i, int e) {
    const float* cw = a.columnWeights + 4 * ptrdiff_t(i);
    const ptrdiff_t c = a.columnIndices[i];
    auto tap = [&](int32_t k) {
      return float(row[std::clamp<ptrdiff_t>(c + ptrdiff_t(k) * ps, 0, lastColumn) + e]);
    };
    return ((tap(1) * cw[2] + tap(0) * cw[1]) + tap(2) * cw[3]) + tap(-1) * cw[0];
  };

  // Layers 1 and 2: source row -1, then 0.
  for (int32_t j = 0; j < a.rows.borderLow; ++j) {
    const float* rw = a.rowWeights + 4 * ptrdiff_t(j);
    T* out = a.dst + ptrdiff_t(j) * a.dstStep;
    for (int32_t i = 0; i < a.dstWidth; ++i)
      for (int e = 0; e < Ch; ++e) {
        float v;
        if (j < a.rows.outsideLow)
          v = ((rw[0] + rw[1]) + rw[2]) * H(row_at(0), i, e) + H(row_at(1), i, e) * rw[3];
        else
          v = ((rw[0] + rw[1]) * H(row_at(0), i, e) + H(row_at(1), i, e) * rw[2]) +
              H(row_at(2), i, e) * rw[3];
        store(out + ptrdiff_t(i) * ps + e, v);
      }
  }

  // Layers 3 to 6: the four source rows of a middle row lie inside.
  const int32_t middleEnd = a.dstHeight - a.rows.borderHigh;
  if (a.rows.borderLow < middleEnd) {
    const ptrdiff_t c0 = 0, c1 = ps, c2 = 2 * ptrdiff_t(ps);
    const ptrdiff_t cw1 = lastColumn, cw2 = lastColumn - ps, cw3 = lastColumn - 2 * ptrdiff_t(ps);
    // G(q) of each side layer, for the row q and the column weights cw.
    auto left_outside = [&](const T* q, const float* cw, int e) {
      return float(q[c0 + e]) * ((cw[0] + cw[1]) + cw[2]) + float(q[c1 + e]) * cw[3];
    };
    auto left_edge = [&](const T* q, const float* cw, int e) {
      return (float(q[c0 + e]) * (cw[0] + cw[1]) + float(q[c1 + e]) * cw[2]) +
             float(q[c2 + e]) * cw[3];
    };
    auto right_edge = [&](const T* q, const float* cw, int e) {
      return (float(q[cw3 + e]) * cw[0] + float(q[cw2 + e]) * cw[1]) +
             float(q[cw1 + e]) * (cw[2] + cw[3]);
    };
    auto right_outside = [&](const T* q, const float* cw, int e) {
      return float(q[cw2 + e]) * cw[0] + float(q[cw1 + e]) * ((cw[1] + cw[2]) + cw[3]);
    };
    auto side = [&](auto G, int32_t from, int32_t to) {
      for (int32_t j = a.rows.borderLow; j < middleEnd; ++j) {
        const float* rw = a.rowWeights + 4 * ptrdiff_t(j);
        const T* r0 = a.src + a.rowOffsets[j];
        const T* rm = r0 - a.srcStep;
        const T* r1 = r0 + a.srcStep;
        const T* r2 = r1 + a.srcStep;
        T* out = a.dst + ptrdiff_t(j) * a.dstStep;
        for (int32_t i = from; i < to; ++i) {
          const float* cw = a.columnWeights + 4 * ptrdiff_t(i);
          for (int e = 0; e < Ch; ++e) {
            const float v = ((G(rm, cw, e) * rw[0] + G(r0, cw, e) * rw[1]) + G(r1, cw, e) * rw[2]) +
                            G(r2, cw, e) * rw[3];
            store(out + ptrdiff_t(i) * ps + e, v);
          }
        }
      }
    };
    if (a.columns.outsideLow > 0 || a.columns.borderLow > 0) {
      side(left_outside, 0, a.columns.outsideLow);
      side(left_edge, a.columns.outsideLow, a.columns.borderLow);
    }
    if (a.columns.outsideHigh > 0 || a.columns.borderHigh > 0) {
      side(right_edge, a.dstWidth - a.columns.borderHigh, a.dstWidth - a.columns.outsideHigh);
      side(right_outside, a.dstWidth - a.columns.outsideHigh, a.dstWidth);
    }
  }

  // Layer 7: source row h - 2 for the first a.rows.borderHigh - a.rows.outsideHigh rows,
  // h - 1 for the last a.rows.outsideHigh rows.
  for (int32_t j = std::max(middleEnd, a.rows.borderLow); j < a.dstHeight; ++j) {
    const float* rw = a.rowWeights + 4 * ptrdiff_t(j);
    const bool last = j >= a.dstHeight - a.rows.outsideHigh;
    const T* q0 = row_at(last ? h - 2 : h - 3);
    const T* q1 = row_at(last ? h - 1 : h - 2);
    const T* q2 = row_at(h - 1);
    const T* q3 = q2;
    T* out = a.dst + ptrdiff_t(j) * a.dstStep;
    for (int32_t i = 0; i < a.dstWidth; ++i)
      for (int e = 0; e < Ch; ++e) {
        const float v = ((H(q0, i, e) * rw[0] + H(q1, i, e) * rw[1]) + H(q2, i, e) * rw[2]) +
                        H(q3, i, e) * rw[3];
        store(out + ptrdiff_t(i) * ps + e, v);
      }
  }
}

}  // namespace

#define KRESIZE_CUBIC_BORDER(sfx, T)                                                  \
  void resize_border_cubic_##sfx##_cn(const BorderArgs<T>& a, int32_t pixelStride,    \
                                      int32_t channelCount) {                         \
    if (channelCount == 3)                                                            \
      border_cubic<T, 3>(a, pixelStride);                                             \
    else                                                                              \
      border_cubic<T, 4>(a, 4);                                                       \
  }                                                                                   \
  void resize_border_cubic_##sfx##_c1(const BorderArgs<T>& a) { border_cubic<T, 1>(a, 1); }
KRESIZE_CUBIC_BORDER(8u, uint8_t)
KRESIZE_CUBIC_BORDER(16u, uint16_t)
KRESIZE_CUBIC_BORDER(16s, int16_t)
KRESIZE_CUBIC_BORDER(32f, float)
#undef KRESIZE_CUBIC_BORDER

}  // namespace kresize
