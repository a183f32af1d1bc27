#include "setting_ranges.h"

#include <algorithm>

#include "item_check.h"
#include "log.h"
#include "record_limits.h"
#include "kernel/kernel.h"
#include "ui/still_picture.h"

namespace kestrova {

bool output_settings_acceptable(const CodecParameter& params) {
  if (params.disable_audio == 0) {
    if (params.sample_rate < SAMPLE_RATE_MIN) {
      log_write(3, "Refused sample_rate %d: it must be at least %d Hz\n", params.sample_rate, SAMPLE_RATE_MIN);
      return false;
    }
    if (params.channels > CHANNELS_MAX) {
      log_write(3, "Refused channels %d: at most %d are carried\n", params.channels, CHANNELS_MAX);
      return false;
    }
  }
  if (params.disable_video == 0 && (params.aspect_num < 0 || params.aspect_den < 0)) {
    log_write(3, "Refused display aspect aspect_num %d, aspect_den %d: negative\n", params.aspect_num,
              params.aspect_den);
    return false;
  }
  return true;
}

namespace {

// An item that starts at or past its file's known end holds nothing of it;
// one that ends far past it would be padded out to its end. An end within
// the tolerance of a decoder's short streams passes: probed lengths are
// estimates, and a host may round up. A picture file (an animated GIF too)
// holds its last picture for as long as it is asked to.
bool item_part_in_file(const SourceItem& item, int32_t index) {
  const int64_t duration = item.media_info.duration;
  if (duration <= 0) return true;
  if (item.start_time >= duration) {
    log_write(3, "Refused %s: start_time %lld is not before the file's end at %lld\n", item_name(index).c_str(),
              static_cast<long long>(item.start_time), static_cast<long long>(duration));
    return false;
  }
  if (kplat::is_still_picture_file(kplat::utf16_to_utf8(item.path, sizeof item.path / sizeof item.path[0])))
    return true;
  const int64_t overhang = std::max(ITEM_END_TOLERANCE_US, (duration - item.start_time) / 10);
  // Both times are not negative here: the difference cannot overflow.
  if (item.end_time - duration <= overhang) return true;
  log_write(3, "Refused %s: end_time %lld is past the file's end at %lld by more than %lld\n",
            item_name(index).c_str(), static_cast<long long>(item.end_time), static_cast<long long>(duration),
            static_cast<long long>(overhang));
  return false;
}

}  // namespace

bool item_settings_acceptable(const SourceItem& item, int32_t index) {
  if (item.disable_audio == 0 && item.volume < 0) {
    log_write(3, "Refused %s: volume %d is negative\n", item_name(index).c_str(), item.volume);
    return false;
  }
  return item_part_in_file(item, index);
}

bool preview_item_times_acceptable(const SourceItem* items, int32_t count) {
  int64_t duration = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!item_times_acceptable(items[i], i) || !item_part_in_file(items[i], i)) return false;
    // Lengths are not negative here: only the sum can overflow.
    if (__builtin_add_overflow(duration, items[i].end_time - items[i].start_time, &duration)) duration = INT64_MAX;
  }
  return output_length_acceptable(duration);
}

}  // namespace kestrova
