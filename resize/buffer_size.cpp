// Work-buffer size: an upper bound of the engines' carving, including the
// bytes lost to aligning each block.
#include <cmath>

#include "resize/resize_internal.h"

namespace kresize {
namespace {

// Rounds v up to a multiple of n, which must be a power of two because the mask relies on it:
// align(17, 16) is 32, align(16, 16) stays 16.
constexpr int64_t align(int64_t v, int64_t n) { return (v + (n - 1)) & ~(n - 1); }

// Support radius of the antialiased kinds.
int64_t antialias_taps(int32_t source, int32_t dest, int32_t radius) {
  // Shrinking widens the support with the ratio, enlarging keeps the plain radius. 1000 to 300 at
  // radius 2 gives 6.67, rounded up to 7.
  double ratio = double(source) / dest;
  double u = ratio >= 1 ? radius * ratio : radius;
  return int64_t(std::ceil(u));
}

}  // namespace

// Writes *size on STATUS_OK and also on STATUS_ANTIALIAS_IGNORED, which is a notice and not a
// failure. The other returns leave *size untouched.
int32_t resize_buffer_size(ResizeRect srcRoi, ResizeRect dstRoi, int32_t channelCount,
                           uint32_t interpolation, int32_t* size) {
  if (!size) return STATUS_NULL_POINTER;
  if (srcRoi.x < 0 || srcRoi.y < 0 || srcRoi.width <= 0 || srcRoi.height <= 0 || dstRoi.x < 0 ||
      dstRoi.y < 0 || dstRoi.width <= 0 || dstRoi.height <= 0)
    return STATUS_BAD_SIZE;
  if (channelCount != 1 && channelCount != 3 && channelCount != 4) return STATUS_BAD_CHANNELS;
  const uint32_t kind = interpolation & INTERP_KIND_MASK;
  const bool kindOk = kind == INTERP_NEAREST || kind == INTERP_LINEAR ||
                      (kind >= INTERP_CUBIC_LAGRANGE && kind <= INTERP_SUPER) ||
                      kind == INTERP_LANCZOS3;
  // The three masks cover the pairs among bits 31, 30 and 29, so at most one of those bits may be
  // set.
  if (!kindOk || (interpolation & 0xc0000000u) == 0xc0000000u ||
      (interpolation & 0xa0000000u) == 0xa0000000u || (interpolation & 0x60000000u) == 0x60000000u)
    return STATUS_BAD_INTERPOLATION;

  // Computed in 64 bits; sizes beyond int32 are refused (no picture of the
  // system comes near).
  const int64_t w = dstRoi.width, h = dstRoi.height, sw = srcRoi.width, sh = srcRoi.height;
  const int64_t c = channelCount;
  // One four-byte entry per destination column and row, each count rounded up to 16 entries: 100 x
  // 50 gives 4 * (112 + 64) = 704 bytes.
  const int64_t base = 4 * (align(w, 16) + align(h, 16));
  const bool antialias = interpolation & RESIZE_ANTIALIAS;
  int64_t bytes = 0;
  int32_t status = STATUS_OK;
  if (kind == INTERP_SUPER) {
    bytes = align(sw, 16) * 8 * c + 16;
    if (antialias) status = STATUS_ANTIALIAS_IGNORED;
  } else if (kind == INTERP_NEAREST) {
    bytes = base + 16;
    if (antialias) status = STATUS_ANTIALIAS_IGNORED;
  } else if (antialias) {
    // Nearest and super were handled above, so the final 2 is the radius of the cubic kinds.
    const int32_t radius = kind == INTERP_LINEAR ? 1 : kind == INTERP_LANCZOS3 ? 3 : 2;
    const int64_t U = antialias_taps(srcRoi.width, dstRoi.width, radius);
    const int64_t V = antialias_taps(srcRoi.height, dstRoi.height, radius);
    // The first term grows with source height times destination width, unlike the other branches,
    // so a tall source dominates the size.
    bytes = align(sh * w * c, 16) * 8 + align(w * c, 16) * 4 + align((2 * U + 2) * w, 16) * 8 +
            align((2 * V + 2) * h, 16) * 8 + 16;
  } else if (kind == INTERP_LINEAR) {
    bytes = base + 4 * (align(w, 64) + align(h, 64) + align(2 * w + 64, 64) * c) + 16;
  } else if (kind == INTERP_LANCZOS3) {
    const int64_t a = align(6 * w + 160, 32);
    bytes = base + 4 * (align(w, 32) + align(h, 32) + a + align(6 * h + 160, 32) + a * c) + 16;
  } else {  // cubic
    bytes = base + 4 * (align(w, 32) + align(h, 32) + align(4 * w + 96, 32) +
                        align(4 * h + 96, 32) + align(4 * w + 192, 64) * c) + 16;
  }
  // Must come before the cast, which would otherwise cut the value down to a wrong size.
  if (bytes > INT32_MAX) return STATUS_BAD_SIZE;
  *size = int32_t(bytes);
  return status;
}

}  // namespace kresize
