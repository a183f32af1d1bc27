#include "audio_shaping.h"

#include <algorithm>

#include "converter.h"
#include "decoder_channel.h"
#include "host_records.h"

namespace kestrova {

void apply_gain(int32_t gain, int16_t* samples, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const int64_t v = (static_cast<int64_t>(samples[i]) * gain + 128) >> 8;
    samples[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
  }
}

void shape_audio(uint8_t* pcm, int32_t n, const AudioShape& s) {
  if (!pcm || n <= 0) return;
  const int64_t volume = s.volume;
  const int64_t t = s.current_time - s.item_start_time;
  int64_t g = volume;
  int64_t d = 0;
  bool ramp = false;
  // The host's gain times a time of up to a day can pass 64 bits: the ramp
  // products are taken in 128 bits (their quotients lie within the gain).
  if (s.fade_in > 0 && t < s.fade_in) {
    g = static_cast<int64_t>(static_cast<__int128>(volume) * t / s.fade_in);
    d = (volume * FADE_STEP_US) / s.fade_in;
    ramp = true;
  } else if (s.fade_out > 0 && s.current_time > s.items_end_time - s.fade_out) {
    g = static_cast<int64_t>(static_cast<__int128>(s.items_end_time - s.current_time) * volume / s.fade_out);
    d = -((volume * FADE_STEP_US) / s.fade_out);
    ramp = true;
  }
  // Audio before the item's start or past its end (a piece that overhangs
  // the item, or an item shorter than a frame) stays within 0 .. volume
  // instead of getting an inverted gain.
  auto piece_gain = [&](int64_t gain) {
    if (!ramp) return static_cast<int32_t>(gain);
    return static_cast<int32_t>(std::clamp<int64_t>(gain, std::min<int64_t>(0, volume), std::max<int64_t>(0, volume)));
  };
  if (piece_gain(g) == GAIN_UNITY) return;

  int16_t* samples = reinterpret_cast<int16_t*>(pcm);
  const int64_t quarter = (s.audio_bytes_per_second / 4) & ~int64_t{1};
  if (s.audio_bytes_per_second != 0 && d != 0 && quarter > 0) {
    for (int64_t offset = 0; offset < n; offset += quarter) {
      const int64_t length = std::min<int64_t>(quarter, n - offset);
      apply_gain(piece_gain(g), samples + offset / 2, static_cast<int32_t>(length / 2));
      g += d;
    }
    return;
  }
  apply_gain(piece_gain(g), samples, n / 2);
}

void apply_volume_and_fades(ConverterObj& converter, int32_t n) {
  if (!converter.audio_chunk || n <= 0) return;
  // Without a channel object the scratch keeps its content.
  if (converter.channel) read_channel_audio(*converter.channel, converter.audio_chunk, n);
  if (!converter.items || converter.item_index < 0 || converter.item_index >= converter.item_count) return;
  const SourceItem& item = converter.items[converter.item_index];
  AudioShape shape;
  shape.volume = item.volume;
  shape.fade_in = item.fade_in;
  shape.fade_out = item.fade_out;
  shape.current_time = converter.current_time.load();
  shape.item_start_time = converter.item_start_time;
  shape.items_end_time = converter.items_end_time;
  shape.audio_bytes_per_second = converter.audio_bytes_per_second;
  shape_audio(converter.audio_chunk, n, shape);
}

}  // namespace kestrova
