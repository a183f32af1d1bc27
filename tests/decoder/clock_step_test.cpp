// The steps of a stream's times in an input whose clock may restart: which
// ones go on, which are closed up, which come back from a glitch and which
// follow a clock another stream jumped to first.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "clock_step.h"

namespace clock_step_test {

using zarnu::ClockBefore;
using zarnu::StepKind;

constexpr int64_t kUnknown = AV_NOPTS_VALUE;
constexpr int64_t kHour = 3600000000;

TEST(ClockSteps, EachStepIsToldApart) {
  // A stream at 100 s (continuous) on offset 0, its latest packet 40 ms
  // before; `before` where it was expected before a step, if in its window.
  constexpr int64_t kExpected = 100000000, kLatest = kExpected - 40000;
  const ClockBefore none{};
  const ClockBefore after_glitch{kExpected, 0, 500000};
  const ClockBefore window_over{kExpected, 0, 0};
  struct Case {
    const char* name;
    int64_t raw;
    ClockBefore before;
    std::vector<int64_t> others;
    StepKind kind;
    int64_t offset;
  };
  const Case cases[] = {
      {"on time", kExpected, none, {}, StepKind::RunsOn, 0},
      {"a step of 8 s forward stays time", kExpected + 8000000, none, {}, StepKind::RunsOn, 0},
      {"a step of 12 s forward", kExpected + 12000000, none, {}, StepKind::Jumps, -12000000},
      {"a step of 1.5 s back", kExpected - 1500000, none, {}, StepKind::Jumps, 1500000},
      {"back by less than 0.1 s from the latest packet", kLatest - 50000, none, {}, StepKind::RunsOn, 0},
      {"a clock started over", 1400000, none, {}, StepKind::Jumps, kExpected - 1400000},
      {"an hour on", kExpected + kHour, none, {}, StepKind::Jumps, -kHour},
      {"back where it was expected", kExpected + 20000, after_glitch, {}, StepKind::Returns, 0},
      {"back after the window", kExpected - 2000000, window_over, {}, StepKind::Jumps, 2000000},
      {"the clock another stream jumped to", kExpected + kHour + 30000, none, {-kHour}, StepKind::Joins, -kHour},
      {"of the other clocks, the nearest", kExpected + kHour, none, {-kHour + 5000000, -kHour}, StepKind::Joins,
       -kHour},
      {"a clock of its own beside another one", kExpected + 2 * kHour, none, {-kHour}, StepKind::Jumps, -2 * kHour},
      {"a time beyond reach", INT64_MAX - 1, none, {}, StepKind::Jumps, kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zarnu::ClockStep step = zarnu::classify_step(c.raw, 0, kExpected, kLatest, c.before, c.others);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.offset, c.offset);
  }
}

TEST(ClockSteps, AStreamMetFirstIsPlacedAgainstTheStreamReadLast) {
  struct Case {
    const char* name;
    int64_t raw, other_raw, other_offset, other_expected;
    int64_t offset;
  };
  const Case cases[] = {
      {"the first stream of all", 5000000, kUnknown, 0, kUnknown, 0},
      {"on the other's clock", 1380000, 1400000, -kHour, 1440000 - kHour, -kHour},
      {"past a jump the other has not shown yet", kHour + 1640000, 1600000, 0, 1640000, -kHour},
      {"a time beyond reach", INT64_MIN + 1, 1600000, 7, 1640000, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zarnu::first_offset(c.raw, c.other_raw, c.other_offset, c.other_expected), c.offset);
  }
}

}  // namespace clock_step_test
