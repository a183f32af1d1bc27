// Volume and fades of the audio that leaves the controller: every piece of
// an item's PCM gets the item's gain (8.8 fixed point), ramped during its
// fade-in and fade-out.
#pragma once

#include <cstdint>

namespace kestrova {

struct ConverterObj;

// Where a piece of audio lies and how its item is shaped.
struct AudioShape {
  int32_t volume = 256;               // GAIN_UNITY = 1.0
  int64_t fade_in = 0;                // us, 0 = none
  int64_t fade_out = 0;               // us, 0 = none
  int64_t current_time = 0;           // output time of the piece's first byte
  int64_t sound_start_time = 0;       // output time at which the item's sound begins
  int64_t sound_end_time = 0;         // output time at which its sound ends
  int64_t audio_bytes_per_second = 0; // 0: one gain for the whole piece
  int32_t block_bytes = 0;            // bytes of one sample frame (all its channels)
};

// The item's gain at `time` of output time: the volume, rising from silence
// at the item's start over its fade-in and falling to silence at its end
// over its fade-out; where both ramps run (an item shorter than its fades)
// the lower gain holds. Always within 0 .. volume.
int32_t fade_gain(const AudioShape& shape, int64_t time);

// s = (s * gain + 128) >> 8 for each 16-bit sample, saturated.
void apply_gain(int32_t gain, int16_t* samples, int32_t count);

// Applies the gain of `shape` to n bytes of interleaved 16-bit PCM in place.
// With a byte rate and a sample frame size every sample frame gets the gain
// of its own time, so ramps are smooth whatever the length of the piece;
// without them the piece gets the gain of its start.
void shape_audio(uint8_t* pcm, int32_t n, const AudioShape& shape);

// Reads the next n bytes of the current item's audio into the converter's
// scratch buffer and shapes them: the ramps run from where the item's sound
// begins in the output (a conversion's `item_switch_frame_time`, a preview's
// `item_nominal_start`) to where it ends, its own length later or where the
// loop moves on to the next item when that comes first. Returns how many of
// the bytes came from the item's source (the rest is silence past its end);
// n without a channel.
int32_t apply_volume_and_fades(ConverterObj& converter, int32_t n);

}  // namespace kestrova
