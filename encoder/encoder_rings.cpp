#include "encoder_rings.h"

#include <algorithm>

#include "ring_mapping.h"
#include "ring_wait.h"

namespace velto {
namespace {

constexpr int kWakeCheckMs = 20;
constexpr int kNoEventPauseMs = 2;

// Waits for the ring's produced event, or pauses briefly when the event is
// missing, so that a damaged header cannot turn into a busy loop.
void wait_for_writer(kplat::Handle produced) { kestrova::pause_for_peer(&produced, 1, kWakeCheckMs, kNoEventPauseMs); }

}  // namespace

bool VideoRingReader::open(kplat::Handle mapping, int32_t width, int32_t height, std::string* error) {
  view_ = kestrova::map_handed_ring(mapping, kestrova::VIDEO_RING_OVERHEAD);
  if (!view_) {
    *error = "picture ring " + std::to_string(mapping) + " cannot be mapped";
    return false;
  }
  const uint64_t size = view_.length();
  const int32_t slots = kestrova::shared_load(view_.as<kestrova::VideoRingHeader>()->slot_count);
  frame_bytes_ = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
  const bool power_of_two = slots > 0 && slots <= kestrova::MAX_RING_SLOTS && (slots & (slots - 1)) == 0;
  const bool fits = power_of_two && frame_bytes_ != 0 &&
                    static_cast<uint64_t>(slots) * frame_bytes_ + kestrova::VIDEO_RING_OVERHEAD <= size;
  // Slots are laid out only when pictures fit; the ring is read (or drained) either way.
  reader_ = kestrova::PictureRingReader(kestrova::whole_picture_ring(view_.data(), fits ? slots : 0, frame_bytes_));
  if (!fits) {
    *error = "picture ring of " + std::to_string(size) + " bytes with " + std::to_string(slots) +
             " slots does not hold " + std::to_string(width) + "x" + std::to_string(height) + " pictures";
    return true;
  }
  slots_ = slots;
  return true;
}

void VideoRingReader::attach() { reader_.attach(); }

void VideoRingReader::report_end(int exit_code) {
  if (reader_.open()) kestrova::report_child_end(reader_.ring().header->child_end, exit_code);
}

bool VideoRingReader::wait_entry(int32_t* slot) {
  for (;;) {
    // The writer queues its last entry before it sets the end flag, so an
    // empty queue seen after the flag stays empty.
    const bool ended = reader_.ended();
    if (reader_.has_entry()) {
      *slot = reader_.entry();
      return true;
    }
    if (ended) return false;
    wait_for_writer(reader_.ring().produced);
  }
}

const uint8_t* VideoRingReader::slot_picture(int32_t slot) const {
  if (slot < 0 || slot >= slots_) return nullptr;
  return reader_.ring().slots[slot];
}

// Every picture is queued once, so each entry frees its slot.
void VideoRingReader::release() { reader_.release(true); }

bool AudioRingReader::open(kplat::Handle mapping, std::string* error) {
  view_ = kestrova::map_handed_ring(mapping, kestrova::AUDIO_RING_MAPPING);
  if (!view_) {
    *error = "PCM ring " + std::to_string(mapping) + " cannot be mapped";
    return false;
  }
  reader_ = kestrova::PcmRingReader(kestrova::whole_pcm_ring(view_.data()));
  return true;
}

void AudioRingReader::attach() { reader_.attach(); }

void AudioRingReader::report_end(int exit_code) {
  if (reader_.open()) kestrova::report_child_end(reader_.ring().header->child_end, exit_code);
}

bool AudioRingReader::wait_data(const uint8_t** data, size_t* length) {
  for (;;) {
    const bool ended = reader_.ended();
    const int32_t filled = reader_.filled();
    if (filled > 0) {
      const size_t available = std::min<size_t>(static_cast<size_t>(filled), kestrova::AUDIO_RING_DATA);
      *data = reader_.peek(available, length);
      return true;
    }
    if (ended) return false;
    wait_for_writer(reader_.ring().produced);
  }
}

void AudioRingReader::release(size_t length) { reader_.release(length); }

}  // namespace velto
