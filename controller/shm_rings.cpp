#include "shm_rings.h"

#include <cstring>
#include <string>

#include "log.h"
#include "program_lookup.h"

namespace kestrova {

RingViewPlan plan_ring_views(int32_t slots, uint64_t stride) {
  RingViewPlan plan;
  const uint64_t total = static_cast<uint64_t>(slots) * stride;
  const uint64_t whole = total + VIDEO_RING_OVERHEAD;
  auto single_view = [&] {
    plan.views = {{0, whole}};
    for (int32_t i = 0; i < slots && i < MAX_RING_SLOTS; ++i) plan.slot_in_view[i] = slot_offset(i, stride);
    return plan;
  };
  if (total <= RING_VIEW_LIMIT || stride == 0) return single_view();
  const uint64_t per = (RING_VIEW_LIMIT + stride - 1) / stride;
  const uint64_t extra = total / (per * stride) - 1;
  if (extra == 0) return single_view();
  plan.slots_per_view = static_cast<int32_t>(per);
  plan.extra_views = static_cast<int32_t>(extra);
  const int32_t first_slots = slots - static_cast<int32_t>(extra * per);
  plan.views.push_back({0, VIDEO_RING_HEADER + static_cast<uint64_t>(first_slots) * stride});
  for (int32_t i = 0; i < first_slots; ++i) plan.slot_in_view[i] = slot_offset(i, stride);
  for (uint64_t k = 0; k < extra; ++k) {
    const int32_t first = first_slots + static_cast<int32_t>(k * per);
    const uint64_t o = slot_offset(first, stride);
    const uint64_t lead = o % VIEW_GRANULARITY;
    plan.views.push_back({o - lead, per * stride + lead});
    for (uint64_t j = 0; j < per; ++j) {
      plan.slot_view[first + j] = static_cast<int32_t>(k + 1);
      plan.slot_in_view[first + j] = lead + j * stride;
    }
  }
  return plan;
}

bool create_video_ring(MappedVideoRing& ring, int32_t slots, uint64_t stride) {
  release_video_ring(ring);
  if (slots <= 0 || slots > MAX_RING_SLOTS || (slots & (slots - 1)) != 0 || stride == 0) return false;
  ring.mapping = kplat::shm_create(video_ring_mapping_size(slots, stride));
  ring.produced = kplat::event_create(false, false);
  ring.consumed = kplat::event_create(false, false);
  if (ring.mapping == kplat::kNoHandle || ring.produced == kplat::kNoHandle || ring.consumed == kplat::kNoHandle) {
    release_video_ring(ring);
    return false;
  }
  RingViewPlan plan = plan_ring_views(slots, stride);
  for (const auto& view : plan.views) {
    void* address = kplat::shm_map(ring.mapping, view.offset, view.length);
    if (!address) {
      release_video_ring(ring);
      return false;
    }
    ring.views.push_back(view);
    ring.view_addresses.push_back(address);
  }
  for (int32_t i = 0; i < slots; ++i) {
    ring.slots[i] = static_cast<uint8_t*>(ring.view_addresses[plan.slot_view[i]]) + plan.slot_in_view[i];
  }
  ring.header = static_cast<VideoRingHeader*>(ring.view_addresses[0]);
  memset(ring.view_addresses[0], 0, VIDEO_RING_OVERHEAD < ring.views[0].length ? VIDEO_RING_OVERHEAD : ring.views[0].length);
  ring.header->produced_event = ring.produced;
  ring.header->consumed_event = ring.consumed;
  ring.header->slot_count = slots;
  ring.slot_count = slots;
  ring.slot_stride = stride;
  return true;
}

void release_video_ring(MappedVideoRing& ring) {
  for (size_t i = 0; i < ring.view_addresses.size(); ++i) kplat::shm_unmap(ring.view_addresses[i], ring.views[i].length);
  kplat::close_handle(ring.produced);
  kplat::close_handle(ring.consumed);
  kplat::close_handle(ring.mapping);
  ring = MappedVideoRing{};
}

bool create_audio_ring(MappedAudioRing& ring) {
  release_audio_ring(ring);
  ring.mapping = kplat::shm_create(AUDIO_RING_MAPPING);
  ring.produced = kplat::event_create(false, false);
  ring.consumed = kplat::event_create(false, false);
  void* view = ring.mapping == kplat::kNoHandle ? nullptr : kplat::shm_map(ring.mapping, 0, AUDIO_RING_MAPPING);
  if (!view || ring.produced == kplat::kNoHandle || ring.consumed == kplat::kNoHandle) {
    if (view) kplat::shm_unmap(view, AUDIO_RING_MAPPING);
    release_audio_ring(ring);
    return false;
  }
  memset(view, 0, AUDIO_RING_MAPPING);
  ring.header = static_cast<AudioRingHeader*>(view);
  ring.data = static_cast<uint8_t*>(view) + AUDIO_RING_HEADER;
  ring.header->produced_event = ring.produced;
  ring.header->consumed_event = ring.consumed;
  return true;
}

void release_audio_ring(MappedAudioRing& ring) {
  if (ring.header) kplat::shm_unmap(ring.header, AUDIO_RING_MAPPING);
  kplat::close_handle(ring.produced);
  kplat::close_handle(ring.consumed);
  kplat::close_handle(ring.mapping);
  ring = MappedAudioRing{};
}

bool create_control_block(MappedControlBlock& out, int32_t mode) {
  release_control_block(out);
  out.mapping = kplat::shm_create(CONTROL_BLOCK_SIZE);
  void* view = out.mapping == kplat::kNoHandle ? nullptr : kplat::shm_map(out.mapping, 0, CONTROL_BLOCK_SIZE);
  if (!view) {
    release_control_block(out);
    return false;
  }
  memset(view, 0, CONTROL_BLOCK_SIZE);
  out.block = static_cast<ControlBlock*>(view);
  out.block->block_size = CONTROL_BLOCK_SIZE;
  out.block->mode = mode;
  out.block->exit_status = -1;
  out.block->log_file_handle = log_handle();
  return true;
}

void release_control_block(MappedControlBlock& block) {
  if (block.block) kplat::shm_unmap(block.block, CONTROL_BLOCK_SIZE);
  kplat::close_handle(block.mapping);
  block = MappedControlBlock{};
}

int32_t launch_decoder_process(kplat::Handle block_mapping, int32_t mode, const std::vector<kplat::Handle>& inherited,
                               DecoderProcess& out) {
  out = DecoderProcess{};
  kplat::SpawnRequest request;
  request.program = find_program("zarnu");
  if (request.program.empty()) return E_FAIL_RESULT;  // logged with the folders tried
  const std::string folder = kplat::executable_folder();
  request.argv = {request.program, std::to_string(static_cast<uint32_t>(block_mapping))};
  request.keep = inherited;
  request.keep.push_back(block_mapping);
  if (kplat::Handle log = log_handle(); log != kplat::kNoHandle) request.keep.push_back(log);
  request.cwd = folder;
  request.suspended = true;
  request.above_normal_priority = mode == MODE_FEED;
  out.process = kplat::process_spawn(request);
  if (out.process == kplat::kNoHandle) return E_FAIL_RESULT;
  out.job = kplat::job_create();
  if (out.job == kplat::kNoHandle || !kplat::job_assign(out.job, out.process) || !kplat::process_resume(out.process)) {
    close_decoder_process(out);
    return E_FAIL_RESULT;
  }
  return 0;
}

void close_decoder_process(DecoderProcess& process) {
  if (process.process != kplat::kNoHandle) kplat::process_terminate(process.process);
  kplat::close_handle(process.job);  // kills whatever is left in the job
  if (process.process != kplat::kNoHandle) {
    kplat::wait_one(process.process, 5000);
    kplat::process_exit_code(process.process, nullptr);  // reaps
    kplat::close_handle(process.process);
  }
  process = DecoderProcess{};
}

}  // namespace kestrova
