// Preview set-up and the playback tick.
#include "render.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "audio_render.h"
#include "audio_shaping.h"
#include "child_watchdog.h"
#include "decoder_channel.h"
#include "host_paths.h"
#include "input_files.h"
#include "log.h"
#include "record_limits.h"
#include "video_view.h"
#include "work_buffers.h"

namespace kestrova {

namespace {

bool shows_pictures(const SourceItem& item) { return item.disable_video == 0 && item.media_info.has_video == 1; }

// Gives the main view item 0's crop, clamped into the picture (the item
// keeps its own values). A crop that is empty or starts outside the picture
// gives no geometry: the view waits for the host's first crop.
void give_main_view_item_crop(ConverterObj& c, const SourceItem& item) {
  const int32_t w = item.media_info.width;
  const int32_t h = item.media_info.height;
  if (item.crop_x < 0 || item.crop_y < 0 || item.crop_x >= w || item.crop_y >= h) return;
  const int32_t crop_w = std::min(item.crop_w, w - item.crop_x);
  const int32_t crop_h = std::min(item.crop_h, h - item.crop_y);
  if (crop_w <= 0 || crop_h <= 0) return;
  set_view_crop(c.main_view, w, h, item.crop_x, item.crop_y, crop_w - 1, crop_h - 1);
}

// The current item's buffers: its decoded picture, and with two views the
// result picture and the work buffers of the whole and the cropped picture;
// with one view the work buffer of the cropped picture.
void size_item_buffers(ConverterObj& c, const SourceItem& item) {
  const int32_t w = item.media_info.width;
  const int32_t h = item.media_info.height;
  const uint64_t picture_bytes = w > 0 && h > 0 ? static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u : 0;
  replace_picture_buffer(c.source_frame, item.disable_video == 0 ? picture_bytes : 0);
  if (c.result_view) {
    const uint64_t result_bytes = c.result_w > 0 && c.result_h > 0
                                      ? static_cast<uint64_t>(c.result_w) * static_cast<uint64_t>(c.result_h) * 4u
                                      : 0;
    replace_picture_buffer(c.result_frame, result_bytes);
    release_work_buffer(c.preview_work);
    c.preview_work = make_work_buffer(0, 0, w, h, c.main_w, c.main_h);
    release_work_buffer(c.crop_work);
    c.crop_work = make_work_buffer(0, 0, w, h, c.result_w, c.result_h);
  } else {
    release_work_buffer(c.crop_work);
    c.crop_work = make_work_buffer(item.crop_x, item.crop_y, item.crop_w, item.crop_h, c.main_w, c.main_h);
  }
}

// Whether the buffers that the item's pictures are drawn from were
// allocated (a picture of the host's size may not fit in memory); logged
// when not.
bool item_pictures_allocated(const ConverterObj& c, const SourceItem& item) {
  const int32_t w = item.media_info.width;
  const int32_t h = item.media_info.height;
  const bool source_missing = item.disable_video == 0 && w > 0 && h > 0 && !c.source_frame;
  const bool result_missing = c.result_view && c.result_w > 0 && c.result_h > 0 && !c.result_frame;
  if (!source_missing && !result_missing) return true;
  log_write(3, "Preview picture buffers of %dx%d and %dx%d pixels could not be allocated\n", w, h, c.result_w,
            c.result_h);
  return false;
}

// Replaces the current channel by one for the next item (under render_lock:
// no render pass uses the item or its buffers meanwhile).
void change_item(ConverterObj& c) {
  std::lock_guard render(c.render_lock);
  c.item_index += 1;
  if (c.channel) {
    close_decoder_channel(*c.channel);
    delete c.channel;
  }
  // The next item's decoder was started ahead (render_tick), so the sound
  // goes on without a gap and no silence is queued here: each buffer more
  // on the device would put the sound a further tick behind the pictures.
  c.channel = nullptr;
  open_preview_item(c);
}

// Output time before an item's end at which the next item's decoder starts.
constexpr int64_t kPrefetchLead = 1000000;  // us

}  // namespace

int32_t open_preview_item(ConverterObj& c) {
  // The channel's start first: it writes back what the item cannot deliver.
  const int32_t result = open_item_channel(&c);
  if (c.items && c.item_index >= 0 && c.item_index < c.item_count) size_item_buffers(c, c.items[c.item_index]);
  return result;
}

void fit_main_view(int32_t w, int32_t h, int32_t mw, int32_t mh, int32_t* out_w, int32_t* out_h) {
  int64_t fw, fh;
  if (static_cast<double>(mw) / mh < static_cast<double>(w) / h) {
    fw = mw;
    fh = int64_t{h} * mw / w;
  } else {
    fh = mh;
    fw = int64_t{w} * mh / h;
  }
  // A very wide or tall picture still gets a view of one pixel at least.
  *out_w = static_cast<int32_t>(std::max<int64_t>(fw, 1));
  *out_h = static_cast<int32_t>(std::max<int64_t>(fh, 1));
}

void request_render_pass(ConverterObj* converter) {
  int32_t idle = 0;
  converter->render_command.compare_exchange_strong(idle, 1);
}

int32_t prepare_render(ConverterObj* converter, SourceItem* items, int32_t item_count, WindowHandle main_parent,
                       int32_t main_width, int32_t main_height, WindowHandle result_parent, int32_t result_width,
                       int32_t result_height) {
  ConverterObj& c = *converter;
  c.items = items;
  c.item_count = item_count;
  c.main_request_w = main_width;
  c.main_request_h = main_height;
  c.main_w = main_width;
  c.main_h = main_height;
  c.result_w = result_width;
  c.result_h = result_height;
  c.host_window = main_parent;
  c.run_mode = RUN_MODE_PREVIEW;
  c.item_index = 0;
  c.frame_counter = 0;
  c.item_nominal_start = 0;
  c.stopped = 1;
  c.paused = 0;
  c.crop_callback = nullptr;

  if (!items || item_count < 1) return RENDER_ERR_NO_ITEMS;
  c.locks_ready = 1;
  c.item_paths.clear();
  for (int32_t i = 0; i < item_count; ++i)
    c.item_paths.push_back(
        absolute_host_path(kplat::utf16_to_utf8(items[i].path, sizeof items[i].path / sizeof(char16_t)), item_name(i)));

  int64_t duration = 0;
  for (int32_t i = 0; i < item_count; ++i) duration += items[i].end_time - items[i].start_time;
  c.duration = duration;

  c.audio_render = new (std::nothrow) AudioRender;
  if (!c.audio_render) return RENDER_ERR_MEMORY;
  global_audio_render = c.audio_render;
  reset_audio_clock();
  if (open_audio_device(16, 2, c.audio_render, RENDER_SAMPLE_RATE) != 0) log_write(2, "AudioRenderInit failed\n");

  c.main_view = new (std::nothrow) VideoView;
  if (!c.main_view) return RENDER_ERR_FRAME_MEMORY;

  const SourceItem& first = items[0];
  if (result_parent) {
    c.result_view = new (std::nothrow) VideoView;
    if (!c.result_view) return RENDER_ERR_FRAME_MEMORY;
    if (int32_t error = create_view_window(result_parent, result_width, result_height, c.result_view, 0, 0))
      return error;
    crop_edit_view = c.main_view;
    const int32_t w = first.media_info.width;
    const int32_t h = first.media_info.height;
    const bool pictures = shows_pictures(first);
    if (pictures && w > 0 && h > 0 && main_width > 0 && main_height > 0)
      fit_main_view(w, h, main_width, main_height, &c.main_w, &c.main_h);
    if (int32_t error = create_view_window(main_parent, c.main_w, c.main_h, c.main_view,
                                           (main_width - c.main_w) >> 1, (main_height - c.main_h) >> 1))
      return error;
    if (pictures && w > 0 && h > 0) give_main_view_item_crop(c, first);
  } else {
    if (int32_t error = create_view_window(main_parent, main_width, main_height, c.main_view, 0, 0)) return error;
  }

  // The view sizes are positive here (a view window of no pixels is refused).
  c.output_frame = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(main_width) * main_height * 4, 1));
  c.audio_chunk = static_cast<uint8_t*>(std::calloc(RENDER_AUDIO_CHUNK, 1));
  if (!c.output_frame || !c.audio_chunk) return RENDER_ERR_FRAME_MEMORY;
  {
    // A snapshot on another thread may already look for the picture.
    auto state = lock_if_ready(c, c.state_lock);
    open_preview_item(c);
  }
  if (!item_pictures_allocated(c, items[0])) return RENDER_ERR_FRAME_MEMORY;

  c.tick_origin = 0;
  c.render_command = 0;
  try {
    std::lock_guard guard(c.thread_lock);
    c.worker_thread = std::thread(render_thread_entry, converter);
  } catch (const std::system_error&) {
    return RENDER_ERR_MEMORY;
  }
  // The device starts once the first tick's sound is queued behind the
  // silence, not while the decoder is still starting (an under-run).
  pause_audio(c.audio_render);
  prime_audio(c.audio_render);
  hold_input_files(c, c.item_paths);
  c.stopped = 0;
  render_tick(converter);
  restart_audio(c.audio_render);
  return 0;
}

int32_t render_tick(ConverterObj* converter) {
  ConverterObj& c = *converter;
  if (c.stopped.load()) return 0;
  auto state = lock_if_ready(c, c.state_lock);
  if (!kplat::is_window(c.host_window)) {
    // The host's window went away with the views in it: stop playing, post
    // nothing; the host's next reset releases the rest.
    c.stopped = 1;
    pause_audio(c.audio_render);
    log_write(2, "Preview window is gone; the preview stops\n");
    return -1;
  }

  // The output time of this tick's sound and picture; the position reported
  // is that of the picture last read.
  int64_t instant = c.tick_origin + int64_t{c.frame_counter} * 1000000 / RENDER_TICKS_PER_SECOND;
  if (instant > c.items_end_time) {
    c.item_nominal_start = c.items_end_time;
    if (c.item_index + 1 >= c.item_count) {
      // The list ends when its last sound has been heard: each buffer the
      // device returns runs this tick again.
      if (queued_audio(c.audio_render) > 0) return 0;
      // The end of the list: the clock stops; a seek can play again.
      pause_audio(c.audio_render);
      // A trace for the log: the host's standard output is the host's.
      log_write(0, "OnTick....11\n");
      if (state.owns_lock()) state.unlock();
      if (c.notify_window) kplat::post_message(c.notify_window, MSG_RENDER_END, 0, 0);
      return -1;
    }
    change_item(c);
    // The new item's decoder starts at the item's start: so do the ticks.
    c.tick_origin = c.item_nominal_start;
    c.frame_counter = 0;
    instant = c.tick_origin;
  }
  c.current_time = instant;

  apply_volume_and_fades(c, RENDER_AUDIO_CHUNK);
  write_audio_chunk(c.audio_render, c.audio_chunk, static_cast<uintptr_t>(c.frame_counter));

  const SourceItem& item = c.items[c.item_index];
  if (item.disable_video == 0 && c.channel) {
    std::lock_guard frame(c.frame_lock);
    read_channel_frame(*c.channel, c.source_frame);
  }

  c.frame_counter += 1;
  request_render_pass(converter);
  if (c.channel) release_channel_frame(*c.channel);
  if (c.item_index + 1 < c.item_count && c.items_end_time - instant <= kPrefetchLead)
    prefetch_item_channel(converter, c.item_index + 1);
  // A stuck decoder was killed by its channel, or the decoder died (killed
  // or crashed): the item keeps its last picture and is silent from here
  // on; the tick says so once, for the host to tell its user.
  if (c.channel && c.channel->stalled && !c.channel->failure_reported) {
    c.channel->failure_reported = 1;
    log_write(3, "Decoder of item %d made no progress for %g s, killed\n", c.item_index + 1,
              child_watchdog_ms() / 1000.0);
    return -1;
  }
  if (c.channel && c.channel->process_ended && !c.channel->failure_reported &&
      decoder_health(*c.channel, false) == DecoderHealth::Died) {
    c.channel->failure_reported = 1;
    log_write(3, "Decoder of item %d died before the end of the item\n", c.item_index + 1);
    return -1;
  }
  return 0;
}

}  // namespace kestrova
