#include "conversion_loop.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "conversion_end.h"
#include "conversion_result.h"
#include "conversion_setup.h"
#include "converter.h"
#include "decoder_channel.h"
#include "effect_chain.h"
#include "encoder_rings.h"
#include "encoder_start.h"
#include "fit_rect.h"
#include "image_sequence.h"
#include "item_check.h"
#include "log.h"
#include "output_segments.h"
#include "round_time.h"
#include "scale_rect.h"
#include "work_buffers.h"

namespace kestrova {

namespace {

// Output time before an item's end at which the next item's decoder starts.
constexpr int64_t kPrefetchLead = 2000000;  // us

// The converter whose loop runs on this thread.
thread_local ConverterObj* loop_on_this_thread = nullptr;

// The channel is replaced under the state lock so that an abort on another
// thread never reaches a channel being deleted.
void close_item_channel(ConverterObj& c) {
  std::lock_guard guard(c.state_lock);
  if (!c.channel) return;
  close_decoder_channel(*c.channel);
  delete c.channel;
  c.channel = nullptr;
}

void open_current_item(ConverterObj& c) {
  std::lock_guard guard(c.state_lock);
  open_item_channel(&c);
}

// The item's whole picture fills the output as it is: same size, no crop,
// and a shape that fits the whole output.
bool output_is_item_picture(const SourceItem& item, int32_t out_w, int32_t out_h) {
  const int32_t w = item.media_info.width, h = item.media_info.height;
  if (out_w != w || out_h != h || item.crop_w != w || item.crop_h != h) return false;
  Rect fit;
  return fit_item_rectangle(item, out_w, out_h, fit) && fit.w == out_w && fit.h == out_h;
}

}  // namespace

ConversionLoopScope::ConversionLoopScope(ConverterObj* converter)
    : converter_(converter), outer_(loop_on_this_thread) {
  loop_on_this_thread = converter;
}

ConversionLoopScope::~ConversionLoopScope() {
  loop_on_this_thread = outer_;
  if (converter_->destroy_after_loop) converter_destroy(converter_);
}

bool loop_runs_on_this_thread(const ConverterObj* converter) {
  return converter && loop_on_this_thread == converter;
}

int64_t output_frame_time(int64_t frame, int32_t period_num, int32_t period_den) {
  if (period_den <= 0) return 0;
  // 128-bit intermediate: the product cannot overflow for any counter.
  const __int128 us = static_cast<__int128>(frame) * period_num * 1000000 / period_den;
  return us > INT64_MAX ? INT64_MAX : static_cast<int64_t>(us);
}

namespace {

// The current item's picture of this round. The decoder's slot is read where
// it stands; `source_frame` keeps a copy only where the snapshot exports may
// look at it (the process-wide converter), and holds what the channel gives
// in place of a picture (nothing, or the zero picture of an abort).
const uint8_t* read_item_picture(ConverterObj& c) {
  if (!c.channel) return c.source_frame;
  if (global_converter_ref().get() == &c) {
    // A snapshot on a host thread copies it under the state lock.
    read_channel_frame(*c.channel, c.source_frame, &c.state_lock);
    return c.source_frame;
  }
  const uint8_t* picture = nullptr;
  read_channel_frame_in_place(*c.channel, c.source_frame, &picture);
  return picture;
}

}  // namespace

const uint8_t* fetch_output_frame(ConverterObj* converter, uint8_t* target) {
  ConverterObj& c = *converter;
  const uint8_t* source = read_item_picture(c);
  const SourceItem& item = c.items[c.item_index];
  const int32_t out_w = c.params.width, out_h = c.params.height;
  if (!target) target = c.output_frame;
  // A host thread may change the item's crop meanwhile (set_crop, under this
  // lock): each picture is made whole with one crop. The linear resize's
  // work buffer depends on the target's size alone, so it serves any crop.
  std::unique_lock crop(c.frame_lock);
  if (output_is_item_picture(item, out_w, out_h)) {
    crop.unlock();
    if (!source || !item_has_effects(item)) return source;
    // Effects change the picture in place: they run on a copy, so a source
    // picture read again next round never collects them.
    if (!target) return nullptr;
    copy_picture_bytes(source, target, static_cast<uint64_t>(c.frame_bytes));
  } else {
    if (!target) return nullptr;
    // An item without picture size keeps the previous rectangle; the resize
    // then refuses its empty source and the frame stays black.
    fit_item_rectangle(item, out_w, out_h, c.fit_rect);
    scale_rect_on_black(target, out_w, out_h, c.fit_rect, source, item.media_info.width, item.media_info.height,
                        Rect{item.crop_x, item.crop_y, item.crop_w, item.crop_h}, c.crop_work);
    crop.unlock();
  }
  // Unlocked: a snapshot on a host thread runs instances of its own.
  apply_effects(converter, target, out_w, out_h);
  return target;
}

int32_t advance_item(ConverterObj* converter) {
  ConverterObj& c = *converter;
  if (c.current_time >= c.items_end_time) {
    // One step under the state lock: a snapshot never meets the next item's
    // index with the last item's picture.
    std::lock_guard guard(c.state_lock);
    // The next item's sound begins with this frame, on the frame grid,
    // which may lie after the item's nominal start: its fades start here.
    c.item_switch_frame_time = c.current_time;
    item_finished_ok(c);  // judged before its decoder is killed
    close_item_channel(c);
    c.item_index = next_item_with_length(c, c.item_index + 1);
    if (c.item_index >= c.item_count) {
      c.stopped = 1;
      return -1;
    }
    if (conversion_failed(c)) return -1;  // the loop ends at its first failure
    open_current_item(c);
    return 1;
  }
  if (c.params.disable_video == 0 && c.channel) release_channel_frame(*c.channel);
  return 0;
}

namespace {

// The pictures of the item list, read from each item's decoder in turn.
class ItemPictures final : public PictureSource {
 public:
  explicit ItemPictures(ConverterObj& converter) : c_(converter) {}
  ConversionKind kind() const override { return ConversionKind::Items; }
  // The set-up chose the first item with a length.
  void open() override {
    if (c_.item_index < c_.item_count) open_current_item(c_);
  }
  bool begin_round(EncoderWriteState& state) override {
    return !segment_switch_due(c_) || switch_output_segment(c_, state);
  }
  bool audio_fed() override { return true; }
  const uint8_t* picture(uint8_t* slot) override { return fetch_output_frame(&c_, slot); }
  bool round_written() override { return item_decoder_ok(c_); }
  bool end_round() override {
    advance_item(&c_);
    if (conversion_failed(c_)) return false;
    if (c_.items_end_time - c_.current_time <= kPrefetchLead)
      prefetch_item_channel(&c_, next_item_with_length(c_, c_.item_index + 1));
    return true;
  }
  void close() override {
    // An item still open here held no frame time or the loop was cut short.
    if (c_.channel) item_finished_ok(c_);
    // The decoder is not needed past the loop: an aborted conversion leaves
    // no decoder process behind (the pictures stay for snapshots).
    ask_item_channels_to_end(c_);
    close_item_channel(c_);
    close_prefetched_channel(c_);
  }
  // A loop that passed the last item stopped the converter and keeps its
  // pictures; one that ended before (no frame time left in an item, or a
  // failure) releases everything.
  bool reset_after_output() const override { return c_.stopped == 0; }

 private:
  ConverterObj& c_;
};

}  // namespace

int32_t run_conversion_loop(ConverterObj* converter, PictureSource& source) {
  ConverterObj& c = *converter;
  ConversionLoopScope scope(converter);
  const CodecParameter& p = c.params;
  c.frame_counter = 0;
  c.finished = 0;
  c.item_switch_frame_time = 0;
  EncoderWriteState state;
  const int64_t mask = encoder_audio_mask(p.sample_bits, p.channels);
  source.open();

  // The loop ends at the first failure: the output cannot be complete.
  while (c.current_time < c.duration && c.stopped == 0) {
    if (!source.begin_round(state)) break;
    if (p.disable_audio == 0) {
      const EncoderWait fed = feed_encoder_audio(c, state, mask);
      if (fed != EncoderWait::Ready) {
        fail_encoder_wait(c, fed);
        break;
      }
      if (!source.audio_fed()) break;
    }
    if (p.disable_video == 0) {
      // The slot is claimed first, so the picture can be built in it.
      uint8_t* slot = nullptr;
      const EncoderWait claimed = claim_encoder_frame(c, state, &slot);
      if (claimed != EncoderWait::Ready) {
        fail_encoder_wait(c, claimed);
        break;
      }
      const uint8_t* picture = source.picture(slot);
      if (!picture) {
        // The round would repeat forever without a picture buffer.
        fail_conversion(c, KESTROVA_FAILED, "No output picture, conversion ended\n");
        break;
      }
      queue_encoder_frame(c, picture, state);
    }
    if (!source.round_written()) break;
    const int64_t round_end = round_end_time(c);
    c.frame_counter += 1;
    c.current_time = round_end;
    if (!source.end_round()) break;
  }

  source.close();
  c.input_locks.clear();  // the job reads no more
  c.sequence_hold.release();
  finish_output_file(c);
  // A reset from another thread waits for this thread to end instead of
  // running alongside.
  const int64_t ended_at = c.current_time;
  if (source.reset_after_output()) converter_reset(converter);
  // A list of items reports where its output ended, reset or not.
  if (source.kind() == ConversionKind::Items) c.current_time = ended_at;
  const int32_t result = settle_conversion_result(c);
  report_conversion_end(c, source.kind());
  // Read before `finished`: once it is set the host may free the converter.
  const WindowHandle notify = c.notify_window;
  c.stopped = 1;
  release_ring_slot_count();
  c.finished = 1;
  post_notify(notify, MSG_CONVERT_END_MESSAGE, result);
  return result;
}

int32_t run_conversion(ConverterObj* converter) {
  ItemPictures items(*converter);
  return run_conversion_loop(converter, items);
}

void conversion_thread_entry(ConverterObj* converter) {
  if (converter->picture_mode)
    run_image_sequence(converter);
  else
    run_conversion(converter);
}

int32_t start_conversion_thread(ConverterObj* converter) {
  // A shared converter stays alive while its thread runs, even when it is
  // replaced meanwhile (a host's own converter is the host's to keep).
  std::thread thread;
  try {
    thread = std::thread([converter, keep = converter->weak_from_this().lock()] { conversion_thread_entry(converter); });
  } catch (const std::system_error&) {
    // No loop will ever run: release what the set-up made, and let an abort
    // return at once.
    converter_reset(converter);
    converter->finished = 1;
    return -1;
  }
  std::lock_guard guard(converter->thread_lock);
  converter->worker_thread = std::move(thread);
  return 0;
}

int32_t abort_conversion(ConverterObj* converter) {
  ConverterObj& c = *converter;
  if (c.finished == 0) c.abort_requested = 1;
  c.stopped = 1;
  // Called from the loop's own thread (its end callback): it is ending.
  if (c.finished == 1 || loop_on_this_thread == converter) return 0;
  for (;;) {
    c.render_command = -1;
    c.stopped = 1;
    {
      std::lock_guard guard(c.state_lock);
      if (c.channel) abort_channel(*c.channel);
    }
    if (c.finished == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (c.finished == 1) break;
  }
  return 0;
}

}  // namespace kestrova
