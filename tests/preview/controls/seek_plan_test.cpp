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
      {9500000, 0, 0, 11000000},   // 1 s before the item's end
      {10000000, 1, 10000000, 0},  // the boundary: the next item from its start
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
  // An item shorter than the margin is sought to its start, never before.
  items = {item(3000000, 3500000, 60000000)};
  SeekPlan plan = plan_seek(items.data(), 1, 500000, 200000);
  EXPECT_EQ(plan.offset, 200000);
  EXPECT_EQ(plan.target, 3000000);
  // A source of no known length: only the item's end counts (a part of a raw
  // stream is not sought back to the stream's start).
  items = {item(5000000, 10000000, 0)};
  EXPECT_EQ(plan_seek(items.data(), 1, 5000000, 2000000).target, 7000000);
  EXPECT_EQ(plan_seek(items.data(), 1, 5000000, 5000000).target, 9000000);
  EXPECT_EQ(plan_seek(nullptr, 0, 0, 0).item, 0);
}

struct ListSeek {
  int64_t position;
  int32_t item;
  int64_t item_start, target;
};

struct SeekList {
  const char* name;
  std::vector<SourceItem> items;
  std::vector<ListSeek> seeks;
};

// A seek lands in the item that holds the position, at its start for a
// boundary; never before that item's start or at a negative source time;
// the margin before the end is kept where the item is long enough for it.
TEST(SeekPlan, LandsInTheItemThatHoldsThePosition) {
  const SeekList lists[] = {
      {"two items of one file meeting at 5 s",
       {item(0, 5000000, 10000000), item(5000000, 10000000, 10000000)},
       {{5000000, 1, 5000000, 5000000},
        {4999999, 0, 0, 4000000},
        {0, 0, 0, 0},
        {10000000, 1, 5000000, 9000000},
        {7000000, 1, 5000000, 7000000}}},
      {"an item shorter than the margin",
       {item(3000000, 3500000, 10000000)},
       {{200000, 0, 0, 3000000}, {0, 0, 0, 3000000}, {500000, 0, 0, 3000000}}},
      {"a short item from the start of its source",
       {item(0, 500000, 10000000)},
       {{200000, 0, 0, 0}, {500000, 0, 0, 0}}},
      {"an item 1.5 s long keeps what it can of the margin",
       {item(2000000, 3500000, 10000000)},
       {{300000, 0, 0, 2300000}, {1000000, 0, 0, 2500000}, {1500000, 0, 0, 2500000}}},
      {"the source ends within the margin of the item's start",
       {item(9600000, 10000000, 10000000)},
       {{200000, 0, 0, 9600000}}},
      {"a short item between two others",
       {item(0, 2000000, 10000000), item(3000000, 3500000, 10000000), item(6000000, 8000000, 10000000)},
       {{2000000, 1, 2000000, 3000000},
        {2300000, 1, 2000000, 3000000},
        {2500000, 2, 2500000, 6000000},
        {4500000, 2, 2500000, 7000000},
        {1900000, 0, 0, 1000000}}},
      {"items of no length hold no position",
       {item(1000000, 1000000, 10000000), item(0, 3000000, 10000000), item(4000000, 4000000, 10000000)},
       {{0, 1, 0, 0}, {3000000, 1, 0, 2000000}, {1000000, 1, 0, 1000000}}},
  };
  for (const SeekList& list : lists) {
    SCOPED_TRACE(list.name);
    int64_t duration = 0;
    for (const SourceItem& i : list.items) duration += i.end_time - i.start_time;
    for (const ListSeek& k : list.seeks) {
      const SeekPlan plan = plan_seek(list.items.data(), static_cast<int32_t>(list.items.size()), duration, k.position);
      EXPECT_EQ(plan.item, k.item) << k.position;
      EXPECT_EQ(plan.item_start, k.item_start) << k.position;
      EXPECT_EQ(plan.target, k.target) << k.position;
    }
  }
}

}  // namespace
}  // namespace kestrova
