// The converter object: everything one conversion or one preview needs, its
// construction, reset and destruction, and the controller's process-wide
// variables.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <kestrova/kestrova.h>

#include "decoder_shm.h"
#include "fair_mutex.h"
#include "fit_rect.h"
#include "host_records.h"
#include "kernel/kernel.h"
#include "kernel/owned.h"
#include "sequence_hold.h"
#include "shm_rings.h"

// Instance of the effect library (opaque, owned by that library).
struct GlintorInstance;

namespace kestrova {

struct DecoderChannel;
struct AudioRender;  // the preview's audio renderer and clock
struct VideoView;    // a preview (or conversion preview) view window

// A window handle of the platform's window layer (0 = none).
using WindowHandle = uint32_t;

constexpr int32_t EFFECT_BLUR = 1017;
constexpr int32_t EFFECT_MIRROR_FLIP = 1016;
constexpr int32_t EFFECT_MIRROR = 1014;
constexpr int32_t EFFECT_FLIP = 1015;
constexpr int32_t EFFECT_ADJUST = 1040;
constexpr int32_t EFFECT_INSTANCE_COUNT = 5;
// Effect numbers of `effect_instances`, in slot order.
constexpr int32_t EFFECT_INSTANCE_NUMBERS[EFFECT_INSTANCE_COUNT] = {EFFECT_BLUR, EFFECT_MIRROR_FLIP, EFFECT_MIRROR,
                                                                    EFFECT_FLIP, EFFECT_ADJUST};

constexpr int32_t RUN_MODE_NONE = 0;
constexpr int32_t RUN_MODE_PREVIEW = 1;
constexpr int32_t RUN_MODE_CONVERSION = 2;

constexpr int32_t ENCODER_COMMAND_SIZE = 1136;
constexpr int32_t ENCODER_SETTINGS_BYTES = 1120;  // leading bytes of CodecParameter carried over

#pragma pack(push, 1)
// The record the encoder's command line is built from: bytes 4 to 1119 of the
// conversion's CodecParameter at their own offsets, then the rings, the job
// and the process of the current encoder.
struct EncoderCommand {
  int32_t size;
  uint8_t settings[ENCODER_SETTINGS_BYTES - 4];
  int32_t video_mapping;
  int32_t audio_mapping;
  int32_t job;
  int32_t process;
};
#pragma pack(pop)
static_assert(sizeof(EncoderCommand) == ENCODER_COMMAND_SIZE);
static_assert(offsetof(EncoderCommand, video_mapping) == 1120);
static_assert(offsetof(EncoderCommand, audio_mapping) == 1124);
static_assert(offsetof(EncoderCommand, job) == 1128);
static_assert(offsetof(EncoderCommand, process) == 1132);

// The CodecParameter fields an EncoderCommand carries, as a record (fields
// past byte 1119 read 0).
inline CodecParameter encoder_settings(const EncoderCommand& command) {
  CodecParameter params;
  std::memset(&params, 0, sizeof params);
  std::memcpy(&params, &command, ENCODER_SETTINGS_BYTES);
  params.first_word = 0;
  return params;
}

using PlainCallback = void (*)();
using ConverterCallback = void (*)(void* converter);  // receives the ConverterObj

// ---- the parts of a converter -------------------------------------------------
// Each part owns what it lists and says who may touch it. The locks are taken
// in one order only: the process's snapshot store lock (preview/snapshot.cpp),
// then a converter's `state_lock`, `render_lock`, `frame_lock`
// (ConverterLocks), then a view's `view_lock`. No host callback runs under
// any of them: a callback may take a snapshot, which begins with the store
// lock.

// The conversion's settings and how the run stands. `params` and `run_mode`
// are written by a set-up on the host's thread before the conversion thread
// or the preview's ticks start, and read-only while they run. The atomics
// are read by the exports on any thread; `run_mode` is one because an abort
// from another host thread may meet a set-up on the caller's thread.
struct RunState {
  CodecParameter params = {};
  CodecParameter* params_ptr = nullptr;  // &params once a conversion is set up
  std::atomic<int32_t> run_mode{RUN_MODE_NONE};
  std::atomic<int32_t> finished{0};
  // The status of the last conversion (conversion_result.h), KESTROVA_PENDING
  // until one has ended; whether the host aborted the running one; the first
  // failure of the running one (written by its thread only).
  std::atomic<int32_t> result{KESTROVA_PENDING};
  std::atomic<int32_t> abort_requested{0};
  int32_t run_failure = 0;
  std::atomic<int32_t> stopped{1};
};

// Output time. Written by the conversion loop, or by the preview's tick and
// seek under `state_lock`; `current_time` and `duration` are atomic for the
// exports that read them on any thread.
struct Timeline {
  std::atomic<int64_t> current_time{0};  // us
  int32_t frame_counter = 0;
  std::atomic<int64_t> duration{0};  // us
  // us of output time at which the current item ends: the lengths of the
  // items up to it (a picture sequence: the nominal end of the current pass
  // of its background sound).
  int64_t items_end_time = 0;
  // Where the current item's sound and fades begin, one field per kind of
  // run. A conversion switches items on its frame grid: the time of the
  // frame at which it switched to the item (a picture sequence: to the pass
  // of its background sound), which may lie after the item's nominal start.
  // A preview's item begins at its nominal start: the lengths of the items
  // before it (set-up, item change, seek).
  int64_t item_switch_frame_time = 0;  // us, a conversion's
  int64_t item_nominal_start = 0;      // us, a preview's
  int64_t tick_origin = 0;             // us of output time of the preview's tick 0 (set-up, item change, seek)

  // Back to the start (the reset; `duration` and the items' start times stay).
  void rewind();
};

// The host's windows and callbacks.
struct HostLinks {
  // Atomic: the host may set it on any thread while a crop change (on the
  // host's thread, the render thread or the window's) reads it.
  std::atomic<PlainCallback> crop_callback{nullptr};
  PlainCallback end_callback = nullptr;
  ConverterCallback end_callback_obj = nullptr;
  // Guards the two end callbacks, `end_reported` and `end_called`
  // (conversion_end.h): a callback set after the conversion has ended is
  // called at once when none has been called for that end.
  std::mutex end_lock;
  int32_t end_reported = 0;  // 0 running or not started, 1 items ended, 2 pictures ended
  bool end_called = false;   // a callback has been called for this end
  WindowHandle host_window = 0;
  // Atomic: the host may change it (Kestrova_SetMsgHWND) while the
  // conversion thread posts its end message.
  std::atomic<WindowHandle> notify_window{0};
};

// The encoder process, its rings and the naming of the output files. Made by
// a conversion's set-up before its thread starts, then touched only by the
// conversion loop; released by the reset once that thread has ended (or on
// that thread).
struct EncoderOutput {
  // `encoder_process` owns the current encoder's process and job, whose
  // numbers the command record carries; the rings carry their mappings,
  // views (extra views of large rings included), slot addresses and events:
  //   encoder_video_mapping/_view/_extra_views/_slot_ptrs/_produced/_consumed
  //     -> encoder_video.mapping / .header / .views,.view_addresses / .slots /
  //        .produced / .consumed
  //   encoder_audio_mapping/_view/_produced/_consumed
  //     -> encoder_audio.mapping / .header,.data / .produced / .consumed
  EncoderCommand encoder_command = {};
  DecoderProcess encoder_process;
  MappedVideoRing encoder_video;
  MappedAudioRing encoder_audio;

  int32_t segment_number = 0;
  int64_t segment_length = 0;   // us, 0 = no segments
  int64_t next_split_time = 0;  // us
  char16_t output_path_base[256] = {};

  // Ends an encoder still running (a conversion that never reached its end)
  // and releases its rings.
  void end_output();
};

// The item list and its decoders. `channel` is replaced under `state_lock`,
// under which an abort on another thread reaches it; the rest is set up
// before the loop or the ticks start, then written by the conversion loop,
// or by the preview's tick and seek under `state_lock` and `render_lock`.
struct ItemReader {
  DecoderChannel* channel = nullptr;
  DecoderChannel* next_channel = nullptr;  // the next item's decoder, started ahead
  int32_t next_channel_item = -1;
  SourceItem* items = nullptr;
  std::unique_ptr<SourceItem[]> owned_items;  // a conversion's copy of the host's items
  // A preview's item paths, made absolute at its set-up (it reads the host's
  // own records, whose paths stay as the host wrote them).
  std::vector<std::string> item_paths;
  ImageSequence image_sequence = {};
  int32_t picture_mode = 0;
  int32_t item_count = 0;
  int32_t item_index = 0;
  // 1 from the end of a conversion's set-up until its reset: the items are
  // the conversion's, and a crop change from a host thread may reach them
  // (the set-up writes them unlocked before). A picture sequence never sets
  // it: it has no crop.
  std::atomic<int32_t> conversion_items_ready{0};
  // The files the job reads, each held with a shared lock while it runs, so
  // that no thumbnail, snapshot or conversion of this or another process
  // replaces them (input_files.h).
  std::vector<kplat::Descriptor> input_locks;
  SequenceHold sequence_hold;  // a picture sequence's pictures, likewise

  // Closes the decoders and forgets the items.
  void close_items();
};

// The pictures and PCM of a round, from std::malloc/std::calloc, except
// `crop_work`, from the resize library's aligned allocator. A conversion's
// set-up makes them and its loop alone uses them; a preview's `source_frame`
// and the current item's crop pass between the tick and the render pass
// under `frame_lock`, and the buffers are replaced under `render_lock`.
struct PictureBuffers {
  uint8_t* source_frame = nullptr;
  uint8_t* output_frame = nullptr;
  uint8_t* audio_chunk = nullptr;
  uint8_t* crop_work = nullptr;
  int64_t frame_bytes = 0;        // bytes of one output picture (encoder slot stride)
  int64_t audio_chunk_bytes = 0;  // PCM scratch size of a conversion
  int64_t audio_bytes_per_second = 0;
  Rect fit_rect;  // the fitted rectangle

  void free_buffers();
};

// The preview's locks. They live as long as the object; `locks_ready` says
// whether a preview set-up has put them in use. A conversion replaces its
// channel under `state_lock` too. The current item's crop is written
// (set_crop) and read by the render thread or the conversion loop under
// `frame_lock`. `state_lock`
// is handed over in turn: a host thread polling snapshots never keeps the
// conversion, a tick or a reset from it.
struct ConverterLocks {
  FairRecursiveMutex state_lock;
  std::recursive_mutex render_lock;
  std::recursive_mutex frame_lock;
  // Atomic: a reset on the host's thread reads it before joining the
  // conversion thread, whose own early-end reset clears it.
  std::atomic<int32_t> locks_ready{0};
};

// The conversion or render thread.
struct WorkerThread {
  // `thread_lock` guards the handle: it is set while the thread may already
  // run, and a reset moves it out under the lock before joining it outside.
  // The thread itself never touches it.
  std::mutex thread_lock;
  std::thread worker_thread;
  // Set when the converter is destroyed from inside its own loop (its end
  // callback); the loop destroys it when it has ended. Only that thread
  // reads or writes it.
  bool destroy_after_loop = false;
  std::atomic<int32_t> render_command{0};  // 1 render now, 0 idle, -1 end the render thread
};

// What the preview player (preview/) made: the renderer, the views, their
// pictures and sizes. Only the player touches them, on the host's thread or
// the render thread under the locks above; the reset has the player release
// them (preview_player.h) once no tick or render pass runs. The picture
// buffers come from std::malloc/std::calloc, `preview_work` from the resize
// library's aligned allocator.
struct PreviewState {
  AudioRender* audio_render = nullptr;
  VideoView* main_view = nullptr;
  VideoView* result_view = nullptr;
  uint8_t* preview_frame = nullptr;
  uint8_t* result_frame = nullptr;
  uint8_t* preview_work = nullptr;
  int32_t main_request_w = 0;
  int32_t main_request_h = 0;
  int32_t main_w = 0;  // also a conversion's preview size
  int32_t main_h = 0;
  int32_t result_w = 0;
  int32_t result_h = 0;
  int32_t ants_phase = 0;
  std::atomic<int32_t> paused{0};

  // Forgets the view sizes (the reset, after the player's release).
  void clear_sizes();
};

// Ownership: a host's converter belongs to the host (converter_create /
// converter_destroy); the process-wide one is shared (converter_create_shared)
// by the process-wide pointer, the callers of the exports using it and its
// conversion thread, and is destroyed when the last of them lets go. A
// converter destroyed while its own loop runs on the calling thread (from its
// end callback) is destroyed when that loop has ended.
//
// The reset releases every part; the converter itself owns the effect
// instances, made with it and released by its destruction.
struct ConverterObj : std::enable_shared_from_this<ConverterObj>,
                      RunState,
                      Timeline,
                      HostLinks,
                      EncoderOutput,
                      ItemReader,
                      PictureBuffers,
                      ConverterLocks,
                      WorkerThread,
                      PreviewState {
  GlintorInstance* effect_instances[EFFECT_INSTANCE_COUNT] = {};  // 1017, 1016, 1014, 1015, 1040
  // The process that made it. In a child that a host forked, the parent's
  // converters have no threads, and their processes, windows and files are
  // the parent's: the child never resets or uses them.
  const int owner_process = kplat::current_process_id();
};

// Takes one of the preview's locks only while they are in use.
template <typename Lock>
std::unique_lock<Lock> lock_if_ready(const ConverterObj& c, Lock& lock) {
  return c.locks_ready ? std::unique_lock(lock) : std::unique_lock<Lock>();
}

// ---- process-wide variables ------------------------------------------------
// (The log handle is log_handle() of log.h.)
// The process-wide converter (null before the first). `global_converter_lock`
// (converter.cpp) guards the pointer only; callers keep the returned
// reference while they use the converter, so that a replacement on another
// thread cannot free it under them.
std::shared_ptr<ConverterObj> global_converter_ref();
// In a child that a host forked, the parent's process-wide converter is
// forgotten (never reset there): the child starts without one.
// Puts `converter` in place of the process-wide one; returns the previous.
std::shared_ptr<ConverterObj> exchange_global_converter(std::shared_ptr<ConverterObj> converter);
extern std::atomic<int32_t> channel_deinterlace;    // 1: decoder channels ask zarnu to deinterlace
extern std::atomic<int32_t> ring_slot_count;        // N of every new picture ring, initially 16
extern std::atomic<int32_t> ring_slot_count_fixed;  // 1 while a conversion holds N fixed
extern void* module_instance;                       // the library's own module, set at load
extern MediaInfo probe_result;                      // result buffer of the probe exports

// ---- life cycle ----------------------------------------------------------------
// The five effect instances, in the order of EFFECT_INSTANCE_NUMBERS (a slot
// stays null when its instance cannot be made), and their release.
void make_effect_instances(GlintorInstance* (&instances)[EFFECT_INSTANCE_COUNT]);
void release_effect_instances(GlintorInstance* (&instances)[EFFECT_INSTANCE_COUNT]);
// Fills a new record: every field cleared, `stopped` 1, the five effect
// instances made. Returns the converter.
ConverterObj* converter_construct(ConverterObj* converter);
// A new constructed converter, or null when it cannot be allocated.
ConverterObj* converter_create();
// The same, shared: converter_destroy runs when the last reference goes.
std::shared_ptr<ConverterObj> converter_create_shared();
// Stops (ends the encoder process, waits for the worker or render thread,
// closes the decoder channel) and releases everything a conversion or preview
// left behind; the converter can be set up again. A second reset does nothing,
// and so does a reset (or destruction) in a process other than the maker.
void converter_reset(ConverterObj* converter);
// Resets the converter (waiting for its thread, and for the calls that run
// it on other host threads: converter_calls.h), then releases its effect
// instances and frees it. Null is ignored. Called from inside the
// converter's own loop, it only marks the converter: the loop destroys it
// when it has ended (ConversionLoopScope). A destruction racing another one
// of the same converter returns and leaves it to that one.
void converter_destroy(ConverterObj* converter);

// ---- the converters of the exports -----------------------------------------------
// A reset that also ends the pause timer of a paused preview (the timer lives
// on the host's window, which the reset forgets).
void reset_host_converter(ConverterObj* converter);
// Resets the current process-wide converter and puts a new one in its place
// (null when none can be made). The previous one is freed here, or by its
// thread when that still runs its last steps (the converter was replaced from
// its own end callback).
std::shared_ptr<ConverterObj> replace_global_converter();
// Resets the process-wide converter when there is one.
void reset_global_converter();

}  // namespace kestrova
