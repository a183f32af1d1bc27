// A kept map of an input's clock jumps comes back as it was made, and only
// for the input it was made for: bytes with a value out of bounds for the
// input, or of another input, are no map.
#include <gtest/gtest.h>

#include <functional>

#include "time_line_record.h"
#include "time_math.h"

using zarnu::TimeLine;
using zarnu::TimeLineInput;

namespace {

const TimeLineInput kInput{10000000};

TimeLine two_jumps() {
  TimeLine line;
  line.closed_up = true;
  line.continuous_end = 21400000;
  line.mapped_bytes = 6000000;
  line.streams = {{256, {{0, 0}, {5000000, -10000000}, {5900000, 72000000000}}, 5990000, 1400000},
                  {257, {{5000100, -10000000}}, 5999000, 1450000}};
  return line;
}

bool same(const TimeLine& a, const TimeLine& b) {
  if (a.closed_up != b.closed_up || a.whole != b.whole || a.continuous_end != b.continuous_end ||
      a.mapped_bytes != b.mapped_bytes || a.streams.size() != b.streams.size())
    return false;
  for (size_t i = 0; i < a.streams.size(); ++i) {
    const auto& x = a.streams[i];
    const auto& y = b.streams[i];
    if (x.id != y.id || x.mapped_to != y.mapped_to || x.continuous_start != y.continuous_start ||
        x.shifts.size() != y.shifts.size())
      return false;
    for (size_t k = 0; k < x.shifts.size(); ++k)
      if (x.shifts[k].pos != y.shifts[k].pos || x.shifts[k].offset != y.shifts[k].offset) return false;
  }
  return true;
}

}  // namespace

TEST(TimeLineRecord, ComesBackAsMade) {
  TimeLine none;
  TimeLine whole = two_jumps();
  whole.whole = true;
  whole.mapped_bytes = kInput.file_size;
  for (const TimeLine& line : {two_jumps(), whole, none}) {
    const auto back = zarnu::time_line_from_bytes(zarnu::time_line_bytes(line, kInput), kInput);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same(*back, line));
  }
  // Every shorter piece of the bytes is none.
  const std::string bytes = zarnu::time_line_bytes(two_jumps(), kInput);
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(zarnu::time_line_from_bytes(bytes.substr(0, n), kInput)) << n << " bytes";
  EXPECT_FALSE(zarnu::time_line_from_bytes(bytes + '\0', kInput)) << "a byte more";
}

TEST(TimeLineRecord, ValuesOutOfBoundsForTheInputAreNoMap) {
  constexpr int64_t kFar = zarnu::MAX_FILE_TIME_US + 1;
  struct Case {
    const char* name;
    std::function<void(TimeLine&, TimeLineInput&)> change;  // of the map made, or of the input it is read for
  };
  const Case cases[] = {
      {"a position past the file", [](TimeLine& l, TimeLineInput&) { l.streams[0].shifts[2].pos = 10000001; }},
      {"a position before the file", [](TimeLine& l, TimeLineInput&) { l.streams[1].shifts[0].pos = -1; }},
      {"positions out of order", [](TimeLine& l, TimeLineInput&) { l.streams[0].shifts[1].pos = 5950000; }},
      {"a shift beyond reach", [](TimeLine& l, TimeLineInput&) { l.streams[0].shifts[1].offset = -kFar; }},
      {"an end beyond reach", [](TimeLine& l, TimeLineInput&) { l.continuous_end = kFar; }},
      {"a start beyond reach", [](TimeLine& l, TimeLineInput&) { l.streams[1].continuous_start = -kFar; }},
      {"a reach past the file", [](TimeLine& l, TimeLineInput&) { l.mapped_bytes = 10000001; }},
      {"a reach before the file", [](TimeLine& l, TimeLineInput&) { l.mapped_bytes = -1; }},
      {"a stream mapped past the file", [](TimeLine& l, TimeLineInput&) { l.streams[0].mapped_to = 10000001; }},
      {"a stream twice", [](TimeLine& l, TimeLineInput&) { l.streams[1].id = 256; }},
      {"a smaller file", [](TimeLine&, TimeLineInput& i) { i.file_size = 5899999; }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimeLine line = two_jumps();
    TimeLineInput read_for = kInput;
    c.change(line, read_for);
    EXPECT_FALSE(zarnu::time_line_from_bytes(zarnu::time_line_bytes(line, kInput), read_for));
  }
  // A count of shifts far beyond the bytes there is refused before any
  // room is made for them.
  TimeLine one;
  one.streams = {{256, {}, -1, AV_NOPTS_VALUE}};
  std::string bytes = zarnu::time_line_bytes(one, kInput);
  bytes.replace(bytes.size() - 8, 8, std::string(8, '\xff'));
  EXPECT_FALSE(zarnu::time_line_from_bytes(bytes, kInput));
}
