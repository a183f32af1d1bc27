// The controller's side of one running zarnu in feed mode: it owns the
// process's control block and its picture and PCM rings, starts the process
// for one item, hands out pictures and PCM, asks for seeks, and finally asks
// the process to end (killing one that does not) and releases everything.
//
// Every wait on zarnu also ends when the process has ended or the reader is
// aborted, so a dead child never hangs the caller; a zarnu that is alive but
// makes no progress for the watchdog period (child_watchdog.h) is killed and
// the channel marked stalled. The ring protocol itself is the ring module's
// (picture_ring.h, pcm_ring.h, ring_wait.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "decoder_shm.h"
#include "fair_mutex.h"
#include "host_records.h"
#include "kernel/owned.h"
#include "shm_rings.h"

namespace kestrova {

struct ConverterObj;
struct ItemReader;

constexpr int32_t RENDER_TICKS_PER_SECOND = 10;
constexpr int32_t RENDER_SAMPLE_RATE = 22050;

// What a channel asks of zarnu.
struct DecodeRequest {
  std::string input_path_utf8;
  const MediaInfo* media_info = nullptr;  // copied into the block at the start
  int32_t disable_video = 0;
  int32_t disable_audio = 0;
  int64_t start_time = 0;  // us in the source
  int32_t frame_period_num = 0;
  int32_t frame_period_den = 0;
  int32_t sample_rate = 0;
  int32_t channels = 0;
  int32_t sample_bits = 0;
  int32_t frame_width = 0;
  int32_t frame_height = 0;
  int32_t audio_stream_index = 0;
};

struct DecoderChannel {
  MappedControlBlock block;
  MappedVideoRing video;  // mapping, views (extra views of large rings), slot addresses, events
  MappedAudioRing audio;
  DecodeRequest request;
  DecoderProcess process;  // the zarnu process and its kill-on-close job
  kplat::Event abort_event;  // set by abort_channel to wake a waiting read
  std::mutex abort_lock;  // abort_channel (any thread) against the event's creation and close
  int32_t slot_count = 0;
  uint64_t slot_size = 0;  // frame_width * frame_height * 4 + SLOT_TAIL
  int32_t current_slot = 0;
  int32_t last_released = 0;
  int32_t read_index = 0;
  int32_t audio_read_pos = 0;
  std::atomic<int32_t> abort{0};
  int32_t started = 0;
  int32_t start_result = 0;   // what start_decoder_channel returned
  int32_t process_ended = 0;  // zarnu is known to have ended: the rings change no more
  int exit_code = 0;          // how it ended, once decoder_health has seen it end
  int32_t stalled = 0;        // zarnu made no progress for the watchdog period and was killed
  int32_t saw_end = 0;        // a read came up short: a stream or its writer has ended
  int32_t holding_entry = 0;  // the entry read last is not released yet (a second read repeats it)
  int32_t failure_reported = 0;  // the reader has logged this channel's failure
  // What the reader asked for and what zarnu delivered.
  int64_t pictures_asked = 0;
  int64_t pictures_delivered = 0;
  int64_t audio_bytes_asked = 0;
  int64_t audio_bytes_delivered = 0;
};

// How the decoder of a channel stands.
enum class DecoderHealth {
  Unused,     // both streams disabled: no decoder was wanted
  NotStarted, // zarnu could not be started or its rings made
  Running,    // alive, or not known to have ended
  NotOpened,  // zarnu ended by itself without opening its input
  Died,       // zarnu was killed or crashed, or failed after opening its input
  Stalled,    // zarnu made no progress for the watchdog period (killed)
  Ended,      // zarnu ran its feed to the end and exited with 0
};

// What read_channel_frame delivered.
enum class FrameRead {
  None,      // not started, no picture ring, null destination or a seek pending: untouched
  Picture,   // the next queued picture
  Repeated,  // the pictures have ended: the last picture again
  Aborted,   // the wait was aborted: a zero picture
};

void clear_decoder_channel(DecoderChannel& channel);

// Starts zarnu for a request. 0; -1 when both streams are disabled, the
// picture size is not positive, the path does not fit the block, or a
// mapping, view or event cannot be made; E_FAIL_RESULT when the process
// cannot be started. What a failed start created stays until the close.
int32_t start_decoder_channel(DecoderChannel& channel, const DecodeRequest& request);

// Waits for the next queued picture and copies it (slot_size - SLOT_TAIL
// bytes). The entry stays queued until release_channel_frame. With
// `copy_lock`, the destination is written only under that lock (another
// thread may read it meanwhile); the wait itself does not hold it.
FrameRead read_channel_frame(DecoderChannel& channel, uint8_t* destination,
                             FairRecursiveMutex* copy_lock = nullptr);
// read_channel_frame without the copy: a queued or repeated picture is
// handed out where it stands in the ring (*picture), unchanged until the
// next release_channel_frame or the close (zarnu keeps a slot until the
// reader has moved past it). Only the zero picture of an abort is written,
// into `spare`; with None *picture is `spare` as it was. A null `spare` gives
// None, as a null destination does.
FrameRead read_channel_frame_in_place(DecoderChannel& channel, uint8_t* spare, const uint8_t** picture);
void release_channel_frame(DecoderChannel& channel);

// Copies n bytes of PCM (a negative n counts as 0), waiting as needed; what
// the stream no longer has is silence. Returns the bytes of real PCM.
int32_t read_channel_audio(DecoderChannel& channel, uint8_t* destination, int32_t n);

// The seek handshake. 0 once zarnu has acknowledged; -1 when the channel has
// not started, or zarnu ended or the reader was aborted before an answer.
// Either way the read state starts over.
int32_t request_channel_seek(DecoderChannel& channel, int64_t position);

// Where zarnu stands. Looks at the process only once a read came up short or
// the process was seen to end. With `settle`, a zarnu that has ended its
// rings without saying whether it opened its input is given the watchdog
// period to exit or to say so.
DecoderHealth decoder_health(DecoderChannel& channel, bool settle);

// Whether zarnu marked its picture or PCM ring ended (it came to the end of
// the stream or failed) rather than being cut off; false without the ring.
bool pictures_marked_ended(const DecoderChannel& channel);
bool audio_marked_ended(const DecoderChannel& channel);
// What zarnu wrote that the reader has not taken yet: PCM bytes, and
// pictures past the one read last.
int64_t audio_bytes_waiting(const DecoderChannel& channel);
int64_t pictures_waiting(const DecoderChannel& channel);

// Ends waits of the current or next read from any thread.
void abort_channel(DecoderChannel& channel);

// How long zarnu is given to end by itself once its channel is closed. It
// leaves its feed at the next decode step and exits normally, which takes
// milliseconds; the bound only holds up the close of one that is busy
// elsewhere (opening a slow input) or stuck.
constexpr int DECODER_OWN_END_MS = 1000;

// Ends the channel's rings and wakes zarnu, which then leaves its feed and
// exits by itself. The close does it too; asking every channel that is about
// to close first lets their processes end together.
void ask_channel_to_end(DecoderChannel& channel);

// Asks zarnu to end, gives it DECODER_OWN_END_MS to do so, kills and reaps
// it, and releases every mapping, view and event.
void close_decoder_channel(DecoderChannel& channel);

// Builds the request for the converter's current item, prepares that item's
// picture buffers, creates the channel when there is none, starts it and
// sets items_end_time. The start's result is returned for callers that want
// it (the set-ups ignore it).
int32_t open_item_channel(ConverterObj* converter);

// Starts the decoder of item `index` ahead of its need, so opening that
// item does not wait for a process start; open_item_channel takes it over
// when the converter has no channel then. Nothing for an index past the
// items, or when one is started already.
void prefetch_item_channel(ConverterObj* converter, int32_t index);
// Gives the slots that the prefetched channel's first pictures will fill
// their memory now, while zarnu is still starting, so that its first
// pictures do not wait for the kernel to find and clear every page.
void prepare_prefetched_slots(ConverterObj& converter);
// Ends a decoder started ahead and not taken over.
void close_prefetched_channel(ItemReader& reader);
// ask_channel_to_end for the current channel and the one started ahead,
// before both are closed.
void ask_item_channels_to_end(ItemReader& reader);

// Formats into a fixed UTF-16 buffer of `capacity` units (printf format and
// arguments, UTF-8 text): 0, E_INVALIDARG_RESULT (capacity 0 or above
// 0x7FFFFFFF; destination untouched) or E_INSUFFICIENT_BUFFER_RESULT (cut to
// capacity - 1 units and a NUL).
constexpr int32_t E_INVALIDARG_RESULT = static_cast<int32_t>(0x80070057u);
constexpr int32_t E_INSUFFICIENT_BUFFER_RESULT = static_cast<int32_t>(0x8007007Au);
int32_t format_bounded_wide(char16_t* destination, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kestrova
