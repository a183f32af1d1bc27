// Where seeks land: items, offsets and the end margins.
#include "seek_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrova {
namespace {

SourceItem item(int64_t start, int64_t end, int64_t source_duration) {
  SourceItem i = {};
  i.start_time = start;
  i.end_time = end;
  i.media_info.duration = source_duration;
  return i;
}

struct SeekCase {
  int64_t position;
  int32_t item;
  int64_t item_start, target;
};

TEST(SeekPlan, Table) {
  // Item 0: source 2 s .. 12 s (10 s); item 1: 0 .. 5 s of a 20 s source.
  const std::vector<SourceItem> items = {item(2000000, 12000000, 60000000), item(0, 5000000, 20000000)};
  const int64_t duration = 15000000;
  const SeekCase cases[] = {
      {0, 0, 0, 2000000},
      {-5000000, 0, 0, 2000000},
      {4000000, 0, 0, 6000000},
      {10000000, 0, 0, 11000000},  // the item's end belongs to it; 1 s margin
      {10500000, 1, 10000000, 500000},
      {15000000, 1, 10000000, 4000000},
      {99000000, 1, 10000000, 4000000},  // beyond the duration
  };
  for (const SeekCase& c : cases) {
    SeekPlan plan = plan_seek(items.data(), 2, duration, c.position);
    EXPECT_EQ(plan.item, c.item) << c.position;
    EXPECT_EQ(plan.item_start, c.item_start) << c.position;
    EXPECT_EQ(plan.target, c.target) << c.position;
  }
}

TEST(SeekPlan, SourceEndAndShortItems) {
  // The source ends before the item's end: the margin is taken from the source.
  std::vector<SourceItem> items = {item(0, 10000000, 8000000)};
  EXPECT_EQ(plan_seek(items.data(), 1, 10000000, 9000000).target, 7000000);
  // An item shorter than the margin lands before its start.
  items = {item(3000000, 3500000, 60000000)};
  SeekPlan plan = plan_seek(items.data(), 1, 500000, 200000);
  EXPECT_EQ(plan.offset, 200000);
  EXPECT_EQ(plan.target, 2500000);
  // A source of no known length: only the item's end counts (a part of a raw
  // stream is not sought back to the stream's start).
  items = {item(5000000, 10000000, 0)};
  EXPECT_EQ(plan_seek(items.data(), 1, 5000000, 2000000).target, 7000000);
  EXPECT_EQ(plan_seek(items.data(), 1, 5000000, 5000000).target, 9000000);
  // Nor does a length estimated from the bit rate: the file may hold more.
  items = {item(5000000, 10000000, 4400000)};
  ASSERT_EQ(media_info_mark_length_estimated(&items[0].media_info), 1);
  EXPECT_EQ(plan_seek(items.data(), 1, 5000000, 2000000).target, 7000000);
  EXPECT_EQ(plan_seek(nullptr, 0, 0, 0).item, 0);
}

}  // namespace
}  // namespace kestrova
