#include "encoder_rings.h"

#include <cstring>

#include "decoder_shm.h"

namespace kestrova {
namespace {

constexpr int kStopCheckMs = 100;

// Waits on `event` until `ready` holds. Every wait also wakes when the
// encoder process ends, so a dead encoder never blocks the writer; with a
// stop flag the wait looks at it every 100 ms.
template <typename Ready>
EncoderWait wait_for(kplat::Handle event, kplat::Handle encoder, const int32_t* stop, Ready ready) {
  while (!ready()) {
    if (stop && shared_load(*stop) != 0) return EncoderWait::Stopped;
    const kplat::Handle handles[2] = {event, encoder};
    const int count = encoder != kplat::kNoHandle ? 2 : 1;
    const int woke = kplat::wait_any(handles, count, stop ? kStopCheckMs : kplat::kInfinite);
    if (woke == 1 || woke == kplat::kWaitFailed) return ready() ? EncoderWait::Ready : EncoderWait::EncoderGone;
  }
  return EncoderWait::Ready;
}

}  // namespace

uint64_t encoder_frame_bytes(const CodecParameter& params) {
  if (params.width <= 0 || params.height <= 0) return 0;
  return static_cast<uint64_t>(params.width) * static_cast<uint64_t>(params.height) * 4u;
}

bool create_encoder_rings(EncoderRings& rings, const CodecParameter& params, int32_t slots) {
  release_encoder_rings(rings);
  if (params.disable_video == 0) {
    rings.frame_bytes = encoder_frame_bytes(params);
    if (!create_video_ring(rings.video, slots, rings.frame_bytes)) {
      release_encoder_rings(rings);
      return false;
    }
  }
  if (params.disable_audio == 0 && !create_audio_ring(rings.audio)) {
    release_encoder_rings(rings);
    return false;
  }
  return true;
}

void release_encoder_rings(EncoderRings& rings) {
  release_video_ring(rings.video);
  release_audio_ring(rings.audio);
  rings.frame_bytes = 0;
}

EncoderWait wait_encoder_slot(EncoderRings& rings, kplat::Handle encoder, const int32_t* stop) {
  VideoRingHeader* header = rings.video.header;
  if (!header) return EncoderWait::Refused;
  const int32_t slots = rings.video.slot_count;
  return wait_for(rings.video.consumed, encoder, stop,
                  [&] { return shared_load(header->slots_in_use) < slots; });
}

EncoderWait write_encoder_picture(EncoderRings& rings, kplat::Handle encoder, const uint8_t* picture,
                                  EncoderWriteState& state, const int32_t* stop) {
  if (!picture) return EncoderWait::Refused;
  const EncoderWait waited = wait_encoder_slot(rings, encoder, stop);
  if (waited != EncoderWait::Ready) return waited;
  VideoRingHeader* header = rings.video.header;
  // The reader frees slots in queue order, so the slot after the last one
  // written is free once fewer than N are in use.
  memcpy(rings.video.slots[state.slot], picture, rings.frame_bytes);
  header->queue[state.entry] = static_cast<uint8_t>(state.slot);
  shared_add(header->slots_in_use, 1);
  shared_add(header->queued, 1);
  kplat::event_set(rings.video.produced);
  state.entry = (state.entry + 1) & (RING_QUEUE_SIZE - 1);
  state.slot = (state.slot + 1) & (rings.video.slot_count - 1);
  return EncoderWait::Ready;
}

EncoderWait write_encoder_audio(EncoderRings& rings, kplat::Handle encoder, const uint8_t* data, int32_t n,
                                EncoderWriteState& state, const int32_t* stop) {
  AudioRingHeader* header = rings.audio.header;
  if (!header || n < 0 || n > AUDIO_RING_DATA || (n > 0 && !data)) return EncoderWait::Refused;
  const EncoderWait waited = wait_for(rings.audio.consumed, encoder, stop, [&] {
    return static_cast<int64_t>(shared_load(header->filled)) + n <= AUDIO_RING_DATA;
  });
  if (waited != EncoderWait::Ready) return waited;
  int32_t& p = state.audio_position;
  if (p + n < AUDIO_RING_DATA) {
    memcpy(rings.audio.data + p, data, static_cast<size_t>(n));
    p += n;
  } else {
    const int32_t first = AUDIO_RING_DATA - p;
    memcpy(rings.audio.data + p, data, static_cast<size_t>(first));
    memcpy(rings.audio.data, data + first, static_cast<size_t>(n - first));
    p = n - first;
  }
  shared_add(header->filled, n);
  kplat::event_set(rings.audio.produced);
  return EncoderWait::Ready;
}

int64_t encoder_audio_mask(int32_t sample_bits, int32_t channels) {
  const int64_t block = (static_cast<int64_t>(sample_bits) * channels) / 8;
  return ~(block - 1);
}

int64_t encoder_audio_target(int32_t frames_done, int32_t period_num, int32_t period_den, int64_t bytes_per_second,
                             int64_t mask) {
  if (period_den == 0) return 0;
  const int64_t elapsed = (static_cast<int64_t>(frames_done) + 1) * period_num;
  return (elapsed * bytes_per_second / period_den) & mask;
}

void finish_encoder_process(EncoderRings& rings, kplat::Handle& process, kplat::Handle& job) {
  if (VideoRingHeader* header = rings.video.header) {
    shared_store(header->end_of_stream, 1);
    kplat::event_set(rings.video.produced);
    kplat::event_set(rings.video.produced);
  }
  if (AudioRingHeader* header = rings.audio.header) {
    shared_store(header->end_of_stream, 1);
    kplat::event_set(rings.audio.produced);
    kplat::event_set(rings.audio.produced);
  }
  if (rings.video.produced != kplat::kNoHandle) kplat::event_set(rings.video.produced);
  if (rings.audio.produced != kplat::kNoHandle) kplat::event_set(rings.audio.produced);
  if (process != kplat::kNoHandle) {
    kplat::wait_one(process, kplat::kInfinite);
    kplat::close_handle(process);
  }
  if (job != kplat::kNoHandle) kplat::close_handle(job);
  process = kplat::kNoHandle;
  job = kplat::kNoHandle;
}

}  // namespace kestrova
