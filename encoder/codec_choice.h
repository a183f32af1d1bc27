// Turning the names of the command line into FFmpeg encoders, and the
// target presets that fill in what the command line leaves open.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "velto_options.h"

namespace velto {

// The encoder of `type` for a name: an FFmpeg encoder name, a codec name
// (for example "h264"), or a common short name ("x264", "xvid", "mp3",
// "amr_nb" ...). nullptr when nothing matches.
const AVCodec* find_encoder(const std::string& name, AVMediaType type);

// Applies a target preset: "vcd", "svcd" or "dvd", optionally prefixed with
// "pal-", "ntsc-" or "film-" (without a prefix the frame period chooses: 1/25
// is PAL, anything else NTSC). The preset chooses the format, the codecs and
// the bit rates where the command line gave none, and always the output
// picture size and the audio sample rate. Returns false for an unknown
// target. An empty target changes nothing.
struct EncodeSize {
  int width = 0;
  int height = 0;
  int sample_rate = 0;
};
bool apply_target(const std::string& target, VeltoOptions* options, EncodeSize* size);

// The layout of the encoded sound for `channels` channels that arrive in
// the default layout of their count: that layout when the codec takes it (or
// takes any), else the codec's first layout of as many channels, else of the
// most channels below (six into a stereo codec give stereo), else of the
// fewest. The sound is remixed into it, so the file's layout names what it
// holds.
void choose_channel_layout(const AVCodec* codec, int channels, AVChannelLayout* layout);

}  // namespace velto
