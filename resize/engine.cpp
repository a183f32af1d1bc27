// resize_engine: maps the destination window onto the source, lets the kind's
// border engine write the edge pixels and one kernel_table kernel the interior.
// Each family has its own engine (engine_<family>.cpp) over the same
// EngineCall and ResampleMaps.
#include "resize/engine_call.h"
#include "resize/resize_internal.h"
#include "resize/super/super_dispatch.h"

namespace kresize {
namespace {

int32_t element_shift(int32_t dataType) {
  return dataType == DATA_32F ? 2 : dataType == DATA_8U ? 0 : 1;
}

}  // namespace

int32_t resize_engine(const void* pSrc, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                      void* pDst, int32_t dstStep, int32_t dstX, int32_t dstY, int32_t dstWidth,
                      int32_t dstHeight, double xScaleInv, double yScaleInv, double xOffsetInv,
                      double yOffsetInv, double areaFactor, int32_t kind, void* pBuffer,
                      int32_t pixelStride, int32_t channelCount, int32_t dataType,
                      int32_t planar) {
  const int32_t shift = element_shift(dataType);
  const int32_t e = 1 << shift;
  // Window origin: for planar pictures the same byte offset on every plane.
  void* planeOrigins[4] = {};
  void* dst;
  if (planar) {
    const ptrdiff_t offset = ptrdiff_t(dstY) * dstStep + ptrdiff_t(dstX) * e;
    for (int p = 0; p < (channelCount == 4 ? 4 : 3); ++p)
      planeOrigins[p] = static_cast<uint8_t*>(static_cast<void**>(pDst)[p]) + offset;
    dst = planeOrigins;
  } else {
    dst = static_cast<uint8_t*>(pDst) + ptrdiff_t(dstY) * dstStep + ptrdiff_t(dstX) * pixelStride * e;
  }

  // Super-sampling works on byte steps and goes to its own engines.
  if (kind == int32_t(INTERP_SUPER)) {
    resize_super(pSrc, srcWidth, srcHeight, srcStep, dst, dstStep, dstX, dstY, dstWidth, dstHeight,
                 xScaleInv, yScaleInv, xOffsetInv, yOffsetInv, areaFactor, pBuffer, pixelStride,
                 channelCount, dataType, planar);
    return STATUS_OK;
  }

  EngineCall c{pSrc, dst, srcWidth, srcHeight, srcStep >> shift, dstStep >> shift,
               dstX, dstY, dstWidth, dstHeight, xScaleInv, yScaleInv, xOffsetInv, yOffsetInv,
               nullptr, pixelStride, channelCount, dataType, e, planar != 0};
  c.buffer = carve<uint8_t>(pBuffer, 16);
  ResampleMaps maps{};
  maps.columnIndices = reinterpret_cast<int32_t*>(c.buffer);
  maps.rowOffsets = carve<int32_t>(maps.columnIndices + dstWidth, 16);

  switch (kind) {
    case int32_t(INTERP_NEAREST):
      engine_nearest(c, maps);
      break;
    case int32_t(INTERP_LINEAR):
      engine_linear(c, maps);
      break;
    case int32_t(INTERP_CUBIC_LAGRANGE):
    case int32_t(INTERP_CUBIC_BSPLINE):
    case int32_t(INTERP_CUBIC_CATMULL_ROM):
    case int32_t(INTERP_CUBIC_BC):
      engine_cubic(c, maps, kind);
      break;
    case int32_t(INTERP_LANCZOS3):
      engine_lanczos(c, maps);
      break;
    // Further families plug in here with their own
    // engine_<family> over the same EngineCall and ResampleMaps.
    default:
      break;
  }
  return STATUS_OK;
}

}  // namespace kresize
