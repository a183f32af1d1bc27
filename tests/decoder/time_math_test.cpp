// Arithmetic on the times a file gives: values up to the ends of the 64-bit
// range come out as a time or as unknown, never as a wrapped number.
#include <gtest/gtest.h>

#include <cstdint>

#include "decoder_state.h"
#include "time_math.h"

namespace {

constexpr int64_t kUnknown = AV_NOPTS_VALUE;
constexpr int64_t kMax = INT64_MAX;
constexpr int64_t kLowest = INT64_MIN + 1;  // the lowest time that is not unknown

TEST(TimeMath, SumsAndDifferencesOutOfRangeAreUnknown) {
  struct Case {
    int64_t a, b;
    int64_t sum, difference;
  };
  const Case cases[] = {
      {5000000, 40000, 5040000, 4960000},
      {-3, 7, 4, -10},
      {kMax, 0, kMax, kMax},
      {kMax, 1, kUnknown, kMax - 1},
      {kMax, -1, kMax - 1, kUnknown},
      {kLowest, -1, kUnknown, kLowest + 1},
      {kLowest, 1, kLowest + 1, kUnknown},  // INT64_MIN itself stands for unknown
      {5000000, kLowest, kLowest + 5000000, kUnknown},
      {-5000000, kMax, kMax - 5000000, kUnknown},
      {kMax, kMax, kUnknown, 0},
      {kLowest, kLowest, kUnknown, 0},
      {kUnknown, 0, kUnknown, kUnknown},
      {0, kUnknown, kUnknown, kUnknown},
      {kUnknown, kUnknown, kUnknown, kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    EXPECT_EQ(zarnu::time_sum(c.a, c.b), c.sum);
    EXPECT_EQ(zarnu::time_difference(c.a, c.b), c.difference);
  }
}

TEST(TimeMath, StreamTimesInMicrosecondsAreTruncatedOrUnknown) {
  struct Case {
    int64_t ts;
    AVRational time_base;
    int64_t us;
  };
  const Case cases[] = {
      {44100, {1, 44100}, 1000000},
      {1, {1, 3}, 333333},
      {-1, {1, 3}, -333333},  // toward zero
      {1001, {1001, 30000}, 33400033},
      {kMax, {1, 1000000}, kMax},
      {kLowest, {1, 1000000}, kLowest},
      {kMax, {1, 2000000}, kMax / 2},
      // Granules near the range's ends at 44.1 kHz are beyond it in
      // microseconds: the callers take them as unknown.
      {kLowest, {1, 44100}, kUnknown},
      {kMax, {1, 44100}, kUnknown},
      {-406750706825173200, {1, 44100}, -9223372036852000000},
      {-406750706825173200 - 44100 * 3, {1, 44100}, kUnknown},
      {kMax / 1000, {1, 1000}, kMax / 1000 * 1000},
      {kMax / 1000 + 1, {1, 1000}, kUnknown},
      {kUnknown, {1, 44100}, kUnknown},
      {1000, {0, 1}, kUnknown},
      {1000, {1, 0}, kUnknown},
      {1000, {-1, 1000}, kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ts << " in " << c.time_base.num << "/" << c.time_base.den);
    EXPECT_EQ(zarnu::to_microseconds(c.ts, c.time_base), c.us);
  }
}

}  // namespace
