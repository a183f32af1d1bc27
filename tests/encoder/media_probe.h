// Reads back an output file: its streams, and what decoding them gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velto_test {

struct MediaProbe {
  bool opened = false;
  std::string format;
  int video_streams = 0;
  int audio_streams = 0;
  std::string video_codec;
  std::string audio_codec;
  int width = 0;
  int height = 0;
  int aspect_num = 0;  // sample aspect ratio
  int aspect_den = 0;
  int64_t video_frames = 0;   // decoded pictures
  int sample_rate = 0;
  int channels = 0;
  int64_t audio_samples = 0;  // decoded samples per channel
  double duration = 0;        // seconds, from the container
  std::vector<uint8_t> first_picture;  // BGRA, width x height
};

MediaProbe probe_media(const std::string& path);

}  // namespace velto_test
