/*
 * Writes test pictures and PCM into shared rings, waiting for the reader to free space. One
 * deadline, set at construction, bounds all waits together. A ring that was not asked for or could
 * not be created leaves its writer unassigned, so attached and end ask open first.
 */
#include "ring_writer.h"

#include "test_support.h"

namespace velto_test {

using namespace kestrova;

constexpr auto kDeadline = std::chrono::seconds(60);

RingWriter::RingWriter(int width, int height, int slots, bool video, bool audio)
    : frame_bytes_(static_cast<uint64_t>(width) * height * 4),
      deadline_(std::chrono::steady_clock::now() + kestrova_test::scaled(kDeadline)) {
  if (video && create_video_ring(video_, slots, frame_bytes_)) pictures_ = PictureRingWriter(picture_view(video_));
  if (audio && create_audio_ring(audio_)) pcm_ = PcmRingWriter(pcm_view(audio_));
}

bool RingWriter::attached() const {
  return (pictures_.open() && pictures_.reader_attached()) || (pcm_.open() && pcm_.reader_attached());
}

bool RingWriter::wait_consumed(kplat::Handle event) {
  if (std::chrono::steady_clock::now() >= deadline_) return false;
  const kplat::Handle waits[2] = {event, process_};
  const int result = kplat::wait_any(waits, process_ != kplat::kNoHandle ? 2 : 1, 100);
  // Index 1 is the watched process, so its end gives false. A timeout after 100 ms counts as
  // success: the callers test for space again and come back here, where the deadline is checked.
  return result != 1 && result != kplat::kWaitFailed;
}

bool RingWriter::write_picture(const uint8_t* bgra) {
  while (!pictures_.slot_free())
    if (!wait_consumed(video_.consumed)) return false;
  pictures_.put(bgra, frame_bytes_);
  return true;
}

bool RingWriter::write_pcm(const uint8_t* data, size_t length) {
  while (pcm_.room() < length)
    if (!wait_consumed(audio_.consumed)) return false;
  pcm_.write(data, length);
  return true;
}

void RingWriter::end() {
  if (pictures_.open()) pictures_.end();
  if (pcm_.open()) pcm_.end();
}

}  // namespace velto_test
