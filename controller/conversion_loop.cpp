#include "conversion_loop.h"

#include <chrono>
#include <cstring>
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
#include "image_sequence.h"
#include "item_check.h"
#include "log.h"
#include "output_segments.h"
#include "scale_rect.h"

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

bool output_is_item_picture(const SourceItem& item, int32_t out_w, int32_t out_h) {
  const int32_t w = item.media_info.width, h = item.media_info.height;
  return out_w == w && out_h == h && item.crop_w == w && item.crop_h == h;
}

}  // namespace

ConversionLoopScope::ConversionLoopScope(ConverterObj* converter) { loop_on_this_thread = converter; }
ConversionLoopScope::~ConversionLoopScope() { loop_on_this_thread = nullptr; }

int64_t output_frame_time(int64_t frame, int32_t period_num, int32_t period_den) {
  if (period_den <= 0) return 0;
  // 128-bit intermediate: the product cannot overflow for any counter.
  const __int128 us = static_cast<__int128>(frame) * period_num * 1000000 / period_den;
  return us > INT64_MAX ? INT64_MAX : static_cast<int64_t>(us);
}

uint8_t* fetch_output_frame(ConverterObj* converter) {
  ConverterObj& c = *converter;
  if (c.channel) read_channel_frame(*c.channel, c.source_frame);
  const SourceItem& item = c.items[c.item_index];
  const int32_t out_w = c.params.width, out_h = c.params.height;
  uint8_t* picture = nullptr;
  if (output_is_item_picture(item, out_w, out_h)) {
    picture = c.source_frame;
    // Effects change the picture in place. When the decoder gives no new
    // picture the source is read again next round, so effects run on a copy
    // and never pile up on it.
    if (picture && c.output_frame && item_has_effects(item)) {
      std::memcpy(c.output_frame, picture, static_cast<size_t>(c.frame_bytes));
      picture = c.output_frame;
    }
  } else if (c.output_frame) {
    // An item without picture size keeps the previous rectangle; the resize
    // then refuses its empty source and the frame stays black.
    fit_item_rectangle(item, out_w, out_h, c.fit_rect);
    scale_rect_on_black(c.output_frame, out_w, out_h, c.fit_rect, c.source_frame,
                        item.media_info.width, item.media_info.height,
                        Rect{item.crop_x, item.crop_y, item.crop_w, item.crop_h}, c.crop_work);
    picture = c.output_frame;
  }
  if (!picture) return nullptr;
  apply_effects(converter, picture, out_w, out_h);
  return picture;
}

int32_t advance_item(ConverterObj* converter) {
  ConverterObj& c = *converter;
  if (c.current_time >= c.items_end_time) {
    c.item_start_time = c.items_end_time;
    item_finished_ok(c);  // judged before its decoder is killed
    close_item_channel(c);
    c.item_index += 1;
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

int32_t run_conversion(ConverterObj* converter) {
  ConverterObj& c = *converter;
  ConversionLoopScope scope(converter);
  const CodecParameter& p = c.params;
  c.frame_counter = 0;
  c.item_index = 0;
  c.finished = 0;
  c.item_start_time = 0;
  EncoderWriteState state;
  const int64_t mask = encoder_audio_mask(p.sample_bits, p.channels);
  open_current_item(c);

  // The loop ends at the first failure: the output cannot be complete.
  while (c.current_time < c.duration && c.stopped == 0) {
    if (segment_switch_due(c) && !switch_output_segment(c, state)) break;
    if (p.disable_audio == 0) {
      const EncoderWait fed = feed_encoder_audio(c, state, mask);
      if (fed != EncoderWait::Ready) {
        fail_encoder_wait(c, fed);
        break;
      }
    }
    if (p.disable_video == 0) {
      uint8_t* picture = fetch_output_frame(converter);
      if (!picture) {
        // The round would repeat forever without a picture buffer.
        fail_conversion(c, KESTROVA_FAILED, "No output picture, conversion ended\n");
        break;
      }
      const EncoderWait written = write_encoder_frame(c, picture, state);
      if (written != EncoderWait::Ready) {
        fail_encoder_wait(c, written);
        break;
      }
    }
    if (!item_decoder_ok(c)) break;
    c.frame_counter += 1;
    c.current_time = output_frame_time(c.frame_counter, p.frame_period_num, p.frame_period_den);
    advance_item(converter);
    if (conversion_failed(c)) break;
    if (c.items_end_time - c.current_time <= kPrefetchLead) prefetch_item_channel(converter, c.item_index + 1);
  }

  // An item still open here held no frame time or the loop was cut short.
  if (c.channel) item_finished_ok(c);
  // The decoder is not needed past the loop: an aborted conversion leaves no
  // decoder process behind (the pictures stay for snapshots).
  close_item_channel(c);
  close_prefetched_channel(c);
  finish_output_file(c);
  // The loop ended before passing the last item (no frame time left in it,
  // or a failure): release everything now. A reset from another thread waits
  // for this thread to end instead of running alongside.
  if (c.stopped == 0) converter_reset(converter);
  const int32_t result = settle_conversion_result(c);
  report_conversion_end(c, ConversionKind::Items);
  // Read before `finished`: once it is set the host may free the converter.
  const WindowHandle notify = c.notify_window;
  c.stopped = 1;
  release_ring_slot_count();
  c.finished = 1;
  post_notify(notify, MSG_CONVERT_END_MESSAGE, result);
  return result;
}

void conversion_thread_entry(ConverterObj* converter) {
  if (converter->picture_mode)
    run_image_sequence(converter);
  else
    run_conversion(converter);
}

int32_t start_conversion_thread(ConverterObj* converter) {
  try {
    converter->worker_thread = std::thread(conversion_thread_entry, converter);
  } catch (const std::system_error&) {
    // No loop will ever run: release what the set-up made, and let an abort
    // return at once.
    converter_reset(converter);
    converter->finished = 1;
    return -1;
  }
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
