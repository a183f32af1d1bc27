#include "encoder_rings.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio_shaping.h"
#include "converter.h"
#include "decoder_shm.h"
#include "item_check.h"
#include "ring_wait.h"
#include "round_time.h"
#include "shm_rings.h"

namespace kestrova {
namespace {

constexpr int kFileCheckMs = 1000;

// Waits on `event` until `ready` holds (ring_wait.h): a dead encoder never
// blocks the writer, and a whole watchdog period without the event (the
// reader consumed nothing) is a stuck encoder.
template <typename Ready>
EncoderWait wait_for(kplat::Handle event, kplat::Handle encoder, const std::atomic<int32_t>* stop, Ready ready) {
  switch (wait_for_peer(PeerWait{event, encoder, kplat::kNoHandle, stop}, ready)) {
    case WaitEnd::Ready:
      return EncoderWait::Ready;
    case WaitEnd::Stopped:
      return EncoderWait::Stopped;
    case WaitEnd::Stalled:
      return EncoderWait::Stalled;
    case WaitEnd::PeerEnded:
    case WaitEnd::Aborted:
    case WaitEnd::Failed:
      break;
  }
  return ready() ? EncoderWait::Ready : EncoderWait::EncoderGone;
}

// Size of the output file, -1 when it cannot be read.
int64_t output_size(const std::string& path) {
  std::error_code error;
  const auto size = path.empty() ? 0 : std::filesystem::file_size(path, error);
  return path.empty() || error ? -1 : static_cast<int64_t>(size);
}

// Waits for the encoder to exit after its rings ended. It may still be
// draining them or flushing its codec into the file: every consumed slot or
// block, and every growth of the output file (looked at once a second),
// counts as progress.
EncoderWait wait_for_exit(MappedVideoRing& video, MappedAudioRing& audio, kplat::Handle process,
                          const std::string& output_path) {
  kplat::Handle handles[3] = {process};
  int count = 1;
  for (kplat::Handle consumed : {video.consumed.get(), audio.consumed.get()})
    if (consumed != kplat::kNoHandle) handles[count++] = consumed;
  ProgressWatch watch;
  int64_t size = output_size(output_path);
  for (;;) {
    const int left = watch.remaining_ms();
    const int woke = kplat::wait_any(handles, count, left < kFileCheckMs ? left : kFileCheckMs);
    if (woke == 0 || woke == kplat::kWaitFailed) return EncoderWait::Ready;
    if (woke != kplat::kWaitTimeout) {
      watch.progress();
      continue;
    }
    const int64_t now = output_size(output_path);
    if (now != size) {
      size = now;
      watch.progress();
    } else if (watch.expired()) {
      return EncoderWait::Stalled;
    }
  }
}

}  // namespace

uint64_t encoder_frame_bytes(const CodecParameter& params) {
  if (params.width <= 0 || params.height <= 0) return 0;
  return static_cast<uint64_t>(params.width) * static_cast<uint64_t>(params.height) * 4u;
}

bool create_encoder_rings(MappedVideoRing& video, MappedAudioRing& audio, const CodecParameter& params,
                          int32_t slots) {
  release_encoder_rings(video, audio);
  const bool made = (params.disable_video != 0 || create_video_ring(video, slots, encoder_frame_bytes(params))) &&
                    (params.disable_audio != 0 || create_audio_ring(audio));
  if (!made) {
    log_shared_memory_failure("encoder rings");
    release_encoder_rings(video, audio);
  }
  return made;
}

void release_encoder_rings(MappedVideoRing& video, MappedAudioRing& audio) {
  release_video_ring(video);
  release_audio_ring(audio);
}

EncoderWait wait_encoder_slot(MappedVideoRing& video, kplat::Handle encoder, const std::atomic<int32_t>* stop) {
  const PictureRingWriter writer(picture_view(video));
  if (!writer.open()) return EncoderWait::Refused;
  return wait_for(video.consumed, encoder, stop, [&] { return writer.slot_free(); });
}

EncoderWait write_encoder_picture(MappedVideoRing& video, kplat::Handle encoder, const uint8_t* picture,
                                  EncoderWriteState& state, const std::atomic<int32_t>* stop) {
  if (!picture) return EncoderWait::Refused;
  uint8_t* slot = nullptr;
  const EncoderWait waited = claim_encoder_slot(video, encoder, state, &slot, stop);
  if (waited == EncoderWait::Ready) queue_encoder_picture(video, picture, state);
  return waited;
}

EncoderWait claim_encoder_slot(MappedVideoRing& video, kplat::Handle encoder, const EncoderWriteState& state,
                               uint8_t** slot, const std::atomic<int32_t>* stop) {
  *slot = nullptr;
  const EncoderWait waited = wait_encoder_slot(video, encoder, stop);
  if (waited != EncoderWait::Ready) return waited;
  *slot = PictureRingWriter(picture_view(video), state.slot, state.entry).next_slot_address();
  return *slot ? EncoderWait::Ready : EncoderWait::Refused;
}

void queue_encoder_picture(MappedVideoRing& video, const uint8_t* picture, EncoderWriteState& state) {
  PictureRingWriter writer(picture_view(video), state.slot, state.entry);
  if (picture != writer.next_slot_address())
    writer.put(picture, video.slot_stride);
  else
    writer.commit();
  state.slot = writer.next_slot();
  state.entry = writer.next_entry();
}

EncoderWait write_encoder_audio(MappedAudioRing& audio, kplat::Handle encoder, const uint8_t* data, int32_t n,
                                EncoderWriteState& state, const std::atomic<int32_t>* stop) {
  PcmRingWriter writer(pcm_view(audio), static_cast<size_t>(state.audio_position));
  if (!writer.open() || n < 0 || n > AUDIO_RING_DATA || (n > 0 && !data)) return EncoderWait::Refused;
  const EncoderWait waited =
      wait_for(audio.consumed, encoder, stop, [&] { return writer.room() >= static_cast<size_t>(n); });
  if (waited != EncoderWait::Ready) return waited;
  writer.write(data, static_cast<size_t>(n));
  state.audio_position = static_cast<int32_t>(writer.position());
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

EncoderWait finish_encoder_process(MappedVideoRing& video, MappedAudioRing& audio, DecoderProcess& encoder,
                                   int* exit_code, const std::string& output_path) {
  // Each end is signalled more than once: a reader that consumed the first
  // wake-up between two looks still wakes.
  PictureRingWriter pictures(picture_view(video));
  PcmRingWriter pcm(pcm_view(audio));
  if (pictures.open()) {
    pictures.end();
    kplat::event_set(video.produced);
  }
  if (pcm.open()) {
    pcm.end();
    pcm.wake_reader();
  }
  if (video.produced) kplat::event_set(video.produced);
  if (audio.produced) kplat::event_set(audio.produced);
  EncoderWait ended = EncoderWait::Ready;
  int code = 0;
  if (encoder.process) {
    ended = wait_for_exit(video, audio, encoder.process, output_path);
    if (ended == EncoderWait::Ready && !child_exit_code(encoder.process, encoder_end_report(video, audio), &code))
      code = CHILD_EXIT_UNKNOWN;  // the wait failed: the encoder is killed below
  }
  // Kills (through the job) and reaps what has not exited.
  close_decoder_process(encoder);
  if (exit_code) *exit_code = code;
  return ended;
}

void mirror_encoder_process(EncoderCommand& command, const DecoderProcess& encoder) {
  command.job = encoder.job;
  command.process = encoder.process;
}

EncoderWait write_encoder_frame(ConverterObj& converter, const uint8_t* picture, EncoderWriteState& state) {
  return write_encoder_picture(converter.encoder_video, converter.encoder_process.process, picture, state,
                               &converter.stopped);
}

EncoderWait claim_encoder_frame(ConverterObj& converter, const EncoderWriteState& state, uint8_t** slot) {
  return claim_encoder_slot(converter.encoder_video, converter.encoder_process.process, state, slot,
                            &converter.stopped);
}

void queue_encoder_frame(ConverterObj& converter, const uint8_t* picture, EncoderWriteState& state) {
  queue_encoder_picture(converter.encoder_video, picture, state);
}

EncoderWait feed_encoder_audio(ConverterObj& converter, EncoderWriteState& state, int64_t mask) {
  const CodecParameter& p = converter.params;
  // Without pictures the rounds follow the items' ends rather than a grid:
  // the target is the audio before the round's end, to the sample.
  const int64_t target =
      p.disable_video != 0
          ? audio_bytes_before(round_end_time(converter), p.sample_rate, int64_t{p.sample_bits} * p.channels / 8)
          : encoder_audio_target(converter.frame_counter, p.frame_period_num, p.frame_period_den,
                                 converter.audio_bytes_per_second, mask);
  // The amounts follow the cumulative target, so no rounding error builds up.
  const int64_t previous = state.previous_target;
  int32_t n = static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(previous));
  state.previous_target = target;
  // More than the decoder ever buffers could never be read, and more than
  // the scratch holds could not be shaped: such settings are refused.
  if (n < 0 || n > AUDIO_RING_HIGH_WATER || n > converter.audio_chunk_bytes || !converter.audio_chunk)
    return EncoderWait::Refused;
  const int32_t given = apply_volume_and_fades(converter, n);
  // Silence past the source's end is no part of it: an item that fails for
  // ending short keeps only the sound its source gave.
  if (given < n) {
    if (!item_decoder_ok(converter)) {
      const int32_t block = p.sample_bits * p.channels / 8;
      n = block > 0 ? given - given % block : given;
    } else if (p.disable_video != 0) {
      // The check may have ended the item within this round, where its file
      // really ends (a length estimated from the bit rate): the round ends
      // there too, without the silence after it.
      const int64_t cut = audio_bytes_before(round_end_time(converter), p.sample_rate,
                                             int64_t{p.sample_bits} * p.channels / 8);
      if (cut < target) {
        n = static_cast<int32_t>(std::max<int64_t>(cut - previous, 0));
        state.previous_target = previous + n;
      }
    }
  }
  return write_encoder_audio(converter.encoder_audio, converter.encoder_process.process, converter.audio_chunk, n,
                             state, &converter.stopped);
}

EncoderWait finish_encoder(ConverterObj& converter, int* exit_code) {
  const CodecParameter& p = converter.params;
  const std::string output_path = kplat::utf16_to_utf8(p.output_path, sizeof p.output_path / sizeof p.output_path[0]);
  const EncoderWait ended = finish_encoder_process(converter.encoder_video, converter.encoder_audio,
                                                   converter.encoder_process, exit_code, output_path);
  mirror_encoder_process(converter.encoder_command, converter.encoder_process);
  return ended;
}

}  // namespace kestrova
