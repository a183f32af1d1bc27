// A host-side reader built on the decoder channel, for tests: it probes a
// media file, starts a feed channel on it, and reads pictures (with their
// frame numbers) and PCM samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder_channel.h"

namespace kestrova_test {

struct ReaderOptions {
  int32_t period_num = 1;
  int32_t period_den = 25;
  int32_t sample_rate = 44100;
  int32_t channels = 2;
  int64_t start_time = 0;
  bool video = true;
  bool audio = true;
};

class ChannelReader {
 public:
  ChannelReader() { kestrova::clear_decoder_channel(channel_); }
  ~ChannelReader() { kestrova::close_decoder_channel(channel_); }
  ChannelReader(const ChannelReader&) = delete;
  ChannelReader& operator=(const ChannelReader&) = delete;

  // Probes the file and starts the channel; the start's result (-1 when the
  // probe fails).
  int32_t open(const std::string& path, const ReaderOptions& options = {});

  // Reads and releases one picture; its frame number, or -1 for a picture
  // without one. `how` tells what the read delivered.
  int next_frame_index(kestrova::FrameRead* how = nullptr);
  // Reads `frames` sample frames of interleaved 16-bit PCM (silence past the
  // end); `real` receives how many frames were real PCM.
  std::vector<int16_t> read_samples(int32_t frames, int32_t* real = nullptr);

  int32_t seek(int64_t position) { return kestrova::request_channel_seek(channel_, position); }
  kestrova::DecoderChannel& channel() { return channel_; }
  const MediaInfo& info() const { return info_; }
  const std::vector<uint8_t>& picture() const { return picture_; }

 private:
  kestrova::DecoderChannel channel_;
  MediaInfo info_{};
  ReaderOptions options_;
  std::vector<uint8_t> picture_;
};

}  // namespace kestrova_test
