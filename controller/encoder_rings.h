// The controller's side of the encoder rings: the picture and PCM rings that
// velto reads, the writers that queue one output frame at a time, and the end
// of an output file.
#pragma once

#include <cstdint>

#include "host_records.h"
#include "kernel/kernel.h"
#include "shm_rings.h"

namespace kestrova {

struct ConverterObj;

// The rings of one output file; a ring the output does not need stays empty
// (mapping kNoHandle). The picture ring's slot stride is exactly one output
// picture (no tail).
struct EncoderRings {
  MappedVideoRing video;
  MappedAudioRing audio;
  uint64_t frame_bytes = 0;
};

// Bytes of one output picture, width * height * 4, in 64 bits.
uint64_t encoder_frame_bytes(const CodecParameter& params);
// Creates the rings that `params` asks for. False (nothing left behind) when
// any mapping, view or event cannot be made.
bool create_encoder_rings(EncoderRings& rings, const CodecParameter& params, int32_t slots);
void release_encoder_rings(EncoderRings& rings);

// Where the writer stands in the rings of the current output file (back to 0
// at every encoder start) and the audio amount already asked for (kept for
// the whole conversion).
struct EncoderWriteState {
  int32_t slot = 0;            // next picture slot
  int32_t entry = 0;           // next queue entry
  int32_t audio_position = 0;  // next byte of the PCM data
  int64_t previous_target = 0;
};

// What a writer's wait ended with.
enum class EncoderWait {
  Ready,        // done
  EncoderGone,  // the encoder process has ended (or cannot be waited on)
  Stopped,      // the stop flag was raised
  Refused,      // the amount can never fit in the ring
};

// Waits until a picture slot is free. The wait also ends when `encoder`
// exits and, when `stop` is given, once *stop becomes non-zero.
EncoderWait wait_encoder_slot(EncoderRings& rings, kplat::Handle encoder, const int32_t* stop = nullptr);
// Queues one picture of rings.frame_bytes bytes (waiting for a slot first).
EncoderWait write_encoder_picture(EncoderRings& rings, kplat::Handle encoder, const uint8_t* picture,
                                  EncoderWriteState& state, const int32_t* stop = nullptr);
// Appends n bytes of PCM once that much space is free; never overwrites
// bytes the reader has not taken. An amount outside 0 .. AUDIO_RING_DATA
// is refused.
EncoderWait write_encoder_audio(EncoderRings& rings, kplat::Handle encoder, const uint8_t* data, int32_t n,
                                EncoderWriteState& state, const int32_t* stop = nullptr);

// Cumulative PCM byte count due after `frames_done` + 1 output frames,
// aligned by `mask` (NOT(block - 1)); 0 for a zero denominator.
int64_t encoder_audio_target(int32_t frames_done, int32_t period_num, int32_t period_den, int64_t bytes_per_second,
                             int64_t mask);
// NOT(block - 1) for block = sample_bits * channels / 8.
int64_t encoder_audio_mask(int32_t sample_bits, int32_t channels);

// Sets the end flags of the rings that exist, wakes the reader and waits for
// the encoder process to exit; closes the process and its job.
void finish_encoder_process(EncoderRings& rings, kplat::Handle& process, kplat::Handle& job);

// The converter's writers for its current output file.
EncoderWait write_encoder_frame(ConverterObj& converter, const uint8_t* picture, EncoderWriteState& state);
// One output frame's PCM: reads it from the current item through its volume
// and fades into the converter's scratch, then into the encoder ring.
EncoderWait feed_encoder_audio(ConverterObj& converter, EncoderWriteState& state, int64_t mask);
void finish_encoder(ConverterObj& converter);

}  // namespace kestrova
