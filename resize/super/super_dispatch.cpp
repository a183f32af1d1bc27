/*
 * Places a destination window on the source picture and runs the super-sampling engine that fits
 * it. super_geometry does the placing: it turns scale and offset into a first source pixel, a
 * readable span and counts of window entries outside the picture, and decides between the
 * integer-ratio and fractional engines. Both super_buffer_suffices and resize_super derive their
 * geometry from it, so the size check and the run agree on the row length. resize_super then
 * aligns the work buffer and calls run_engine once per picture or plane, which picks the function
 * by element type and channel count. Nothing is kept between calls, and resize_super does not
 * check the buffer size itself.
 */
#include "resize/super/super_dispatch.h"

#include <algorithm>
#include <cmath>

#include "resize/super/super.h"
#include "resize/super/super_element.h"
#include "resize/super/super_walk.h"

namespace kresize {
namespace {

using super::kCoverageEpsilon;

// Start of the window on one axis: the source index of window entry 0 and
// the part of that entry inside the window (0: the window starts on its
// border). A start within 1e-7 below a border counts as that border, so a
// dropped sliver never shifts the window by a whole pixel; this also holds
// for starts left of or above the picture.
struct AxisStart {
  // Negative when the window starts left of or above the picture; super_geometry turns that into
  // edge counts.
  int64_t index;
  double fraction;
};

// For s0 = 2.25 the index is 2 and the fraction 0.75; for s0 = -0.25 they are -1 and 0.25, since
// floor rounds downwards for negative starts too.
AxisStart axis_start(double s0) {
  AxisStart a;
  // The small nudge lets a start a rounding error below a border floor to that border.
  a.index = int64_t(std::floor(s0 + 1e-10));
  const double coverage = 1 - s0 + a.index;
  // A start on a border has coverage 1, which becomes fraction 0, meaning no partial entry. After
  // the nudge coverage can slightly exceed 1, leaving a tiny positive fraction, which is why
  // super_geometry compares fractions with the epsilon and not with 0.
  a.fraction = coverage - std::trunc(coverage);
  // Here the start lies just below the next border: the sliver is dropped and the window begins at
  // the following entry.
  if (coverage <= kCoverageEpsilon) {
    a.index += 1;
    a.fraction = 0;
  }
  return a;
}

// The tolerance is one-sided: a ratio slightly above 3 counts as whole and is later floored to 3,
// while one slightly below 3 has a fraction near 1 and goes to the fractional engine.
bool whole_ratio(double r) { return r - std::trunc(r) <= kCoverageEpsilon; }

// For 8-bit elements the limit is 4294967295 / 255 = 16843009 source pixels per block; for floats
// it is the int64 maximum, so block size never rules out the integer-ratio engine there.
int64_t exact_block_limit(int32_t dataType) {
  switch (dataType) {
    case DATA_8U: return super::max_exact_block<uint8_t>();
    case DATA_16U: return super::max_exact_block<uint16_t>();
    case DATA_16S: return super::max_exact_block<int16_t>();
    default: return super::max_exact_block<float>();
  }
}

int32_t element_size(int32_t dataType) {
  return dataType == DATA_8U ? 1 : dataType == DATA_32F ? 4 : 2;
}

// Positions and counts that keep every window index inside int32.
bool axis_in_range(double start, double ratio, int32_t count) {
  constexpr double limit = 2147483647.0;
  // The 2 leaves room for partly covered entries at both ends. A NaN start or ratio fails the
  // comparisons and so counts as out of range.
  return std::fabs(start) < limit && ratio * count + std::fabs(start) + 2 < limit;
}

// Values per accumulation entry (and elements per pixel read) of the layout.
int32_t layout_stride(int32_t pixelStride, int32_t channelCount, int32_t planar) {
  // A plane holds one channel whatever channelCount says, so this test comes first. Three channels
  // in four-element pixels keep a stride of 4, and the engine steps over the fourth element.
  if (planar || channelCount == 1) return 1;
  if (channelCount == 4) return 4;
  return pixelStride == 4 ? 4 : 3;
}

// Declared without a body, so an element type that has no specialization below fails to compile.
template <class T>
struct Engines;
#define KRESIZE_ENGINES(type, T)                                                  \
  template <>                                                                     \
  struct Engines<T> {                                                             \
    static constexpr auto c4 = resize_super_##type##_c4;                          \
    static constexpr auto c3 = resize_super_##type##_c3;                          \
    static constexpr auto c1 = resize_super_##type##_c1;                          \
    static constexpr auto c4_int = resize_super_##type##_c4_int;                  \
    static constexpr auto c3_int = resize_super_##type##_c3_int;                  \
    static constexpr auto c1_int = resize_super_##type##_c1_int;                  \
  };
KRESIZE_ENGINES(8u, uint8_t)
KRESIZE_ENGINES(16u, uint16_t)
KRESIZE_ENGINES(16s, int16_t)
KRESIZE_ENGINES(32f, float)
#undef KRESIZE_ENGINES

// One call of the engine of the layout (stride: 4, 3 or 4 with three
// channels, 1 for one channel or a plane).
template <class T>
void run_engine(const SuperGeometry& g, const void* src, void* dst, int32_t srcStep,
                int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xRatio,
                double yRatio, double areaFactor, int32_t channels, int32_t stride,
                void* buffer) {
  using E = Engines<T>;
  // The values are matched by position, so their order must follow that of SuperArgs.
  const SuperArgs<T> a{static_cast<const T*>(src), static_cast<T*>(dst), srcStep, dstStep,
                       g.srcSpan, dstWidth, dstHeight, g.topEdge, g.bottomEdge, g.leftEdge,
                       g.rightEdge, g.xFraction, g.yFraction, xRatio, yRatio, areaFactor,
                       stride, buffer};
  if (g.integral)
    (channels == 4 ? E::c4_int : channels == 3 ? E::c3_int : E::c1_int)(a);
  else
    (channels == 4 ? E::c4 : channels == 3 ? E::c3 : E::c1)(a);
}

}  // namespace

SuperGeometry super_geometry(int32_t srcWidth, int32_t srcHeight, int32_t dstX, int32_t dstY,
                             int32_t dstWidth, int32_t dstHeight, double xScaleInv,
                             double yScaleInv, double xOffsetInv, double yOffsetInv,
                             int32_t dataType) {
  const double sx0 = dstX * xScaleInv + xOffsetInv, sy0 = dstY * yScaleInv + yOffsetInv;
  SuperGeometry g{};
  // This must precede the conversions to integer below, which are undefined for values out of
  // range. The early return leaves the other fields zero, so callers have to test tooLarge first.
  if (!axis_in_range(sx0, xScaleInv, dstWidth) || !axis_in_range(sy0, yScaleInv, dstHeight)) {
    g.tooLarge = true;
    return g;
  }
  const AxisStart x = axis_start(sx0);
  const AxisStart y = axis_start(sy0);
  g.xFraction = x.fraction;
  g.yFraction = y.fraction;
  // Blocks whose 32-bit sums could wrap go to the float engine.
  g.integral = whole_ratio(xScaleInv) && whole_ratio(yScaleInv) && x.fraction <= kCoverageEpsilon &&
               y.fraction <= kCoverageEpsilon &&
               std::floor(xScaleInv) * std::floor(yScaleInv) <= double(exact_block_limit(dataType));

  // Window entries that the chosen engine actually takes; edge counts from
  // any other estimate would make it repeat a picture row in place of the
  // last one, or read past it.
  int64_t columns, rows;
  if (g.integral) {
    columns = int64_t(dstWidth) * int64_t(std::floor(xScaleInv));
    rows = int64_t(dstHeight) * int64_t(std::floor(yScaleInv));
  } else {
    // resize_fractional calls the same function for its row count and finds the last picture row
    // by subtracting both edge counts from it, so the two results must match.
    columns = super::area_walk_extent(x.fraction, xScaleInv, dstWidth);
    rows = super::area_walk_extent(y.fraction, yScaleInv, dstHeight);
  }
  // Ends are exclusive. With index -2, 12 columns and a picture 8 wide, xEnd is 10, both side
  // edges are 2, srcColumn is 0 and srcSpan is 8; edges and span add up to the 12 columns again.
  const int64_t xEnd = x.index + columns, yEnd = y.index + rows;
  g.leftEdge = int32_t(std::max<int64_t>(-x.index, 0));
  g.topEdge = int32_t(std::max<int64_t>(-y.index, 0));
  g.rightEdge = int32_t(std::max<int64_t>(xEnd - srcWidth, 0));
  g.bottomEdge = int32_t(std::max<int64_t>(yEnd - srcHeight, 0));
  g.srcColumn = int32_t(std::max<int64_t>(x.index, 0));
  g.srcRow = int32_t(std::max<int64_t>(y.index, 0));
  // Zero or negative when the window misses the picture: index 10 with width 8 gives -2.
  // resize_super tests for this before it forms any source pointer.
  g.srcSpan = int32_t(std::min<int64_t>(xEnd, srcWidth) - g.srcColumn);
  g.srcRows = int32_t(std::min<int64_t>(yEnd, srcHeight) - g.srcRow);
  return g;
}

int64_t super_buffer_need(const SuperGeometry& g, int32_t pixelStride, int32_t channelCount,
                          int32_t planar) {
  // Larger than any int32 size, so the comparison in super_buffer_suffices fails for such a
  // geometry.
  if (g.tooLarge) return INT64_MAX;
  const int64_t entries = int64_t(g.leftEdge) + g.srcSpan + g.rightEdge;
  // Accumulated values take 4 bytes in either engine, float or 32-bit integer. The 15 covers what
  // resize_super may skip to align the start: 12 entries at stride 4 need 192 + 15 = 207 bytes.
  return entries * layout_stride(pixelStride, channelCount, planar) * 4 + 15;
}

bool super_buffer_suffices(const ResizeSetup& s, int32_t srcWidth, int32_t srcHeight,
                           ResizeRect srcRoi, ResizeRect dstRoi, int32_t pixelStride,
                           int32_t channelCount, int32_t dataType) {
  int32_t reported = 0;
  if (resize_buffer_size(srcRoi, dstRoi, channelCount, INTERP_SUPER, &reported) < 0) return false;
  const SuperGeometry g =
      super_geometry(srcWidth, srcHeight, s.dstX, s.dstY, s.dstWidth, s.dstHeight, s.xScaleInv,
                     s.yScaleInv, s.xOffsetInv, s.yOffsetInv, dataType);
  // Passing planar as 0 gives the larger need, because a plane has stride 1; a yes therefore holds
  // for planar pictures of the same set-up too.
  return super_buffer_need(g, pixelStride, channelCount, 0) <= reported;
}

void resize_super(const void* pSrc, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                  void* pDst, int32_t dstStep, int32_t dstX, int32_t dstY, int32_t dstWidth,
                  int32_t dstHeight, double xScaleInv, double yScaleInv, double xOffsetInv,
                  double yOffsetInv, double areaFactor, void* pBuffer, int32_t pixelStride,
                  int32_t channelCount, int32_t dataType, int32_t planar) {
  const SuperGeometry g = super_geometry(srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight,
                                         xScaleInv, yScaleInv, xOffsetInv, yOffsetInv, dataType);
  if (g.tooLarge || g.srcSpan < 1 || g.srcRows < 1) return;  // no picture pixel under the window
  const int32_t e = element_size(dataType);
  const int32_t stride = layout_stride(pixelStride, channelCount, planar);
  const int32_t channels = (planar || channelCount == 1) ? 1 : channelCount == 4 ? 4 : 3;
  // Computed in 64 bits, as row times step can exceed int32. The destination gets no such offset,
  // because pDst already points at the window origin.
  const int64_t srcOffset = int64_t(g.srcRow) * srcStep + int64_t(g.srcColumn) * e * stride;
  // Rounds up to a multiple of 16: an address ending in 0x09 moves to one ending in 0x10, and an
  // aligned one stays.
  void* buffer = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(pBuffer) + 15) & ~uintptr_t(15));

  const int32_t planes = planar ? (channelCount == 4 ? 4 : 3) : 1;
  // The planes run one after another, so they can share one accumulation buffer; the geometry and
  // source offset are the same for each.
  for (int32_t p = 0; p < planes; ++p) {
    const uint8_t* src = planar ? static_cast<const uint8_t* const*>(pSrc)[p]
                                : static_cast<const uint8_t*>(pSrc);
    uint8_t* dst = planar ? static_cast<uint8_t* const*>(pDst)[p] : static_cast<uint8_t*>(pDst);
    src += srcOffset;
    switch (dataType) {
      case DATA_8U:
        run_engine<uint8_t>(g, src, dst, srcStep, dstStep, dstWidth, dstHeight, xScaleInv,
                            yScaleInv, areaFactor, channels, stride, buffer);
        break;
      case DATA_16U:
        run_engine<uint16_t>(g, src, dst, srcStep, dstStep, dstWidth, dstHeight, xScaleInv,
                             yScaleInv, areaFactor, channels, stride, buffer);
        break;
      case DATA_32F:
        run_engine<float>(g, src, dst, srcStep, dstStep, dstWidth, dstHeight, xScaleInv,
                          yScaleInv, areaFactor, channels, stride, buffer);
        break;
      case DATA_16S:
        run_engine<int16_t>(g, src, dst, srcStep, dstStep, dstWidth, dstHeight, xScaleInv,
                            yScaleInv, areaFactor, channels, stride, buffer);
        break;
      // An unknown data type ends the call with nothing written.
      default:
        return;
    }
  }
}

}  // namespace kresize
