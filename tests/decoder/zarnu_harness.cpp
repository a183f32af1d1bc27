#include "zarnu_harness.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "media_fixtures.h"
#include "test_support.h"

namespace zarnu_test {

using kestrova::shared_add;
using kestrova::shared_load;
using kestrova::shared_store;
using Clock = std::chrono::steady_clock;

std::string zarnu_program() { return kestrova_test::program_folder() + "/zarnu"; }

ZarnuRun::ZarnuRun() {
  block_handle_ = kplat::shm_create(kestrova::CONTROL_BLOCK_SIZE);
  block_ = static_cast<ControlBlock*>(kplat::shm_map(block_handle_, 0, kestrova::CONTROL_BLOCK_SIZE));
  std::memset(block_, 0, sizeof *block_);
  block_->block_size = kestrova::CONTROL_BLOCK_SIZE;
  block_->exit_status = -1;
  block_->mode = kestrova::MODE_FEED;
}

ZarnuRun::~ZarnuRun() {
  if (process_ != kplat::kNoHandle) {
    close_rings();
    kplat::process_terminate(process_);
    kplat::wait_one(process_, 5000);
    kplat::close_handle(process_);
  }
  if (video_) kplat::shm_unmap(video_, video_size_);
  if (audio_) kplat::shm_unmap(audio_, kestrova::AUDIO_RING_MAPPING);
  kplat::shm_unmap(block_, kestrova::CONTROL_BLOCK_SIZE);
  for (kplat::Handle h : {block_handle_, video_handle_, audio_handle_, events_[0], events_[1], events_[2], events_[3]})
    if (h != kplat::kNoHandle) kplat::close_handle(h);
}

void ZarnuRun::set_input(const std::string& path) {
  std::memset(block_->input_path, 0, sizeof block_->input_path);
  std::strncpy(block_->input_path, path.c_str(), sizeof block_->input_path - 1);
}

void ZarnuRun::add_video_ring(int width, int height) {
  width_ = width;
  height_ = height;
  slots_ = kestrova::slot_count_for_picture(width, height);
  // A ring for a size that zarnu must refuse still gets its header.
  slot_size_ = kestrova::slot_size_for_picture(std::max(width, 0), std::max(height, 0));
  video_size_ = kestrova::video_ring_mapping_size(slots_, slot_size_);
  video_handle_ = kplat::shm_create(video_size_);
  video_ = static_cast<kestrova::VideoRingHeader*>(kplat::shm_map(video_handle_, 0, video_size_));
  events_[0] = kplat::event_create(false, false);
  events_[1] = kplat::event_create(false, false);
  video_->produced_event = events_[0];
  video_->consumed_event = events_[1];
  video_->slot_count = slots_;
  block_->video_ring_handle = video_handle_;
  block_->frame_width = width;
  block_->frame_height = height;
}

void ZarnuRun::add_audio_ring() {
  audio_handle_ = kplat::shm_create(kestrova::AUDIO_RING_MAPPING);
  audio_ = static_cast<kestrova::AudioRingHeader*>(kplat::shm_map(audio_handle_, 0, kestrova::AUDIO_RING_MAPPING));
  events_[2] = kplat::event_create(false, false);
  events_[3] = kplat::event_create(false, false);
  audio_->produced_event = events_[2];
  audio_->consumed_event = events_[3];
  block_->audio_ring_handle = audio_handle_;
}

bool ZarnuRun::start() { return start_with({std::to_string(block_handle_)}); }

bool ZarnuRun::start_with(const std::vector<std::string>& arguments) {
  kplat::SpawnRequest request;
  request.program = zarnu_program();
  request.argv.push_back(request.program);
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  for (kplat::Handle h : {block_handle_, video_handle_, audio_handle_, events_[0], events_[1], events_[2], events_[3]})
    if (h != kplat::kNoHandle) request.keep.push_back(h);
  request.cwd = kestrova_test::program_folder();
  process_ = kplat::process_spawn(request);
  return process_ != kplat::kNoHandle;
}

bool ZarnuRun::wait_exit(int timeout_ms, int* exit_code) {
  if (process_ == kplat::kNoHandle) return false;
  if (kplat::wait_one(process_, timeout_ms) != 0) return false;
  int code = 0;
  if (!kplat::process_exit_code(process_, &code)) return false;
  if (exit_code) *exit_code = code;
  return true;
}

bool ZarnuRun::running() {
  int code = 0;
  return process_ != kplat::kNoHandle && !kplat::process_exit_code(process_, &code);
}

bool ZarnuRun::wait_event(kplat::Handle event, int timeout_ms) {
  kplat::Handle handles[2] = {event, process_};
  const int count = process_ != kplat::kNoHandle ? 2 : 1;
  const int result = kplat::wait_any(handles, count, timeout_ms);
  if (result == 1) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 5)));
  return result >= 0;
}

ZarnuRun::ReadResult ZarnuRun::read_picture(std::vector<uint8_t>& picture, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (shared_load(video_->queued) == 0) {
    if (shared_load(video_->end_of_stream) != 0) {
      if (shared_load(video_->queued) == 0) return ReadResult::Ended;
      break;
    }
    if (Clock::now() >= deadline) return ReadResult::Timeout;
    wait_event(video_->produced_event, 20);
  }
  const int slot = video_->queue[read_index_];
  const uint8_t* data = reinterpret_cast<const uint8_t*>(video_) + kestrova::slot_offset(slot, slot_size_);
  picture.assign(data, data + slot_size_ - kestrova::SLOT_TAIL);
  return ReadResult::Picture;
}

void ZarnuRun::release_picture() {
  if (shared_load(video_->queued) == 0) return;
  shared_add(video_->queued, -1);
  const int slot = video_->queue[read_index_];
  if (slot != last_released_) {
    last_released_ = slot;
    shared_add(video_->slots_in_use, -1);
  }
  read_index_ = (read_index_ + 1) & (kestrova::RING_QUEUE_SIZE - 1);
  kplat::event_set(video_->consumed_event);
}

int ZarnuRun::next_frame_index(int timeout_ms) {
  std::vector<uint8_t> picture;
  switch (read_picture(picture, timeout_ms)) {
    case ReadResult::Ended:
      return -2;
    case ReadResult::Timeout:
      return -3;
    case ReadResult::Picture:
      break;
  }
  release_picture();
  return kestrova_test::media::frame_index_from_bgra(picture.data(), width_, height_, width_ * 4);
}

size_t ZarnuRun::read_audio(uint8_t* destination, size_t n, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (static_cast<size_t>(shared_load(audio_->filled)) < n && shared_load(audio_->end_of_stream) == 0) {
    if (Clock::now() >= deadline) break;
    wait_event(audio_->produced_event, 20);
  }
  const size_t m = std::min(n, static_cast<size_t>(std::max(shared_load(audio_->filled), 0)));
  const uint8_t* data = reinterpret_cast<const uint8_t*>(audio_) + kestrova::AUDIO_RING_HEADER;
  const size_t first = std::min(m, static_cast<size_t>(kestrova::AUDIO_RING_DATA - audio_read_pos_));
  std::memcpy(destination, data + audio_read_pos_, first);
  std::memcpy(destination + first, data, m - first);
  audio_read_pos_ = (audio_read_pos_ + m) & (kestrova::AUDIO_RING_DATA - 1);
  shared_add(audio_->filled, -static_cast<int32_t>(m));
  kplat::event_set(audio_->consumed_event);
  return m;
}

std::vector<int16_t> ZarnuRun::read_samples(size_t sample_count, int timeout_ms) {
  std::vector<int16_t> samples(sample_count);
  const size_t got = read_audio(reinterpret_cast<uint8_t*>(samples.data()), sample_count * 2, timeout_ms);
  samples.resize(got / 2);
  return samples;
}

bool ZarnuRun::seek(int64_t target, int timeout_ms) {
  kestrova::write_seek_target(*block_, target);
  shared_store(block_->seek_request, 1);
  const bool answered = kestrova_test::wait_until([&] { return shared_load(block_->seek_request) == 0; },
                                                  std::chrono::milliseconds(timeout_ms),
                                                  std::chrono::milliseconds(1));
  read_index_ = 0;
  last_released_ = 0;
  audio_read_pos_ = 0;
  return answered;
}

void ZarnuRun::close_rings() {
  if (video_) shared_store(video_->end_of_stream, 1);
  if (audio_) shared_store(audio_->end_of_stream, 1);
  if (audio_) kplat::event_set(audio_->consumed_event);
  if (video_) kplat::event_set(video_->consumed_event);
}

ProbeOutcome probe_file(const std::string& path, int64_t start_time, const std::string& thumbnail,
                        bool disable_video) {
  ZarnuRun run;
  run.set_input(path);
  ControlBlock& b = run.block();
  b.mode = kestrova::MODE_PROBE;
  b.start_time = start_time;
  b.disable_video = disable_video ? 1 : 0;
  std::strncpy(b.media_info.thumbnail_path, thumbnail.c_str(), sizeof b.media_info.thumbnail_path - 1);
  ProbeOutcome outcome{};
  if (!run.start()) return outcome;
  outcome.ended = run.wait_exit(30000, &outcome.exit_code);
  std::memcpy(&outcome.info, &b.media_info, sizeof outcome.info);
  outcome.exit_status = b.exit_status;
  return outcome;
}

}  // namespace zarnu_test
