/*
 * Runs a clock for where a stream would be had it not left its times, and weighs later packets
 * against it. A stretch opens with start, then each piece of the stream lengthens the clock while
 * packets of other streams are only compared with it. A verdict other than Held closes the
 * stretch, but its times stay readable until the next start.
 */
#include "stretch_judge.h"

#include <algorithm>
#include <cstdlib>

#include "time_math.h"

namespace zarnu {

void StretchJudge::start(int64_t expected, int64_t own, int64_t length, int64_t bytes) {
  open_ = true;
  left_at_ = expected;
  stretch_start_ = own;
  held_us_ = std::max<int64_t>(length, 0);
  held_pieces_ = 1;
  held_bytes_ = std::max<int64_t>(bytes, 0);
}

int64_t StretchJudge::clock_now() const { return time_sum(left_at_, held_us_); }

StretchVerdict StretchJudge::decided(StretchVerdict verdict) {
  if (verdict != StretchVerdict::Held) open_ = false;
  return verdict;
}

StretchVerdict StretchJudge::next_piece(int64_t own, int64_t length, int64_t bytes, int64_t tolerance) {
  if (!open_) return StretchVerdict::Jump;
  // The clock does not include this piece yet, so it tells where the piece was due: left at 5 s
  // with 1 s held, a piece at 6 s is a glitch.
  const int64_t off = time_difference(own, clock_now());
  if (off != AV_NOPTS_VALUE && std::abs(off) <= tolerance) return decided(StretchVerdict::Glitch);
  // Pieces a little before the stretch's first (pictures shown before the
  // one decoded first) move its start.
  const int64_t before_start = time_difference(stretch_start_, own);
  if (before_start != AV_NOPTS_VALUE && before_start > 0 && before_start <= tolerance) stretch_start_ = own;
  held_us_ = time_sum(held_us_, std::max<int64_t>(length, 0));
  held_pieces_ += 1;
  held_bytes_ = time_sum(held_bytes_, std::max<int64_t>(bytes, 0));
  // A total that became unknown counts as over its limit, so the caller is not left holding pieces
  // without end.
  if (held_us_ == AV_NOPTS_VALUE || held_us_ >= limits_.hold_us || held_pieces_ >= limits_.hold_pieces ||
      held_bytes_ == AV_NOPTS_VALUE || held_bytes_ >= limits_.hold_bytes)
    return decided(StretchVerdict::Jump);
  return StretchVerdict::Held;
}

StretchVerdict StretchJudge::other_stream(int64_t own) {
  if (!open_) return StretchVerdict::Jump;
  const int64_t past_start = time_difference(own, left_at_);
  const int64_t off = time_difference(own, clock_now());
  // A stretch this near the clock it left cannot be told from the streams'
  // interleaving: the stream's own times decide it.
  const int64_t offset = time_difference(stretch_start_, left_at_);
  const bool far_off = offset == AV_NOPTS_VALUE || std::abs(offset) >= 2 * limits_.witness_within_us;
  // With the default limits, a stretch at 60 s that left at 5 s and holds 2 s is a glitch once
  // another stream reaches 6.2 s: 1.2 s past the start, 0.8 s off the clock.
  if (far_off && past_start != AV_NOPTS_VALUE && past_start >= limits_.witness_after_us && off != AV_NOPTS_VALUE &&
      std::abs(off) <= limits_.witness_within_us)
    return decided(StretchVerdict::Glitch);
  return StretchVerdict::Held;
}

StretchVerdict StretchJudge::stream_end() { return decided(StretchVerdict::Jump); }

}  // namespace zarnu
