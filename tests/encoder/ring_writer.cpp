#include "ring_writer.h"

#include <algorithm>
#include <cstring>

namespace velto_test {

using namespace kestrova;

constexpr auto kDeadline = std::chrono::seconds(60);

RingWriter::RingWriter(int width, int height, int slots, bool video, bool audio)
    : slots_(slots), frame_bytes_(static_cast<uint64_t>(width) * height * 4),
      deadline_(std::chrono::steady_clock::now() + kDeadline) {
  if (video) {
    video_length_ = frame_bytes_ * slots + VIDEO_RING_OVERHEAD;
    video_mapping_ = kplat::shm_create(video_length_);
    video_ = static_cast<VideoRingHeader*>(kplat::shm_map(video_mapping_, 0, video_length_));
    video_produced_ = kplat::event_create(false, false);
    video_consumed_ = kplat::event_create(false, false);
    video_->slot_count = slots;
    video_->produced_event = video_produced_;
    video_->consumed_event = video_consumed_;
  }
  if (audio) {
    audio_mapping_ = kplat::shm_create(AUDIO_RING_MAPPING);
    audio_ = static_cast<AudioRingHeader*>(kplat::shm_map(audio_mapping_, 0, AUDIO_RING_MAPPING));
    audio_produced_ = kplat::event_create(false, false);
    audio_consumed_ = kplat::event_create(false, false);
    audio_->produced_event = audio_produced_;
    audio_->consumed_event = audio_consumed_;
  }
}

RingWriter::~RingWriter() {
  kplat::shm_unmap(video_, video_length_);
  kplat::shm_unmap(audio_, AUDIO_RING_MAPPING);
  for (kplat::Handle h : handles()) kplat::close_handle(h);
}

std::vector<kplat::Handle> RingWriter::handles() const {
  std::vector<kplat::Handle> all;
  for (kplat::Handle h :
       {video_mapping_, video_produced_, video_consumed_, audio_mapping_, audio_produced_, audio_consumed_})
    if (h != kplat::kNoHandle) all.push_back(h);
  return all;
}

bool RingWriter::attached() const {
  return (video_ && shared_load(video_->reader_attached) == 1) || (audio_ && shared_load64(audio_->reader_count) >= 1);
}

bool RingWriter::wait_consumed(kplat::Handle event) {
  if (std::chrono::steady_clock::now() >= deadline_) return false;
  const kplat::Handle waits[2] = {event, process_};
  const int result = kplat::wait_any(waits, process_ != kplat::kNoHandle ? 2 : 1, 100);
  return result != 1 && result != kplat::kWaitFailed;
}

bool RingWriter::write_picture(const uint8_t* bgra) {
  while (shared_load(video_->slots_in_use) == slots_)
    if (!wait_consumed(video_consumed_)) return false;
  uint8_t* slot = reinterpret_cast<uint8_t*>(video_) + VIDEO_RING_HEADER + next_slot_ * frame_bytes_;
  std::memcpy(slot, bgra, frame_bytes_);
  video_->queue[next_entry_] = static_cast<uint8_t>(next_slot_);
  shared_add(video_->slots_in_use, 1);
  shared_add(video_->queued, 1);
  kplat::event_set(video_produced_);
  next_entry_ = (next_entry_ + 1) & (RING_QUEUE_SIZE - 1);
  next_slot_ = (next_slot_ + 1) & (slots_ - 1);
  return true;
}

bool RingWriter::write_pcm(const uint8_t* data, size_t length) {
  while (static_cast<size_t>(shared_load(audio_->filled)) + length > AUDIO_RING_DATA)
    if (!wait_consumed(audio_consumed_)) return false;
  uint8_t* ring = reinterpret_cast<uint8_t*>(audio_) + AUDIO_RING_HEADER;
  const size_t first = std::min(length, AUDIO_RING_DATA - write_pos_);
  std::memcpy(ring + write_pos_, data, first);
  std::memcpy(ring, data + first, length - first);
  write_pos_ = (write_pos_ + length) % AUDIO_RING_DATA;
  shared_add(audio_->filled, static_cast<int32_t>(length));
  kplat::event_set(audio_produced_);
  return true;
}

void RingWriter::end() {
  if (video_) {
    shared_store(video_->end_of_stream, 1);
    kplat::event_set(video_produced_);
  }
  if (audio_) {
    shared_store(audio_->end_of_stream, 1);
    kplat::event_set(audio_produced_);
  }
}

}  // namespace velto_test
