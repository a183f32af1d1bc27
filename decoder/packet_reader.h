// Reading a file's packets in order through to its end, without decoding,
// on a demuxer of the reader's own (the ones that decode stay where they
// are). The real-length read and the map of a clock's jumps both read so.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zarnu {

struct DecoderState;

class PacketReader {
 public:
  // Takes `input` (opened with open_local_file; closed with the reader).
  // While it reads, the rings' reader is woken now and then, so a controller
  // waiting for the feed sees the process at work, not stuck.
  PacketReader(const DecoderState& s, AVFormatContext* input);
  ~PacketReader();
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;

  bool ready() const { return input_ && packet_; }
  AVFormatContext* input() const { return input_; }
  // The input's size in bytes; -1 when unknown.
  int64_t size() const;
  // Positions the reader at a byte of the input.
  bool seek_bytes(int64_t bytes);
  // The next packet (valid until the next call); nullptr at the input's end
  // or where it cannot be read further.
  const AVPacket* next();

 private:
  const DecoderState& s_;
  AVFormatContext* input_;
  AVPacket* packet_;
  uint64_t woke_at_ms_;
};

}  // namespace zarnu
