#include "snapshot.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "converter.h"
#include "effect_chain.h"
#include "log.h"
#include "path_checks.h"
#include "snapshot_image.h"

namespace kestrova {
namespace {

// The process's snapshot: the buffer the host is handed (std::malloc),
// reused from one snapshot to the next, and effect instances of its own (so
// that its effects run without the converter's locks). `lock` lets one
// snapshot at a time use them, and is taken before a converter's
// `state_lock` (the lock order of converter.h), which a snapshot holds only
// to copy the picture; no path takes it under a converter's lock, so a host
// callback may take a snapshot. Nothing
// here belongs to a converter: a reset or replacement on another thread
// never frees the buffer under a snapshot or under the host reading it.
struct SnapshotStore {
  std::mutex lock;
  uint8_t* snapshot = nullptr;
  size_t snapshot_capacity = 0;
  GlintorInstance* effects[EFFECT_INSTANCE_COUNT] = {};
};

// Never destroyed: a host thread may take a snapshot while the process exits.
SnapshotStore& snapshot_store() {
  static auto* store = new SnapshotStore;
  return *store;
}

// Makes the snapshot buffer hold at least `bytes` (what it held is lost).
bool reserve_snapshot(SnapshotStore& s, size_t bytes) {
  if (bytes <= s.snapshot_capacity) return true;
  std::free(s.snapshot);
  s.snapshot = static_cast<uint8_t*>(std::malloc(bytes));
  s.snapshot_capacity = s.snapshot ? bytes : 0;
  return s.snapshot != nullptr;
}

// Copies the current item's region of its picture into the snapshot buffer
// and the item into `item`. The state lock is held for the copy alone: the
// conversion or the tick waits for no allocation, effect or file. False
// without a current picture, with a crop outside it, or when the buffer
// cannot be allocated.
bool copy_current_picture(ConverterObj& c, SnapshotStore& s, SourceItem* item, SnapshotRegion* region) {
  size_t needed = 0;
  // The buffer only grows, and never past the largest picture of the items,
  // so the picture changing size between two tries ends soon.
  for (;;) {
    if (!reserve_snapshot(s, needed)) return false;
    std::lock_guard state(c.state_lock);
    if (!c.source_frame || !c.items || c.item_index < 0 || c.item_index >= c.item_count) return false;
    const SourceItem& current = c.items[c.item_index];
    if (!snapshot_region(current.crop_x, current.crop_y, current.crop_w, current.crop_h, current.media_info.width,
                         current.media_info.height, region))
      return false;
    needed = static_cast<size_t>(region->width) * static_cast<size_t>(region->height) * 4;
    if (needed > s.snapshot_capacity) continue;  // grown outside the lock
    copy_snapshot_region(c.source_frame, current.media_info.width, *region, s.snapshot);
    *item = current;
    return true;
  }
}

// Takes a snapshot into the buffer; the caller holds the store's lock.
int32_t take_snapshot(ConverterObj& c, SnapshotStore& s, SnapshotRegion* region, bool rgba) {
  SourceItem item;
  if (!copy_current_picture(c, s, &item, region)) return -1;
  // The snapshot's own instances: the conversion or the render thread may
  // run the converter's meanwhile.
  if (!s.effects[0]) make_effect_instances(s.effects);
  run_effect_chain(s.effects, item, s.snapshot, region->width, region->height);
  if (rgba) swap_red_blue(s.snapshot, region->width, region->height);
  return 0;
}

}  // namespace

int32_t snapshot_frame(uint8_t** pixels, int32_t* width, int32_t* height, int32_t* stride, int32_t* reserved,
                       bool rgba) {
  const std::shared_ptr<ConverterObj> global = global_converter_ref();
  if (!global || !pixels || !width || !height || !stride || !reserved) return -1;
  SnapshotStore& s = snapshot_store();
  std::lock_guard own(s.lock);
  SnapshotRegion region;
  if (take_snapshot(*global, s, &region, rgba) != 0) return -1;
  *pixels = s.snapshot;
  *width = region.width;
  *height = region.height;
  *stride = region.width * 4;
  *reserved = 0;
  return 0;
}

int32_t snapshot_to_bmp(const char16_t* path) {
  std::string file;
  if (!wide_path_to_utf8(path, &file)) return -1;
  const std::shared_ptr<ConverterObj> global = global_converter_ref();
  if (!global) return -1;
  // A snapshot never replaces what a job of this or another process writes
  // or reads.
  if (const char* use = running_job_use(file)) {
    log_write(3, "Refused snapshot %s: %s\n", file.c_str(), use);
    return -1;
  }
  SnapshotStore& s = snapshot_store();
  // The buffer stays this snapshot's until it is written.
  std::lock_guard own(s.lock);
  SnapshotRegion region;
  if (take_snapshot(*global, s, &region, false) != 0) return -1;
  return write_bmp_file(file, s.snapshot, region.width, region.height) ? 0 : -1;
}

}  // namespace kestrova
