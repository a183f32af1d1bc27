#include "encoder_rings.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace velto {
namespace {

using kestrova::shared_add;
using kestrova::shared_add64;
using kestrova::shared_load;
using kestrova::shared_store;

constexpr int kWakeCheckMs = 20;

// Waits for the ring's produced event, or polls briefly when the event is
// missing, so that a damaged header cannot turn into a busy loop.
void wait_for_writer(kplat::Handle produced) {
  if (produced < 3 || kplat::wait_one(produced, kWakeCheckMs) == kplat::kWaitFailed)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

VideoRingReader::~VideoRingReader() { kplat::shm_unmap(view_, view_length_); }

bool VideoRingReader::open(kplat::Handle mapping, int32_t width, int32_t height, std::string* error) {
  const int64_t size = kplat::shm_size(mapping);
  if (size < kestrova::VIDEO_RING_OVERHEAD) {
    *error = "picture ring " + std::to_string(mapping) + " cannot be mapped";
    return false;
  }
  view_ = static_cast<uint8_t*>(kplat::shm_map(mapping, 0, static_cast<uint64_t>(size)));
  if (!view_) {
    *error = "picture ring " + std::to_string(mapping) + " cannot be mapped";
    return false;
  }
  view_length_ = static_cast<uint64_t>(size);
  header_ = reinterpret_cast<kestrova::VideoRingHeader*>(view_);

  const int32_t slots = shared_load(header_->slot_count);
  frame_bytes_ = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
  const bool power_of_two = slots > 0 && slots <= kestrova::MAX_RING_SLOTS && (slots & (slots - 1)) == 0;
  if (!power_of_two || frame_bytes_ == 0 ||
      static_cast<uint64_t>(slots) * frame_bytes_ + kestrova::VIDEO_RING_OVERHEAD > view_length_) {
    *error = "picture ring of " + std::to_string(size) + " bytes with " + std::to_string(slots) +
             " slots does not hold " + std::to_string(width) + "x" + std::to_string(height) + " pictures";
    return true;
  }
  slots_ = slots;
  return true;
}

void VideoRingReader::attach() { shared_store(header_->reader_attached, 1); }

bool VideoRingReader::wait_entry(int32_t* slot) {
  for (;;) {
    // The writer queues its last entry before it sets the end flag, so an
    // empty queue seen after the flag stays empty.
    const bool ended = shared_load(header_->end_of_stream) != 0;
    if (shared_load(header_->queued) > 0) {
      *slot = header_->queue[read_index_];
      return true;
    }
    if (ended) return false;
    wait_for_writer(shared_load(header_->produced_event));
  }
}

const uint8_t* VideoRingReader::slot_picture(int32_t slot) const {
  if (slot < 0 || slot >= slots_) return nullptr;
  return view_ + kestrova::VIDEO_RING_HEADER + static_cast<uint64_t>(slot) * frame_bytes_;
}

void VideoRingReader::release() {
  // Every picture is queued once, so each entry frees its slot.
  read_index_ = (read_index_ + 1) & (kestrova::RING_QUEUE_SIZE - 1);
  shared_add(header_->queued, -1);
  shared_add(header_->slots_in_use, -1);
  const kplat::Handle consumed = shared_load(header_->consumed_event);
  if (consumed >= 3) kplat::event_set(consumed);
}

AudioRingReader::~AudioRingReader() { kplat::shm_unmap(view_, kestrova::AUDIO_RING_MAPPING); }

bool AudioRingReader::open(kplat::Handle mapping, std::string* error) {
  if (kplat::shm_size(mapping) < kestrova::AUDIO_RING_MAPPING ||
      !(view_ = static_cast<uint8_t*>(kplat::shm_map(mapping, 0, kestrova::AUDIO_RING_MAPPING)))) {
    *error = "PCM ring " + std::to_string(mapping) + " cannot be mapped";
    return false;
  }
  header_ = reinterpret_cast<kestrova::AudioRingHeader*>(view_);
  return true;
}

void AudioRingReader::attach() { shared_add64(header_->reader_count, 1); }

bool AudioRingReader::wait_data(const uint8_t** data, size_t* length) {
  for (;;) {
    const bool ended = shared_load(header_->end_of_stream) != 0;
    const int32_t filled = shared_load(header_->filled);
    if (filled > 0) {
      const size_t available = std::min<size_t>(static_cast<size_t>(filled), kestrova::AUDIO_RING_DATA);
      *data = view_ + kestrova::AUDIO_RING_HEADER + read_pos_;
      *length = std::min(available, kestrova::AUDIO_RING_DATA - read_pos_);
      return true;
    }
    if (ended) return false;
    wait_for_writer(shared_load(header_->produced_event));
  }
}

void AudioRingReader::release(size_t length) {
  read_pos_ = (read_pos_ + length) % kestrova::AUDIO_RING_DATA;
  shared_add(header_->filled, -static_cast<int32_t>(length));
  const kplat::Handle consumed = shared_load(header_->consumed_event);
  if (consumed >= 3) kplat::event_set(consumed);
}

}  // namespace velto
