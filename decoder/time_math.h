// Sums, differences and rescales of the times a file gives (timestamps,
// durations, start times, positions found by reading). A file may carry any
// 64-bit value there, up to the ends of the range: a result the 64 bits
// cannot hold is unknown (AV_NOPTS_VALUE), as is any result of an unknown
// time, so the callers' handling of an unknown time covers it.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/avutil.h>
}

namespace zarnu {

inline int64_t time_sum(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (a == AV_NOPTS_VALUE || b == AV_NOPTS_VALUE || __builtin_add_overflow(a, b, &sum)) return AV_NOPTS_VALUE;
  return sum;
}

inline int64_t time_difference(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (a == AV_NOPTS_VALUE || b == AV_NOPTS_VALUE || __builtin_sub_overflow(a, b, &difference))
    return AV_NOPTS_VALUE;
  return difference;
}

// `ts` in units of `from` as a count of `to`, truncated toward zero.
// (FFmpeg's rescale wraps around for some values it cannot hold instead of
// telling so.)
inline int64_t rescale_time(int64_t ts, AVRational from, AVRational to) {
  if (ts == AV_NOPTS_VALUE || from.num <= 0 || from.den <= 0 || to.num <= 0 || to.den <= 0) return AV_NOPTS_VALUE;
  // At most 63 + 31 + 31 bits: the product always fits.
  const __int128 scaled = static_cast<__int128>(ts) * from.num * to.den / (static_cast<__int128>(from.den) * to.num);
  if (scaled <= INT64_MIN || scaled > INT64_MAX) return AV_NOPTS_VALUE;
  return static_cast<int64_t>(scaled);
}

}  // namespace zarnu
