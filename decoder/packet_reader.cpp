#include "packet_reader.h"

#include <chrono>
#include <thread>

#include "decoder_state.h"
#include "platform/kernel/kernel.h"

namespace zarnu {

namespace {

// A demuxer that asks to be called again this many times in a row, a
// millisecond apart, gives nothing more.
constexpr int MAX_READ_RETRIES = 1000;
// How often a long read wakes the rings' reader.
constexpr uint64_t WAKE_PERIOD_MS = 500;

}  // namespace

PacketReader::PacketReader(const DecoderState& s, AVFormatContext* input)
    : s_(s), input_(input), packet_(av_packet_alloc()), woke_at_ms_(kplat::monotonic_ms()) {}

PacketReader::~PacketReader() {
  av_packet_free(&packet_);
  avformat_close_input(&input_);
}

int64_t PacketReader::size() const { return input_ && input_->pb ? avio_size(input_->pb) : -1; }

bool PacketReader::seek_bytes(int64_t bytes) {
  av_packet_unref(packet_);
  return avformat_seek_file(input_, -1, INT64_MIN, bytes, INT64_MAX, AVSEEK_FLAG_BYTE) >= 0;
}

const AVPacket* PacketReader::next() {
  av_packet_unref(packet_);
  const uint64_t now = kplat::monotonic_ms();
  if (now - woke_at_ms_ >= WAKE_PERIOD_MS) {
    woke_at_ms_ = now;
    // Nothing is produced: the reader finds its ring as it was and waits on.
    if (s_.video_feed.ring.open()) kplat::event_set(s_.video_feed.ring.ring().produced);
    if (s_.audio_feed.ring.open()) s_.audio_feed.ring.wake_reader();
  }
  for (int retry = 0;; ++retry) {
    const int result = av_read_frame(input_, packet_);
    if (result >= 0) return packet_;
    if (result != AVERROR(EAGAIN) || retry >= MAX_READ_RETRIES) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace zarnu
