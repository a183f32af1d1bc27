#include "audio_shaping.h"

#include <algorithm>
#include <cstdlib>

#include "converter.h"
#include "decoder_channel.h"
#include "host_records.h"
#include "round_time.h"

namespace kestrova {

void apply_gain(int32_t gain, int16_t* samples, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const int64_t v = (static_cast<int64_t>(samples[i]) * gain + 128) >> 8;
    samples[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
  }
}

int32_t fade_gain(const AudioShape& s, int64_t time) {
  const int64_t volume = s.volume;
  // Audio before the item's start or past its end (a piece that overhangs
  // the item, or an item shorter than a frame) is silent rather than
  // inverted or louder.
  const int64_t low = std::min<int64_t>(0, volume), high = std::max<int64_t>(0, volume);
  int64_t gain = volume;
  // The host's gain times a time of up to a day can pass 64 bits: the ramp
  // products are taken in 128 bits (their quotients lie within the gain).
  auto ramp = [&](int64_t elapsed, int64_t length) {
    const int64_t g = std::clamp(static_cast<int64_t>(static_cast<__int128>(volume) * elapsed / length), low, high);
    if (std::abs(g) < std::abs(gain)) gain = g;
  };
  const int64_t t = time - s.sound_start_time;
  if (s.fade_in > 0 && t < s.fade_in) ramp(t, s.fade_in);
  if (s.fade_out > 0 && time > s.sound_end_time - s.fade_out) ramp(s.sound_end_time - time, s.fade_out);
  return static_cast<int32_t>(gain);
}

namespace {

// Whether a ramp runs anywhere in the piece from `start` to `end` (output
// time).
bool ramp_within(const AudioShape& s, int64_t start, int64_t end) {
  return (s.fade_in > 0 && start - s.sound_start_time < s.fade_in) ||
         (s.fade_out > 0 && end > s.sound_end_time - s.fade_out);
}

}  // namespace

void shape_audio(uint8_t* pcm, int32_t n, const AudioShape& s) {
  if (!pcm || n <= 0) return;
  int16_t* samples = reinterpret_cast<int16_t*>(pcm);
  const int32_t count = n / 2;  // an odd last byte is left as it is
  const int32_t per_frame = s.block_bytes / 2;
  const bool per_sample = s.audio_bytes_per_second > 0 && per_frame > 0 && s.block_bytes % 2 == 0;
  const int64_t duration =
      per_sample ? static_cast<int64_t>(static_cast<__int128>(n) * 1000000 / s.audio_bytes_per_second) : 0;
  if (!per_sample || !ramp_within(s, s.current_time, s.current_time + duration)) {
    const int32_t gain = fade_gain(s, s.current_time);
    if (gain != GAIN_UNITY) apply_gain(gain, samples, count);
    return;
  }
  // Each sample frame at its own time; the frames of one gain are shaped
  // together.
  int32_t run_start = 0;
  int32_t run_gain = fade_gain(s, s.current_time);
  for (int32_t at = per_frame; at < count; at += per_frame) {
    const int64_t offset = static_cast<int64_t>(at) * 2 * 1000000 / s.audio_bytes_per_second;
    const int32_t gain = fade_gain(s, s.current_time + offset);
    if (gain == run_gain) continue;
    if (run_gain != GAIN_UNITY) apply_gain(run_gain, samples + run_start, at - run_start);
    run_start = at;
    run_gain = gain;
  }
  if (run_gain != GAIN_UNITY) apply_gain(run_gain, samples + run_start, count - run_start);
}

namespace {

// Where the current item's sound begins in the output.
int64_t item_sound_start(const ConverterObj& converter) {
  return converter.run_mode == RUN_MODE_PREVIEW ? converter.item_nominal_start : converter.item_switch_frame_time;
}

// Where the item's sound ends in the output: its own length after it began,
// or where the loop moves on to the next item when that comes first (an
// item that began after its nominal start on the frame grid may be cut
// short there).
int64_t item_sound_end(const ConverterObj& converter, const SourceItem& item) {
  const int64_t start = item_sound_start(converter);
  int64_t own_end = 0;
  if (__builtin_sub_overflow(item.end_time, item.start_time, &own_end) || own_end < 0) own_end = 0;
  if (__builtin_add_overflow(start, own_end, &own_end)) own_end = INT64_MAX;
  return std::min(own_end, item_switch_time(converter));
}

}  // namespace

int32_t apply_volume_and_fades(ConverterObj& converter, int32_t n) {
  if (!converter.audio_chunk || n <= 0) return 0;
  // Without a channel object the scratch keeps its content.
  const int32_t given = converter.channel ? read_channel_audio(*converter.channel, converter.audio_chunk, n) : n;
  if (!converter.items || converter.item_index < 0 || converter.item_index >= converter.item_count) return given;
  const SourceItem& item = converter.items[converter.item_index];
  AudioShape shape;
  shape.volume = item.volume;
  shape.fade_in = item.fade_in;
  shape.fade_out = item.fade_out;
  shape.current_time = converter.current_time.load();
  shape.sound_start_time = item_sound_start(converter);
  shape.sound_end_time = item_sound_end(converter, item);
  shape.audio_bytes_per_second = converter.audio_bytes_per_second;
  shape.block_bytes = static_cast<int32_t>(int64_t{converter.params.sample_bits} * converter.params.channels / 8);
  shape_audio(converter.audio_chunk, n, shape);
  return given;
}

}  // namespace kestrova
