#include "converter.h"

#include <pthread.h>

#include <cstdlib>
#include <new>

#include "conversion_loop.h"
#include "converter_calls.h"
#include "decoder_channel.h"
#include "effect_library.h"
#include "preview_player.h"
#include "work_buffers.h"

namespace kestrova {

namespace {
// Guards the process-wide pointer (not the converter it points to).
std::mutex global_converter_lock;
// Never destroyed: no converter is reset while the process exits.
std::shared_ptr<ConverterObj>& global_converter_slot() {
  static auto* slot = new std::shared_ptr<ConverterObj>;
  return *slot;
}

// Fork handlers: the child finds the pointer's lock free and no converter.
void hold_global_converter() { global_converter_lock.lock(); }
void release_global_converter() { global_converter_lock.unlock(); }
void forget_parent_converters() {
  // The parent's converter is left unreleased: a new empty pointer is made
  // over the old one without dropping its reference. No allocation: this runs
  // before every spawned program starts too.
  new (&global_converter_slot()) std::shared_ptr<ConverterObj>;
  ring_slot_count_fixed = 0;  // held by the parent's conversions
  global_converter_lock.unlock();
}
[[maybe_unused]] const int fork_handlers =
    pthread_atfork(hold_global_converter, release_global_converter, forget_parent_converters);
}  // namespace

std::shared_ptr<ConverterObj> global_converter_ref() {
  std::lock_guard guard(global_converter_lock);
  return global_converter_slot();
}

std::shared_ptr<ConverterObj> exchange_global_converter(std::shared_ptr<ConverterObj> converter) {
  std::lock_guard guard(global_converter_lock);
  global_converter_slot().swap(converter);
  return converter;
}

std::atomic<int32_t> channel_deinterlace{0};
std::atomic<int32_t> ring_slot_count{16};
std::atomic<int32_t> ring_slot_count_fixed{0};
void* module_instance = nullptr;
MediaInfo probe_result = {};

void make_effect_instances(GlintorInstance* (&instances)[EFFECT_INSTANCE_COUNT]) {
  for (int32_t i = 0; i < EFFECT_INSTANCE_COUNT; ++i) instances[i] = new_effect_instance(EFFECT_INSTANCE_NUMBERS[i]);
}

void release_effect_instances(GlintorInstance* (&instances)[EFFECT_INSTANCE_COUNT]) {
  for (GlintorInstance*& instance : instances) {
    destroy_effect_instance(instance);
    instance = nullptr;
  }
}

ConverterObj* converter_construct(ConverterObj* converter) {
  if (!converter) return nullptr;
  make_effect_instances(converter->effect_instances);
  return converter;
}

ConverterObj* converter_create() {
  auto* converter = new (std::nothrow) ConverterObj;
  return converter_construct(converter);
}

std::shared_ptr<ConverterObj> converter_create_shared() {
  ConverterObj* converter = converter_create();
  if (!converter) return nullptr;
  try {
    return std::shared_ptr<ConverterObj>(converter, converter_destroy);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the converter has been destroyed
  }
}

namespace {

template <typename T>
void free_buffer(T*& buffer) {
  std::free(buffer);
  buffer = nullptr;
}

// Kills the encoder process of the current output (through its job) and reaps
// it; a finished encoder has already cleared both handles.
void end_encoder_process(EncoderOutput& output) {
  close_decoder_process(output.encoder_process);
  output.encoder_command.process = kplat::kNoHandle;
  output.encoder_command.job = kplat::kNoHandle;
}

}  // namespace

void Timeline::rewind() {
  current_time = 0;
  frame_counter = 0;
  items_end_time = 0;
  tick_origin = 0;
}

void EncoderOutput::end_output() {
  // The process ends before its rings go away.
  end_encoder_process(*this);
  release_video_ring(encoder_video);
  release_audio_ring(encoder_audio);
  encoder_command.video_mapping = kplat::kNoHandle;
  encoder_command.audio_mapping = kplat::kNoHandle;
}

void ItemReader::close_items() {
  ask_item_channels_to_end(*this);
  if (channel) {
    close_decoder_channel(*channel);
    delete channel;
    channel = nullptr;
  }
  close_prefetched_channel(*this);
  conversion_items_ready = 0;
  items = nullptr;
  owned_items.reset();
  item_paths.clear();
  input_locks.clear();
  sequence_hold.release();
  item_count = 0;
  item_index = 0;
}

void PictureBuffers::free_buffers() {
  free_buffer(source_frame);
  free_buffer(output_frame);
  free_buffer(audio_chunk);
  release_work_buffer(crop_work);
  frame_bytes = 0;
  audio_chunk_bytes = 0;
  audio_bytes_per_second = 0;
}

void PreviewState::clear_sizes() {
  main_w = 0;
  main_h = 0;
  result_w = 0;
  result_h = 0;
}

void converter_reset(ConverterObj* converter) {
  // A parent's converter in a forked child is the parent's to release.
  if (!converter || converter->owner_process != kplat::current_process_id()) return;
  ConverterObj& c = *converter;

  // A preview stops ticking before anything goes: a completion or timer
  // dispatched while the renderer drains finds the converter stopped.
  if (c.run_mode == RUN_MODE_PREVIEW) c.stopped = 1;
  if (c.locks_ready) {
    { std::lock_guard state(c.state_lock); }  // a running tick, seek or crop change finishes first
    std::lock_guard render(c.render_lock);
    c.render_command = -1;  // the render thread ends after its current pass
  }
  // A thread resetting its own converter cannot wait for itself; it leaves
  // the thread object alone, so that a reset from another thread still waits
  // for the whole end of that thread instead of running alongside it.
  std::thread ending;
  {
    std::lock_guard guard(c.thread_lock);
    if (!loop_runs_on_this_thread(converter) && c.worker_thread.get_id() != std::this_thread::get_id())
      ending = std::move(c.worker_thread);
  }
  if (ending.joinable()) ending.join();
  c.locks_ready = 0;

  if (const PreviewPlayer* player = preview_player()) player->release(c);
  c.clear_sizes();
  {
    // A snapshot on another thread reads the items and pictures under it.
    std::lock_guard state(c.state_lock);
    c.close_items();
    c.free_buffers();
  }
  c.end_output();
  c.host_window = 0;
  c.params_ptr = nullptr;
  c.rewind();
  c.stopped = 1;
}

void reset_host_converter(ConverterObj* converter) {
  if (const PreviewPlayer* player = preview_player(); player && converter) player->stop_pause_timer(*converter);
  converter_reset(converter);
}

std::shared_ptr<ConverterObj> replace_global_converter() {
  if (const std::shared_ptr<ConverterObj> previous = global_converter_ref()) reset_host_converter(previous.get());
  std::shared_ptr<ConverterObj> converter = converter_create_shared();
  exchange_global_converter(converter);
  return converter;
}

void reset_global_converter() {
  if (const std::shared_ptr<ConverterObj> global = global_converter_ref()) reset_host_converter(global.get());
}

void converter_destroy(ConverterObj* converter) {
  if (!converter || converter->owner_process != kplat::current_process_id()) return;
  if (loop_runs_on_this_thread(converter)) {
    converter->destroy_after_loop = true;
    return;
  }
  // A conversion on a host thread is waited for; a destruction already under
  // way on another thread is left to finish alone.
  if (!begin_destruction(converter)) return;
  // The thread may still run effects on the instances: stop using them first.
  converter_reset(converter);
  {
    // Destroyed on its own thread, as that thread lets go of it: the thread
    // is returning and nobody is left to join it.
    std::lock_guard guard(converter->thread_lock);
    if (converter->worker_thread.joinable()) converter->worker_thread.detach();
  }
  release_effect_instances(converter->effect_instances);
  // Before the memory goes: a converter made at the same address meanwhile
  // is a new one.
  end_destruction(converter);
  delete converter;
}

}  // namespace kestrova
