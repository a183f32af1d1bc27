#include "seek_plan.h"

#include <algorithm>

namespace kestrova {

SeekPlan plan_seek(const SourceItem* items, int32_t item_count, int64_t duration, int64_t position) {
  SeekPlan plan;
  if (!items || item_count < 1) return plan;
  position = std::clamp<int64_t>(position, 0, std::max<int64_t>(duration, 0));
  // The last item with a length that begins at or before the position: a
  // boundary goes to the item that begins there, the end of the list to the
  // item that ends there. An item of no length holds no position.
  int64_t item_start = 0;
  for (int32_t k = 0; k < item_count; ++k) {
    const int64_t length = items[k].end_time - items[k].start_time;
    if (length > 0 || k == 0) {
      plan.item = k;
      plan.item_start = item_start;
    }
    item_start += length;
    if (item_start > position) break;
  }
  const SourceItem& item = items[plan.item];
  plan.offset = position - plan.item_start;
  // A copy: the packed record's field is not aligned for the references of
  // std::clamp.
  const int64_t start = item.start_time;
  int64_t latest = item.end_time - SEEK_END_MARGIN_US;
  // A source of no known length (a still picture, a raw stream) gives no
  // end to keep the margin from.
  if (const int64_t known = item.media_info.duration; known > 0)
    latest = std::min(latest, known - SEEK_END_MARGIN_US);
  // An item too short for the margins is sought to its start, never before.
  plan.target = std::clamp(plan.offset + start, start, std::max(latest, start));
  return plan;
}

}  // namespace kestrova
