// Internal interface of the resize library: the per-call window, the
// element types, the engine and the baseline builds behind the dispatchers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resize/cpu_level.h"
#include "resize/resize.h"

namespace kresize {

// Element type code of the engines.
enum ResizeDataType : int32_t {
  DATA_8U = 0,
  DATA_16U = 1,
  DATA_32F = 2,
  DATA_16S = 3,
  DATA_64F = 4,  // antialiasing engine only
};

// Window and mapping of one resize, filled by resize_check_roi.
struct ResizeSetup {
  int32_t dstX;
  int32_t dstY;
  int32_t dstWidth;
  int32_t dstHeight;
  double xScaleInv;
  double yScaleInv;
  double xOffsetInv;
  double yOffsetInv;
  double areaFactor;
  double windowLeft;
  double windowRight;
  double windowTop;
  double windowBottom;
  int32_t kind;
  int32_t edgeBlend;
  int32_t edgeCoverage;
  int32_t antialias;
};

// Rounds a pointer up to a multiple of n bytes (n a power of two).
template <size_t N, class P>
inline P* align_up(P* p) {
  return reinterpret_cast<P*>((reinterpret_cast<uintptr_t>(p) + (N - 1)) & ~uintptr_t(N - 1));
}
// Same for sizes: an add and a mask.
template <int32_t N>
constexpr int32_t align_size(int32_t v) {
  return (v + (N - 1)) & ~(N - 1);
}

// ---- front end ------------------------------------------------------------------
int32_t resize_check_roi(const uint8_t* pSrc, int32_t srcWidth, int32_t srcHeight, ResizeRect srcRoi,
                         const uint8_t* pDst, ResizeRect dstRoi, double xFactor, double yFactor,
                         double xShift, double yShift, uint32_t interpolation, const uint8_t* pBuffer,
                         ResizeSetup* setup);

// Baseline builds of the public entry points.
int32_t resize_8u_c4(const uint8_t* pSrc, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                     ResizeRect srcRoi, uint8_t* pDst, int32_t dstStep, ResizeRect dstRoi,
                     double xFactor, double yFactor, double xShift, double yShift,
                     uint32_t interpolation, uint8_t* pBuffer);
int32_t resize_buffer_size(ResizeRect srcRoi, ResizeRect dstRoi, int32_t channelCount,
                           uint32_t interpolation, int32_t* size);
int32_t byte_copy(const void* src, void* dst, int32_t length);

// The dispatch tables of the public entry points (cpu_level.h).
using Resize8uC4Fn = decltype(&resize_8u_c4);
using ResizeBufferSizeFn = decltype(&resize_buffer_size);
using ByteCopyFn = decltype(&byte_copy);
extern const LevelTable<Resize8uC4Fn> resize_8u_c4_dispatch_table;
extern const LevelTable<ResizeBufferSizeFn> resize_buffer_size_dispatch_table;
extern const LevelTable<ByteCopyFn> byte_copy_dispatch_table;

// ---- engine ---------------------------------------------------------------------
// Maps the window onto the source, runs the border engine and the interior row
// kernel of the kind (or the super-sampling engine). Steps are in bytes; for
// planar pictures pSrc and pDst point to arrays of four plane pointers.
int32_t resize_engine(const void* pSrc, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                      void* pDst, int32_t dstStep, int32_t dstX, int32_t dstY, int32_t dstWidth,
                      int32_t dstHeight, double xScaleInv, double yScaleInv, double xOffsetInv,
                      double yOffsetInv, double areaFactor, int32_t kind, void* pBuffer,
                      int32_t pixelStride, int32_t channelCount, int32_t dataType, int32_t planar);

// ---- edge passes (RESIZE_EDGE_BLEND / RESIZE_EDGE_COVERAGE) ----------------------
// windowOrigin is the window's first pixel; the four doubles are the window's
// unrounded edges. They write the one-pixel frame around the window.
void edge_blend_pass(uint8_t* windowOrigin, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                     double windowLeft, double windowRight, double windowTop, double windowBottom);
void edge_coverage_pass(uint8_t* windowOrigin, int32_t dstStep, int32_t dstWidth,
                        int32_t dstHeight, double windowLeft, double windowRight, double windowTop,
                        double windowBottom);

}  // namespace kresize
