#include "converter.h"

#include <cstdlib>
#include <new>

#include "decoder_channel.h"
#include "effect_library.h"
#include "work_buffers.h"

namespace kestrova {

ConverterObj* global_converter = nullptr;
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

namespace {

template <typename T>
void free_buffer(T*& buffer) {
  std::free(buffer);
  buffer = nullptr;
}

// Kills the encoder process of the current output (through its job) and reaps
// it; a finished encoder has already cleared both handles.
void end_encoder_process(EncoderCommand& command) {
  DecoderProcess encoder{command.process, command.job};
  close_decoder_process(encoder);
  command.process = kplat::kNoHandle;
  command.job = kplat::kNoHandle;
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
  if (c.worker_thread.joinable() && c.worker_thread.get_id() != std::this_thread::get_id()) c.worker_thread.join();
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
  end_encoder_process(c.encoder_command);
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
  // The thread may still run effects on the instances: stop using them first.
  converter_reset(converter);
  // Destroyed from its own worker thread (an end callback): nothing is left
  // to wait for.
  if (converter->worker_thread.joinable()) converter->worker_thread.detach();
  for (GlintorInstance*& instance : converter->effect_instances) {
    destroy_effect_instance(instance);
    instance = nullptr;
  }
  delete converter;
}

}  // namespace kestrova
