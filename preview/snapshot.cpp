#include "snapshot.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "converter.h"
#include "effect_chain.h"
#include "snapshot_image.h"

namespace kestrova {
int32_t snapshot_frame(uint8_t** pixels, int32_t* width, int32_t* height, int32_t* stride, int32_t* reserved,
                       bool rgba) {
  const std::shared_ptr<ConverterObj> global = global_converter_ref();
  ConverterObj* converter = global.get();
  if (!converter || !pixels || !width || !height || !stride || !reserved) return -1;
  ConverterObj& c = *converter;
  // Taken in conversions too: the conversion thread replaces the picture
  // and the item under the state lock.
  std::lock_guard state(c.state_lock);
  std::lock_guard render(c.render_lock);
  if (!c.source_frame) return -1;
  std::free(c.snapshot);
  c.snapshot = nullptr;
  if (!c.source_frame || !c.items || c.item_index < 0 || c.item_index >= c.item_count) return -1;
  const SourceItem& item = c.items[c.item_index];
  SnapshotRegion region;
  if (!snapshot_region(item.crop_x, item.crop_y, item.crop_w, item.crop_h, item.media_info.width,
                       item.media_info.height, &region))
    return -1;
  uint8_t* copy = copy_snapshot_region(c.source_frame, item.media_info.width, region);
  if (!copy) return -1;
  apply_effects(&c, copy, region.width, region.height);
  if (rgba) swap_red_blue(copy, region.width, region.height);
  c.snapshot = copy;
  *pixels = copy;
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
  ConverterObj* converter = global.get();
  if (!converter) return -1;
  // The snapshot buffer stays in use until it is written.
  std::lock_guard state(converter->state_lock);
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0, reserved = 0;
  if (int32_t result = snapshot_frame(&pixels, &width, &height, &stride, &reserved, false)) return result;
  return write_bmp_file(file, pixels, width, height) ? 0 : -1;
}

}  // namespace kestrova
