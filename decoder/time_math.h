// Sums and differences of the times a file gives (timestamps,
// durations, start times, positions found by reading). A file may carry any
// 64-bit value there, up to the ends of the range: a result the 64 bits
// cannot hold is unknown (AV_NOPTS_VALUE), as is any result of an unknown
// time, so the callers' handling of an unknown time covers it. (Rescaling
// is FFmpeg's, which gives AV_NOPTS_VALUE for what it cannot hold.)
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/avutil.h>
}

namespace zarnu {

// A time a file gives past this many microseconds either way (some 140
// years) is beyond what the arithmetic on it holds: it counts as unknown.
constexpr int64_t MAX_FILE_TIME_US = INT64_C(1) << 52;

inline int64_t time_within_reach(int64_t time_us) {
  return time_us > MAX_FILE_TIME_US || time_us < -MAX_FILE_TIME_US ? AV_NOPTS_VALUE : time_us;
}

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

}  // namespace zarnu
