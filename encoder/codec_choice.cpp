/*
 * Resolves user-supplied codec and target names against FFmpeg's encoders and a small preset
 * table, and fits a channel count to what an encoder accepts. Names are lowercased before they are
 * compared, so case does not matter. A preset stores its codec choices as plain names in the
 * options, in a form that find_encoder can resolve. The channel layout is chosen separately, once
 * an encoder is known, because it depends on that encoder's own list.
 */
#include "codec_choice.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace velto {
namespace {

std::string lower(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

const AVCodec* encoder_named(const char* name, AVMediaType type) {
  // An encoder of the wrong media type counts as not found, so the caller moves on to its next
  // lookup.
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  return codec && codec->type == type ? codec : nullptr;
}

}  // namespace

const AVCodec* find_encoder(const std::string& name, AVMediaType type) {
  static const std::pair<const char*, const char*> kShortNames[] = {
      {"h264", "libx264"},      {"x264", "libx264"},          {"avc", "libx264"},
      {"h265", "libx265"},      {"hevc", "libx265"},          {"x265", "libx265"},
      {"xvid", "mpeg4"},        {"divx", "mpeg4"},            {"mpeg1", "mpeg1video"},
      {"mpeg2", "mpeg2video"},  {"vp8", "libvpx"},            {"vp9", "libvpx-vp9"},
      {"theora", "libtheora"},  {"wmv", "wmv2"},              {"mp3", "libmp3lame"},
      {"lame", "libmp3lame"},   {"vorbis", "libvorbis"},      {"opus", "libopus"},
      {"amr_nb", "libopencore_amrnb"}, {"amrnb", "libopencore_amrnb"}, {"amr_wb", "libvo_amrwbenc"},
      {"wma", "wmav2"},         {"pcm", "pcm_s16le"},
  };
  const std::string key = lower(name);
  // A short name whose encoder is not in this FFmpeg build does not end the search: "h264" without
  // libx264 is tried next as an encoder name, then as a codec name, for which FFmpeg picks an
  // encoder.
  for (const auto& [short_name, encoder] : kShortNames)
    if (key == short_name)
      if (const AVCodec* codec = encoder_named(encoder, type)) return codec;
  if (const AVCodec* codec = encoder_named(key.c_str(), type)) return codec;
  if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(key.c_str());
      descriptor && descriptor->type == type)
    return avcodec_find_encoder(descriptor->id);
  return nullptr;
}

bool apply_target(const std::string& target, VeltoOptions* o, EncodeSize* size) {
  if (target.empty()) return true;
  std::string kind = lower(target);
  int norm = -1;  // 0 PAL, 1 NTSC, 2 film
  for (auto [prefix, value] : {std::pair{"pal-", 0}, std::pair{"ntsc-", 1}, std::pair{"film-", 2}}) {
    const std::string p = prefix;
    if (kind.rfind(p, 0) == 0) {
      norm = value;
      kind = kind.substr(p.size());
    }
  }
  // Compared by cross-multiplying in 64 bits, so unreduced periods match too: 2/50 gives 50 == 50
  // and is PAL, while 1001/30000 gives 25025 and is NTSC.
  if (norm < 0) norm = (o->period_num > 0 && static_cast<int64_t>(o->period_num) * 25 == o->period_den) ? 0 : 1;
  // Film shares the NTSC picture height: "film-dvd" gives 720x480.
  const bool pal = norm == 0;

  struct Preset {
    const char* name;
    const char* format;
    const char* video_codec;
    int width;
    int pal_height;
    int ntsc_height;
    int video_bitrate;
    const char* audio_codec;
    int audio_bitrate;
    int sample_rate;
  };
  static const Preset kPresets[] = {
      {"vcd", "vcd", "mpeg1video", 352, 288, 240, 1150000, "mp2", 224000, 44100},
      {"svcd", "svcd", "mpeg2video", 480, 576, 480, 2040000, "mp2", 224000, 44100},
      {"dvd", "dvd", "mpeg2video", 720, 576, 480, 6000000, "ac3", 448000, 48000},
  };
  for (const Preset& p : kPresets) {
    if (kind != p.name) continue;
    // Empty strings and zero bit rates mean "not given", so explicit choices survive. Nothing is
    // written before a preset name matches, so an unknown target leaves both the options and the
    // size as they were.
    if (o->format.empty()) o->format = p.format;
    if (o->video_codec.empty()) o->video_codec = p.video_codec;
    if (o->video_bitrate == 0) o->video_bitrate = p.video_bitrate;
    if (o->audio_codec.empty()) o->audio_codec = p.audio_codec;
    if (o->audio_bitrate == 0) o->audio_bitrate = p.audio_bitrate;
    size->width = p.width;
    size->height = pal ? p.pal_height : p.ntsc_height;
    size->sample_rate = p.sample_rate;
    return true;
  }
  return false;
}

void choose_channel_layout(const AVCodec* codec, int channels, AVChannelLayout* layout) {
  av_channel_layout_default(layout, channels);
  if (!codec->ch_layouts || codec->ch_layouts[0].nb_channels == 0) return;
  const AVChannelLayout* pick = nullptr;
  // The list ends at an entry with zero channels. An exact match returns at once, with the default
  // layout already in place.
  for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
    if (av_channel_layout_compare(l, layout) == 0) return;
    const bool fits = l->nb_channels <= channels;
    // Once a layout that fits is picked, one that does not can no longer replace it. Six channels
    // against mono and stereo pick mono, then stereo; one channel against stereo and 5.1 keeps
    // stereo.
    const bool pick_fits = pick && pick->nb_channels <= channels;
    // The first of the most channels that fit, else the first of the fewest.
    if (!pick || (fits && (!pick_fits || l->nb_channels > pick->nb_channels)) ||
        (!fits && !pick_fits && l->nb_channels < pick->nb_channels))
      pick = l;
  }
  av_channel_layout_uninit(layout);
  // The pick points into the codec's own list, so the caller gets a copy.
  av_channel_layout_copy(layout, pick);
}

}  // namespace velto
