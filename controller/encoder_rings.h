// The controller's side of the encoder rings: the picture and PCM rings that
// velto reads, the writers that queue one output frame at a time, and the end
// of an output file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host_records.h"
#include "kernel/kernel.h"
#include "converter.h"
#include "shm_rings.h"

namespace kestrova {

struct ConverterObj;

// Bytes of one output picture, width * height * 4, in 64 bits (0 for an
// empty or negative size).
uint64_t encoder_frame_bytes(const CodecParameter& params);
// Creates the rings that `params` asks for: a picture ring whose slot stride
// is exactly one output picture (no tail), and a PCM ring. False, with
// nothing left behind, when any mapping, view or event cannot be made.
bool create_encoder_rings(MappedVideoRing& video, MappedAudioRing& audio, const CodecParameter& params,
                          int32_t slots);
void release_encoder_rings(MappedVideoRing& video, MappedAudioRing& audio);

// Where the writer stands in the rings of the current output file (back to 0
// at every encoder start) and the audio amount already asked for (kept for
// the whole conversion).
struct EncoderWriteState {
  int32_t slot = 0;            // next picture slot
  int32_t entry = 0;           // next queue entry
  int32_t audio_position = 0;  // next byte of the PCM data
  int64_t previous_target = 0;
};
// The write positions of a new output file; the audio target carries on.
inline void restart_encoder_writes(EncoderWriteState& state) { state.slot = state.entry = state.audio_position = 0; }

enum class EncoderWait {
  Ready,        // done
  EncoderGone,  // the encoder process has ended (or cannot be waited on)
  Stopped,      // the stop flag was raised
  Refused,      // no such ring, or an amount that can never fit
  Stalled,      // the encoder made no progress for the watchdog period
};

// Waits until a picture slot is free. Every writer wait also ends when
// `encoder` exits, when the reader consumed nothing for the watchdog period
// (child_watchdog.h) and, when `stop` is given, once it becomes non-zero.
EncoderWait wait_encoder_slot(MappedVideoRing& video, kplat::Handle encoder,
                              const std::atomic<int32_t>* stop = nullptr);
// Queues one picture of the ring's slot stride (waiting for a slot first).
EncoderWait write_encoder_picture(MappedVideoRing& video, kplat::Handle encoder, const uint8_t* picture,
                                  EncoderWriteState& state, const std::atomic<int32_t>* stop = nullptr);
// The same in two steps, for a writer that builds its picture in the slot:
// claim_encoder_slot waits for the next slot and hands out its address (the
// writer's until the queueing); queue_encoder_picture copies `picture` into
// that slot unless it already stands there, and queues it.
EncoderWait claim_encoder_slot(MappedVideoRing& video, kplat::Handle encoder, const EncoderWriteState& state,
                               uint8_t** slot, const std::atomic<int32_t>* stop = nullptr);
void queue_encoder_picture(MappedVideoRing& video, const uint8_t* picture, EncoderWriteState& state);
// Appends n bytes of PCM once that much space is free, so bytes the reader
// has not taken are never overwritten. n outside 0 .. AUDIO_RING_DATA is
// refused. An amount of 0 still signals the reader.
EncoderWait write_encoder_audio(MappedAudioRing& audio, kplat::Handle encoder, const uint8_t* data, int32_t n,
                                EncoderWriteState& state, const std::atomic<int32_t>* stop = nullptr);

// Cumulative PCM byte count due after `frames_done` + 1 output frames,
// aligned by `mask`; 0 for a zero denominator.
int64_t encoder_audio_target(int32_t frames_done, int32_t period_num, int32_t period_den, int64_t bytes_per_second,
                             int64_t mask);
// The alignment mask NOT(block - 1), block = sample_bits * channels / 8.
int64_t encoder_audio_mask(int32_t sample_bits, int32_t channels);

// Sets the end flags of the rings that exist, wakes the reader and waits for
// the encoder process to exit: Ready with its exit code in *exit_code (0 when
// there was no process), or Stalled when for the watchdog period it consumed
// nothing, did not grow `output_path` and did not exit. Either way the
// process is gone afterwards (killed through its job if need be, reaped) and
// `encoder` is empty.
EncoderWait finish_encoder_process(MappedVideoRing& video, MappedAudioRing& audio, DecoderProcess& encoder,
                                   int* exit_code = nullptr, const std::string& output_path = std::string());
// Writes the encoder's job and process numbers into its command record (0
// when there is none).
void mirror_encoder_process(EncoderCommand& command, const DecoderProcess& encoder);

// The converter's writers for its current output file. write_encoder_frame
// queues an output picture; feed_encoder_audio moves one output frame's PCM
// (the converter's frame_counter frames are written) from the current item,
// through its volume and fades, into the encoder; finish_encoder ends the
// file. They stop waiting when the converter is stopped or velto has ended.
EncoderWait write_encoder_frame(ConverterObj& converter, const uint8_t* picture, EncoderWriteState& state);
// write_encoder_frame in the two steps above.
EncoderWait claim_encoder_frame(ConverterObj& converter, const EncoderWriteState& state, uint8_t** slot);
void queue_encoder_frame(ConverterObj& converter, const uint8_t* picture, EncoderWriteState& state);
EncoderWait feed_encoder_audio(ConverterObj& converter, EncoderWriteState& state, int64_t mask);
EncoderWait finish_encoder(ConverterObj& converter, int* exit_code = nullptr);

}  // namespace kestrova
