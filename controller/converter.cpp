#include "converter.h"

#include <cstdlib>
#include <new>

#include "conversion_loop.h"
#include "decoder_channel.h"
#include "effect_library.h"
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
AudioRender* global_audio_render = nullptr;
VideoView* crop_edit_view = nullptr;

ConverterObj* converter_construct(ConverterObj* converter) {
  if (!converter) return nullptr;
  for (int32_t i = 0; i < EFFECT_INSTANCE_COUNT; ++i) {
    converter->effect_instances[i] = new_effect_instance(EFFECT_INSTANCE_NUMBERS[i]);
  }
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
void end_encoder_process(ConverterObj& c) {
  close_decoder_process(c.encoder_process);
  c.encoder_command.process = kplat::kNoHandle;
  c.encoder_command.job = kplat::kNoHandle;
}

}  // namespace

void converter_reset(ConverterObj* converter) {
  if (!converter) return;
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

  if (c.audio_render) {
    if (close_audio_render) close_audio_render(c.audio_render);
    if (global_audio_render == c.audio_render) global_audio_render = nullptr;
    c.audio_render = nullptr;
  }
  for (VideoView** view : {&c.main_view, &c.result_view}) {
    if (!*view) continue;
    if (crop_edit_view == *view) crop_edit_view = nullptr;
    if (release_video_view) release_video_view(*view);
    *view = nullptr;
  }

  if (c.channel) {
    close_decoder_channel(*c.channel);
    delete c.channel;
    c.channel = nullptr;
  }
  close_prefetched_channel(c);

  free_buffer(c.source_frame);
  free_buffer(c.preview_frame);
  free_buffer(c.output_frame);
  free_buffer(c.result_frame);
  free_buffer(c.audio_chunk);
  free_buffer(c.snapshot);
  release_work_buffer(c.preview_work);
  release_work_buffer(c.crop_work);

  // An encoder still running (a conversion that never reached its end) is
  // ended before its rings go away.
  end_encoder_process(c);
  release_video_ring(c.encoder_video);
  release_audio_ring(c.encoder_audio);
  c.encoder_command.video_mapping = kplat::kNoHandle;
  c.encoder_command.audio_mapping = kplat::kNoHandle;

  c.items = nullptr;
  c.owned_items.reset();
  c.host_window = 0;
  c.params_ptr = nullptr;
  c.frame_bytes = 0;
  c.audio_chunk_bytes = 0;
  c.audio_bytes_per_second = 0;
  c.current_time = 0;
  c.frame_counter = 0;
  c.item_count = 0;
  c.item_index = 0;
  c.items_end_time = 0;
  c.main_w = 0;
  c.main_h = 0;
  c.result_w = 0;
  c.result_h = 0;
  c.stopped = 1;
}

void converter_destroy(ConverterObj* converter) {
  if (!converter) return;
  if (loop_runs_on_this_thread(converter)) {
    converter->destroy_after_loop = true;
    return;
  }
  // The thread may still run effects on the instances: stop using them first.
  converter_reset(converter);
  {
    // Destroyed on its own thread, as that thread lets go of it: the thread
    // is returning and nobody is left to join it.
    std::lock_guard guard(converter->thread_lock);
    if (converter->worker_thread.joinable()) converter->worker_thread.detach();
  }
  for (GlintorInstance*& instance : converter->effect_instances) {
    destroy_effect_instance(instance);
    instance = nullptr;
  }
  delete converter;
}

}  // namespace kestrova
