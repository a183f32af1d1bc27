// The encoder's command line: one argv element per option name and per value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velto {

struct VeltoOptions {
  int32_t log_handle = 0;     // -logfile: inherited log descriptor, 0 = none
  int32_t video_mapping = 0;  // -vshare: picture ring mapping, 0 = none
  int32_t audio_mapping = 0;  // -ashare: PCM ring mapping, 0 = none
  std::string output_path;    // -o
  std::string format;         // -f: container name, empty = guessed from -o
  std::string target;         // -target: preset such as "pal-dvd"
  std::string video_codec;    // -vcodec
  int64_t video_bitrate = 0;  // -b, bits per second
  int32_t period_num = 0;     // -r: seconds per frame as num / den
  int32_t period_den = 0;
  int32_t width = 0;          // -s: picture size in the ring
  int32_t height = 0;
  int32_t aspect_num = 0;     // -aspect: display aspect
  int32_t aspect_den = 0;
  bool no_video = false;      // -vn
  std::string audio_codec;    // -acodec
  int64_t audio_bitrate = 0;  // -ab, bits per second
  int32_t sample_rate = 0;    // -ar
  int32_t channels = 0;       // -ac
  bool no_audio = false;      // -an
  int32_t device = 0;         // -device: accepted, no device is driven

  bool has_video() const { return !no_video && video_mapping != 0; }
  bool has_audio() const { return !no_audio && audio_mapping != 0; }
};

struct ParsedOptions {
  VeltoOptions options;
  std::vector<std::string> errors;  // one line each; parsing goes on past them
};

// Parses the arguments after the program name. Every option may be absent and
// options may come in any order. A ring handle arrives as an unsigned 64-bit
// number (a 32-bit handle sign-extended) and is narrowed back to 32 bits.
ParsedOptions parse_velto_options(const std::vector<std::string>& args);

}  // namespace velto
