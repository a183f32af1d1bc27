// Taps of an antialiased resize: for every destination column and row, the
// clamped source indices and normalised weights of all source pixels within
// the kernel's support, widened by the reduction ratio.
#pragma once

#include <cstdint>

namespace kresize {

// Support radius of an antialiased kind before widening: linear 1, the cubic
// kinds 2, Lanczos-3 3; 0 for kinds without antialiasing.
int32_t antialias_support(int32_t kind);

// One axis of an antialiased resize. A reduction (scaleInv >= 1) widens the
// radius by the ratio and compresses the kernel by its inverse.
struct AntialiasAxis {
  double radius;  // widened radius
  double scale;   // kernel scale
  int64_t taps;   // 2 x ceil(radius) + 1
};
AntialiasAxis antialias_axis(int32_t supportRadius, double scaleInv);

// Fills the four tap arrays, which arrive zeroed. Indices are clamped into
// the picture and multiplied by pixelStride (not for planar pictures).
// The centre of destination pixel i is (start + i + 0.5) x scaleInv +
// offsetInv in source pixel indices, with source pixel J at J: these weights
// keep that half-pixel offset against the plain resize engine's positions.
void aa_weights(double xScaleInv, double yScaleInv, double xOffsetInv, double yOffsetInv,
                int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth,
                int32_t srcHeight, int32_t kind, int32_t pixelStride, int32_t planar,
                int32_t columnTaps, int32_t rowTaps, double Rx, double Ry, double sx, double sy,
                int32_t* columnTapIndices, int32_t* rowTapIndices, float* columnTapWeights,
                float* rowTapWeights);
// The same with double weights, for 64-bit float pictures.
void aa_weights_64f(double xScaleInv, double yScaleInv, double xOffsetInv, double yOffsetInv,
                    int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                    int32_t srcWidth, int32_t srcHeight, int32_t kind, int32_t pixelStride,
                    int32_t planar, int32_t columnTaps, int32_t rowTaps, double Rx, double Ry,
                    double sx, double sy, int32_t* columnTapIndices, int32_t* rowTapIndices,
                    double* columnTapWeights, double* rowTapWeights);

// One worker per kernel and weight type; aa_weights picks the one of the kind.
#define KRESIZE_AA_WORKER(name, W)                                                              \
  void name(double xScaleInv, double yScaleInv, double xOffsetInv, double yOffsetInv,          \
            int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, \
            int32_t srcHeight, int32_t kind, int32_t pixelStride, int32_t planar,              \
            int32_t columnTaps, int32_t rowTaps, double Rx, double Ry, double sx, double sy,   \
            int32_t* columnTapIndices, int32_t* rowTapIndices, W* columnTapWeights,            \
            W* rowTapWeights)
KRESIZE_AA_WORKER(aa_weights_linear, float);
KRESIZE_AA_WORKER(aa_weights_cubic_lagrange, float);
KRESIZE_AA_WORKER(aa_weights_cubic_bspline, float);
KRESIZE_AA_WORKER(aa_weights_cubic_catmull_rom, float);
KRESIZE_AA_WORKER(aa_weights_cubic_bc, float);
KRESIZE_AA_WORKER(aa_weights_lanczos3, float);
KRESIZE_AA_WORKER(aa_weights_linear_64f, double);
KRESIZE_AA_WORKER(aa_weights_cubic_lagrange_64f, double);
KRESIZE_AA_WORKER(aa_weights_cubic_bspline_64f, double);
KRESIZE_AA_WORKER(aa_weights_cubic_catmull_rom_64f, double);
KRESIZE_AA_WORKER(aa_weights_cubic_bc_64f, double);
KRESIZE_AA_WORKER(aa_weights_lanczos3_64f, double);

// Kernel values at distance d >= 0 (exposed for tests).
double aa_kernel_lanczos3(double d);

}  // namespace kresize
