#include "round_time.h"

#include <algorithm>

#include "conversion_loop.h"
#include "converter.h"

namespace kestrova {

int64_t round_end_time(const ConverterObj& c) {
  const CodecParameter& p = c.params;
  if (p.disable_video == 0) return output_frame_time(int64_t{c.frame_counter} + 1, p.frame_period_num, p.frame_period_den);
  const int64_t start = c.current_time;
  const int64_t period = output_frame_time(1, p.frame_period_num, p.frame_period_den);
  int64_t end = period > INT64_MAX - start ? INT64_MAX : start + std::max<int64_t>(period, 1);
  // An item that ends within the round ends it.
  if (c.items_end_time > start) end = std::min(end, c.items_end_time);
  return end;
}

int64_t item_switch_time(const ConverterObj& c) {
  const CodecParameter& p = c.params;
  if (c.run_mode != RUN_MODE_CONVERSION || p.disable_video != 0 || p.frame_period_num <= 0 ||
      p.frame_period_den <= 0)
    return c.items_end_time;
  // Every item keeps at least the frame it began with.
  const int64_t at_least = std::max(c.items_end_time, c.item_switch_frame_time + 1);
  // The first frame n with n * period >= at_least; its truncated time is
  // then at or after at_least too, and the frame before lies before it.
  const __int128 per_frame = static_cast<__int128>(p.frame_period_num) * 1000000;
  const __int128 frame = (static_cast<__int128>(at_least) * p.frame_period_den + per_frame - 1) / per_frame;
  return output_frame_time(frame > INT64_MAX ? INT64_MAX : static_cast<int64_t>(std::max<__int128>(frame, 0)),
                           p.frame_period_num, p.frame_period_den);
}

int64_t audio_bytes_before(int64_t time_us, int32_t sample_rate, int64_t block_bytes) {
  if (time_us <= 0 || sample_rate <= 0 || block_bytes <= 0) return 0;
  const __int128 bytes = static_cast<__int128>(time_us) * sample_rate / 1000000 * block_bytes;
  return bytes > INT64_MAX ? INT64_MAX : static_cast<int64_t>(bytes);
}

}  // namespace kestrova
