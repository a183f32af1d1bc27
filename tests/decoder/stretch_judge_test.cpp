// The judge of a stretch of times that left a stream's clock: what comes
// after the stretch decides whether it was a jump or a glitch, and each
// bound is met on one side and not on the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "stretch_judge.h"

namespace {

using zarnu::StretchJudge;
using zarnu::StretchLimits;
using zarnu::StretchVerdict;

constexpr int64_t kNoTime = INT64_MIN;  // AV_NOPTS_VALUE
// The table is in milliseconds, the judge's times in microseconds.
constexpr int64_t kMs = 1000;

// The time a return is measured against moves on with each held piece: from 5000 ms, the first
// piece and one more of 500 ms lead to 6000 ms, so 6030 is within the 30 ms tolerance and 6031 is
// not. A piece without a time moves it on just the same.
TEST(StretchJudge, WhatFollowsTheStretchDecidesIt) {
  enum Kind { kStream, kOther, kEnd };
  // For kEnd the time is not used, as the end of a stream carries none.
  struct Step {
    Kind kind;
    int64_t own_ms;  // kNoTime: no time
    StretchVerdict verdict;
  };
  struct Case {
    const char* name;
    StretchLimits limits;
    int64_t stretch_ms;  // the stretch's first piece; the stream was going to 5000 ms
    std::vector<Step> steps;  // pieces of 500 ms and 1365 bytes each, tolerance 30 ms
  };
  // The default limits must leave room for at least three pieces, 1500 ms and 4095 bytes, since
  // cases that use them expect a stretch of that size to be held still.
  const StretchLimits normal;
  StretchLimits two_seconds, three_pieces, four_kib;
  // The first piece, given to start(), counts towards each bound: four pieces of 500 ms reach 2000
  // ms, and the third piece reaches a bound of three.
  two_seconds.hold_us = 2000 * kMs;
  three_pieces.hold_pieces = 3;
  // Three pieces make 3 * 1365 = 4095 bytes, one below this bound, so the fourth one decides.
  four_kib.hold_bytes = 4096;
  using V = StretchVerdict;
  // For another stream the clock stands at the end of the first piece, 5500 ms: 6500 is a second
  // from it and still proves a glitch, 6501 does not. The stretch itself must lie at least 2 s
  // off, so 7000 against 5000 can be told and 6999 cannot.
  const Case cases[] = {
      {"a page 3 s late, then the stream where it was going", normal, 8000,
       {{kStream, 8500, V::Held}, {kStream, 6000, V::Glitch}}},
      {"60 s late, returning just within the tolerance", normal, 65000,
       {{kStream, 65500, V::Held}, {kStream, 6030, V::Glitch}}},
      {"returning just beyond the tolerance", normal, 65000,
       {{kStream, 65500, V::Held}, {kStream, 6031, V::Held}, {kEnd, 0, V::Jump}}},
      {"pieces without a time are held", normal, 8000, {{kStream, kNoTime, V::Held}, {kStream, 6000, V::Glitch}}},
      {"keeping away to the stream's end", normal, 7500,
       {{kStream, 8000, V::Held}, {kStream, 8500, V::Held}, {kEnd, 0, V::Jump}}},
      {"keeping away just under the bound", two_seconds, 7500, {{kStream, 8000, V::Held}, {kStream, 8500, V::Held}}},
      {"keeping away to the bound", two_seconds, 7500,
       {{kStream, 8000, V::Held}, {kStream, 8500, V::Held}, {kStream, 9000, V::Jump}}},
      {"as many pieces as the bound", three_pieces, 7500, {{kStream, 8000, V::Held}, {kStream, 8500, V::Jump}}},
      {"bytes just under the bound", four_kib, 7500, {{kStream, 8000, V::Held}, {kStream, 8500, V::Held}}},
      {"as many bytes as the bound", four_kib, 7500,
       {{kStream, 8000, V::Held}, {kStream, 8500, V::Held}, {kStream, 9000, V::Jump}}},
      {"another stream going on along the clock", normal, 8000, {{kOther, 5600, V::Glitch}}},
      {"another stream just past the start (interleaved)", normal, 8000,
       {{kOther, 5400, V::Held}, {kStream, 8500, V::Held}, {kOther, 6000, V::Glitch}}},
      {"another stream that jumped with it", normal, 8000, {{kOther, 8100, V::Held}, {kOther, 8600, V::Held}}},
      {"another stream within a second of the clock", normal, 9000, {{kOther, 6500, V::Glitch}}},
      {"another stream beyond a second of the clock", normal, 9000, {{kOther, 6501, V::Held}}},
      {"another stream beside a stretch 2 s off", normal, 7000, {{kOther, 5600, V::Glitch}}},
      {"another stream beside a stretch too near to tell", normal, 6999, {{kOther, 5600, V::Held}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StretchJudge judge(c.limits);
    judge.start(5000 * kMs, c.stretch_ms * kMs, 500 * kMs, 1365);
    ASSERT_TRUE(judge.open());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // The mark for no time is passed on as it is: INT64_MIN times 1000 would overflow, which is
      // undefined for signed numbers.
      const int64_t own = step.own_ms == kNoTime ? kNoTime : step.own_ms * kMs;
      StretchVerdict verdict = V::Held;
      if (step.kind == kStream) verdict = judge.next_piece(own, 500 * kMs, 1365, 30 * kMs);
      if (step.kind == kOther) verdict = judge.other_stream(own);
      if (step.kind == kEnd) verdict = judge.stream_end();
      EXPECT_EQ(static_cast<int>(verdict), static_cast<int>(step.verdict)) << "step " << i;
      // The judge stays open exactly as long as it answers Held. A jump or a glitch closes it,
      // which is why such a verdict is the last step of its case.
      EXPECT_EQ(judge.open(), verdict == V::Held) << "step " << i;
    }
  }
}

}  // namespace
