// Where a seek of the preview lands: the item that holds an output-time
// position and the source time to ask its decoder for.
#pragma once

#include <cstdint>

#include "host_records.h"

namespace kestrova {

// A seek lands at least this far before the item's end and before the end
// of its source, where the item is long enough; never before its start.
constexpr int64_t SEEK_END_MARGIN_US = 1000000;

struct SeekPlan {
  int32_t item = 0;         // the item that holds the position
  int64_t item_start = 0;   // output time at which that item begins
  int64_t offset = 0;       // position - item_start
  int64_t target = 0;       // source time for the decoder, with the end margins
};

// The position is first clamped to 0 .. duration. A boundary between two
// items belongs to the one that begins there; the end of the list (or a
// position past every item) to the last item with a length.
SeekPlan plan_seek(const SourceItem* items, int32_t item_count, int64_t duration, int64_t position);

}  // namespace kestrova
