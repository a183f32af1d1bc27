// The antialiased resize: a direct separable filter whose support widens
// with the reduction ratio. resize_8u_c4 hands every antialiased linear,
// cubic and Lanczos request to it in place of resize_engine.
#pragma once

#include <cstdint>

namespace kresize {

// Where the pieces of an antialiased resize lie, as byte offsets from the
// 16-byte aligned start of the work buffer, each piece on a 16-byte
// boundary: the four tap arrays, the accumulation row, the slot table and
// the ring of work rows (as many rows as fit, at most the rows one
// destination row can span).
struct AntialiasCarving {
  int64_t columnTapIndices, rowTapIndices, columnTapWeights, rowTapWeights;
  int64_t accumulation, heldRows, workRows;
  int32_t workRowCount;
};

// Plans the carving for a buffer of bufferSize bytes at any alignment;
// false when the taps and one work row do not fit.
bool antialias_carving(int32_t dstWidth, int32_t dstHeight, int32_t srcHeight, int64_t columnTaps,
                       int64_t rowTaps, int32_t valuesPerPixel, int32_t valueBytes,
                       int64_t bufferSize, AntialiasCarving* carving);

// Runs the antialiased resize of the window (dstX, dstY, dstWidth,
// dstHeight). Steps in bytes; for planar pictures pSrc and pDst are arrays
// of four plane pointers. bufferSize is the size of pBuffer (the entry
// passes what the size query reports for the call's regions). STATUS_OK, a
// failing fill's status, or STATUS_BAD_SIZE (nothing written) when the
// taps of this window and one work row do not fit into bufferSize bytes.
int32_t resize_antialias_engine(const void* pSrc, int32_t srcWidth, int32_t srcHeight,
                                int32_t srcStep, void* pDst, int32_t dstStep, int32_t dstX,
                                int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                                double xScaleInv, double yScaleInv, double xOffsetInv,
                                double yOffsetInv, int32_t kind, void* pBuffer,
                                int64_t bufferSize, int32_t pixelStride, int32_t channelCount,
                                int32_t dataType, int32_t planar);

}  // namespace kresize
