#include "seek_plan.h"

#include <algorithm>

namespace kestrova {

SeekPlan plan_seek(const SourceItem* items, int32_t item_count, int64_t duration, int64_t position) {
  SeekPlan plan;
  if (!items || item_count < 1) return plan;
  position = std::clamp<int64_t>(position, 0, std::max<int64_t>(duration, 0));
  int64_t item_end = 0;
  for (int32_t k = 0; k < item_count; ++k) {
    plan.item = k;
    plan.item_start = item_end;
    item_end += items[k].end_time - items[k].start_time;
    if (item_end >= position) break;
  }
  const SourceItem& item = items[plan.item];
  plan.offset = position - plan.item_start;
  plan.target = plan.offset + item.start_time;
  plan.target = std::min(plan.target, item.end_time - SEEK_END_MARGIN_US);
  // A source of no known length (a still picture, a raw stream, one whose
  // length is estimated) gives no end to keep the margin from.
  if (item.media_info.duration > 0 && !media_info_length_estimated(&item.media_info))
    plan.target = std::min(plan.target, item.media_info.duration - SEEK_END_MARGIN_US);
  return plan;
}

}  // namespace kestrova
