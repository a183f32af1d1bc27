#include "decoder_channel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "converter.h"
#include "path_checks.h"
#include "ring_wait.h"
#include "shm_rings.h"
#include "work_buffers.h"

namespace kestrova {

namespace {

bool has_video(const DecoderChannel& c) { return c.video.header != nullptr; }
bool has_audio(const DecoderChannel& c) { return c.audio.header != nullptr; }

// A zarnu that made no progress for the watchdog period: killed and reaped;
// the rings change no more.
void stall_channel(DecoderChannel& c) {
  c.stalled = 1;
  c.process_ended = 1;
  close_decoder_process(c.process);
}

// Waits until `ready` holds, the process has ended, the reader was aborted
// or the wait fails. Every produced event is progress, so one whole watchdog
// period without one is a stuck decoder.
template <typename Ready>
void wait_for_writer(DecoderChannel& c, kplat::Handle produced, Ready ready) {
  if (c.process_ended || c.abort.load()) return;
  const PeerWait wait{produced, c.process.process, c.abort_event, nullptr};
  switch (wait_for_peer(wait, [&] { return ready() || c.abort.load(); })) {
    case WaitEnd::Stalled:
      if (c.process.process) stall_channel(c);
      return;
    case WaitEnd::PeerEnded:
      c.process_ended = 1;
      return;
    default:
      return;
  }
}

int32_t choose_slot_count(const DecodeRequest& request) {
  if (ring_slot_count_fixed.load()) return ring_slot_count.load();
  return slot_count_for_picture(request.frame_width, request.frame_height);
}

}  // namespace

void clear_decoder_channel(DecoderChannel& c) {
  c.block = MappedControlBlock{};
  c.video = MappedVideoRing{};
  c.audio = MappedAudioRing{};
  c.request = DecodeRequest{};
  c.process = DecoderProcess{};
  c.abort_event.reset();
  c.slot_count = 0;
  c.slot_size = 0;
  c.current_slot = 0;
  c.last_released = 0;
  c.read_index = 0;
  c.audio_read_pos = 0;
  c.abort = 0;
  c.started = 0;
  c.start_result = 0;
  c.process_ended = 0;
  c.stalled = 0;
  c.saw_end = 0;
  c.holding_entry = 0;
  c.failure_reported = 0;
  c.pictures_asked = 0;
  c.pictures_delivered = 0;
  c.audio_bytes_asked = 0;
  c.audio_bytes_delivered = 0;
}

namespace {

int32_t start_channel(DecoderChannel& c, const DecodeRequest& request) {
  c.request = request;
  const bool want_video = request.disable_video == 0;
  const bool want_audio = request.disable_audio == 0;
  if (!want_video && !want_audio) return -1;
  // A name that does not fit the block would name another file.
  if (request.input_path_utf8.size() >= static_cast<size_t>(TEXT_FIELD_BYTES)) return -1;
  if (!input_kind_acceptable(request.input_path_utf8, "decoder input")) return -1;
  if (want_video && (request.frame_width <= 0 || request.frame_height <= 0)) return -1;

  {
    std::lock_guard guard(c.abort_lock);
    c.abort_event = kplat::make_event(true, false);
    if (!c.abort_event) return -1;
  }
  if (want_video) {
    c.slot_size = slot_size_for_picture(request.frame_width, request.frame_height);
    c.slot_count = choose_slot_count(request);
    if (!create_video_ring(c.video, c.slot_count, c.slot_size)) {
      log_shared_memory_failure("decoder picture ring");
      return -1;
    }
  }
  if (want_audio && !create_audio_ring(c.audio)) {
    log_shared_memory_failure("decoder sound ring");
    return -1;
  }
  const std::vector<kplat::Handle> inherited = ring_handles(c.video, c.audio);
  if (!create_control_block(c.block, MODE_FEED)) return -1;

  ControlBlock& b = *c.block.block;
  std::memcpy(b.input_path, request.input_path_utf8.data(), request.input_path_utf8.size());
  b.start_time = request.start_time;
  b.disable_video = request.disable_video;
  b.disable_audio = request.disable_audio;
  b.frame_period_num = request.frame_period_num;
  b.frame_period_den = request.frame_period_den;
  b.frame_width = request.frame_width;
  b.frame_height = request.frame_height;
  b.sample_bits = request.sample_bits;
  b.sample_rate = request.sample_rate;
  b.channels = request.channels;
  if (want_audio) b.audio_stream_index = request.audio_stream_index;
  if (request.media_info) std::memcpy(&b.media_info, request.media_info, sizeof(MediaInfo));
  b.deinterlace = channel_deinterlace.load() ? 1 : 0;
  b.video_ring_handle = c.video.mapping;
  b.audio_ring_handle = c.audio.mapping;

  if (launch_decoder_process(c.block.mapping, MODE_FEED, inherited, c.process) != 0) return E_FAIL_RESULT;
  c.started = 1;
  c.abort = 0;
  return 0;
}

}  // namespace

int32_t start_decoder_channel(DecoderChannel& c, const DecodeRequest& request) {
  c.start_result = start_channel(c, request);
  return c.start_result;
}

namespace {

// The wait of a picture read: with Aborted nothing is written and *picture
// is `spare`, which the caller zeroes.
FrameRead wait_for_picture(DecoderChannel& c, uint8_t* spare, const uint8_t** picture) {
  *picture = spare;
  if (!c.started || !spare || !has_video(c)) return FrameRead::None;
  if (shared_load(c.block.block->seek_request) == 1) return FrameRead::None;
  const PictureRingReader ring(picture_view(c.video), c.read_index);
  // Reading the held entry again is not a new picture.
  const bool again = c.holding_entry && ring.has_entry();
  if (!again) c.pictures_asked += 1;
  wait_for_writer(c, c.video.produced, [&] { return ring.has_entry() || ring.ended(); });
  if (!ring.has_entry()) {
    if (!ring.ended() && c.abort.load()) return FrameRead::Aborted;
    // The pictures have ended (or their writer has): the last one stays.
    c.saw_end = 1;
    *picture = c.video.slots[c.current_slot];
    return FrameRead::Repeated;
  }
  // Slot numbers come from the other process: keep them inside the ring.
  const int32_t slot = ring.entry() & (c.slot_count - 1);
  c.current_slot = slot;
  *picture = c.video.slots[slot];
  if (!again) c.pictures_delivered += 1;
  c.holding_entry = 1;
  return FrameRead::Picture;
}

}  // namespace

FrameRead read_channel_frame_in_place(DecoderChannel& c, uint8_t* spare, const uint8_t** picture) {
  const FrameRead read = wait_for_picture(c, spare, picture);
  if (read == FrameRead::Aborted) std::memset(spare, 0, c.slot_size - SLOT_TAIL);
  return read;
}

FrameRead read_channel_frame(DecoderChannel& c, uint8_t* destination, FairRecursiveMutex* copy_lock) {
  // The wait runs unlocked: an abort takes the same lock to end it.
  const uint8_t* picture = nullptr;
  const FrameRead read = wait_for_picture(c, destination, &picture);
  auto guard = copy_lock ? std::unique_lock(*copy_lock) : std::unique_lock<FairRecursiveMutex>();
  if (read == FrameRead::Picture || read == FrameRead::Repeated)
    copy_picture_bytes(picture, destination, c.slot_size - SLOT_TAIL);
  else if (read == FrameRead::Aborted)
    std::memset(destination, 0, c.slot_size - SLOT_TAIL);
  return read;
}

void release_channel_frame(DecoderChannel& c) {
  if (!c.started || !has_video(c)) return;
  PictureRingReader ring(picture_view(c.video), c.read_index);
  c.holding_entry = 0;
  if (!ring.has_entry()) return;
  // zarnu queues a slot once per output frame it stands for: the slot is
  // free when the next entry names another one.
  const int32_t slot = ring.entry() & (c.slot_count - 1);
  c.current_slot = slot;
  const bool frees_slot = slot != c.last_released;
  if (frees_slot) c.last_released = slot;
  ring.release(frees_slot);
  c.read_index = ring.read_index();
}

int32_t read_channel_audio(DecoderChannel& c, uint8_t* destination, int32_t n) {
  if (!destination) return 0;
  const int32_t wanted = std::max(n, 0);
  if (!c.started || !has_audio(c)) {
    std::memset(destination, 0, static_cast<size_t>(wanted));
    return 0;
  }
  PcmRingReader ring(pcm_view(c.audio), static_cast<size_t>(c.audio_read_pos));
  int32_t done = 0;
  // The writer buffers at most about AUDIO_RING_HIGH_WATER bytes, so a larger
  // request is taken in parts.
  while (done < wanted) {
    const int32_t remaining = wanted - done;
    const int32_t need = std::min(remaining, AUDIO_RING_HIGH_WATER);
    wait_for_writer(c, c.audio.produced, [&] { return ring.filled() >= need || ring.ended(); });
    const int32_t m = std::clamp(ring.filled(), 0, remaining);
    if (m > 0) {
      ring.take(destination + done, static_cast<size_t>(m));
      c.audio_read_pos = static_cast<int32_t>(ring.position());
      done += m;
    }
    if (m < need) break;  // the audio has ended, its writer is gone, or the reader was aborted
  }
  std::memset(destination + done, 0, static_cast<size_t>(wanted - done));
  c.audio_bytes_asked += wanted;
  c.audio_bytes_delivered += done;
  if (done < wanted && !c.abort.load()) c.saw_end = 1;
  return done;
}

int32_t request_channel_seek(DecoderChannel& c, int64_t position) {
  if (!c.started) return -1;
  ControlBlock& b = *c.block.block;
  write_seek_target(b, position);
  shared_store(b.seek_request, 1);
  bool answered = false;
  const ProgressWatch watch;
  for (;;) {
    if (shared_load(b.seek_request) == 0) {
      answered = true;
      break;
    }
    // zarnu serves requests only while it runs; once it has ended none comes.
    if (c.process_ended || !c.process.process || c.abort.load()) break;
    if (watch.expired()) {
      stall_channel(c);
      break;
    }
    const int woken = kplat::wait_one(c.process.process, 1);
    if (woken == 0) c.process_ended = 1;
    if (woken == kplat::kWaitFailed) break;
  }
  c.current_slot = 0;
  c.last_released = 0;
  c.read_index = 0;
  c.audio_read_pos = 0;
  c.holding_entry = 0;
  return answered ? 0 : -1;
}

DecoderHealth decoder_health(DecoderChannel& c, bool settle) {
  if (c.request.disable_video != 0 && c.request.disable_audio != 0) return DecoderHealth::Unused;
  if (!c.started) return DecoderHealth::NotStarted;
  if (c.stalled) return DecoderHealth::Stalled;
  if (!c.saw_end && !c.process_ended && !settle) return DecoderHealth::Running;
  const kplat::Handle process = c.process.process;
  const int32_t& status = c.block.block->exit_status;
  int code = 0;
  const ChildEnd* reported = &c.block.block->child_end;
  bool exited = child_exit_code(process, reported, &code);
  // Rings ended before zarnu said whether its input opened: it is on its
  // way out (or about to say so), unless it is stuck.
  if (settle && c.saw_end && !exited && shared_load(status) == EXIT_STATUS_FAILED) {
    const ProgressWatch watch;
    while (!exited && shared_load(status) == EXIT_STATUS_FAILED) {
      if (watch.expired()) {
        stall_channel(c);
        return DecoderHealth::Stalled;
      }
      kplat::wait_one(process, 5);
      exited = child_exit_code(process, reported, &code);
    }
  }
  if (!exited) return DecoderHealth::Running;
  c.process_ended = 1;
  c.exit_code = code;
  if (!decoder_own_exit(code)) return DecoderHealth::Died;
  if (shared_load(status) == EXIT_STATUS_FAILED) return DecoderHealth::NotOpened;
  return code == 0 ? DecoderHealth::Ended : DecoderHealth::Died;
}

bool pictures_marked_ended(const DecoderChannel& c) {
  const PictureRingReader ring(picture_view(c.video));
  return ring.open() && ring.ended();
}

bool audio_marked_ended(const DecoderChannel& c) {
  const PcmRingReader ring(pcm_view(c.audio));
  return ring.open() && ring.ended();
}

int64_t audio_bytes_waiting(const DecoderChannel& c) {
  return has_audio(c) ? std::max(shared_load(c.audio.header->filled), 0) : 0;
}

int64_t pictures_waiting(const DecoderChannel& c) {
  if (!has_video(c)) return 0;
  // The entry read last stays queued until it is released.
  return std::max(shared_load(c.video.header->queued) - (c.holding_entry ? 1 : 0), 0);
}

void abort_channel(DecoderChannel& c) {
  std::lock_guard guard(c.abort_lock);
  c.abort = 1;
  if (c.abort_event) kplat::event_set(c.abort_event);
}

void ask_channel_to_end(DecoderChannel& c) {
  PictureRingReader pictures(picture_view(c.video));
  PcmRingReader pcm(pcm_view(c.audio));
  if (pictures.open()) pictures.end();
  if (pcm.open()) pcm.end();
  if (c.audio.consumed) pcm.wake_writer();
  if (c.video.consumed) pictures.wake_writer();
}

void close_decoder_channel(DecoderChannel& c) {
  ask_channel_to_end(c);
  // A seek that zarnu serves meanwhile starts its rings over, their end
  // marks included: the ask is repeated until it has ended.
  close_decoder_process(c.process, DECODER_OWN_END_MS, [&c] { ask_channel_to_end(c); });
  release_video_ring(c.video);
  release_audio_ring(c.audio);
  release_control_block(c.block);
  {
    std::lock_guard guard(c.abort_lock);
    c.abort_event.reset();
  }
  clear_decoder_channel(c);
}

namespace {

// The decoder's request for one item. A preview writes what its item cannot
// deliver back into the host's record.
DecodeRequest item_request(ConverterObj& cv, SourceItem& item) {
  const MediaInfo& info = item.media_info;
  const bool entry_ok = item.audio_stream >= 0 && item.audio_stream < MAX_AUDIO_STREAMS;
  const AudioStreamEntry empty_entry{};
  const AudioStreamEntry& entry = entry_ok ? info.audio_streams[item.audio_stream] : empty_entry;
  const bool preview = cv.run_mode == RUN_MODE_PREVIEW;

  DecodeRequest request;
  const size_t index = static_cast<size_t>(&item - cv.items);
  request.input_path_utf8 = index < cv.item_paths.size()
                                ? cv.item_paths[index]
                                : kplat::utf16_to_utf8(item.path, sizeof item.path / sizeof item.path[0]);
  if (preview) {  // written back into the host's record
    if (entry.valid == 0) item.disable_audio = 1;
    if (info.has_video == 0) item.disable_video = 1;
  }
  request.media_info = &info;
  request.disable_video = item.disable_video;
  request.disable_audio = item.disable_audio;
  request.start_time = item.start_time;
  if (preview) {
    if (entry.sample_rate == 0 || entry.channels == 0) request.disable_audio = 1;
    request.frame_period_num = 1;
    request.frame_period_den = RENDER_TICKS_PER_SECOND;
    request.sample_rate = RENDER_SAMPLE_RATE;
    request.channels = 2;
    request.sample_bits = 16;
  } else {
    request.frame_period_num = cv.params.frame_period_num;
    request.frame_period_den = cv.params.frame_period_den;
    request.sample_rate = cv.params.sample_rate;
    request.channels = cv.params.channels;
    request.sample_bits = cv.params.sample_bits;
  }
  request.frame_width = info.width;
  request.frame_height = info.height;
  request.audio_stream_index = entry.stream_index;
  if (entry.valid == 0) request.disable_audio = 1;
  if (info.has_video == 0) request.disable_video = 1;
  return request;
}

void delete_channel(DecoderChannel*& channel) {
  if (!channel) return;
  close_decoder_channel(*channel);
  delete channel;
  channel = nullptr;
}

}  // namespace

int32_t open_item_channel(ConverterObj* converter) {
  if (!converter || !converter->items || converter->item_index < 0 || converter->item_index >= converter->item_count)
    return -1;
  ConverterObj& cv = *converter;
  SourceItem& item = cv.items[cv.item_index];
  const MediaInfo& info = item.media_info;
  const bool preview = cv.run_mode == RUN_MODE_PREVIEW;
  const DecodeRequest request = item_request(cv, item);

  const int32_t w = info.width;
  const int32_t h = info.height;
  const uint64_t picture_bytes = w > 0 && h > 0 ? static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u : 0;
  // A preview sizes its own buffers (the preview player).
  if (!preview) {
    replace_picture_buffer(cv.source_frame, picture_bytes);
    release_work_buffer(cv.crop_work);
    cv.crop_work = make_work_buffer(item.crop_x, item.crop_y, item.crop_w, item.crop_h, cv.params.width,
                                    cv.params.height);
  }

  int32_t result = -1;
  if (!cv.channel && cv.next_channel && cv.next_channel_item == cv.item_index) {
    // Started ahead by prefetch_item_channel with this same request.
    cv.channel = cv.next_channel;
    cv.next_channel = nullptr;
    result = 0;
  } else {
    if (!cv.channel) {
      cv.channel = new (std::nothrow) DecoderChannel;
      if (cv.channel) clear_decoder_channel(*cv.channel);
    }
    result = cv.channel ? start_decoder_channel(*cv.channel, request) : -1;
  }
  close_prefetched_channel(cv);  // one for another item is of no use now

  int64_t end_time = 0;
  for (int32_t i = 0; i <= cv.item_index; ++i) end_time += cv.items[i].end_time - cv.items[i].start_time;
  cv.items_end_time = end_time;
  return result;
}

void prefetch_item_channel(ConverterObj* converter, int32_t next) {
  ConverterObj& cv = *converter;
  if (cv.next_channel || !cv.items || next < 0 || next >= cv.item_count) return;
  DecoderChannel* channel = new (std::nothrow) DecoderChannel;
  if (!channel) return;
  clear_decoder_channel(*channel);
  // A start that fails is left to the item's own opening, which reports it.
  if (start_decoder_channel(*channel, item_request(cv, cv.items[next])) != 0) {
    delete_channel(channel);
    return;
  }
  cv.next_channel = channel;
  cv.next_channel_item = next;
}

void prepare_prefetched_slots(ConverterObj& cv) {
  DecoderChannel* channel = cv.next_channel;
  if (!channel || !channel->video.header || cv.next_channel_item < 0 || cv.next_channel_item >= cv.item_count)
    return;
  // zarnu stores at most one picture per output frame of what is left of
  // its input.
  const SourceItem& item = cv.items[cv.next_channel_item];
  const DecodeRequest& r = channel->request;
  populate_first_slots(channel->video, item.media_info.duration - item.start_time, r.frame_period_num,
                       r.frame_period_den, channel->slot_size - SLOT_TAIL);
}

void ask_item_channels_to_end(ItemReader& reader) {
  for (DecoderChannel* channel : {reader.channel, reader.next_channel})
    if (channel) ask_channel_to_end(*channel);
}

void close_prefetched_channel(ItemReader& reader) {
  delete_channel(reader.next_channel);
  reader.next_channel_item = -1;
}

int32_t format_bounded_wide(char16_t* destination, size_t capacity, const char* format, ...) {
  if (capacity == 0 || capacity > 0x7FFFFFFF) return E_INVALIDARG_RESULT;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  const std::u16string wide = kplat::utf8_to_utf16(text);
  const size_t kept = std::min(wide.size(), capacity - 1);
  std::copy_n(wide.data(), kept, destination);
  destination[kept] = u'\0';
  return wide.size() > capacity - 1 ? E_INSUFFICIENT_BUFFER_RESULT : 0;
}

}  // namespace kestrova
