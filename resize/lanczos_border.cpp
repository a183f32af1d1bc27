// One template for all eight Lanczos border engines.
//
// Every border position has a class: the floor of its source position taken
// from -1 to size - 1. A class fixes the six clamped taps (class -1: 0, 0, 0,
// 0, 1, 2; class size - 1: size - 3, size - 2, size - 1 x 4), so no tap is
// clamped sample by sample. Rows of the top and bottom bands and columns of
// the left and right bands are classed by the edge counts alone; columns of
// the top and bottom bands by their own index. The bottom rows are classed
// from the bottom of the window, so a bottom-up picture (negative step) uses
// the same rows as the same picture stored top-down.
//
// Sums are single precision in a fixed order; the store widens to double,
// adds 0.5000001 and truncates (RoundScalar). A one-channel pixel is computed
// exactly like channel 0 of an interleaved one.
#include "resize/lanczos_border.h"

#include <algorithm>
#include <cstddef>

#include "resize/rounding.h"

namespace kresize {
namespace {

struct EdgeCounts {
  int32_t top[3], bottom[3], left[3], right[3];
};
inline EdgeCounts edge_counts(const AxisEdges& rows, const AxisEdges& columns) {
  return {{rows.outsideLow, rows.borderLow, rows.lanczosLow},
          {rows.outsideHigh, rows.borderHigh, rows.lanczosHigh},
          {columns.outsideLow, columns.borderLow, columns.lanczosLow},
          {columns.outsideHigh, columns.borderHigh, columns.lanczosHigh}};
}

// The six taps of class cls on an axis of the given size.
inline void class_taps(int32_t cls, int32_t size, int32_t* taps) {
  for (int k = 0; k < 6; ++k) taps[k] = std::clamp(cls - 2 + k, 0, size - 1);
}

// Class of the position at index `from` counted inward from a band's edge:
// layer 0 holds the outermost count0 rows (or columns), then layers 1 and 2.
inline int32_t layer_of(int32_t from, const int32_t* counts) {
  return from < counts[0] ? 0 : from < counts[1] ? 1 : 2;
}

// Ch: 4 (stride 4), 3 (three channels at pixelStride 3 or 4, the fourth
// element kept) or 1 (one channel or one plane).
template <class T, int Ch>
void border_lanczos(const BorderArgs<T>& a, int32_t pixelStride) {
  const EdgeCounts n = edge_counts(a.rows, a.columns);
  const int32_t ps = Ch == 3 ? (pixelStride == 3 ? 3 : 4) : Ch;
  const int32_t W = a.srcWidth, H = a.srcHeight;
  auto source_row = [&](int32_t q) { return a.src + ptrdiff_t(q) * a.srcStep; };
  auto s = [&](const T* row, int32_t column, int m) { return float(row[ptrdiff_t(column) * ps + m]); };
  auto store = [&](int32_t i, int32_t j, int m, float v) {
    a.dst[ptrdiff_t(i) * a.dstStep + ptrdiff_t(j) * ps + m] = RoundScalar<T>::apply(double(v));
  };
  auto column_class = [&](int32_t j) {
    const int32_t c = a.columnIndices[j];
    return c < 0 ? -1 : c >= (W - 1) * ps ? W - 1 : c / ps;
  };
  // Full form: six clamped column taps, each multiplied on its own.
  auto full = [&](const T* row, const int32_t* C, const float* w, int m) {
    return ((((w[3] * s(row, C[3], m) + w[2] * s(row, C[2], m)) + w[4] * s(row, C[4], m)) +
             w[1] * s(row, C[1], m)) +
            w[5] * s(row, C[5], m)) +
           w[0] * s(row, C[0], m);
  };
  // Tap-by-tap vertical sum over six row values.
  auto vertical = [](const float* u, const float* h) {
    return ((((u[0] * h[0] + u[1] * h[1]) + u[2] * h[2]) + u[3] * h[3]) + u[4] * h[4]) + u[5] * h[5];
  };

  const int32_t middleEnd = a.dstHeight - n.bottom[2];

  // Top band: rows of class -1, 0 and 1 read source rows 0 ... 4 directly;
  // the weights of the taps on row 0 are merged.
  for (int32_t i = 0; i < n.top[2]; ++i) {
    const int layer = layer_of(i, n.top);
    const float* u = a.rowWeights + 6 * ptrdiff_t(i);
    for (int32_t j = 0; j < a.dstWidth; ++j) {
      int32_t C[6];
      class_taps(column_class(j), W, C);
      const float* w = a.columnWeights + 6 * ptrdiff_t(j);
      for (int m = 0; m < Ch; ++m) {
        float h[5];
        for (int q = 0; q < 3 + layer; ++q) h[q] = full(source_row(q), C, w, m);
        float v;
        if (layer == 0)
          v = ((((u[0] + u[1]) + u[2]) + u[3]) * h[0] + u[4] * h[1]) + u[5] * h[2];
        else if (layer == 1)
          v = ((((u[0] + u[1]) + u[2]) * h[0] + u[3] * h[1]) + u[4] * h[2]) + u[5] * h[3];
        else
          v = (((((u[0] + u[1]) * h[0] + u[2] * h[1]) + u[3] * h[2]) + u[4] * h[3]) + u[5] * h[4]);
        store(i, j, m, v);
      }
    }
  }

  // Left and right bands of the middle rows: six rows around the row's base,
  // all inside the picture; the weights of the taps on the edge column are
  // merged.
  if (n.top[2] < middleEnd) {
    auto middle_rows = [&](int32_t i, const T** rows) {
      for (int k = 0; k < 6; ++k) rows[k] = a.src + a.rowOffsets[i] + ptrdiff_t(k - 2) * a.srcStep;
    };
    for (int32_t i = n.top[2]; i < middleEnd && n.left[2] > 0; ++i) {
      const T* rows[6];
      middle_rows(i, rows);
      const float* u = a.rowWeights + 6 * ptrdiff_t(i);
      for (int32_t j = 0; j < n.left[2]; ++j) {
        const int layer = layer_of(j, n.left);
        const float* w = a.columnWeights + 6 * ptrdiff_t(j);
        for (int m = 0; m < Ch; ++m) {
          float g[6];
          for (int k = 0; k < 6; ++k) {
            const T* r = rows[k];
            if (layer == 0)
              g[k] = ((((w[0] + w[1]) + w[2]) + w[3]) * s(r, 0, m) + w[4] * s(r, 1, m)) + w[5] * s(r, 2, m);
            else if (layer == 1)
              g[k] = ((((w[0] + w[1]) + w[2]) * s(r, 0, m) + w[3] * s(r, 1, m)) + w[4] * s(r, 2, m)) +
                     w[5] * s(r, 3, m);
            else
              g[k] = ((((w[0] + w[1]) * s(r, 0, m) + w[2] * s(r, 1, m)) + w[3] * s(r, 2, m)) +
                      w[4] * s(r, 3, m)) +
                     w[5] * s(r, 4, m);
          }
          store(i, j, m, vertical(u, g));
        }
      }
    }
    for (int32_t i = n.top[2]; i < middleEnd && n.right[2] > 0; ++i) {
      const T* rows[6];
      middle_rows(i, rows);
      const float* u = a.rowWeights + 6 * ptrdiff_t(i);
      for (int32_t j = a.dstWidth - n.right[2]; j < a.dstWidth; ++j) {
        const int layer = layer_of(a.dstWidth - 1 - j, n.right);
        const float* w = a.columnWeights + 6 * ptrdiff_t(j);
        for (int m = 0; m < Ch; ++m) {
          float g[6];
          for (int k = 0; k < 6; ++k) {
            const T* r = rows[k];
            if (layer == 2)  // class W - 3
              g[k] = ((((w[0] * s(r, W - 5, m) + w[1] * s(r, W - 4, m)) + w[2] * s(r, W - 3, m)) +
                       w[3] * s(r, W - 2, m)) +
                      (w[4] + w[5]) * s(r, W - 1, m));
            else if (layer == 1)  // class W - 2
              g[k] = (((w[0] * s(r, W - 4, m) + w[1] * s(r, W - 3, m)) + w[2] * s(r, W - 2, m)) +
                      ((w[3] + w[4]) + w[5]) * s(r, W - 1, m));
            else  // class W - 1
              g[k] = ((w[0] * s(r, W - 3, m) + w[1] * s(r, W - 2, m)) +
                      (((w[2] + w[3]) + w[4]) + w[5]) * s(r, W - 1, m));
          }
          store(i, j, m, vertical(u, g));
        }
      }
    }
  }

  // Bottom band: rows classed from the bottom of the window, taps clamped
  // per tap (a repeated last row enters once per tap).
  for (int32_t i = middleEnd; i < a.dstHeight; ++i) {
    const int32_t cls = H - 1 - layer_of(a.dstHeight - 1 - i, n.bottom);
    int32_t R[6];
    class_taps(cls, H, R);
    const float* u = a.rowWeights + 6 * ptrdiff_t(i);
    for (int32_t j = 0; j < a.dstWidth; ++j) {
      int32_t C[6];
      class_taps(column_class(j), W, C);
      const float* w = a.columnWeights + 6 * ptrdiff_t(j);
      for (int m = 0; m < Ch; ++m) {
        float h[6];
        for (int k = 0; k < 6; ++k) h[k] = full(source_row(R[k]), C, w, m);
        store(i, j, m, vertical(u, h));
      }
    }
  }
}

}  // namespace

#define KRESIZE_BORDER(sfx, T)                                                         \
  void resize_border_lanczos_##sfx##_cn(const BorderArgs<T>& a, int32_t pixelStride,   \
                                        int32_t channelCount) {                        \
    if (channelCount == 3)                                                             \
      border_lanczos<T, 3>(a, pixelStride);                                            \
    else                                                                               \
      border_lanczos<T, 4>(a, 4);                                                      \
  }                                                                                    \
  void resize_border_lanczos_##sfx##_c1(const BorderArgs<T>& a) { border_lanczos<T, 1>(a, 1); }
KRESIZE_BORDER(8u, uint8_t)
KRESIZE_BORDER(16u, uint16_t)
KRESIZE_BORDER(16s, int16_t)
KRESIZE_BORDER(32f, float)
#undef KRESIZE_BORDER

}  // namespace kresize
