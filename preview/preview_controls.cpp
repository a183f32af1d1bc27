#include "preview_controls.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "audio_render.h"
#include "decoder_channel.h"
#include "render.h"
#include "seek_plan.h"

namespace kestrova {
namespace {

// Every ring the channel has reports the end of its stream; a channel
// without rings counts as finished.
bool channel_finished(const DecoderChannel* channel) {
  if (!channel) return true;
  const PictureRingReader pictures(picture_view(channel->video));
  const PcmRingReader pcm(pcm_view(channel->audio));
  const bool video_ended = !pictures.open() || pictures.ended();
  const bool audio_ended = !pcm.open() || pcm.ended();
  return video_ended && audio_ended;
}

void open_channel_for(ConverterObj& c, int32_t item) {
  if (c.channel) {
    close_decoder_channel(*c.channel);
    delete c.channel;
  }
  c.item_index = item;
  c.channel = new (std::nothrow) DecoderChannel;
  if (c.channel) clear_decoder_channel(*c.channel);
  open_preview_item(c);
}

}  // namespace

int32_t seek_render(int64_t position) {
  const std::shared_ptr<ConverterObj> global = global_converter_ref();
  ConverterObj* converter = global.get();
  if (!converter) return -1;
  ConverterObj& c = *converter;
  {
    // Checked under the lock: a reset on another thread stops the preview
    // before it takes the lock and frees what the seek uses.
    auto state = lock_if_ready(c, c.state_lock);
    if (!state.owns_lock() || c.stopped.load() == 1 || c.run_mode != RUN_MODE_PREVIEW || !c.items) return -1;
    std::lock_guard render(c.render_lock);
    pause_audio(c.audio_render);
    reset_audio(c.audio_render);

    const SeekPlan plan = plan_seek(c.items, c.item_count, c.duration.load(), position);
    if (plan.item != c.item_index || channel_finished(c.channel)) {
      open_channel_for(c, plan.item);
      c.current_time = plan.item_start;
    }
    // The fades of the item are timed from its start, also after the end of
    // the list moved it on.
    c.item_nominal_start = plan.item_start;

    const SourceItem& item = c.items[c.item_index];
    if (item.media_info.seekable != 0) {
      // A decoder whose streams had just ended may leave without serving
      // the request: a new one serves it.
      if (c.channel && request_channel_seek(*c.channel, plan.target) != 0 && c.channel->process_ended) {
        open_channel_for(c, c.item_index);
        if (c.channel) request_channel_seek(*c.channel, plan.target);
      }
      c.current_time = plan.item_start + plan.target - item.start_time;
    }
    // The first tick shows the picture at the position itself.
    c.tick_origin = c.current_time.load();
    c.frame_counter = 0;

    reset_audio(c.audio_render);
    // Held until the tick's sound is queued: no under-run while the decoder
    // seeks, and no buffer completes (no tick runs) in a paused preview.
    pause_audio(c.audio_render);
    prime_audio(c.audio_render);
    // Still holding the render lock: no pass shows the new item's empty
    // picture before the tick has read the one at the position.
    render_tick(converter);
    // Still holding the state lock: the timer's device retry on the
    // preview's thread does not change the device meanwhile.
    if (c.paused.load() == 1)
      pause_render(converter);
    else
      restart_audio(c.audio_render);
  }
  return 0;
}

// Pause, resume and volume hold the state lock while they use the device:
// on the preview's thread the timer may open it, and a reset on another
// thread stops the preview before it closes it.
int32_t pause_render(ConverterObj* converter) {
  ConverterObj& c = *converter;
  auto state = lock_if_ready(c, c.state_lock);
  if (c.stopped.load() == 1) return 0;
  if (c.audio_render) pause_audio(c.audio_render);
  kplat::set_timer(c.host_window, PAUSE_TIMER_ID, PAUSE_TIMER_PERIOD_MS, pause_timer_proc);
  c.paused = 1;
  return 0;
}

void pause_timer_proc(kplat::Window window, uint32_t, uintptr_t id, uint32_t) {
  const std::shared_ptr<ConverterObj> global = global_converter_ref();
  ConverterObj* converter = global.get();
  // A timer that outlived its pause (the preview was reset or replaced)
  // ends itself.
  if (!converter || converter->paused.load() == 0 || converter->stopped.load() == 1 ||
      converter->host_window != window) {
    kplat::kill_timer(window, id);
    return;
  }
  request_render_pass(converter);
}

int32_t resume_render(ConverterObj* converter) {
  ConverterObj& c = *converter;
  auto state = lock_if_ready(c, c.state_lock);
  if (c.stopped.load() == 1) return 0;
  if (c.audio_render) restart_audio(c.audio_render);
  kplat::kill_timer(c.host_window, PAUSE_TIMER_ID);
  c.paused = 0;
  return 0;
}

void stop_pause_timer(ConverterObj* converter) {
  if (!converter || converter->paused.load() == 0) return;
  if (converter->host_window) kplat::kill_timer(converter->host_window, PAUSE_TIMER_ID);
  converter->paused = 0;
}

int32_t clamp_render_volume(int32_t volume) { return std::clamp(volume, 0, VOLUME_MAX); }

int32_t set_render_volume(int32_t volume) {
  const std::shared_ptr<ConverterObj> global = global_converter_ref();
  if (!global) return 0;
  ConverterObj& c = *global;
  auto state = lock_if_ready(c, c.state_lock);
  if (c.stopped.load() == 1 || !c.audio_render) return 0;
  set_audio_volume(c.audio_render, clamp_render_volume(volume));
  return 0;
}

int32_t abort_preview(ConverterObj* converter) {
  ConverterObj& c = *converter;
  if (c.stopped.load() == 1) return 0;
  // Only a preview is stopped and reset here: a conversion's set-up on
  // another thread (it starts the run before it clears `stopped`) is not
  // reset under it.
  if (c.run_mode != RUN_MODE_PREVIEW) return 0;
  c.stopped = 1;
  {
    auto state = lock_if_ready(c, c.state_lock);
    if (c.audio_render) pause_audio(c.audio_render);
  }
  stop_pause_timer(converter);
  converter_reset(converter);
  return 0;
}

}  // namespace kestrova
