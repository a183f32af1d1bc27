/*
 * Computes the expected picture of an antialiased resize with plain scalar loops. The taps of each
 * axis come first: the kernel is evaluated at the source pixels in reach and the weights are
 * normalised. All source rows are then resampled into a full-height float area, from which each
 * destination row is summed. Where a value is held in double and where it is cut to float decides
 * the last bits, as does the order of the sums, so neither may be tidied up.
 */
#include "reference.h"

#include <cmath>
#include <cstddef>

namespace kresize_test {
namespace {

// d is a distance and must not be negative. The grouping of the terms matters, since regrouping
// can change the last bit.
double kernel(int32_t kind, double d) {
  switch (kind) {
    case 2: return d < 1 ? 1 - d : 0;
    case 16: {
      if (d >= 3) return 0;
      const double pi = 3.141592653589793;
      auto S = [](double u) { return u == 0 ? 1.0 : std::sin(u) / u; };
      return S(pi * d) * S((d / 3) * pi);
    }
    default: break;
  }
  if (d >= 2) return 0;
  const bool in = d < 1;
  switch (kind) {
    case 4:
      return in ? ((((1.0 / 2 * d) * d) - d) - 1.0 / 2) * d + 1
                : ((((-1.0 / 6 * d) * d) + d) - 11.0 / 6) * d + 1;
    case 5:
      return in ? (((1.0 / 2 * d) * d) - d) * d + 2.0 / 3
                : ((((-1.0 / 6 * d) * d) + d) * d) + ((4.0 / 3 - d) - d);
    case 6:
      return in ? (((3.0 / 2 * d) - 5.0 / 2) * d) * d + 1
                : (((-1.0 / 2 * d) + 5.0 / 2) * d - 4) * d + 2;
    default:
      return in ? (((19.0 / 20 * d) - 17.0 / 10) * d) * d + 5.0 / 6
                : (((-23.0 / 60 * d) + 2) * d - 17.0 / 5) * d + 28.0 / 15;
  }
}

}  // namespace

ReferenceTaps reference_taps(int32_t kind, double scaleInv, double offsetInv, int32_t start,
                             int32_t count, int32_t n) {
  const int radius = kind == 2 ? 1 : kind == 16 ? 3 : 2;
  // A reduction stretches the kernel by the scale, an enlargement keeps its own radius. Linear at
  // 2.5 reaches 2.5 pixels each way, so 2 * 3 + 1 = 7 taps.
  const double R = scaleInv >= 1 ? radius * scaleInv : radius;
  const double s = scaleInv >= 1 ? 1 / scaleInv : 1;
  ReferenceTaps t;
  t.taps = 2 * int32_t(std::ceil(R)) + 1;
  t.index.assign(size_t(count) * t.taps, 0);
  t.weight.assign(size_t(count) * t.taps, 0.0f);
  for (int32_t i = 0; i < count; ++i) {
    const double G = (double(start + i) + 0.5) * scaleInv;
    const double c = G + offsetInv;
    const double f = (offsetInv - R) + G;
    // Rounds away from zero, so a start of -0.5 becomes -1. For linear at scale 2 with offset 0
    // the first column runs from -1 to 3: centre 1, reach 2.
    const long F = long(f >= 0 ? std::ceil(f) : std::floor(f));
    const long L = long(std::trunc(G + (R + offsetInv)));
    double sum = 0;
    for (long J = F; J <= L; ++J) {
      const size_t e = size_t(i) * t.taps + size_t(J - F);
      t.index[e] = int32_t(J < 0 ? 0 : J > n - 1 ? n - 1 : J);
      const double w = scaleInv > 1 ? kernel(kind, std::fabs((c - J) * s)) * s
                                    : kernel(kind, std::fabs(c - J));
      t.weight[e] = float(w);
      sum += w;
    }
    for (long J = F; J <= L; ++J) {
      const size_t e = size_t(i) * t.taps + size_t(J - F);
      // The sum holds the unrounded weights while the dividend has already been cut to float.
      t.weight[e] = float(double(t.weight[e]) / sum);
    }
  }
  return t;
}

void reference_resize_8u_c4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                            int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t dstX,
                            int32_t dstY, int32_t dstWidth, int32_t dstHeight, double xScaleInv,
                            double yScaleInv, double xOffsetInv, double yOffsetInv,
                            int32_t kind) {
  const ReferenceTaps cols = reference_taps(kind, xScaleInv, xOffsetInv, dstX, dstWidth, srcWidth);
  const ReferenceTaps rows =
      reference_taps(kind, yScaleInv, yOffsetInv, dstY, dstHeight, srcHeight);
  const size_t rowValues = size_t(dstWidth) * 4;
  std::vector<float> work(size_t(srcHeight) * rowValues);
  for (int32_t y = 0; y < srcHeight; ++y) {
    const uint8_t* row = src + std::ptrdiff_t(y) * srcStep;
    for (int32_t i = 0; i < dstWidth; ++i)
      for (int e = 0; e < 4; ++e) {
        double h = 0;
        for (int32_t k = 0; k < cols.taps; ++k) {
          const size_t t = size_t(i) * cols.taps + k;
          h += double(row[cols.index[t] * 4 + e]) * double(cols.weight[t]);
        }
        work[y * rowValues + i * 4 + e] = float(h);
      }
  }
  std::vector<float> acc(rowValues, 0.0f);
  for (int32_t j = 0; j < dstHeight; ++j) {
    for (int32_t k = 0; k < rows.taps; ++k) {
      const size_t t = size_t(j) * rows.taps + k;
      const float w = rows.weight[t];
      const float* wr = &work[size_t(rows.index[t]) * rowValues];
      for (size_t n = 0; n < rowValues; ++n) acc[n] = acc[n] + wr[n] * w;
    }
    uint8_t* out = dst + std::ptrdiff_t(dstY + j) * dstStep + std::ptrdiff_t(dstX) * 4;
    for (size_t n = 0; n < rowValues; ++n) {
      // The addend just above one half sends 127.5 to 128, and truncation takes -0.7 to 0 before
      // the clamp.
      const double v = std::trunc(double(acc[n]) + 0.5000001);
      out[n] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      acc[n] = 0;
    }
  }
}

}  // namespace kresize_test
