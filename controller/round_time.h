// Where each round of the conversion loop ends in output time. With pictures
// a round is one frame period on the frame grid. Without pictures a round is
// at most one frame period (a second) and ends at the current item's end, so
// that every item's sound starts and ends at its own time and the output
// lasts exactly the items' total length.
#pragma once

#include <cstdint>

namespace kestrova {

struct ConverterObj;

// Output time (us) at which the round starting at the converter's
// `current_time` (its `frame_counter` rounds done) ends.
int64_t round_end_time(const ConverterObj& converter);

// Output time (us) at which the loop moves past the current item, which
// began at `item_switch_frame_time`: with pictures the first frame time at or after
// the item's end (`items_end_time`) and after its first frame; otherwise
// (no pictures, or a preview) the item's end itself.
int64_t item_switch_time(const ConverterObj& converter);

// PCM bytes of the whole sample frames that lie before `time_us` of output
// time: floor(time_us * sample_rate / 1000000) blocks of `block_bytes`.
int64_t audio_bytes_before(int64_t time_us, int32_t sample_rate, int64_t block_bytes);

}  // namespace kestrova
