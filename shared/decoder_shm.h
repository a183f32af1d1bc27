// Shared-memory records between the controller and its child processes: the
// decoder's control block and the picture and PCM rings (also used, with the
// roles swapped, between the controller and the encoder).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "host_records.h"

namespace kestrova {

constexpr int32_t CONTROL_BLOCK_SIZE = 6228;
constexpr int32_t VIDEO_RING_HEADER = 1216;
constexpr int32_t VIDEO_RING_OVERHEAD = 1248;
constexpr int32_t SLOT_TAIL = 16;
constexpr int32_t RING_QUEUE_SIZE = 1024;
constexpr int32_t MAX_RING_SLOTS = 16;
constexpr int32_t AUDIO_RING_HEADER = 32;
constexpr int32_t AUDIO_RING_DATA = 1048576;
constexpr int32_t AUDIO_RING_MAPPING = AUDIO_RING_HEADER + AUDIO_RING_DATA;
constexpr int32_t AUDIO_RING_HIGH_WATER = 786432;
constexpr uint64_t RING_VIEW_LIMIT = 209715200;
constexpr uint64_t VIEW_GRANULARITY = 65536;
constexpr int64_t SLOTS16_PIXEL_LIMIT = 2073600;
constexpr int64_t SLOTS8_PIXEL_LIMIT = 9000000;
constexpr int32_t TEXT_FIELD_BYTES = 260;

constexpr int32_t MODE_PROBE = 111;
constexpr int32_t MODE_FEED = 112;
constexpr int32_t MODE_PLAYBACK = 113;

// ControlBlock exit_status: the controller presets EXIT_STATUS_FAILED; a
// probe ends with EXIT_STATUS_DONE, a feed run sets EXIT_STATUS_FEEDING once
// its input is open, and a fatal failure sets EXIT_STATUS_FAILED. So a feed
// process that ended with EXIT_STATUS_FAILED never opened its input.
constexpr int32_t EXIT_STATUS_FAILED = -1;
constexpr int32_t EXIT_STATUS_DONE = 0;
constexpr int32_t EXIT_STATUS_FEEDING = 1;

// How a child ended, as it says itself just before it exits: its exit code
// and then the mark. The controller reads it when the exit status cannot be
// collected (a host that reaps children itself, or ignores SIGCHLD); a child
// that ended without the mark died or was killed. It fills 8 bytes that the
// records leave unused, so their layouts do not change.
constexpr int32_t CHILD_END_FINISHED = 0x444e4946;  // "FIND"

#pragma pack(push, 1)

struct ChildEnd {
  int32_t mark;
  int32_t exit_code;
};

struct ControlBlock {
  int32_t block_size;
  char input_path[TEXT_FIELD_BYTES];
  int64_t start_time;
  ChildEnd child_end;
  MediaInfo media_info;
  int32_t mode;
  int32_t disable_video;
  int32_t disable_audio;
  int32_t seek_request;
  int64_t seek_target;  // unaligned: use read_seek_target / write_seek_target
  int32_t frame_period_num;
  int32_t frame_period_den;
  int32_t frame_width;
  int32_t frame_height;
  int32_t sample_bits;
  int32_t sample_rate;
  int32_t channels;
  int32_t audio_stream_index;
  int32_t exit_status;
  int32_t deinterlace;
  int32_t parent_window;
  int32_t render_window;
  // zarnu sets 1 when the length is FFmpeg's estimate from the file's bit
  // rate, which the probe kept (the file was too large to read through):
  // a probe says so for its log; a feed, once its input is open, for an
  // item whose length is that estimate: where its streams end is its real
  // end. A word the block leaves unused, so its layout does not change.
  int32_t length_estimated;
  int32_t video_ring_handle;
  int32_t audio_ring_handle;
  int32_t log_file_handle;
};

struct VideoRingHeader {
  int32_t slots_in_use;
  int32_t queued;
  int32_t end_of_stream;
  int32_t reader_attached;
  ChildEnd child_end;  // the encoder's, on the rings it reads
  int32_t produced_event;
  int32_t consumed_event;
  int32_t slot_count;
  uint8_t reserved1[28];
  uint8_t queue[RING_QUEUE_SIZE];
  int64_t slot_times[MAX_RING_SLOTS];
};

struct AudioRingHeader {
  int32_t filled;
  int32_t end_of_stream;
  int64_t reader_count;
  ChildEnd child_end;  // the encoder's, on the rings it reads
  int32_t produced_event;
  int32_t consumed_event;
};

#pragma pack(pop)

static_assert(sizeof(ControlBlock) == CONTROL_BLOCK_SIZE);
static_assert(offsetof(ControlBlock, input_path) == 4);
static_assert(offsetof(ControlBlock, start_time) == 264);
static_assert(offsetof(ControlBlock, child_end) == 272);
static_assert(offsetof(ControlBlock, media_info) == 280);
static_assert(offsetof(ControlBlock, media_info) + offsetof(MediaInfo, thumbnail_path) == 5880);
static_assert(offsetof(ControlBlock, mode) == 6140);
static_assert(offsetof(ControlBlock, disable_video) == 6144);
static_assert(offsetof(ControlBlock, disable_audio) == 6148);
static_assert(offsetof(ControlBlock, seek_request) == 6152);
static_assert(offsetof(ControlBlock, seek_target) == 6156);
static_assert(offsetof(ControlBlock, frame_period_num) == 6164);
static_assert(offsetof(ControlBlock, frame_period_den) == 6168);
static_assert(offsetof(ControlBlock, frame_width) == 6172);
static_assert(offsetof(ControlBlock, frame_height) == 6176);
static_assert(offsetof(ControlBlock, sample_bits) == 6180);
static_assert(offsetof(ControlBlock, sample_rate) == 6184);
static_assert(offsetof(ControlBlock, channels) == 6188);
static_assert(offsetof(ControlBlock, audio_stream_index) == 6192);
static_assert(offsetof(ControlBlock, exit_status) == 6196);
static_assert(offsetof(ControlBlock, deinterlace) == 6200);
static_assert(offsetof(ControlBlock, parent_window) == 6204);
static_assert(offsetof(ControlBlock, render_window) == 6208);
static_assert(offsetof(ControlBlock, length_estimated) == 6212);
static_assert(offsetof(ControlBlock, video_ring_handle) == 6216);
static_assert(offsetof(ControlBlock, audio_ring_handle) == 6220);
static_assert(offsetof(ControlBlock, log_file_handle) == 6224);

static_assert(sizeof(VideoRingHeader) == VIDEO_RING_HEADER);
static_assert(offsetof(VideoRingHeader, child_end) == 16);
static_assert(offsetof(VideoRingHeader, produced_event) == 24);
static_assert(offsetof(VideoRingHeader, consumed_event) == 28);
static_assert(offsetof(VideoRingHeader, slot_count) == 32);
static_assert(offsetof(VideoRingHeader, queue) == 64);
static_assert(offsetof(VideoRingHeader, slot_times) == 1088);

static_assert(sizeof(AudioRingHeader) == AUDIO_RING_HEADER);
static_assert(offsetof(AudioRingHeader, reader_count) == 8);
static_assert(offsetof(AudioRingHeader, child_end) == 16);
static_assert(offsetof(AudioRingHeader, produced_event) == 24);
static_assert(offsetof(AudioRingHeader, consumed_event) == 28);

// Shared counters change only through these (both processes run on the same
// machine, so sequentially consistent atomics on the mapped words suffice).
inline int32_t shared_load(const int32_t& word) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(word)).load();
}
inline void shared_store(int32_t& word, int32_t value) { std::atomic_ref<int32_t>(word).store(value); }
inline int32_t shared_add(int32_t& word, int32_t delta) {  // returns the new value
  return std::atomic_ref<int32_t>(word).fetch_add(delta) + delta;
}
inline int64_t shared_add64(int64_t& word, int64_t delta) {
  return std::atomic_ref<int64_t>(word).fetch_add(delta) + delta;
}
inline int64_t shared_load64(const int64_t& word) {
  return std::atomic_ref<int64_t>(const_cast<int64_t&>(word)).load();
}

// seek_target sits at an unaligned offset, so it cannot be an atomic word;
// seek_request publishes it. It is written before seek_request is set and
// read after seek_request was seen set: the shared_store and shared_load of
// seek_request (sequentially consistent) order it.
inline int64_t read_seek_target(const ControlBlock& block) {
  int64_t value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&block) + offsetof(ControlBlock, seek_target), sizeof value);
  return value;
}
inline void write_seek_target(ControlBlock& block, int64_t value) {
  std::memcpy(reinterpret_cast<uint8_t*>(&block) + offsetof(ControlBlock, seek_target), &value, sizeof value);
}

// Slot count of a ring for pictures of width x height pixels.
inline int32_t slot_count_for_picture(int64_t width, int64_t height) {
  const int64_t pixels = width * height;
  if (pixels < SLOTS16_PIXEL_LIMIT) return 16;
  if (pixels < SLOTS8_PIXEL_LIMIT) return 8;
  return 4;
}
inline uint64_t slot_size_for_picture(int64_t width, int64_t height) {
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u + SLOT_TAIL;
}
inline uint64_t video_ring_mapping_size(int32_t slots, uint64_t slot_size) {
  return static_cast<uint64_t>(slots) * slot_size + VIDEO_RING_OVERHEAD;
}
inline uint64_t slot_offset(int32_t slot, uint64_t slot_size) {
  return VIDEO_RING_HEADER + static_cast<uint64_t>(slot) * slot_size;
}

}  // namespace kestrova

namespace kestrova {

// The child's last word before it exits with `exit_code` (as its parent sees
// it: the low 8 bits).
inline void report_child_end(ChildEnd& end, int exit_code) {
  shared_store(end.exit_code, exit_code & 0xFF);
  shared_store(end.mark, CHILD_END_FINISHED);
}
// True, with the exit code, when the child said how it ended.
inline bool reported_child_end(const ChildEnd& end, int* exit_code) {
  if (shared_load(end.mark) != CHILD_END_FINISHED) return false;
  *exit_code = shared_load(end.exit_code);
  return true;
}

}  // namespace kestrova
