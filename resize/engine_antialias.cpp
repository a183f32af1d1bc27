// resize_antialias_engine: sizes the support, carves the taps and the work
// rows from the caller's buffer, builds the taps and runs the pass of the
// element type and layout.
#include <algorithm>

#include "resize/antialias_engine.h"
#include "resize/antialias_passes.h"
#include "resize/antialias_weights.h"
#include "resize/resize_internal.h"
#include "resize/utilities.h"

namespace kresize {
namespace {

// Resizes one destination window with antialiasing, using only the caller's buffer for its working
// memory. Control goes from the data type switch in resize_antialias_engine to run, which asks
// antialias_carving for a layout before it touches the buffer and returns STATUS_BAD_SIZE when
// there is none. The tap arrays must be cleared and then built before a pass starts, because the
// passes take their indices and weights from them. Planar pictures reuse the same taps and work
// rows for one plane after the other.
constexpr int64_t align16(int64_t v) { return (v + 15) & ~int64_t(15); }

// Fills and runs one element type. W is the weight and work type.
template <class T, class W>
struct AntialiasRun {
  // An 8-byte W is cleared with an integer fill, which works because a double with no bits set is
  // 0.0.
  static int32_t fill_zero(W* p, int64_t count) {
    if constexpr (sizeof(W) == 8) return fill_64bit(0, p, int32_t(count));
    else return fill_32bit_float(0.0f, p, int32_t(count));
  }

  // Only declared here: the macro below supplies one full specialization per supported pair, so
  // using run with another pair of types fails at link time.
  static void pass(const T* src, T* dst, int32_t srcStep, int32_t dstStep, int32_t dstWidth,
                   int32_t dstHeight, int32_t srcHeight, int32_t pixelStride,
                   int32_t channelCount, int32_t columnTaps, int32_t rowTaps,
                   const int32_t* columnIdx, const int32_t* rowIdx, const W* columnW,
                   const W* rowW, const AntialiasWork<W>& work);
};

// sfx is pasted into the pass names, so 8u selects resize_aa_8u_c1, _c3 or _c4. A channel count
// other than 1 or 3 takes the four-channel pass. Only the three-channel pass is handed
// pixelStride, the distance between pixels in elements, which can differ from the channel count.
#define KRESIZE_AA_RUN(T, W, sfx)                                                             \
  template <>                                                                                 \
  void AntialiasRun<T, W>::pass(const T* src, T* dst, int32_t srcStep, int32_t dstStep,        \
                                int32_t dstWidth, int32_t dstHeight, int32_t srcHeight,       \
                                int32_t pixelStride, int32_t channelCount,                    \
                                int32_t columnTaps, int32_t rowTaps,                          \
                                const int32_t* columnIdx, const int32_t* rowIdx,              \
                                const W* columnW, const W* rowW,                              \
                                const AntialiasWork<W>& work) {                               \
    if (channelCount == 1)                                                                    \
      resize_aa_##sfx##_c1(src, dst, srcStep, dstStep, dstWidth, dstHeight, srcHeight,         \
                           columnTaps, rowTaps, columnIdx, rowIdx, columnW, rowW, work);      \
    else if (channelCount == 3)                                                               \
      resize_aa_##sfx##_c3(src, dst, srcStep, dstStep, dstWidth, dstHeight, srcHeight,         \
                           pixelStride, columnTaps, rowTaps, columnIdx, rowIdx, columnW,      \
                           rowW, work);                                                       \
    else                                                                                      \
      resize_aa_##sfx##_c4(src, dst, srcStep, dstStep, dstWidth, dstHeight, srcHeight,         \
                           columnTaps, rowTaps, columnIdx, rowIdx, columnW, rowW, work);      \
  }
// These five pairs match the cases of the switch in resize_antialias_engine; a new data type needs
// a line in both places. They stand before run because a specialization must be declared before
// the first use that would instantiate it.
KRESIZE_AA_RUN(uint8_t, float, 8u)
KRESIZE_AA_RUN(uint16_t, float, 16u)
KRESIZE_AA_RUN(int16_t, float, 16s)
KRESIZE_AA_RUN(float, float, 32f)
KRESIZE_AA_RUN(double, double, 64f)
#undef KRESIZE_AA_RUN

template <class T, class W>
int32_t run(const void* pSrc, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, void* pDst,
            int32_t dstStep, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
            double xScaleInv, double yScaleInv, double xOffsetInv, double yOffsetInv,
            int32_t kind, void* pBuffer, int64_t bufferSize, int32_t pixelStride,
            int32_t channelCount, int32_t planar) {
  // 1. Support, kernel scale and taps per axis.
  const int32_t support = antialias_support(kind);
  // The tap counts stay 64-bit until the carving has compared them with the buffer size; they are
  // narrowed only after that.
  const AntialiasAxis x = antialias_axis(support, xScaleInv);
  const AntialiasAxis y = antialias_axis(support, yScaleInv);

  // 2. Carving; a window whose taps exceed the buffer is refused.
  const int32_t valuesPerPixel = planar ? 1 : pixelStride;
  // Receives byte offsets from the aligned base, not pointers, so the layout can be worked out and
  // refused without touching the buffer.
  AntialiasCarving plan;
  if (!antialias_carving(dstWidth, dstHeight, srcHeight, x.taps, y.taps, valuesPerPixel,
                         int32_t(sizeof(W)), bufferSize, &plan))
    return STATUS_BAD_SIZE;
  const int32_t columnTaps = int32_t(x.taps), rowTaps = int32_t(y.taps);
  // Moves the start up by 0 to 15 bytes, the amount antialias_carving has already deducted from
  // the size. The offsets in the plan are multiples of 16, so each block begins on a 16-byte
  // boundary.
  uint8_t* base = align_up<16>(static_cast<uint8_t*>(pBuffer));
  auto* columnIdx = reinterpret_cast<int32_t*>(base + plan.columnTapIndices);
  auto* rowIdx = reinterpret_cast<int32_t*>(base + plan.rowTapIndices);
  auto* columnW = reinterpret_cast<W*>(base + plan.columnTapWeights);
  auto* rowW = reinterpret_cast<W*>(base + plan.rowTapWeights);
  // The work rows form a ring that may be shorter than the taps of one destination row. heldRows
  // has one entry per ring row and tells which source row it holds.
  AntialiasWork<W> work{reinterpret_cast<W*>(base + plan.workRows), plan.workRowCount,
                        reinterpret_cast<int32_t*>(base + plan.heldRows),
                        reinterpret_cast<W*>(base + plan.accumulation)};

  // 3. Zeroed taps and accumulation row; no work row holds a source row yet.
  const int64_t columnEntries = int64_t(dstWidth) * columnTaps;
  const int64_t rowEntries = int64_t(dstHeight) * rowTaps;
  // The fills are chained: after the first one that fails the others are skipped, and its status
  // is returned before a tap is built or a destination pixel written.
  int32_t status = fill_32bit_int(0, columnIdx, int32_t(columnEntries));
  if (status == STATUS_OK) status = fill_32bit_int(0, rowIdx, int32_t(rowEntries));
  if (status == STATUS_OK) status = AntialiasRun<T, W>::fill_zero(columnW, columnEntries);
  if (status == STATUS_OK) status = AntialiasRun<T, W>::fill_zero(rowW, rowEntries);
  if (status == STATUS_OK)
    status = AntialiasRun<T, W>::fill_zero(work.accumulation, int64_t(dstWidth) * valuesPerPixel);
  // No source row has the number -1, so each ring row counts as empty when the pass begins.
  if (status == STATUS_OK) status = fill_32bit_int(-1, work.heldRows, work.rowCount);
  if (status != STATUS_OK) return status;

  // 4. Taps.
  if constexpr (sizeof(W) == 8)
    aa_weights_64f(xScaleInv, yScaleInv, xOffsetInv, yOffsetInv, dstX, dstY, dstWidth, dstHeight,
                   srcWidth, srcHeight, kind, pixelStride, planar, columnTaps, rowTaps, x.radius,
                   y.radius, x.scale, y.scale, columnIdx, rowIdx, columnW, rowW);
  else
    aa_weights(xScaleInv, yScaleInv, xOffsetInv, yOffsetInv, dstX, dstY, dstWidth, dstHeight,
               srcWidth, srcHeight, kind, pixelStride, planar, columnTaps, rowTaps, x.radius,
               y.radius, x.scale, y.scale, columnIdx, rowIdx, columnW, rowW);

  // 5. Steps in elements.
  const int32_t srcStepE = srcStep / int32_t(sizeof(T));
  // The typed pointers advance in elements, so the byte steps are divided by the element size:
  // 1280 bytes are 320 floats or 640 16-bit values.
  const int32_t dstStepE = dstStep / int32_t(sizeof(T));

  // 6. One pass per picture, or per plane (the work rows are reused).
  const ptrdiff_t windowOffset = ptrdiff_t(dstY) * dstStepE;
  if (!planar) {
    // Only the destination pointer is moved to the window. The source pointer stays at the
    // picture's origin, since dstX and dstY already went into the taps.
    T* dst = static_cast<T*>(pDst) + windowOffset + ptrdiff_t(dstX) * pixelStride;
    AntialiasRun<T, W>::pass(static_cast<const T*>(pSrc), dst, srcStepE, dstStepE, dstWidth,
                             dstHeight, srcHeight, pixelStride, channelCount, columnTaps,
                             rowTaps, columnIdx, rowIdx, columnW, rowW, work);
    return STATUS_OK;
  }
  // A channel count other than 4 means three planes here, the same rule as EngineCall::planes.
  const int32_t planes = channelCount == 4 ? 4 : 3;
  for (int32_t p = 0; p < planes; ++p) {
    // For planar pictures pSrc and pDst point to arrays of plane pointers, not to pixels.
    const T* src = static_cast<const T* const*>(pSrc)[p];
    T* dst = static_cast<T* const*>(pDst)[p] + windowOffset + dstX;
    // The next plane has the same row numbers but other pixels. Without this reset the ring rows
    // left by the previous plane would pass for rows of this one. The first plane relies on the
    // fill in step 3.
    if (p > 0) fill_32bit_int(-1, work.heldRows, work.rowCount);
    // Each plane is a one-channel picture, hence a pixel stride and a channel count of 1.
    AntialiasRun<T, W>::pass(src, dst, srcStepE, dstStepE, dstWidth, dstHeight, srcHeight, 1, 1,
                             columnTaps, rowTaps, columnIdx, rowIdx, columnW, rowW, work);
  }
  return STATUS_OK;
}

}  // namespace

// Lays the blocks out one after the other and gives the space left over to the ring rows. On false
// the fields of c may be partly set and must not be used. Example: a 10x10 window, 4 taps per
// axis, 4 floats per pixel and a tall source put the blocks at 0, 160, 320, 480 and 640, with
// heldRows at 800.
bool antialias_carving(int32_t dstWidth, int32_t dstHeight, int32_t srcHeight, int64_t columnTaps,
                       int64_t rowTaps, int32_t valuesPerPixel, int32_t valueBytes,
                       int64_t bufferSize, AntialiasCarving* c) {
  // The start is aligned up by at most 15 bytes.
  const int64_t available = bufferSize - 15;
  // Tap counts beyond the buffer cannot fit (and would overflow below).
  if (available <= 0 || columnTaps > available || rowTaps > available) return false;
  const int64_t columnEntries = int64_t(dstWidth) * columnTaps;
  const int64_t rowEntries = int64_t(dstHeight) * rowTaps;
  // Bytes of one row of the window, the size of the accumulation row and of each ring row.
  const int64_t rowBytes = int64_t(dstWidth) * valuesPerPixel * valueBytes;
  c->columnTapIndices = 0;
  c->rowTapIndices = align16(c->columnTapIndices + 4 * columnEntries);
  c->columnTapWeights = align16(c->rowTapIndices + 4 * rowEntries);
  c->rowTapWeights = align16(c->columnTapWeights + valueBytes * columnEntries);
  c->accumulation = align16(c->rowTapWeights + valueBytes * rowEntries);
  c->heldRows = align16(c->accumulation + rowBytes);
  // Ring rows: no more than one destination row can span, as many as fit.
  const int64_t spanned = std::min<int64_t>(rowTaps, srcHeight);
  // End of the layout with n ring rows: their n row numbers of 4 bytes each, padding to 16, then
  // the rows themselves without gaps.
  const auto end_with = [&](int64_t n) { return align16(c->heldRows + 4 * n) + n * rowBytes; };
  const int64_t room = available - c->heldRows - 16;
  // Each ring row costs its pixels plus one 4-byte entry, and the 16 bytes taken off room cover
  // the padding between the two. In the example above a buffer of 1200 bytes leaves 1185 - 800 -
  // 16 = 369, and 369 / 164 gives 2 rows instead of the 4 spanned.
  int64_t rows = room > 0 ? std::min(spanned, room / (rowBytes + 4)) : 0;
  while (rows > 0 && end_with(rows) > available) --rows;
  // One ring row is the minimum; fewer rows than the taps span are accepted.
  if (rows < 1) return false;
  c->workRowCount = int32_t(rows);
  c->workRows = align16(c->heldRows + 4 * rows);
  return true;
}

int32_t resize_antialias_engine(const void* pSrc, int32_t srcWidth, int32_t srcHeight,
                                int32_t srcStep, void* pDst, int32_t dstStep, int32_t dstX,
                                int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                                double xScaleInv, double yScaleInv, double xOffsetInv,
                                double yOffsetInv, int32_t kind, void* pBuffer,
                                int64_t bufferSize, int32_t pixelStride, int32_t channelCount,
                                int32_t dataType, int32_t planar) {
#define KRESIZE_AA_ARGS                                                                        \
  pSrc, srcWidth, srcHeight, srcStep, pDst, dstStep, dstX, dstY, dstWidth, dstHeight,         \
      xScaleInv, yScaleInv, xOffsetInv, yOffsetInv, kind, pBuffer, bufferSize, pixelStride,   \
      channelCount, planar
  // Only DATA_64F computes in double; the other types listed use float weights and work rows.
  switch (dataType) {
    case DATA_8U: return run<uint8_t, float>(KRESIZE_AA_ARGS);
    case DATA_16U: return run<uint16_t, float>(KRESIZE_AA_ARGS);
    case DATA_32F: return run<float, float>(KRESIZE_AA_ARGS);
    case DATA_16S: return run<int16_t, float>(KRESIZE_AA_ARGS);
    case DATA_64F: return run<double, double>(KRESIZE_AA_ARGS);
    default: return STATUS_OK;
  }
#undef KRESIZE_AA_ARGS
}

}  // namespace kresize
