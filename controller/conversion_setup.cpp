#include "conversion_setup.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conversion_end.h"
#include "converter.h"
#include "decoder_channel.h"
#include "encoder_start.h"
#include "log.h"
#include "scale_rect.h"
#include "output_segments.h"
#include "host_paths.h"
#include "input_files.h"
#include "path_checks.h"
#include "preview_player.h"
#include "record_limits.h"
#include "setting_ranges.h"

namespace kestrova {

namespace {

// A picture must fit the int32 lengths and row steps of the resize library
// and the byte copy.
bool picture_size_usable(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width * height <= INT32_MAX / 4;
}

int64_t audio_block_bytes(const CodecParameter& params) {
  return int64_t{params.sample_bits} * params.channels / 8;
}

int64_t audio_bytes_per_second(const CodecParameter& params) {
  return (int64_t{params.sample_rate} * params.channels * params.sample_bits) >> 3;
}

// The largest PCM amount one output frame can ask for: the per-period share
// rounded up, plus one block for the alignment of the running target.
int64_t largest_frame_audio(const CodecParameter& params, int32_t period_num, int32_t period_den) {
  // Taken in 128 bits: the host's rate, channels and bits can pass 64.
  const __int128 per_second =
      static_cast<__int128>(params.sample_rate) * params.channels * params.sample_bits / 8;
  const __int128 share = (static_cast<__int128>(period_num) * per_second + period_den - 1) / period_den;
  const __int128 largest = share + audio_block_bytes(params);
  return largest > INT64_MAX ? INT64_MAX : static_cast<int64_t>(largest);
}

// What to lower when one frame's audio (as largest_frame_audio counts it)
// does not fit below AUDIO_RING_HIGH_WATER: the rate, down to the highest
// that fits at these channels and frame period, or the channels, or the
// frame period.
std::string frame_audio_advice(const CodecParameter& params, int32_t period_num, int32_t period_den) {
  const __int128 block = audio_block_bytes(params);
  // Even one sample frame a round would not fit.
  if (block <= 0 || 2 * block > AUDIO_RING_HIGH_WATER || period_num <= 0 || period_den <= 0)
    return "lower channels";
  const __int128 highest = (AUDIO_RING_HIGH_WATER - block) * period_den / (block * period_num);
  if (highest < 1) return "lower channels, or shorten the frame period";
  std::string advice = "lower sample_rate (at most " + std::to_string(static_cast<int64_t>(highest)) + " with " +
                       std::to_string(params.channels) + " channels) or channels";
  if (params.disable_video == 0) advice += ", or shorten the frame period";
  return advice;
}

}  // namespace

bool conversion_params_valid(const CodecParameter& params) {
  if (params.disable_video == 0) {
    if (!picture_size_usable(params.width, params.height)) {
      log_write(3, "Refused output picture size %dx%d\n", params.width, params.height);
      return false;
    }
    if (!period_acceptable("frame period", params.frame_period_num, params.frame_period_den)) return false;
  }
  if (params.disable_audio == 0) {
    if (params.sample_rate <= 0 || params.channels <= 0) {
      log_write(3, "Refused audio of sample_rate %d, channels %d\n", params.sample_rate, params.channels);
      return false;
    }
    if (!sample_bits_acceptable(params.sample_bits)) return false;
    // Without pictures a round lasts one second.
    const int32_t num = params.disable_video == 0 ? params.frame_period_num : 1;
    const int32_t den = params.disable_video == 0 ? params.frame_period_den : 1;
    // A frame's audio must fit below the level at which the decoder stops
    // filling its ring, or the wait for it could never end.
    if (largest_frame_audio(params, num, den) > AUDIO_RING_HIGH_WATER) {
      log_write(3, "Refused audio of sample_rate %d, channels %d: one frame's audio exceeds the ring; %s\n",
                params.sample_rate, params.channels, frame_audio_advice(params, num, den).c_str());
      return false;
    }
  }
  return output_settings_acceptable(params);
}

bool conversion_item_valid(const SourceItem& item) {
  const int32_t w = item.media_info.width, h = item.media_info.height;
  if (w < 0 || h < 0) return false;
  if (w == 0 || h == 0) return true;  // no picture: the output shows black
  if (!picture_size_usable(w, h)) return false;
  return crop_inside_picture(Rect{item.crop_x, item.crop_y, item.crop_w, item.crop_h}, w, h);
}

int32_t choose_ring_slot_count(const CodecParameter& params, const SourceItem* items, int32_t count) {
  int64_t largest = int64_t{params.width} * params.height;
  for (int32_t i = 0; i < count; ++i)
    largest = std::max(largest, int64_t{items[i].media_info.width} * items[i].media_info.height);
  return slot_count_for_picture(largest, 1);
}

bool hold_ring_slot_count(int32_t slots) {
  int32_t expected = 0;
  if (!ring_slot_count_fixed.compare_exchange_strong(expected, 1)) return false;
  ring_slot_count = slots;
  return true;
}

void release_ring_slot_count() { ring_slot_count_fixed = 0; }

int32_t init_conversion_state(ConverterObj* converter, int32_t count, const CodecParameter* params,
                              WindowHandle preview_parent, int32_t preview_width, int32_t preview_height,
                              WindowHandle notify_window) {
  ConverterObj& c = *converter;
  c.host_window = preview_parent;
  c.notify_window = notify_window;
  c.item_count = count;
  c.run_mode = RUN_MODE_CONVERSION;
  c.picture_mode = 0;
  c.item_index = 0;
  c.current_time = 0;
  c.stopped = 0;

  std::memcpy(&c.params, params, sizeof(CodecParameter));
  c.params_ptr = &c.params;
  CodecParameter& p = c.params;

  c.main_w = preview_width;
  c.main_h = preview_height;
  clear_end_callbacks(c);
  c.segment_number = 0;
  c.segment_length = 0;
  c.duration = 0;
  c.items_end_time = 0;
  c.finished = 0;

  if (p.disable_video == 0) {
    c.frame_bytes = int64_t{p.width} * p.height * 4;
    c.output_frame = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(c.frame_bytes), 1));
    if (!c.output_frame) return -1;
    const PreviewPlayer* player = preview_player();
    if (preview_parent && player) player->create_conversion_view(c);
  } else {
    // Without pictures the output advances one second per round.
    p.frame_period_num = 1;
    p.frame_period_den = 1;
  }

  if (p.disable_audio == 0) {
    c.audio_bytes_per_second = audio_bytes_per_second(p);
    const int64_t block = audio_block_bytes(p);
    int64_t chunk = (int64_t{p.frame_period_num} * c.audio_bytes_per_second * 2) / p.frame_period_den;
    chunk &= ~(block - 1);
    // Room for two frame periods, and never less than the largest amount one
    // frame can ask for (very short periods round the share to 0).
    chunk = std::max(chunk, largest_frame_audio(p, p.frame_period_num, p.frame_period_den));
    c.audio_chunk_bytes = chunk;
    c.audio_chunk = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(chunk), 1));
    if (!c.audio_chunk) return -1;
  }

  if (!start_output_segments(c)) return -1;
  return 0;
}

int32_t next_item_with_length(const ConverterObj& c, int32_t from) {
  int32_t i = std::max(from, 0);
  while (c.items && i < c.item_count && c.items[i].end_time <= c.items[i].start_time) ++i;
  return std::min(i, c.item_count);
}

int32_t prepare_conversion(ConverterObj* converter, const SourceItem* items, int32_t count,
                           const CodecParameter* params, WindowHandle preview_parent, int32_t preview_width,
                           int32_t preview_height, WindowHandle notify_window) {
  if (!converter) return -1;
  ConverterObj& c = *converter;
  converter_reset(converter);
  auto refuse = [&](bool slots_held) {
    if (slots_held) release_ring_slot_count();
    close_prefetched_channel(c);
    c.stopped = 1;
    c.finished = 1;  // nothing runs, so an abort has nothing to wait for
    return -1;
  };
  if (count < 1 || !items || !params) {
    log_write(3, "Refused conversion: %d items\n", items ? count : 0);
    return refuse(false);
  }
  // From here on the host's paths are absolute, in copies of its records.
  std::vector<SourceItem> host_items(items, items + count);
  CodecParameter host_params = *params;
  if (!make_conversion_paths_absolute(host_items.data(), count, host_params)) return refuse(false);
  items = host_items.data();
  params = &host_params;

  // Refused before anything is fixed or allocated: settings and items that
  // would divide by zero, overflow or read outside a picture.
  if (!conversion_params_valid(*params)) return refuse(false);
  int64_t duration = 0;
  for (int32_t i = 0; i < count; ++i) {
    const SourceItem& item = items[i];
    if (params->disable_video == 0 && !conversion_item_valid(item)) {
      log_write(3, "Refused item %d: picture %dx%d with crop %d,%d %dx%d cannot be scaled\n", i,
                item.media_info.width, item.media_info.height, item.crop_x, item.crop_y, item.crop_w, item.crop_h);
      return refuse(false);
    }
    if (!item_times_acceptable(item, i) || !item_settings_acceptable(item, i) || !item_path_acceptable(item, i))
      return refuse(false);
    // Lengths are not negative: only the sum can overflow.
    if (__builtin_add_overflow(duration, item.end_time - item.start_time, &duration)) duration = INT64_MAX;
  }
  if (!output_has_length(duration) || !output_length_acceptable(duration) ||
      !output_paths_acceptable(*params, output_segment_count(*params, duration), items, count))
    return refuse(false);

  const bool slots_held = hold_ring_slot_count(choose_ring_slot_count(*params, items, count));
  if (init_conversion_state(converter, count, params, preview_parent, preview_width, preview_height,
                            notify_window) != 0)
    return refuse(slots_held);

  // The converter keeps its own copy: the host may free its records.
  c.owned_items.reset(new (std::nothrow) SourceItem[static_cast<size_t>(count)]);
  if (!c.owned_items) return refuse(slots_held);
  std::memcpy(c.owned_items.get(), items, sizeof(SourceItem) * static_cast<size_t>(count));
  c.items = c.owned_items.get();
  c.duration = duration;
  // The loop begins with this item: a crop change made as soon as the set-up
  // has returned is the first picture's.
  c.item_index = next_item_with_length(c, 0);

  // The first decoder starts up while the encoder does.
  prefetch_item_channel(&c, c.item_index);
  if (start_encoder(c) != 0) return refuse(slots_held);
  // The decoder is still loading: the memory of its first slots is found
  // and cleared here rather than on its way to the first pictures.
  prepare_prefetched_slots(c);
  hold_item_files(c, c.items, count);
  c.conversion_items_ready = 1;
  return 0;
}

}  // namespace kestrova
