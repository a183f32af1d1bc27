// Entry points: parameter checks, destination window, dispatch.
#include <cmath>

#include "resize/antialias_engine.h"
#include "resize/resize_internal.h"
#include "resize/super/super_dispatch.h"

namespace kresize {
namespace {

// Checks a resize request, turns it into a destination window with an inverse mapping, and runs
// the engine that serves it. resize_check_roi fills a ResizeSetup, which resize_8u_c4 uses only
// after STATUS_OK, since an earlier return leaves it partly set. From there control goes either to
// the antialias engine or to resize_engine, whose output the optional edge passes then work on in
// place. The dispatch functions at the end take a function pointer from a constant table by CPU
// level and forward their arguments unchanged.
bool kind_accepted(uint32_t kind) {
  switch (kind) {
    case INTERP_NEAREST:
    case INTERP_LINEAR:
    case INTERP_CUBIC_LAGRANGE:
    case INTERP_CUBIC_BSPLINE:
    case INTERP_CUBIC_CATMULL_ROM:
    case INTERP_CUBIC_BC:
    case INTERP_SUPER:
    case INTERP_LANCZOS3:
      return true;
    default:
      return false;
  }
}

// True when at least two of the top three bits are set; the three masks are the three possible
// pairs. 0x80000000 alone passes, 0xa0000000 does not.
bool flags_conflict(uint32_t word) {
  return (word & 0xc0000000u) == 0xc0000000u || (word & 0xa0000000u) == 0xa0000000u ||
         (word & 0x60000000u) == 0x60000000u;
}

// A window edge must round to an int32 column or row.
bool edge_in_range(double v) { return v > -2147483648.0 && v < 2147483647.0; }

}  // namespace

// The checks run in a fixed order, so a call with several bad arguments reports the first one
// found. STATUS_NOTHING_TO_DO is returned for an empty window, after the arguments have passed the
// checks before it.
int32_t resize_check_roi(const uint8_t* pSrc, int32_t srcWidth, int32_t srcHeight, ResizeRect srcRoi,
                         const uint8_t* pDst, ResizeRect dstRoi, double xFactor, double yFactor,
                         double xShift, double yShift, uint32_t interpolation, const uint8_t* pBuffer,
                         ResizeSetup* s) {
  if (!pSrc || !pDst || !pBuffer) return STATUS_NULL_POINTER;
  if (srcWidth <= 0 || srcHeight <= 0 || srcRoi.x < 0 || srcRoi.y < 0 || srcRoi.width <= 0 ||
      srcRoi.height <= 0 || dstRoi.x < 0 || dstRoi.y < 0 || dstRoi.width <= 0 || dstRoi.height <= 0)
    return STATUS_BAD_SIZE;
  // NaN and infinite factors are refused here too.
  if (!(xFactor > 0) || !(yFactor > 0) || !std::isfinite(xFactor) || !std::isfinite(yFactor))
    return STATUS_BAD_FACTOR;
  // The low part of the word names the kind and the rest carries flags, so they are separated
  // before the kind is tested.
  const uint32_t kind = interpolation & INTERP_KIND_MASK;
  if (!kind_accepted(kind) || flags_conflict(interpolation)) return STATUS_BAD_INTERPOLATION;
  // Super sampling only shrinks, though a factor of exactly 1 is accepted. The area factor is the
  // share of pixels kept: 0.5 by 0.25 gives 0.125.
  if (kind == INTERP_SUPER) {
    if (xFactor > 1 || yFactor > 1) return STATUS_BAD_FACTOR;
    s->areaFactor = xFactor * yFactor;
  } else {
    s->areaFactor = 0;
  }
  int32_t effective = int32_t(kind);
  // A source smaller than the kernel falls back to a shorter one. The order matters, because the
  // second test acts on the result of the first: Lanczos on a 5x3 source becomes cubic and then
  // linear. The size of the whole picture counts, not that of the region.
  if (srcWidth < 6 || srcHeight < 6) {
    if (effective == int32_t(INTERP_LANCZOS3)) effective = int32_t(INTERP_CUBIC_LAGRANGE);
    if ((srcWidth < 4 || srcHeight < 4) && effective >= 4 && effective <= 7)
      effective = int32_t(INTERP_LINEAR);
  }
  s->kind = effective;
  s->edgeBlend = int32_t(interpolation & RESIZE_EDGE_BLEND);
  s->edgeCoverage = int32_t(interpolation & RESIZE_EDGE_COVERAGE);
  s->antialias = int32_t(interpolation & RESIZE_ANTIALIAS);

  if (srcRoi.x >= srcWidth || srcRoi.y >= srcHeight) return STATUS_ROI_OUTSIDE;

  // Clips the region to the picture. Subtracting from the picture size avoids the overflow that x
  // + width could cause, and the result is at least 1 because the region starts inside.
  const int32_t cw = std::min(srcRoi.width, srcWidth - srcRoi.x);
  const int32_t ch = std::min(srcRoi.height, srcHeight - srcRoi.y);
  // Maps the clipped region to the destination and intersects it with dstRoi. With x = 10, 20
  // columns, factor 2 and shift 5 the region covers 25 to 65; a dstRoi from 0 to 50 leaves 25 to
  // 50.
  s->windowLeft = std::max(srcRoi.x * xFactor + xShift, double(dstRoi.x));
  s->windowRight = std::min((srcRoi.x + cw) * xFactor + xShift, double(dstRoi.x) + dstRoi.width);
  s->windowTop = std::max(srcRoi.y * yFactor + yShift, double(dstRoi.y));
  s->windowBottom = std::min((srcRoi.y + ch) * yFactor + yShift, double(dstRoi.y) + dstRoi.height);
  // Shifts that are NaN or infinite, or edges that leave the int range, have
  // no window.
  if (!std::isfinite(xShift) || !std::isfinite(yShift) || !edge_in_range(s->windowLeft) ||
      !edge_in_range(s->windowRight) || !edge_in_range(s->windowTop) ||
      !edge_in_range(s->windowBottom))
    return STATUS_BAD_SIZE;

  int32_t right, bottom;
  // The edge passes need the fractional borders, so here the window holds only pixels that lie
  // wholly inside: 2.3 to 7.8 gives columns 3 to 6. The 1e-10 keeps an edge that misses a whole
  // number by rounding error from losing a pixel.
  if (s->edgeBlend || s->edgeCoverage) {
    s->dstX = int32_t(std::ceil(s->windowLeft - 1e-10));
    s->dstY = int32_t(std::ceil(s->windowTop - 1e-10));
    right = int32_t(std::floor(s->windowRight + 1e-10));
    bottom = int32_t(std::floor(s->windowBottom + 1e-10));
  } else {
    // Rounds to the nearest pixel edge, with exact halves going outwards: a left edge of 2.5
    // becomes 2 and a right edge of 7.5 becomes 8.
    s->dstX = int32_t(std::trunc(s->windowLeft + 0.4999999999));
    s->dstY = int32_t(std::trunc(s->windowTop + 0.4999999999));
    right = int32_t(std::trunc(s->windowRight + 0.5000000001));
    bottom = int32_t(std::trunc(s->windowBottom + 0.5000000001));
  }
  // right and bottom are exclusive, so equal values already mean an empty window.
  if (s->dstX >= right || s->dstY >= bottom) return STATUS_NOTHING_TO_DO;

  s->dstWidth = right - s->dstX;
  s->dstHeight = bottom - s->dstY;
  // The engines map from destination to source. With factor 2 and shift 5 the scale is 0.5 and the
  // offset -2.5, so position 25 goes back to 10. Subtracting from 0 gives a plain zero for a zero
  // shift, where a negation would give -0.0.
  s->xScaleInv = 1 / xFactor;
  s->yScaleInv = 1 / yFactor;
  s->xOffsetInv = 0 - xShift / xFactor;
  s->yOffsetInv = 0 - yShift / yFactor;
  // Factors so small that the inverse mapping overflows.
  if (!std::isfinite(s->xScaleInv) || !std::isfinite(s->yScaleInv) ||
      !std::isfinite(s->xOffsetInv) || !std::isfinite(s->yOffsetInv))
    return STATUS_BAD_FACTOR;
  return STATUS_OK;
}

// Besides errors it passes on STATUS_NOTHING_TO_DO, and it reports STATUS_ANTIALIAS_IGNORED after
// a resize that ran without the requested antialiasing.
int32_t resize_8u_c4(const uint8_t* pSrc, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                     ResizeRect srcRoi, uint8_t* pDst, int32_t dstStep, ResizeRect dstRoi,
                     double xFactor, double yFactor, double xShift, double yShift,
                     uint32_t interpolation, uint8_t* pBuffer) {
  ResizeSetup s;
  int32_t status = resize_check_roi(pSrc, srcWidth, srcHeight, srcRoi, pDst, dstRoi, xFactor,
                                    yFactor, xShift, yShift, interpolation, pBuffer, &s);
  if (status != STATUS_OK) return status;
  // The size query cannot foresee every super-sampling window; a call whose
  // accumulation row would overrun that size is refused, nothing written.
  if (s.kind == int32_t(INTERP_SUPER) &&
      !super_buffer_suffices(s, srcWidth, srcHeight, srcRoi, dstRoi, 4, 4, DATA_8U))
    return STATUS_BAD_SIZE;
  // Nearest and super sampling have no antialiased form here, so the flag does not stop the call:
  // the plain engine runs, and only the returned status tells the caller.
  const bool aaIgnored = s.antialias && (s.kind == int32_t(INTERP_NEAREST) ||
                                         s.kind == int32_t(INTERP_SUPER));
  if (s.antialias && !aaIgnored) {
    // The engine fits its taps and work rows into the size the query reports
    // for these regions, and refuses a window whose taps exceed it.
    int32_t bufferSize = 0;
    resize_buffer_size(srcRoi, dstRoi, 4, interpolation, &bufferSize);
    // Returns directly, so the edge passes below follow the plain engine only.
    return resize_antialias_engine(pSrc, srcWidth, srcHeight, srcStep, pDst, dstStep, s.dstX,
                                   s.dstY, s.dstWidth, s.dstHeight, s.xScaleInv, s.yScaleInv,
                                   s.xOffsetInv, s.yOffsetInv, s.kind, pBuffer, bufferSize, 4, 4,
                                   DATA_8U, 0);
  }
  status = resize_engine(pSrc, srcWidth, srcHeight, srcStep, pDst, dstStep, s.dstX, s.dstY,
                         s.dstWidth, s.dstHeight, s.xScaleInv, s.yScaleInv, s.xOffsetInv,
                         s.yOffsetInv, s.areaFactor, s.kind, pBuffer, 4, 4, DATA_8U, 0);
  // First byte of the window: four bytes per pixel and dstStep bytes per row, so dstX = 25 lies
  // 100 bytes into its row.
  uint8_t* origin = pDst + ptrdiff_t(s.dstX) * 4 + ptrdiff_t(s.dstY) * dstStep;
  // Runs after the engine because it works on the pixels just written. It gets the unrounded
  // window edges, as the rounded ones no longer tell how far a border pixel is covered.
  if (s.edgeBlend)
    edge_blend_pass(origin, dstStep, s.dstWidth, s.dstHeight, s.windowLeft, s.windowRight,
                    s.windowTop, s.windowBottom);
  if (s.edgeCoverage)
    edge_coverage_pass(origin, dstStep, s.dstWidth, s.dstHeight, s.windowLeft, s.windowRight,
                       s.windowTop, s.windowBottom);
  return aaIgnored ? STATUS_ANTIALIAS_IGNORED : status;
}

// ---- dispatch -------------------------------------------------------------------
// The entry points have one build, the baseline, on every level; the vector
// forms are chosen inside them (pass sets and engines).
constinit const LevelTable<Resize8uC4Fn> resize_8u_c4_dispatch_table =
    level_table(&resize_8u_c4);
// constinit has the table filled at compile time, so a call made during static initialization
// already finds it complete.
constinit const LevelTable<ResizeBufferSizeFn> resize_buffer_size_dispatch_table =
    level_table(&resize_buffer_size);
constinit const LevelTable<ByteCopyFn> byte_copy_dispatch_table =
    level_table(&byte_copy);

int32_t resize_8u_c4_dispatch(const uint8_t* pSrc, int32_t srcWidth, int32_t srcHeight,
                              int32_t srcStep, ResizeRect srcRoi, uint8_t* pDst, int32_t dstStep,
                              ResizeRect dstRoi, double xFactor, double yFactor, double xShift,
                              double yShift, uint32_t interpolation, uint8_t* pBuffer) {
  // The table entry is looked up on each call and then called with the same arguments; its status
  // is returned as it is.
  return for_this_cpu(resize_8u_c4_dispatch_table)(pSrc, srcWidth, srcHeight, srcStep, srcRoi,
                                                   pDst, dstStep, dstRoi, xFactor, yFactor,
                                                   xShift, yShift, interpolation, pBuffer);
}

int32_t resize_buffer_size_dispatch(ResizeRect srcRoi, ResizeRect dstRoi, int32_t channelCount,
                                    uint32_t interpolation, int32_t* size) {
  return for_this_cpu(resize_buffer_size_dispatch_table)(srcRoi, dstRoi, channelCount,
                                                         interpolation, size);
}

int32_t byte_copy_dispatch(const void* src, void* dst, int32_t length) {
  return for_this_cpu(byte_copy_dispatch_table)(src, dst, length);
}

}  // namespace kresize
