// Antialias taps: one algorithm for every kernel and both weight types.
#include "resize/antialias_weights.h"

#include <cmath>

#include "resize/cubic_kernels.h"
#include "resize/resize.h"

namespace kresize {
namespace {

// The kernel types share one static at(d), so axis_taps can take them as template arguments. They
// test only the upper end, so d must be a distance, zero or more; axis_taps passes it through
// fabs.
struct LinearKernel {
  static double at(double d) { return d < 1 ? 1 - d : 0; }
};

// C supplies the two polynomial pieces: inner for distances below 1, outer from 1 up to 2. The cut
// at 2 must match the support of 2 that antialias_support gives the cubic kinds.
template <class C>
struct CubicKernel {
  static double at(double d) {
    if (d >= 2) return 0;
    return d < 1 ? C::inner(d) : C::outer(d);
  }
};

struct Lanczos3Kernel {
  static double at(double d) { return aa_kernel_lanczos3(d); }
};

// Rounds away from zero: truncates, then steps outward when not integral.
double round_away(double v) {
  const double t = std::trunc(v);
  if (v > 0 && v != t) return t + 1;
  if (v < 0 && v != t) return t - 1;
  return t;
}

// Taps of one axis: count destination positions starting at start.
template <class K, class W>
void axis_taps(double scaleInv, double offsetInv, int32_t start, int32_t count, int32_t srcSize,
               int32_t indexScale, int32_t taps, double R, double s, int32_t* indices,
               W* weights) {
  // antialias_axis tests >= 1 instead, but at exactly 1 its scale is 1, so both branches give the
  // same weight.
  const bool scaled = scaleInv > 1;
  for (int32_t i = 0; i < count; ++i) {
    const double G = (double(start + i) + 0.5) * scaleInv;
    const double c = G + offsetInv;
    // A lower bound below zero moves one pixel further out: -0.5 gives -1. That extra tap lies
    // beyond the radius, so its weight is 0, yet it still takes a slot. The grouping of the
    // additions affects rounding, and so which pixel a bound close to an integer selects.
    const int64_t F = int64_t(round_away((offsetInv - R) + G));
    const int64_t L = int64_t(std::trunc(G + (R + offsetInv)));
    // An empty window leaves the block as it arrived, which is zeroed.
    if (F > L) continue;
    int32_t* index = indices + int64_t(i) * taps;
    W* weight = weights + int64_t(i) * taps;
    const int32_t n = int32_t(L - F + 1);
    double sum = 0;
    for (int32_t t = 0; t < n; ++t) {
      const int64_t J = F + t;
      // Only the index is clamped; the weight below uses the unclamped J. Past an edge the border
      // pixel therefore appears in several taps, each with the weight of its own distance.
      const int64_t clamped = J < 0 ? 0 : J >= srcSize ? srcSize - 1 : J;
      index[t] = int32_t(clamped) * indexScale;
      const double w = scaled ? K::at(std::fabs((c - double(J)) * s)) * s
                              : K::at(std::fabs(c - double(J)));
      weight[t] = W(w);
      // The sum gathers the unrounded doubles, while the stored weight is already rounded to W.
      // For float weights the division below thus starts from a rounded value and rounds again;
      // summing the stored values instead would change result bits.
      sum += w;
    }
    for (int32_t t = 0; t < n; ++t) weight[t] = W(double(weight[t]) / sum);
  }
}

template <class K, class W>
void taps_of(double xScaleInv, double yScaleInv, double xOffsetInv, double yOffsetInv,
             int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth,
             int32_t srcHeight, int32_t pixelStride, int32_t planar, int32_t columnTaps,
             int32_t rowTaps, double Rx, double Ry, double sx, double sy, int32_t* columnIdx,
             int32_t* rowIdx, W* columnW, W* rowW) {
  // The same factor goes to both axes, so row indices are multiplied too: with a pixelStride of 4
  // in a non-planar picture, source row 3 is stored as 12.
  const int32_t indexScale = planar ? 1 : pixelStride;
  axis_taps<K, W>(xScaleInv, xOffsetInv, dstX, dstWidth, srcWidth, indexScale, columnTaps, Rx,
                  sx, columnIdx, columnW);
  axis_taps<K, W>(yScaleInv, yOffsetInv, dstY, dstHeight, srcHeight, indexScale, rowTaps, Ry, sy,
                  rowIdx, rowW);
}

// The parameter order must follow KRESIZE_AA_WORKER. Neighbouring parameters share types, so the
// compiler would not notice two of them swapped.
template <class W>
using WorkerFn = void (*)(double, double, double, double, int32_t, int32_t, int32_t, int32_t,
                          int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double,
                          double, double, double, int32_t*, int32_t*, W*, W*);

}  // namespace

// The kinds with a nonzero support here are the ones worker_of knows; a new kind needs an entry in
// both places and a kernel that is zero from this radius on.
int32_t antialias_support(int32_t kind) {
  switch (kind) {
    case int32_t(INTERP_LINEAR): return 1;
    case int32_t(INTERP_CUBIC_LAGRANGE):
    case int32_t(INTERP_CUBIC_BSPLINE):
    case int32_t(INTERP_CUBIC_CATMULL_ROM):
    case int32_t(INTERP_CUBIC_BC): return 2;
    case int32_t(INTERP_LANCZOS3): return 3;
    default: return 0;
  }
}

// An enlargement keeps the plain radius and scale 1. For example radius 2 with scaleInv 2.5 gives
// radius 5, scale 0.4 and 11 taps.
AntialiasAxis antialias_axis(int32_t supportRadius, double scaleInv) {
  AntialiasAxis a;
  const bool reduce = scaleInv >= 1;
  a.radius = reduce ? supportRadius * scaleInv : double(supportRadius);
  a.scale = reduce ? 1 / scaleInv : 1;
  const double t = std::trunc(a.radius);
  // Rounds the radius up, so 1.5 gives 2 and hence 5 taps. An infinite or NaN radius fails the
  // comparison below and takes the fixed large count.
  const double up = t == a.radius ? t : t + 1;
  // Radii beyond any picture are kept finite; the engine refuses them by size.
  a.taps = up < 1e15 ? 2 * int64_t(up) + 1 : int64_t(2e15);
  return a;
}

double aa_kernel_lanczos3(double d) {
  if (d >= 3) return 0;
  constexpr double pi = 3.141592653589793;
  // The limit at zero is given explicitly, since 0 / 0 would make the centre tap NaN and, through
  // the sum, the whole block.
  const auto S = [](double u) { return u != 0 ? std::sin(u) / u : 1.0; };
  return S(pi * d) * S((d / 3) * pi);
}

// The body names the parameters declared by KRESIZE_AA_WORKER, so renaming one there breaks it
// here. The kind goes unused because the kernel is already fixed by K.
#define KRESIZE_AA_WORKER_BODY(K, W)                                                         \
  {                                                                                          \
    (void)kind;                                                                              \
    taps_of<K, W>(xScaleInv, yScaleInv, xOffsetInv, yOffsetInv, dstX, dstY, dstWidth,        \
                  dstHeight, srcWidth, srcHeight, pixelStride, planar, columnTaps, rowTaps,  \
                  Rx, Ry, sx, sy, columnTapIndices, rowTapIndices, columnTapWeights,         \
                  rowTapWeights);                                                            \
  }
// Followed by a body instead of a semicolon, the header's declaration macro becomes the
// definition.
KRESIZE_AA_WORKER(aa_weights_linear, float) KRESIZE_AA_WORKER_BODY(LinearKernel, float)
KRESIZE_AA_WORKER(aa_weights_cubic_lagrange, float)
KRESIZE_AA_WORKER_BODY(CubicKernel<Lagrange>, float)
KRESIZE_AA_WORKER(aa_weights_cubic_bspline, float)
KRESIZE_AA_WORKER_BODY(CubicKernel<BSpline>, float)
KRESIZE_AA_WORKER(aa_weights_cubic_catmull_rom, float)
KRESIZE_AA_WORKER_BODY(CubicKernel<CatmullRom>, float)
KRESIZE_AA_WORKER(aa_weights_cubic_bc, float) KRESIZE_AA_WORKER_BODY(CubicKernel<MitchellBC>, float)
KRESIZE_AA_WORKER(aa_weights_lanczos3, float) KRESIZE_AA_WORKER_BODY(Lanczos3Kernel, float)
KRESIZE_AA_WORKER(aa_weights_linear_64f, double) KRESIZE_AA_WORKER_BODY(LinearKernel, double)
KRESIZE_AA_WORKER(aa_weights_cubic_lagrange_64f, double)
KRESIZE_AA_WORKER_BODY(CubicKernel<Lagrange>, double)
KRESIZE_AA_WORKER(aa_weights_cubic_bspline_64f, double)
KRESIZE_AA_WORKER_BODY(CubicKernel<BSpline>, double)
KRESIZE_AA_WORKER(aa_weights_cubic_catmull_rom_64f, double)
KRESIZE_AA_WORKER_BODY(CubicKernel<CatmullRom>, double)
KRESIZE_AA_WORKER(aa_weights_cubic_bc_64f, double)
KRESIZE_AA_WORKER_BODY(CubicKernel<MitchellBC>, double)
KRESIZE_AA_WORKER(aa_weights_lanczos3_64f, double) KRESIZE_AA_WORKER_BODY(Lanczos3Kernel, double)
#undef KRESIZE_AA_WORKER_BODY

namespace {

// Declared without a general body: only the float and double specialisations below exist.
template <class W>
WorkerFn<W> worker_of(int32_t kind);
template <>
WorkerFn<float> worker_of<float>(int32_t kind) {
  switch (kind) {
    case int32_t(INTERP_LINEAR): return aa_weights_linear;
    case int32_t(INTERP_CUBIC_LAGRANGE): return aa_weights_cubic_lagrange;
    case int32_t(INTERP_CUBIC_BSPLINE): return aa_weights_cubic_bspline;
    case int32_t(INTERP_CUBIC_CATMULL_ROM): return aa_weights_cubic_catmull_rom;
    case int32_t(INTERP_CUBIC_BC): return aa_weights_cubic_bc;
    case int32_t(INTERP_LANCZOS3): return aa_weights_lanczos3;
    default: return nullptr;
  }
}
// Must list the same kinds as the float table, or a kind would work for one weight type and do
// nothing for the other.
template <>
WorkerFn<double> worker_of<double>(int32_t kind) {
  switch (kind) {
    case int32_t(INTERP_LINEAR): return aa_weights_linear_64f;
    case int32_t(INTERP_CUBIC_LAGRANGE): return aa_weights_cubic_lagrange_64f;
    case int32_t(INTERP_CUBIC_BSPLINE): return aa_weights_cubic_bspline_64f;
    case int32_t(INTERP_CUBIC_CATMULL_ROM): return aa_weights_cubic_catmull_rom_64f;
    case int32_t(INTERP_CUBIC_BC): return aa_weights_cubic_bc_64f;
    case int32_t(INTERP_LANCZOS3): return aa_weights_lanczos3_64f;
    default: return nullptr;
  }
}

}  // namespace

void aa_weights(double xScaleInv, double yScaleInv, double xOffsetInv, double yOffsetInv,
                int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth,
                int32_t srcHeight, int32_t kind, int32_t pixelStride, int32_t planar,
                int32_t columnTaps, int32_t rowTaps, double Rx, double Ry, double sx, double sy,
                int32_t* columnTapIndices, int32_t* rowTapIndices, float* columnTapWeights,
                float* rowTapWeights) {
  // For a kind without a worker nothing is written and no error is reported, so the arrays keep
  // their contents.
  if (auto worker = worker_of<float>(kind))
    worker(xScaleInv, yScaleInv, xOffsetInv, yOffsetInv, dstX, dstY, dstWidth, dstHeight,
           srcWidth, srcHeight, kind, pixelStride, planar, columnTaps, rowTaps, Rx, Ry, sx, sy,
           columnTapIndices, rowTapIndices, columnTapWeights, rowTapWeights);
}

void aa_weights_64f(double xScaleInv, double yScaleInv, double xOffsetInv, double yOffsetInv,
                    int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                    int32_t srcWidth, int32_t srcHeight, int32_t kind, int32_t pixelStride,
                    int32_t planar, int32_t columnTaps, int32_t rowTaps, double Rx, double Ry,
                    double sx, double sy, int32_t* columnTapIndices, int32_t* rowTapIndices,
                    double* columnTapWeights, double* rowTapWeights) {
  if (auto worker = worker_of<double>(kind))
    worker(xScaleInv, yScaleInv, xOffsetInv, yOffsetInv, dstX, dstY, dstWidth, dstHeight,
           srcWidth, srcHeight, kind, pixelStride, planar, columnTaps, rowTaps, Rx, Ry, sx, sy,
           columnTapIndices, rowTapIndices, columnTapWeights, rowTapWeights);
}

}  // namespace kresize
