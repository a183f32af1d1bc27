// Super-sampling path of the resize engine: maps the destination window onto
// the source, chooses the integer-ratio or fractional engine of the element
// type and layout, and calls it once per picture or plane.
#pragma once

#include <cstdint>

#include "resize/resize_internal.h"

namespace kresize {

// Where one super-sampling resize reads the source and what lies outside it.
struct SuperGeometry {
  int32_t srcColumn;   // first source column read
  int32_t srcRow;      // first source row read
  int32_t srcSpan;     // source pixels read per row
  int32_t srcRows;     // source rows read
  int32_t topEdge;     // window rows above the picture
  int32_t bottomEdge;  // window rows below it
  int32_t leftEdge;    // window columns left of it
  int32_t rightEdge;   // window columns right of it
  double xFraction;    // coverage of window column 0; 0 when the window starts on its border
  double yFraction;    // the same for window row 0
  bool integral;       // the integer-ratio engine runs
  bool tooLarge;       // positions or counts beyond 2^31: no engine can run
};

// dataType: a ResizeDataType (8u, 16u, 32f, 16s). Positions are those of the resize
// set-up: the window's left border lies at source column
// dstX * xScaleInv + xOffsetInv, and each destination column spans xScaleInv
// source columns (rows alike).
SuperGeometry super_geometry(int32_t srcWidth, int32_t srcHeight, int32_t dstX, int32_t dstY,
                             int32_t dstWidth, int32_t dstHeight, double xScaleInv,
                             double yScaleInv, double xOffsetInv, double yOffsetInv,
                             int32_t dataType);

// Work-buffer bytes the engine needs from an unaligned buffer start
// (INT64_MAX for a geometry that is too large).
int64_t super_buffer_need(const SuperGeometry& geometry, int32_t pixelStride,
                          int32_t channelCount, int32_t planar);

// Whether a work buffer of the size that resize_buffer_size reports for
// these regions holds the accumulation row of the resize set up in `s`. The
// reported size follows the source region's width alone, so a strong
// reduction of a narrow region whose window reaches past the picture on both
// sides can need more.
bool super_buffer_suffices(const ResizeSetup& s, int32_t srcWidth, int32_t srcHeight,
                           ResizeRect srcRoi, ResizeRect dstRoi, int32_t pixelStride,
                           int32_t channelCount, int32_t dataType);

// Runs the engine. Steps are in bytes; pSrc is the source picture and pDst
// the destination window origin (dstX, dstY); for planar pictures each points
// to an array of four plane pointers, of which the first three (four with
// channelCount 4) are resized. pBuffer must hold super_buffer_need bytes.
void resize_super(const void* pSrc, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                  void* pDst, int32_t dstStep, int32_t dstX, int32_t dstY, int32_t dstWidth,
                  int32_t dstHeight, double xScaleInv, double yScaleInv, double xOffsetInv,
                  double yOffsetInv, double areaFactor, void* pBuffer, int32_t pixelStride,
                  int32_t channelCount, int32_t dataType, int32_t planar);

}  // namespace kresize
